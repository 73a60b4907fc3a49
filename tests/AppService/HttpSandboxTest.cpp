// End to end against the in-process sandbox server: the client's envelopes, password encryption and
// session token as the platform's own server reads them.

#include "Class/Category/EWUtils.h"
#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"

#include "Sandbox/Server.h"

#include "support/TestSupport.h"

namespace kestro {
namespace {

// Runs the client's real calls against a sandbox server started for each test, and checks both the
// replies and what the server recorded. Setup points the global AppConfig at that server's
// addresses and public key, so it must come before any call. Tests send through await(), which
// turns a completion callback into a returned value, and store a login reply in LoginUserInfo
// before making calls that need a session.
class HttpSandboxTest : public testing::KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        sandbox::Options options;
        options.keepRequests = true;
        // A fatal failure here leaves SetUp, and gtest then skips the test body, so no call runs
        // against a server that did not start.
        ASSERT_TRUE(m_sandbox.start(options)) << m_sandbox.error();
        AppConfig config;
        config.campusBaseURL = m_sandbox.campusBaseUrl();
        config.rollCallBaseURL = m_sandbox.rollCallBaseUrl();
        config.serverPublicKey = m_sandbox.publicKey();
        config.webSiteURL = m_sandbox.webSiteUrl();
        AppConfig::setCurrent(config);
    }

    void TearDown() override
    {
        KestroTest::TearDown();
        m_sandbox.stop();
        // The configuration is global: without this reset it would still hold the stopped server's
        // addresses.
        AppConfig::setCurrent(AppConfig {});
    }

    // Calls an asynchronous method and waits for its reply; nothing when the request failed.
    std::optional<core::Value> await(const std::function<void(CPHttpManager::Completion)>& call)
    {
        std::optional<core::Value> reply;
        bool done = false;
        call([&](const Reply& r) {
            if (r.received())
                reply = r.json();
            else
                ADD_FAILURE() << "request failed: " << r.error().code << " " << r.error().description;
            // Set on failure too, so a failed request ends the wait at once; an empty reply alone
            // could not tell failed from pending.
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 20));
        return reply;
    }

    std::optional<core::Value> login(const std::string& user, const std::string& password)
    {
        return await([&](auto done) { CPHttpManager::loginWithUserName(user, password, "", done); });
    }

    // gtest builds a new fixture for each test, so a password changed in one leaves "abc123" valid
    // on the next test's server.
    sandbox::Server m_sandbox;
};

TEST_F(HttpSandboxTest, LoginPasswordChangeAndLoginAgain)
{
    auto wrong = login("20150101", "wrong1");
    ASSERT_TRUE(wrong) << "a refusal is a reply";
    EXPECT_EQ(core::intAt(*wrong, "state"), -1);

    auto reply = login("20150101", "abc123");
    ASSERT_TRUE(reply);
    ASSERT_EQ(core::intAt(*reply, "state"), 1) << core::textAt(*reply, "info");
    EXPECT_FALSE(core::textAt(*reply, "token").empty());
    // The password change below passes no user name, so the login has to be stored first.
    LoginUserInfo::store(*reply);

    auto changed = await([](auto done) { CPHttpManager::motifyUserPassword("abc123", "xyz789", "", done); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(core::intAt(*changed, "state"), 1) << core::textAt(*changed, "info");

    // The old password refused and the new one accepted together show that the change took hold,
    // beyond its own reply saying so.
    EXPECT_EQ(core::intAt(login("20150101", "abc123").value_or(core::Value {}), "state"), -1);
    EXPECT_EQ(core::intAt(login("20150101", "xyz789").value_or(core::Value {}), "state"), 1);
}

TEST_F(HttpSandboxTest, TheSessionTokenOpensCallsUntilLogout)
{
    auto reply = login("20150101", "abc123");
    ASSERT_TRUE(reply);
    LoginUserInfo::store(*reply);

    auto lessons = await([](auto done) { CPHttpManager::getUserSourceListWithDate("2026-03-02", done); });
    ASSERT_TRUE(lessons);
    EXPECT_EQ(core::intAt(*lessons, "state"), 1) << core::textAt(*lessons, "info");

    auto out = await([](auto done) {
        CPHttpManager::userLogout(LoginUserInfo::text("user_code"), DeviceIDManager::getSSID(), EWUtils::ew_bundleVersion(), done);
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(core::intAt(*out, "state"), 1) << core::textAt(*out, "info");
    // Comes after the logout call, which still reads user_code from the stored login.
    LoginCredentials::clearAtLogout();

    auto after = await([](auto done) { CPHttpManager::getUserSourceListWithDate("2026-03-02", done); });
    ASSERT_TRUE(after);
    EXPECT_EQ(core::intAt(*after, "state"), -1);
    auto requests = m_sandbox.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().function, "RollCall_SourceListDay");
    EXPECT_EQ(requests.back().host, "rollcall");
    // An empty userKey shows that the client itself dropped the token, so the refusal above does
    // not rest on the server rejecting an old one.
    EXPECT_EQ(core::textAt(requests.back().param, "userKey"), "");
}

TEST_F(HttpSandboxTest, BlockingServerTimeAndPictureUpload)
{
    setNow("2026-03-02 08:20:00");
    auto time = CPHttpManager::requestFunctionSync("System_DateTime", {});
    ASSERT_TRUE(time.ok());
    EXPECT_EQ(time.info(), "2026-03-02 08:20:00");

    auto reply = login("20150101", "abc123");
    ASSERT_TRUE(reply);
    LoginUserInfo::store(*reply);
    // Small: the sandbox's HTTP library refuses form bodies above 8 KB.
    std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, 'j') + std::string("\xFF\xD9", 2);
    // The picture is 4 + 1000 + 2 = 1006 bytes, which leaves room under that limit for the form's
    // encoding.
    auto uploaded = await([&](auto done) { CPHttpManager::updatePicWithData(jpeg, done); });
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(core::intAt(*uploaded, "state"), 1) << core::textAt(*uploaded, "info");
    EXPECT_FALSE(core::textAt(*uploaded, "imgUrl").empty());
}

} // namespace
} // namespace kestro
