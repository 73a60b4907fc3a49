// Leaving an account screen before the server answers: the screen is gone, but what the server now
// holds (a new password, a bound phone number) is still stored on the phone.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/UI/Login/ModifyPwdController.h"
#include "Class/UI/Login/PhoneVerificationController.h"

#include "Platform/UI/Toast.h"

#include <chrono>
#include <thread>

namespace kestro::testing {
namespace {

class EarlyLeaveTest : public ScreenTest {
protected:
    // Asks the sandbox for a code for the phone and returns it.
    std::string smsCode(const std::string& phone)
    {
        std::optional<Reply> sent;
        CPHttpManager::sendSmsWithType("0003", phone, [&](const Reply& r) { sent = r; });
        EXPECT_TRUE(waitFor([&] { return sent.has_value(); }, 20));
        return sandbox->smsCodeFor(phone).value_or("");
    }

    // Pops the screen while the last request of its change waits at the server, lets it go, and
    // checks that nothing keeps it alive. Only the main loop hands a reply over, and it does not run
    // here, so a request still out that held the screen would hold it throughout; another thread
    // may hold it for a moment (a notification is delivered on the thread that posts it, holding
    // each observer while it runs), so the check asks again for a while instead of once. The screen
    // must still be on top: had the change been answered already, the screen would have closed
    // itself, its own animated pop holding it until the animation ends.
    void leave(std::shared_ptr<ui::ViewController>& screen)
    {
        std::weak_ptr<ui::ViewController> weak = screen;
        ASSERT_EQ(nav->popViewController(false), screen) << "the screen had already left";
        screen.reset();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!weak.expired() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(weak.expired()) << "a pending request holds the screen";
    }

    // Whether the sandbox accepts a sign-in with this password.
    bool serverTakesPassword(const std::string& user, const std::string& password)
    {
        std::optional<Reply> reply;
        CPHttpManager::loginWithUserName(user, password, "", [&](const Reply& r) { reply = r; });
        EXPECT_TRUE(waitFor([&] { return reply.has_value(); }, 20));
        return reply && reply->ok();
    }
};

TEST_F(EarlyLeaveTest, TheServicesKeepWhatTheServerAcceptedAfterTheScreenIsGone)
{
    struct Case {
        const char* screen;
        const char* function; // the last request of the change
        // Shows the screen, fills it and sends; returns the screen.
        std::function<std::shared_ptr<ui::ViewController>()> send;
        // Client and server agree afterwards.
        std::function<void()> check;
    };
    // The password change comes last: it changes a password the other cases sign in with.
    const std::vector<Case> cases {
        { "phone verification", "Member_ChangeInfo",
            [this]() -> std::shared_ptr<ui::ViewController> {
                signIn("20160101", "new123");
                LoginUserDetail::store({ { "user_name", "王五" } });
                std::string code = smsCode("13900000009");
                auto screen = show<PhoneVerificationController>();
                driver.type(screen->phoneField(), "13900000009");
                driver.type(screen->codeField(), code);
                driver.endEditing();
                driver.tap(screen->rightBarButton());
                return screen;
            },
            [this] {
                EXPECT_EQ(LoginUserDetail::text("user_phone"), "13900000009");
                EXPECT_EQ(LoginUserDetail::text("user_name"), "王五");
                EXPECT_EQ(core::intAt(requestsOf("Member_ChangeInfo").at(0).reply, "state"), 1);
            } },
        { "phone binding", "Member_ChangeInfo",
            [this]() -> std::shared_ptr<ui::ViewController> {
                signIn("20150101", "abc123");
                LoginUserDetail::store({ { "user_name", "张三" }, { "user_phone", "13800000001" } });
                std::string code = smsCode("13900000010");
                auto screen = show<BoundPhoneViewController>();
                driver.type(screen->phoneT(), "13900000010");
                driver.type(screen->codeT(), code);
                driver.endEditing();
                driver.tap(screen->boundPhoneBtn());
                return screen;
            },
            [this] {
                EXPECT_EQ(LoginUserDetail::text("user_phone"), "13900000010");
                EXPECT_EQ(core::intAt(requestsOf("Member_ChangeInfo").at(0).reply, "state"), 1);
            } },
        { "password change", "Member_ChangePassWord",
            [this]() -> std::shared_ptr<ui::ViewController> {
                signIn("20160101", "new123");
                auto screen = show<ModifyPwdController>();
                driver.type(screen->oldPwdT(), "new123");
                driver.type(screen->newPwdT(), "fresh2026");
                driver.type(screen->surePwdT(), "fresh2026");
                driver.endEditing();
                driver.tap(screen->modifyBtn());
                return screen;
            },
            [this] {
                EXPECT_EQ(LoginCredentials::password(), "fresh2026");
                EXPECT_EQ(core::intAt(LoginUserInfo::dictionary(), "initUser"), 1);
                EXPECT_TRUE(serverTakesPassword("20160101", "fresh2026"));
                EXPECT_FALSE(serverTakesPassword("20160101", "new123"));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // The screen is left while the server has the last request and has not answered it, however
        // quickly the replies before it came.
        sandbox->setFault(c.function, sandbox::Fault::held());
        auto screen = c.send();
        waitUntil([&] { return sandbox->heldRequests() == 1; });
        ASSERT_NO_FATAL_FAILURE(leave(screen));
        ui::ToastLog::shared().clear();
        sandbox->clearFaults();
        sandbox->releaseHeld();
        settle();
        ASSERT_EQ(countOf(c.function), 1u);
        c.check();
        // Nothing showed on a screen that was gone.
        EXPECT_TRUE(toasts().empty());
    }
}

} // namespace
} // namespace kestro::testing
