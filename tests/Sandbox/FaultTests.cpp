// The development switch that makes a function fail or stall, in-process and over HTTP.

#include "SandboxFixture.h"

#include <chrono>

namespace kestro::testing {
namespace {

using SandboxFaults = SandboxTest;

// Checks that a running sandbox server can be told to make one named function fail, stall or give
// a chosen reply, first through setFault and clearFault on the server object, then through its
// /dev/fault endpoint. Both tests set a fault, call the function over HTTP and look at what comes
// back. A fault stays in force until it is replaced or cleared, so the order of the steps matters.
// Unknown functions and malformed faults must be refused.
TEST_F(SandboxFaults, AFunctionFailsOrStallsAsToldUntilCleared)
{
    std::string token = login("20150101", "abc123");
    auto lessons = [&] { return send("RollCall_SourceListDay", { { "userKey", token }, { "date", "2026-03-02" } }); };
    struct Case {
        const char* what;
        sandbox::Fault fault;
        long status;
        int state;
        const char* info; // nullptr: any
    };
    const Case cases[] = {
        { "failure", sandbox::Fault::failure(), 500, -1, nullptr },
        { "failure with a status", sandbox::Fault::failure(503), 503, -1, nullptr },
        { "a chosen reply", sandbox::Fault::answer({ { "state", -1 }, { "info", "服务器维护中" } }), 200, -1, "服务器维护中" },
        { "a stall, then the usual answer", sandbox::Fault::stall(0.3), 200, 1, "获取成功" },
    };
    // The fault is not cleared between cases: each setFault must replace the one before, so the
    // 503 case fails if the plain 500 is still in force.
    for (const auto& c : cases) {
        ASSERT_TRUE(m_server->setFault("RollCall_SourceListDay", c.fault)) << c.what;
        auto start = std::chrono::steady_clock::now();
        auto reply = lessons();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(core::intAt(reply.json, "state"), c.state) << c.what << ": " << reply.body;
        // The null check has to come first, since comparing a std::string with a null const char*
        // is undefined behaviour.
        if (c.info) {
            EXPECT_EQ(core::textAt(reply.json, "info"), c.info) << c.what;
        }
        // Only a lower bound, since a busy machine may take longer: the 0.3 case must take at
        // least 0.3 s.
        EXPECT_GE(seconds, c.fault.stallSeconds) << c.what;
        // Other functions go on as usual.
        EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1) << c.what;
    }
    m_server->clearFault("RollCall_SourceListDay");
    EXPECT_EQ(lessons().json["sourcelist"].size(), 3u);
    EXPECT_FALSE(m_server->setFault("System_NoSuchThing", sandbox::Fault::failure()));
}

TEST_F(SandboxFaults, TheDevelopmentEndpointSetsListsAndClearsFaults)
{
    std::string url = m_server->rootUrl() + "/dev/fault";
    auto set = [&](const std::string& function, const std::string& fault) {
        return httpPost(url, "function=" + formEscape(function) + "&fault=" + formEscape(fault));
    };
    EXPECT_EQ(set("System_DateTime", "fail").status, 200);
    EXPECT_EQ(send("System_DateTime", core::Value::object()).status, 500);
    // A JSON body gives the reply as an object, where the form gives the fault as text.
    EXPECT_EQ(httpPost(url, R"({"function":"System_GetVersion","fault":{"state":-1,"info":"停机"}})", "application/json").status, 200);
    EXPECT_EQ(core::textAt(call("System_GetVersion"), "info"), "停机");
    EXPECT_EQ(set("Member_Login", "stall:0.1").status, 200);

    auto listed = httpGet(url);
    // The fault was set as plain "fail", so the list shows the default status filled in.
    EXPECT_EQ(core::textAt(listed.json["faults"], "System_DateTime"), "fail:500");
    EXPECT_EQ(core::textAt(listed.json["faults"], "Member_Login"), "stall:0.1");
    // The text is compared whole, so the keys must keep the order they were sent in, state before
    // info.
    EXPECT_EQ(core::textAt(listed.json["faults"], "System_GetVersion"), R"(reply:{"state":-1,"info":"停机"})");

    EXPECT_EQ(set("System_DateTime", "off").status, 200);
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
    // "*" stands for every function, so this also drops the Member_Login stall, as the empty list
    // below confirms.
    EXPECT_EQ(set("*", "off").status, 200);
    EXPECT_EQ(core::intAt(call("System_GetVersion"), "state"), 1);
    EXPECT_TRUE(httpGet(url).json["faults"].empty());

    struct Bad {
        const char* function;
        const char* fault;
    };
    // NaN needs its own case because a check like "seconds < 0" is false for it, and "[1]" is
    // valid JSON but no object.
    for (const auto& b : { Bad { "System_NoSuchThing", "fail" }, Bad { "", "fail" }, Bad { "System_DateTime", "explode" },
             Bad { "System_DateTime", "stall:-1" }, Bad { "System_DateTime", "stall:nan" }, Bad { "System_DateTime", "fail:42" },
             Bad { "System_DateTime", "reply:[1]" }, Bad { "System_DateTime", "" } }) {
        auto reply = set(b.function, b.fault);
        EXPECT_EQ(reply.status, 400) << b.function << " " << b.fault;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << b.function << " " << b.fault;
    }
    // A refused request must leave no fault behind on the function it named.
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
}

} // namespace
} // namespace kestro::testing
