// What the sandbox does against hostile clients: guessing SMS codes, deeply nested or huge requests,
// stored texts that could break a list, slow and idle connections, stolen or stale sessions.

#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace kestro::testing {
namespace {

class SandboxAbuse : public SandboxTest {
protected:
    std::string sendCode(const std::string& type, const std::string& phone)
    {
        return core::textAt(call("System_SendSmsVCode", { { "sms_type", type }, { "phone", phone } }), "state");
    }
    std::string verify(const std::string& type, const std::string& phone, const std::string& code)
    {
        return core::textAt(call("System_SmsVerify", { { "sms_type", type }, { "phone", phone }, { "sms_code", code } }), "state");
    }
    long long reset(const std::string& account, const std::string& code, const std::string& password = "fresh77")
    {
        return core::intAt(call("Member_ForgetPassWord", { { "user_code", account }, { "password", pw(password) }, { "sms_code", code } }),
            "state");
    }
    static std::string wrong(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_F(SandboxAbuse, AnSmsCodeDiesAfterFiveWrongGuesses)
{
    // Verifying a registration code, and resetting a password with a reset code.
    ASSERT_EQ(sendCode("0001", "13700000020"), "1");
    std::string code = *m_server->smsCodeFor("13700000020");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(verify("0001", "13700000020", wrong(code)), "-1");
    EXPECT_EQ(verify("0001", "13700000020", code), "-1");

    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    code = *m_server->smsCodeFor("13800000001");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reset("20150101", wrong(code)), -1);
    EXPECT_EQ(reset("20150101", code), -1);
    EXPECT_FALSE(login("20150101", "abc123").empty());

    // A new code is a new start; four wrong guesses leave it standing.
    m_clock->advance(11 * 60);
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    code = *m_server->smsCodeFor("13800000001");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reset("20150101", wrong(code)), -1);
    EXPECT_EQ(reset("20150101", code), 1);
}

TEST_F(SandboxAbuse, AnSmsCodeAnswersOnlyThePhoneAndPurposeItWasSentFor)
{
    // The reset code of 20150101 goes to 13800000001.
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    std::string resetCode = *m_server->smsCodeFor("13800000001");
    struct Case {
        const char* what;
        std::string phone;
        std::string type;
    };
    const Case verifications[] = {
        { "the account number in place of the phone", "20150101", "0001" },
        { "the account number, reset type", "20150101", "0002" },
        { "the right phone but a registration check", "13800000001", "0001" },
        { "the right phone but a phone-change check", "13800000001", "0003" },
        { "another phone", "13800000002", "0002" },
    };
    for (const auto& c : verifications)
        EXPECT_EQ(verify(c.type, c.phone, resetCode), "-1") << c.what;
    // Nor does it reset another account, or answer once spent.
    EXPECT_EQ(reset("demo2015", resetCode), -1);
    EXPECT_EQ(reset("20150101", resetCode), 1);
    EXPECT_EQ(reset("20150101", resetCode, "again88"), -1);

    // A registration code sent to the phone itself cannot reset the account that owns the phone.
    ASSERT_EQ(sendCode("0001", "13800000002"), "1");
    EXPECT_EQ(reset("demo2015", *m_server->smsCodeFor("13800000002")), -1);
    // A phone-change code is not a registration code.
    ASSERT_EQ(sendCode("0003", "13700000021"), "1");
    EXPECT_EQ(verify("0001", "13700000021", *m_server->smsCodeFor("13700000021")), "-1");
    EXPECT_EQ(verify("0003", "13700000021", *m_server->smsCodeFor("13700000021")), "1");
    // A verified code proves the phone once.
    EXPECT_EQ(verify("0003", "13700000021", *m_server->smsCodeFor("13700000021")), "-1");
}

TEST_F(SandboxAbuse, SendingIsLimitedPerPhoneAndPerAccount)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sendCode("0001", "13700000022"), "1") << i;
    EXPECT_EQ(sendCode("0001", "13700000022"), "-1");
    EXPECT_EQ(sendCode("0003", "13700000022"), "-1");
    EXPECT_EQ(sendCode("0001", "13700000023"), "1"); // another phone is not affected
    m_clock->advance(10 * 60 + 1);
    EXPECT_EQ(sendCode("0001", "13700000022"), "1");

    // The reset of an account: its first code and the resends naming the account share one limit.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "demo2015" } }), "state"), 1);
    EXPECT_EQ(sendCode("0001", "demo2015"), "1");
    EXPECT_EQ(sendCode("0001", "demo2015"), "1");
    EXPECT_EQ(sendCode("0001", "demo2015"), "-1");
    auto refused = call("Member_CheckUserAndSendSms", { { "user_code", "demo2015" } });
    EXPECT_EQ(core::intAt(refused, "state"), -1);
    EXPECT_FALSE(core::textAt(refused, "info").empty());

    // A day's worth, spread out, also ends.
    int sent = 0;
    for (int i = 0; i < 30; ++i, m_clock->advance(11 * 60))
        sent += sendCode("0001", "13700000024") == "1";
    EXPECT_EQ(sent, 20);
}

