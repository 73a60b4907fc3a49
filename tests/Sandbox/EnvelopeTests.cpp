// The wire: envelopes, hosts, sessions, refusals of malformed input, the request record.

#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"
#include "Sandbox/base/Catalogue.h"

#include <fstream>

namespace kestro::testing {
namespace {

using SandboxWire = SandboxTest;

// Both times are compared to the second, so the test holds only while a clock set this way stands
// still until the reply is made.
TEST_F(SandboxWire, ServerTimeComesFromItsClockWithoutSession)
{
    setNow("2026-03-02 08:20:05");
    auto reply = call("System_DateTime");
    EXPECT_EQ(core::intAt(reply, "state"), 1);
    EXPECT_EQ(core::textAt(reply, "info"), "2026-03-02 08:20:05");

    // Set on the server directly while it runs, ten months on: the second reply shows that the
    // time is read for each request and not kept from the first.
    m_server->setClock(shanghai("2027-01-01 00:00:00"));
    EXPECT_EQ(core::textAt(call("System_DateTime"), "info"), "2027-01-01 00:00:00");
}

TEST_F(SandboxWire, MalformedRequestsAreRefusedWithStatus400)
{
    // One layer of Base64. The field needs two, so the later cases wrap their JSON as
    // once(once(...)) to get past the decoding and fail on what they are named for.
    auto once = [](const std::string& s) { return core::base64Encode(s); };
    struct Case {
        const char* what;
        std::string body;
    };
    // The cases go inwards: form field, encoding, JSON, its members, the function's name. The
    // "base64 only once" case carries a request that is otherwise good, so the missing layer is
    // all that is wrong with it. The percent signs of "not base64" are form-escaped, or the form's
    // own decoding would trip on them first.
    const Case cases[] = {
        { "no interface field", "other=1" },
        { "empty body", "" },
        { "not base64", "interface=" + formEscape("%%%***") },
        { "base64 only once", "interface=" + formEscape(once(R"({"CommType":"function","Comm":"System_DateTime","Param":{}})")) },
        { "not JSON", "interface=" + formEscape(once(once("this is not json"))) },
        { "JSON array", "interface=" + formEscape(once(once("[1,2,3]"))) },
        { "wrong CommType", "interface=" + formEscape(once(once(R"({"CommType":"query","Comm":"System_DateTime","Param":{}})"))) },
        { "no Comm", "interface=" + formEscape(once(once(R"({"CommType":"function","Param":{}})"))) },
        { "Param not an object", "interface=" + formEscape(once(once(R"({"CommType":"function","Comm":"System_DateTime","Param":"x"})"))) },
        { "unknown function", "interface=" + formEscape(interfaceField("System_NoSuchThing", core::Value::object())) },
    };
    for (const auto& c : cases) {
        auto reply = httpPost(m_server->campusBaseUrl() + "SerApi/v01", c.body);
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << c.what << ": " << reply.body;
        EXPECT_FALSE(core::textAt(reply.json, "info").empty()) << c.what;
    }
}

TEST_F(SandboxWire, FunctionSentToTheWrongHostIsRefused)
{
    auto toRollCall = postInterface(m_server->rollCallBaseUrl(), interfaceField("Member_Login", { { "userid", "x" } }));
    EXPECT_EQ(toRollCall.status, 400);
    EXPECT_EQ(core::intAt(toRollCall.json, "state"), -1);
    auto toCampus = postInterface(m_server->campusBaseUrl(), interfaceField("RollCall_SourceListDay", { { "date", "2026-03-02" } }));
    EXPECT_EQ(toCampus.status, 400);
}

TEST_F(SandboxWire, SessionFunctionsRefuseUnknownEmptyAndEndedTokens)
{
    // An empty token, 32 hex digits that no login gave out, and a text that would change a query
    // it was pasted into. The reply must also lack the lesson list: state -1 alone would not show
    // that nothing was handed over.
    for (const char* token : { "", "0123456789abcdef0123456789abcdef", "' OR 1=1 --" }) {
        auto reply = callAs(token, "RollCall_SourceListDay", { { "date", "2026-03-02" } });
        EXPECT_EQ(core::intAt(reply, "state"), -1) << token;
        EXPECT_FALSE(core::textAt(reply, "info").empty());
        EXPECT_FALSE(reply.contains("sourcelist"));
    }
    std::string token = login("20150101", "abc123");
    ASSERT_FALSE(token.empty());
    // The same call is made before and after the logout, so its change from 1 to -1 can only come
    // from the session's end.
    EXPECT_EQ(core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(token, "Member_LoginOut", { { "user_code", "20150101" }, { "client_local_id", "" }, { "client_version", "1" } }), "state"), 1);
    EXPECT_EQ(core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state"), -1);
}

TEST_F(SandboxWire, FunctionsNotBuiltYetSayTheyAreNotAvailable)
{
    std::string token = login("20150101", "abc123");
    auto real = sandbox::Server::implementedFunctions();
    // One function known to be built is looked for first, so an empty or wrong list shows here and
    // not just as puzzling failures in the loop.
    EXPECT_NE(std::find(real.begin(), real.end(), "RollCall_SignInSource"), real.end());
    // Every function of the catalogue without an implementation says so, whichever they are now.
    for (const auto& f : sandbox::allFunctions()) {
        if (std::find(real.begin(), real.end(), f.name) != real.end())
            continue;
        // No parameters are given: the refusal has to come before a function's own parameters are
        // looked at.
        auto reply = callAs(token, std::string(f.name));
        EXPECT_EQ(core::intAt(reply, "state"), -1) << f.name;
        EXPECT_EQ(core::textAt(reply, "info"), "not available in the sandbox") << f.name;
    }
}

TEST_F(SandboxWire, SurvivesAThousandMalformedRequestsAndKeepsAnswering)
{
    std::string url = m_server->campusBaseUrl() + "SerApi/v01";
    for (int i = 0; i < 1000; ++i) {
        // Three kinds in turn. For i = 0, 3, 6... random bytes encoded once, 0 to 96 of them (i =
        // 0 sends an empty field); for i = 1, 4, 7... 40 random bytes encoded twice, which decode
        // fully but to no request; for the rest a body of i equals signs, up to 998. The bytes
        // differ on each run, so a failure's number gives the kind and length but not the content.
        std::string junk = i % 3 == 0 ? "interface=" + formEscape(core::base64Encode(core::randomBytes(static_cast<size_t>(i % 97))))
            : i % 3 == 1             ? "interface=" + formEscape(core::base64Encode(core::base64Encode(core::randomBytes(40))))
                                     : std::string(static_cast<size_t>(i), '=');
        auto reply = httpPost(url, junk);
        // Stops at the first wrong answer; a server that had gone down would otherwise fail every
        // round that is left.
        ASSERT_EQ(reply.status, 400) << i;
    }
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

TEST_F(SandboxWire, RecordsRequestsWithPasswordsMasked)
{
    // Drops whatever was recorded before, so that the count below is exactly the login and the one
    // call after it.
    m_server->clearRequests();
    login("20150101", "abc123");
    call("System_DateTime");
    auto log = m_server->requests();
    // Must stop the test on a wrong count, since the entries are then read by index.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, "Member_Login");
    EXPECT_EQ(log[0].host, "campus");
    EXPECT_EQ(core::textAt(log[0].param, "userpwd"), "***");
    EXPECT_EQ(core::textAt(log[0].param, "userid"), "20150101");
    EXPECT_EQ(core::intAt(log[0].reply, "state"), 1);
    EXPECT_EQ(log[1].function, "System_DateTime");
    EXPECT_EQ(log[1].status, 200);
}

// Takes the usual options and changes just two, so the rest of the fixture behaves as in the other
// tests. The log goes into the fixture's home folder, which therefore has to exist before the
// options are asked for.
class SandboxTwoListeners : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.separateHosts = true;
        o.requestLogFile = m_home->path() / "requests.log";
        return o;
    }
};

TEST_F(SandboxTwoListeners, ServesEachHostOnItsOwnPortAndLogsWithoutSecrets)
{
    EXPECT_NE(m_server->campusBaseUrl(), m_server->rollCallBaseUrl());
    std::string token = login("20150101", "abc123");
    ASSERT_FALSE(token.empty());
    auto lessons = callAs(token, "RollCall_SourceListDay", { { "date", "2026-03-02" } });
    EXPECT_EQ(core::intAt(lessons, "state"), 1);
    // The token has just worked on the other port, so the refusal here is due to the host and not
    // to the session.
    EXPECT_EQ(postInterface(m_server->campusBaseUrl(), interfaceField("RollCall_SourceListDay", { { "userKey", token } })).status, 400);

    // Read while the server still runs and without waiting, so the test relies on the entries
    // being in the file by the time the replies have arrived.
    std::ifstream in(m_home->path() / "requests.log");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Finding the function's name shows that the log was written; without it the token's absence
    // would also pass on an empty file.
    EXPECT_NE(all.find("RollCall_SourceListDay"), std::string::npos);
    EXPECT_EQ(all.find(token), std::string::npos);
    // The match is on the exact text, with no space after the colon, so a change in how the log
    // lays out its JSON fails here too.
    EXPECT_NE(all.find("\"userpwd\":\"***\""), std::string::npos);
}

} // namespace
} // namespace kestro::testing
