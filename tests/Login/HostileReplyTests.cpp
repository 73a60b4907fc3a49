// Sign-in against a server that answers badly: every failed login tells the person something, closes
// the waiting box, stores nothing and lets the app stay on the login screen.

#include "ScreenTest.h"

#include "HttpTestServer.h"

#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/Notifications.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/UI/Login/FrontCards.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/Toast.h"

namespace kestro::testing {
namespace {

// Signs in through the real login card against a local HTTP server whose reply each test sets
// beforehand. The fixture points the app at that server and counts the login success
// notifications. The tests then compare the toast, the stored user and password, and that count
// with what the reply should lead to. Toasts, popups and stored credentials are shared by the
// whole run, so the loops clear what could leak from one case into the next.
class HostileReplyTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Comes after the base setup, so the app's requests go to this server when the tests
        // start.
        m_server.configureApp();
        observer = std::make_shared<int>(0);
        // The int behind the pointer only identifies the registration; its value is never read.
        core::NotificationCenter::defaultCenter().addObserver(observer, kLoginSuccessNotification,
            [this](const core::Notification&) { ++posted; });
    }

    // Types the credentials on the login card, taps login and waits for the reply to be handled.
    void signInOnTheCard(CPLoginViewController& screen)
    {
        // This button belongs to the screen and comes before the typing; the card has a login
        // button of its own, which sends the credentials.
        driver.tap(screen.loginBtn());
        typeInto("phoneField2", "20150101");
        typeInto("pwdField", "abc123");
        driver.endEditing();
        // What the last sign-in started (its follow-up requests) ends before this one is counted.
        settle();
        // Read after settling, because a late request from an earlier sign-in would otherwise
        // satisfy the wait below.
        size_t before = m_server.requestCount();
        driver.tap(screen.card(FrontStyle::Login)->as<LoginCard>()->loginBtn());
        // A higher count shows only that the request has arrived; the settle after it lets the app
        // handle the reply.
        waitUntil([&] { return m_server.requestCount() > before; });
        settle();
    }

    HttpTestServer m_server;
    std::shared_ptr<int> observer;
    // Counts over the whole test and is not reset between cases, so the student test compares it
    // with its value before each sign-in.
    int posted = 0;
};

TEST_F(HostileReplyTest, EveryFailedLoginShowsAMessageAndStoresNothing)
{
    const std::string dataException = core::L("CP_DATAEXCEPTION");
    struct Case {
        const char* what;
        std::string body;
        std::string message;
    };
    // The rows fall into three groups: replies that cannot be understood, refusals by the server,
    // and accepted logins whose role the app turns away. The last group matters because state 1
    // alone must not store anything.
    const std::vector<Case> cases {
        { "an array", "[1,2,3]", dataException },
        { "null", "null", dataException },
        { "a state that is no number", R"({"state":"abc"})", dataException },
        { "a refusal without a reason", R"({"state":-1})", dataException },
        { "a refusal with its reason", R"({"state":-1,"info":"密码错误"})", "密码错误" },
        { "an unknown state", R"({"state":0,"info":"?"})", dataException },
        // A role is read like every integer of a reply model: what holds no number reads as 0, an
        // administrator's.
        { "accepted without a role", R"({"state":1,"token":"t"})", SessionService::kAdministratorRefused },
        { "accepted with a null role", R"({"state":1,"user_role":null})", SessionService::kAdministratorRefused },
        { "accepted with a role that is no number", R"({"state":1,"user_role":"student"})",
            SessionService::kAdministratorRefused },
        { "accepted with a role of letters", R"({"state":1,"user_role":"abc"})", SessionService::kAdministratorRefused },
        { "accepted with a role of an object", R"({"state":1,"user_role":{}})", SessionService::kAdministratorRefused },
        { "accepted with a role of false", R"({"state":1,"user_role":false})", SessionService::kAdministratorRefused },
        // true is a number 1 to the models, as it is for "state".
        { "accepted with a role of true", R"({"state":1,"user_role":true})", SessionService::kTeacherRefused },
        { "a teacher", R"({"state":1,"user_role":1})", SessionService::kTeacherRefused },
        { "a teacher with a decimal role", R"({"state":1,"user_role":1.0})", SessionService::kTeacherRefused },
        { "an administrator", R"({"state":1,"user_role":"0"})", SessionService::kAdministratorRefused },
        { "a page instead of JSON", "<html>busy</html>", dataException },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only a body that starts with "<" is served as a page; the others are announced as JSON
        // even where their content is unusable.
        m_server.setReply(200, c.body, c.body.starts_with("<") ? "text/html" : "application/json");
        // Without this, lastToast could return the message of the case before and hide a missing
        // one.
        ui::ToastLog::shared().clear();
        ui::PopupPresenter::shared().reset();
        auto screen = showAsRoot<CPLoginViewController>();
        signInOnTheCard(*screen);
        EXPECT_EQ(lastToast(), c.message);
        EXPECT_FALSE(screen->card(FrontStyle::Login)->isWaiting());
        EXPECT_FALSE(LoginUserInfo::read().has_value());
        EXPECT_FALSE(LoginCredentials::password().has_value());
        EXPECT_EQ(posted, 0);
    }
}

TEST_F(HostileReplyTest, AStudentSignsInWhateverFormTheRoleComesIn)
{
    // All five must be read as 2: quotes and a leading blank do not matter, 2.7 loses its
    // fraction, and "2abc" counts up to its first letter.
    for (const char* role : { R"("2")", "2.0", R"(" 2")", "2.7", R"("2abc")" }) {
        SCOPED_TRACE(role);
        // The role is pasted in as raw JSON, so "2" with its quotes arrives as a string and 2.7 as
        // a number.
        m_server.setReply(200,
            std::string(R"({"state":1,"token":"t1","user_singlekey":"im20150101","user_role":)") + role + "}");
        ui::ToastLog::shared().clear();
        ui::PopupPresenter::shared().reset();
        // The round before stored a user and a password; they are removed so that each form of the
        // role has to store them itself.
        LoginUserInfo::clear();
        LoginCredentials::removePassword();
        int before = posted;
        auto screen = showAsRoot<CPLoginViewController>();
        signInOnTheCard(*screen);
        EXPECT_EQ(posted, before + 1);
        EXPECT_EQ(LoginUserInfo::token(), "t1");
        EXPECT_EQ(LoginCredentials::password(), "abc123");
        // The messaging account comes from user_singlekey in the reply, not from the number typed
        // in.
        EXPECT_EQ(LoginCredentials::messagingAccount(), "im20150101");
    }
}

} // namespace
} // namespace kestro::testing
