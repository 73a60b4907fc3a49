// The session service against the sandbox: what signing in and out stores and forgets, whoever asked.

#include "ScreenTest.h"
#include "SandboxRecords.h"

#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/Notifications.h"
#include "Class/Service/SessionService.h"
#include "Class/Service/UserDefaultsKeys.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/HttpClient.h"

namespace kestro::testing {
namespace {

class SessionServiceTest : public ScreenTest {
protected:
    // Runs one service call to its completion.
    Reply await(const std::function<void(SessionService::Completion)>& call)
    {
        std::optional<Reply> reply;
        call([&](const Reply& r) { reply = r; });
        EXPECT_TRUE(waitFor([&] { return reply.has_value(); }, 20));
        settle();
        return reply.value_or(Reply());
    }

    Reply signIn(const std::string& user, const std::string& password)
    {
        return await([&](auto done) { SessionService::signIn(user, password, done); });
    }
};

TEST_F(SessionServiceTest, SigningInStoresTheSessionBeforeTheCallerHears)
{
    std::vector<core::Value> posted;
    auto observer = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(
        observer, kLoginSuccessNotification, [&](const core::Notification& n) { posted.push_back(n.userInfo); });
    bool storedFirst = false;
    auto reply = await([&](auto done) {
        SessionService::signIn("20150101", "abc123", [&, done](const Reply& r) {
            storedFirst = LoginUserInfo::token() != "" && LoginCredentials::password() == "abc123";
            done(r);
        });
    });
    ASSERT_TRUE(reply.ok()) << reply.info();
    EXPECT_TRUE(storedFirst);
    EXPECT_EQ(LoginCredentials::userName(), "20150101");
    EXPECT_EQ(LoginUserInfo::token(), core::textAt(reply.json(), "token"));
    std::string account = core::textAt(reply.json(), "user_singlekey");
    EXPECT_EQ(LoginCredentials::messagingAccount(), account);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (core::Value { { "emuserid", account }, { "empwd", account } }));
    // The fetches that follow sent the new session's token.
    for (const char* function : { "Member_DetailInfo", "RollCall_SourceSignList" }) {
        auto sent = requestsOf(function);
        ASSERT_EQ(sent.size(), 1u) << function;
        EXPECT_EQ(core::textAt(sent[0].param, "userKey"), LoginUserInfo::token()) << function;
    }
    EXPECT_FALSE(LoginUserDetail::text("user_name").empty());
}

TEST_F(SessionServiceTest, SigningOutForgetsTheSessionOnlyWhenServerAndMessagingAgree)
{
    struct Case {
        const char* what;
        std::optional<bool> messaging; // nothing: no messaging step
        bool signedOut;
        std::string info; // when the client turns the sign-out down itself
    };
    const std::vector<Case> cases {
        { "messaging logged off", true, true, "" },
        { "messaging refused to log off", false, false, core::L("CP_LOGOUT_FAIL") },
        { "no messaging step", std::nullopt, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(signIn("20150101", "abc123").ok());
        core::UserDefaults::standard().setString("2026-03-02", kTodayRecordKey);
        SessionService::MessagingLogout messaging;
        if (c.messaging)
            messaging = [ok = *c.messaging](auto report) { report(ok); };
        auto reply = await([&](auto done) { SessionService::signOut(messaging, done); });
        EXPECT_EQ(reply.ok(), c.signedOut);
        if (!c.info.empty()) {
            EXPECT_EQ(reply.info(), c.info);
        }
        EXPECT_EQ(LoginCredentials::password().has_value(), !c.signedOut);
        EXPECT_EQ(LoginUserInfo::token().empty(), c.signedOut);
        EXPECT_EQ(core::UserDefaults::standard().stringForKey(kTodayRecordKey).has_value(), !c.signedOut);
        // The user number stays for the next sign-in either way.
        EXPECT_EQ(LoginCredentials::userName(), "20150101");
    }

    // A sign-out the server refuses keeps everything here, unless what it refuses is a session it
    // has ended already (expired, or ended when the account signed in on another phone): that is
    // what the sign-out asked for, and the phone signs out too, or it could never leave the session.
    struct Refused {
        const char* what;
        std::string token;
        std::string userCode;
        bool signedOut;
    };
    for (const auto& r : std::vector<Refused> { { "another account's number", "", "20150102", false },
             { "a session the platform ended", "stale", "", true } }) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(signIn("20150101", "abc123").ok());
        if (!r.token.empty())
            LoginUserInfo::setValue("token", r.token);
        if (!r.userCode.empty())
            LoginUserInfo::setValue("user_code", r.userCode);
        std::string token = LoginUserInfo::token();
        auto reply = await([&](auto done) { SessionService::signOut({}, done); });
        EXPECT_EQ(reply.ok(), r.signedOut) << reply.info();
        EXPECT_EQ(LoginCredentials::password().has_value(), !r.signedOut);
        EXPECT_EQ(LoginUserInfo::token(), r.signedOut ? "" : token);
    }
}

// A teacher or an administrator signing in on the app, by hand or by the developer console's login
// test: the platform takes the login and opens a session, the phone refuses it with its fixed text
// and keeps nothing, and ends that session (under the reply's own token and user number), so that
// none of the account's is left open by the phone.
TEST_F(SessionServiceTest, ASignInRefusedOnThePhoneEndsTheSessionThePlatformOpened)
{
    struct Case {
        const char* user;
        const char* refused;
        bool console;
    };
    const Case cases[] = {
        { "T20100001", SessionService::kTeacherRefused, false },
        { "admin", SessionService::kAdministratorRefused, false },
        { "T20100001", SessionService::kTeacherRefused, true },
        { "admin", SessionService::kAdministratorRefused, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.console ? " in the console's login test" : " signing in"));
        sandbox->clearRequests();
        size_t before = sandboxOpenSessionsOf(sandbox->dataDirectory(), c.user);
        auto reply = await([&](auto done) {
            if (c.console)
                SessionService::archiveSignIn(c.user, "abc123", done);
            else
                SessionService::signIn(c.user, "abc123", done);
        });
        waitForReplies("Member_LoginOut");
        EXPECT_TRUE(reply.refused());
        EXPECT_EQ(reply.info(), c.refused);
        EXPECT_FALSE(LoginUserInfo::read().has_value());
        EXPECT_FALSE(LoginCredentials::userName().has_value());
        EXPECT_EQ(sandboxOpenSessionsOf(sandbox->dataDirectory(), c.user), before) << "the phone left a session open";
        auto logins = requestsOf("Member_Login");
        auto logouts = requestsOf("Member_LoginOut");
        ASSERT_EQ(logins.size(), 1u);
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(core::textAt(logouts[0].param, "userKey"), core::textAt(logins[0].reply, "token"));
        EXPECT_EQ(core::textAt(logouts[0].param, "user_code"), core::textAt(logins[0].reply, "user_code"));
        EXPECT_EQ(core::intAt(logouts[0].reply, "state"), 1) << core::textAt(logouts[0].reply, "info");
    }
}

// On a network where someone guesses at accounts that are none (every client of the sandbox here
// comes from 127.0.0.1, as a campus does through its one address), the phone that signed in before
// signs in at once, also after the app was restarted: its cookie store kept what the sign-in left.
// A phone that never signed in (an empty cookie store) waits with the guesser.
TEST_F(SessionServiceTest, APhoneThatSignedInBeforeSignsInPastAGuesserOnItsNetwork)
{
    ASSERT_TRUE(signIn("20150101", "abc123").ok());
    relaunch();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(signIn("nobody" + std::to_string(i), "guess1").info(), "账号或密码错误") << i;
    auto guessed = signIn("nobody20", "guess1");
    ASSERT_FALSE(guessed.ok());
    ASSERT_EQ(guessed.info(), "密码错误次数过多，请1分钟后再试");

    auto phone = signIn("20150101", "abc123");
    EXPECT_TRUE(phone.ok()) << phone.info();
    net::HttpClient::shared().clearCookies();
    auto newPhone = signIn("20150101", "abc123");
    EXPECT_FALSE(newPhone.ok());
    EXPECT_EQ(newPhone.info(), "密码错误次数过多，请1分钟后再试");
}

} // namespace
} // namespace kestro::testing
