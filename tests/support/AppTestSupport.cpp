/*
 * Gives each screen test a started sandbox server and an app configured for it, and takes both
 * down again afterwards. The application, toast log, theme manager and messaging hub are shared by
 * the whole process, so SetUp resets them before a test can see what an earlier one left. The
 * configuration is made from the started server and then used to register the messaging accounts.
 * Launches end in settle(), so a test continues only after the launch's work has run.
 */
#include "AppTestSupport.h"

#include "App/AppDelegate.h"
#include "App/AppLauncher.h"
#include "App/LoadingIndicator.h"
#include "App/ThemeManager.h"
#include "App/UIWebViewExtension.h"
#include "Service/LoginCredentials.h"
#include "Service/UserDefaultsKeys.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

namespace kestro::testing {

void AppTest::SetUp()
{
    KestroTest::SetUp();
    ui::Application::shared().reset();
    ui::ToastLog::shared().clear();
    ThemeManager::sharedInstance().reset();
    im::Hub::shared().reset();
    sandbox = std::make_unique<sandbox::Server>();
    // A failed start ends SetUp here; gtest then skips the test body but still calls TearDown.
    ASSERT_TRUE(sandbox->start()) << sandbox->error();
    config = AppLauncher::configForSandbox(*sandbox);
    AppConfig::setCurrent(config);
    AppLauncher::registerSandboxMessagingAccounts(config);
    LoadingIndicator::install();
    installWebViewAlertHook();
}

void AppTest::TearDown()
{
    // Requests finish while the sandbox can still answer, and the work they queued on the main
    // loop runs before the application is reset.
    net::HttpClient::shared().waitForIdle(30);
    core::RunLoop::main().runUntilIdle();
    ui::Application::shared().reset();
    if (sandbox)
        sandbox->stop();
    im::Hub::shared().reset();
    KestroTest::TearDown();
}

void AppTest::launchApp()
{
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    settle();
}

void AppTest::relaunchApp()
{
    ui::Application::shared().terminate();
    ui::Application::shared().reset();
    relaunch();
    // Leaves only the new launch's toasts in the log.
    ui::ToastLog::shared().clear();
    launchApp();
}

void AppTest::settle()
{
    AppLauncher::settle(20);
}

void AppTest::markVersionSeen()
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setString(core::Bundle::shortVersion(), kAppVersionKey);
    defaults.synchronize();
}

void AppTest::storeCredentials(const std::string& userName, const std::string& password, const std::string& messagingAccount)
{
    LoginCredentials::setUserName(userName);
    LoginCredentials::setPassword(password);
    // An empty account leaves the stored one as it was.
    if (!messagingAccount.empty())
        LoginCredentials::setMessagingAccount(messagingAccount);
    core::UserDefaults::standard().synchronize();
}

void AppTest::signedInAs(const std::string& userName, const std::string& password)
{
    markVersionSeen();
    storeCredentials(userName, password, "im" + userName);
}

std::shared_ptr<AppDelegate> AppTest::appDelegate() const
{
    return AppDelegate::shared();
}

std::string AppTest::topScreenName() const
{
    auto window = ui::Window::keyWindow();
    if (!window)
        return "";
    auto top = window->topViewController();
    return top ? top->className() : "";
}

} // namespace kestro::testing