TEST_F(SandboxAbuse, TheCodeRevealingEndpointRefusesWhatIsNoPhoneNumber)
{
    for (const char* query : { "phone=%FF", "phone=", "phone=1380000000%00", "phone=abc", "" }) {
        auto reply = httpGet(m_server->rootUrl() + "/dev/sms?" + query);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << query << ": " << reply.body;
    }
}

std::string nested(size_t depth, const std::string& inner = "1")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(SandboxAbuse, DeeplyNestedRequestsAreRefusedWithoutHarm)
{
    auto envelope = [](const std::string& param) {
        return core::base64Encode(core::base64Encode(R"({"CommType":"function","Comm":"System_DateTime","Param":{"x":)" + param + "}}"));
    };
    auto deep = postInterface(m_server->campusBaseUrl(), envelope(nested(50000)));
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(core::intAt(deep.json, "state"), -1) << deep.body;
    // Brackets inside texts are only text.
    auto inText = postInterface(m_server->campusBaseUrl(), envelope("\"" + std::string(5000, '[') + "\""));
    EXPECT_EQ(inText.status, 200) << inText.body;
    auto modest = postInterface(m_server->campusBaseUrl(), envelope(nested(100)));
    EXPECT_EQ(modest.status, 200) << modest.body;

    auto clock = httpPost(m_server->rootUrl() + "/dev/clock", "{\"now\":" + nested(50000, "\"x\"") + "}", "application/json");
    EXPECT_EQ(clock.status, 400);
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
}

TEST_F(SandboxAbuse, OversizedBodiesAreRefusedAndTheLogKeepsSummaries)
{
    auto huge = httpPost(m_server->campusBaseUrl() + "SerApi/v01", "interface=" + std::string(49 * 1024 * 1024, 'A'));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(core::intAt(huge.json, "state"), -1) << huge.body;

    // A large request is answered, but the log keeps a bounded summary of it.
    m_server->clearRequests();
    std::string big(2 * 1024 * 1024, 'x');
    auto reply = call("Organization_Trial_App", { { "trial_name", big }, { "trial_cont", "13700000030" }, { "trial_group", "g" },
                                                    { "list", core::Value::array({ big, big, big }) } });
    EXPECT_EQ(core::intAt(reply, "state"), -1); // too long to store
    auto log = m_server->requests();
    ASSERT_EQ(log.size(), 1u);
    std::string kept = log[0].param.dump();
    EXPECT_LT(kept.size(), 10000u);
    EXPECT_NE(core::textAt(log[0].param, "trial_name").find(std::to_string(big.size())), std::string::npos);
    EXPECT_EQ(core::textAt(log[0].param, "trial_cont"), "13700000030");
}

TEST_F(SandboxAbuse, StoredCommentsAreCutOnCharactersAndNoRowBreaksAList)
{
    setNow("2026-03-02 09:40:00");
    std::string token = login("20150101", "abc123");
    auto list = callAs(token, "RollCall_SourceSignList", { { "date", "2026-03-02" }, { "pk_syllabus_user", "" } })["sign_record_list"];
    ASSERT_GE(list.size(), 3u);
    std::string hao = "好", smile = "\xF0\x9F\x98\x80";
    struct Case {
        std::string sent;
        std::string kept;
    };
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // The app allows 100 UTF-16 units; a character outside the basic plane takes two.
    const Case cases[] = {
        { "a" + times(hao, 250), "a" + times(hao, 99) },
        { times("a", 99) + smile, times("a", 99) },
        { times("a", 98) + smile + "b", times("a", 98) + smile },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One lesson each: the first three of the day.
        std::string pk = core::textAt(list[i], "pk_kestro_syllabus_user");
        std::string end = core::textAt(list[i], "end_time");
        setNow("2026-03-02 " + end + ":00");
        auto out = callAs(token, "RollCall_SignOutSource",
            { { "pk_kestro_syllabus_user", pk }, { "sign_out_type", "2" }, { "u_end_time", end }, { "reviewscore", "4" },
                { "reviewcontent", cases[i].sent }, { "u_begin_time", "" } });
        ASSERT_EQ(core::intAt(out, "state"), 1) << out.dump();
        auto after = callAs(token, "RollCall_SourceSignList", { { "date", "2026-03-02" }, { "pk_syllabus_user", pk } });
        ASSERT_EQ(after["sign_record_list"].size(), 1u);
        EXPECT_EQ(core::textAt(after["sign_record_list"][0], "reviewcontent"), cases[i].kept) << i;
    }

    // A stored text that is not UTF-8 at all (left by an older version) still lets the list answer.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_server->dataDirectory() / "sandbox.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sign_records SET reviewcontent = ? WHERE pk = ?", -1, &stmt, nullptr), SQLITE_OK);
    std::string broken = "a\xE5\xA5";
    sqlite3_bind_text(stmt, 1, broken.data(), static_cast<int>(broken.size()), SQLITE_TRANSIENT);
    std::string pk = core::textAt(list[0], "pk_kestro_syllabus_user");
    sqlite3_bind_text(stmt, 2, pk.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    auto reply = send("RollCall_SourceSignList", { { "userKey", token }, { "date", "2026-03-02" }, { "pk_syllabus_user", "" } });
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["sign_record_list"].size(), list.size());
}

