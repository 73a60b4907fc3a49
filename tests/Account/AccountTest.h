#pragma once
// The account screens against the in-process sandbox: a visible window with a navigation stack,
// a signed-in session (session record, stored credentials, user detail) and helpers to wait for
// replies and read what was sent.

#include "Class/Service/AppConfig.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Driver.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include "Sandbox/Server.h"

#include "TestSupport.h"

#include <algorithm>

namespace kestro::testing {

// The colours of the screens' buttons while they take touches and while they do not.
inline const ui::Color kGreen = ui::Color::rgb(0, 201, 33);
inline const ui::Color kGrey = ui::Color::rgb(210, 210, 210);

class AccountTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        ui::Application::shared().reset();
        ui::ToastLog::shared().clear();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ASSERT_TRUE(sandbox.start()) << sandbox.error();
        AppConfig config;
        config.campusBaseURL = sandbox.campusBaseUrl();
        config.rollCallBaseURL = sandbox.rollCallBaseUrl();
        config.serverPublicKey = sandbox.publicKey();
        config.webSiteURL = sandbox.webSiteUrl();
        AppConfig::setCurrent(config);
    }

    void TearDown() override
    {
        ui::Application::shared().reset();
        KestroTest::TearDown();
        sandbox.stop();
        AppConfig::setCurrent(AppConfig {});
    }

    // Signs in as the app's login does: the session record, the user number and the password.
    void signIn(const std::string& user, const std::string& password)
    {
        std::optional<core::Value> reply;
        bool done = false;
        CPHttpManager::loginWithUserName(user, password, "",
            [&](const core::Value& v) { reply = v; done = true; },
            [&](const net::HttpError&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }, 20));
        ASSERT_TRUE(reply);
        ASSERT_EQ(core::intAt(*reply, "state"), 1) << core::textAt(*reply, "info");
        LoginUserInfo::store(*reply);
        LoginCredentials::setUserName(user);
        LoginCredentials::setPassword(password);
        sandbox.clearRequests();
    }

    // Shows the screen on top of a navigation stack.
    template<typename Screen>
    std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen = std::make_shared<Screen>())
    {
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        nav->pushViewController(screen, false);
        driver.settle();
        return screen;
    }

    // Runs the main loop until `pred` holds (replies arrive on it).
    void waitUntil(const std::function<bool()>& pred)
    {
        EXPECT_TRUE(waitFor(pred, 20));
        driver.idle();
    }

    // Waits until the sandbox answered `count` requests of the function and their replies were
    // handled.
    void waitForReplies(const std::string& function, size_t count = 1)
    {
        waitUntil([&] { return requestsOf(function).size() >= count && net::HttpClient::shared().inFlight() == 0; });
        net::HttpClient::shared().waitForIdle(20);
        driver.idle();
    }

    std::vector<sandbox::RecordedRequest> requestsOf(const std::string& function) const
    {
        std::vector<sandbox::RecordedRequest> out;
        for (auto& r : sandbox.requests())
            if (r.function == function)
                out.push_back(r);
        return out;
    }

    std::vector<std::string> toasts() const { return ui::ToastLog::shared().texts(); }
    std::string lastToast() const { return driver.lastToast().value_or(""); }

    sandbox::Server sandbox;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    ui::Driver driver;
};

} // namespace kestro::testing