// A loopback connection that sends part of a request and then nothing more.
class SlowClient {
public:
    SlowClient(int port, const std::string& firstBytes)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            m_connected = ::send(m_fd, firstBytes.data(), firstBytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(firstBytes.size());
    }
    ~SlowClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

TEST_F(SandboxAbuse, NormalRequestsAreServedBesideAHundredSlowOrIdleConnections)
{
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 100; ++i) {
        // Half stop inside the request line and headers, half after a complete request is begun.
        std::string bytes = i % 2 ? "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"
                                  : "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\ninterface=";
        slow.push_back(std::make_unique<SlowClient>(m_server->port(), bytes));
        ASSERT_TRUE(slow.back()->connected()) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each call below has its own connection; with the workers all held by the slow ones it would
    // wait until its 30 s time-out instead.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1) << i;
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

class SandboxShortSessions : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.sessionLifetime = 3600;
        return o;
    }
};

TEST_F(SandboxShortSessions, SessionsExpireAndEndWithAPasswordChangeOrReset)
{
    auto alive = [&](const std::string& token) {
        return core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state") == 1;
    };
    std::string first = login("20150101", "abc123");
    m_clock->advance(3000);
    EXPECT_TRUE(alive(first));
    m_clock->advance(601);
    EXPECT_FALSE(alive(first));

    // A password change keeps the session that made it and ends the others.
    std::string here = login("20150101", "abc123");
    std::string there = login("20150101", "abc123");
    std::string other = login("demo2015", "abc123");
    auto change = callAs(here, "Member_ChangePassWord", { { "oldpassword", pw("abc123") }, { "password", pw("newer55") }, { "sms_code", "" } });
    ASSERT_EQ(core::intAt(change, "state"), 1);
    EXPECT_TRUE(alive(here));
    EXPECT_FALSE(alive(there));
    EXPECT_TRUE(alive(other));

    // A reset ends them all.
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    auto reset = call("Member_ForgetPassWord",
        { { "user_code", "20150101" }, { "password", pw("fresh77") }, { "sms_code", *m_server->smsCodeFor("13800000001") } });
    ASSERT_EQ(core::intAt(reset, "state"), 1);
    EXPECT_FALSE(alive(here));
    EXPECT_TRUE(alive(other));
}

TEST_F(SandboxAbuse, TheDatabaseIsPrivateAndHoldsNoToken)
{
    std::string token = login("20150101", "abc123");
    ASSERT_EQ(token.size(), 32u);
    m_server->stop(); // everything written back into the main file
    auto file = m_server->dataDirectory() / "sandbox.sqlite";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    auto bytes = core::files::read(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find(token), std::string::npos);

    // The session still works after a restart.
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options()));
    EXPECT_EQ(core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state"), 1);
}

TEST_F(SandboxAbuse, AnotherStudentsContactDetailsGoToTheirFriendsOnly)
{
    struct Case {
        const char* viewer;
        const char* easid; // whose details
        bool personal;
    };
    const Case cases[] = {
        { "20150101", "imdemo2015", true }, // friends
        { "demo2015", "im20150101", true },
        { "20150103", "imdemo2015", false }, // not friends
        { "demo2015", "im20150102", false },
        { "20150103", "", true }, // their own
    };
    for (const auto& c : cases) {
        auto detail = callAs(login(c.viewer, "abc123"), "Member_DetailInfo", { { "userpk", "" }, { "easid", c.easid } })["detail"];
        for (const char* key : { "user_phone", "user_email", "birthday" })
            EXPECT_EQ(core::textAt(detail, key).empty(), !c.personal) << c.viewer << " sees " << c.easid << ": " << key;
        EXPECT_FALSE(core::textAt(detail, "user_name").empty());
    }
}

} // namespace
} // namespace kestro::testing
