#include "Root/AppDelegate.h"

#include "Root/AppNavigator.h"

#include "App/CPBaseViewController.h"
#include "Root/CPTabBarController.h"
#include "Root/GuidePagesView.h"
#include "Service/AppConfig.h"
#include "Service/DayLessons.h"
#include "Service/DeviceIDManager.h"
#include "Service/LessonStore.h"
#include "Service/LoginCredentials.h"
#include "Service/LoginUserInfo.h"
#include "Service/SessionService.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Login/CPLoginViewController.h"
#include "UI/SignsAtLogoutAlert.h"
#include "Platform/UI/Action.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Services/Analytics.h"
#include "Platform/Services/Backend.h"
#include "Platform/Services/CrashReporter.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/Push.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/NavigationController.h"

#include <utility>

namespace kestro {

std::shared_ptr<AppDelegate> AppDelegate::shared()
{
    return std::dynamic_pointer_cast<AppDelegate>(ui::Application::shared().delegate());
}

std::vector<std::string> AppDelegate::guideImageNames(double screenHeight)
{
    if (screenHeight >= 500)
        return { "lunchOne.jpg", "lunchTwo.jpg", "lunchThree.jpg" };
    return { "组1.png", "组2.png", "组3.png" };
}

bool AppDelegate::didFinishLaunching(ui::Application& application, const core::Value& launchOptions)
{
    // Screens shown from here on reach this delegate and the tab root through the navigator.
    AppNavigator::install();
    auto config = AppConfig::current();
    application.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    crash::Reporter::shared().start("");
    // Pictures by address (avatars, topic and log pictures) load through this service; without it a
    // view keeps its placeholder until some screen happens to create the service.
    ui::RemoteImageService::installShared();

    m_window = std::make_shared<ui::Window>();
    m_window->setBackgroundColor(ui::Color::white());
    m_window->makeKeyAndVisible();

    DeviceIDManager::getSSID();
    LessonStore::createTable(LessonStore::kDatabaseFileName);

    auto& defaults = core::UserDefaults::standard();
    std::string version = core::Bundle::shortVersion();
    auto storedVersion = defaults.stringForKey(kAppVersionKey);
    bool sameVersion = storedVersion && *storedVersion == version;
    // The tabs work with the session's token: a damaged session record, or one a logout emptied, counts
    // as signed out.
    bool resume = sameVersion && LoginCredentials::storedSignIn();
    // A logout the student asked for whose fate the phone could not learn: kept now, as asked.
    bool loggedOutNow = resume && SessionService::keepLogoutLeftNotKnown();
    resume = resume && !loggedOutNow;
    // Sessions the phone left whose end the platform did not confirm then (the logout lost, or the app
    // ended while a sign was out), the one it was put out of among them: asked again, once this start.
    SessionService::leaveSessionsLeft();
    if (sameVersion) {
        if (resume) {
            // Before the tabs ask anything under the session.
            SessionService::resumedAtStart();
            goToHomeView();
        } else {
            goToLoginView();
        }
    } else {
        goToLaunch();
        defaults.setString(version, kAppVersionKey);
        defaults.setString("0", kFirstKey);
        defaults.synchronize();
    }

    device::LocationService::current().setApiKey(config->mapKey);
    m_map = CPMapManager::create();
    startSingleLocaitonAlone(true);

    auto& pushService = push::Service::shared();
    pushService.registerForRemoteNotifications(push::kTypeBadge | push::kTypeSound | push::kTypeAlert,
        [](const std::string& token) { push::Service::shared().registerDeviceToken(token); },
        [](const push::RegistrationError&) { });
    pushService.setup(launchOptions, config->pushAppKey, "Publish channel", false);

    messagingApplication(application, launchOptions);
    // The logout's messaging step, which it never reached.
    if (loggedOutNow)
        im::Client::shared().asyncLogoff(true, nullptr);
    backendApplication(application, launchOptions);
    analytics::Service::shared().startWithAppkey(config->analyticsAppKey, analytics::kReportPolicyLaunch, "");

    auto self = shared_from_this();
    core::NotificationCenter::defaultCenter().observe<AppDelegate>(self, kLoginSuccessNotification,
        [](AppDelegate& s, const core::Notification& n) { s.messagingLogon(n); });

    if (resume) {
        // Signs this account sent before the app ended, whose answers it never heard, are settled
        // from the server's records.
        DayLessons::settleUnheardSigns();
        if (auto account = LoginCredentials::messagingAccount()) {
            m_resumedHome = m_window->rootViewController();
            core::NotificationCenter::defaultCenter().post(kLoginSuccessNotification, nullptr,
                core::Value { { "emuserid", *account }, { "empwd", *account } });
        }
    }
    return true;
}

void AppDelegate::goToLaunch()
{
    m_guideController = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(m_guideController);
    nav->setNavigationBarHidden(true);
    CPBaseViewController::replaceRoot(*m_window, nav);
    createGuidePic(guideImageNames(device::Environment::current().screenSize().height));
}

void AppDelegate::createGuidePic(const std::vector<std::string>& imageNames)
{
    if (!m_guideController)
        return;
    auto size = device::Environment::current().screenSize();
    auto pages = std::make_shared<GuidePagesView>(ui::Rect { 0, 0, size.width, size.height }, imageNames);
    pages->onEnter = ui::weakly(*this, &AppDelegate::goToLoginView);
    m_guideController->view()->addSubview(pages);
}

void AppDelegate::goToLoginView()
{
    auto nav = std::make_shared<ui::NavigationController>(std::make_shared<CPLoginViewController>());
    nav->setNavigationBarHidden(true);
    CPBaseViewController::replaceRoot(*m_window, nav);
    m_guideController.reset();
}

void AppDelegate::goToHomeView()
{
    CPBaseViewController::replaceRoot(*m_window, std::make_shared<CPTabBarController>());
    m_guideController.reset();
}

namespace {
// What follows a messaging login: the account's database and its groups.
void messagingLoggedIn()
{
    auto& client = im::Client::shared();
    client.setIsAutoLoginEnabled(false);
    client.importDataToNewDatabase();
    client.loadDataFromDatabase();
    client.asyncFetchMyGroupsList();
    core::NotificationCenter::defaultCenter().post(kLoginStateChangeNotification, nullptr, true);
}
}

void AppDelegate::messagingLogon(const core::Notification& notification)
{
    // Every sign-in gets new tabs; the start that resumed the session has just made them.
    auto resumed = std::exchange(m_resumedHome, {}).lock();
    if (!resumed || resumed != m_window->rootViewController())
        goToHomeView();
    std::string user = core::textAt(notification.userInfo, "emuserid");
    std::string password = core::textAt(notification.userInfo, "empwd");
    m_messagingLoginWaiting = false;
    im::Client::shared().asyncLogin(user, password, ui::weakly(*this, [](AppDelegate& s, const im::LoginInfo&, const im::OptionalError& error) {
        if (error) {
            core::log::info("messaging", "login failed: " + error->description);
            // The phone's conversations are shown meanwhile; the client logs in once the service answers.
            s.m_messagingLoginWaiting = error->code == im::kErrorServerNotReachable;
            return;
        }
        messagingLoggedIn();
    }));
}

void AppDelegate::didConnectionStateChanged(im::ConnectionState state)
{
    if (state != im::ConnectionState::Connected || !m_messagingLoginWaiting)
        return;
    m_messagingLoginWaiting = false;
    messagingLoggedIn();
}

void AppDelegate::messagingLogout()
{
    im::Client::shared().asyncLogoff(true, ui::weakly(*this, [](AppDelegate& s, const im::OptionalError& error) {
        // Nobody logged in (1002) ends in the same place as a logoff.
        if (error && error->code != im::kErrorNotLoggedIn)
            return;
        s.goToLoginView();
    }));
}

void AppDelegate::didLoginFromOtherDevice()
{
    // Kept first, before anything an end of the app could cut short: no later start resumes the
    // session or signs in by itself, which would put the other phone out in its turn.
    SessionService::markPutOut();
    im::Client::shared().setIsAutoLoginEnabled(true);
    // The session ends on this phone as at a logout, and the screens that would tell how a sign
    // under way ended go with the tabs: what each came to is told over the login screen.
    m_signsOwner = std::make_shared<int>(0);
    SignsUnderWay::settleForLogout(m_signsOwner, tellSignsAtLogout, tellSignsAtLogout);
    // The record stays for the next sign-in, but its session is over: the platform is told, once the
    // signs sent under it have been answered.
    SessionService::leaveSession(LoginUserInfo::token(), LoginUserInfo::text("user_code"));
    auto login = std::make_shared<CPLoginViewController>();
    login->isShow = true;
    auto nav = std::make_shared<ui::NavigationController>(login);
    nav->setNavigationBarHidden(true);
    CPBaseViewController::replaceRoot(*m_window, nav);
}

void AppDelegate::willAutoLogin(const im::LoginInfo&, const im::OptionalError& error)
{
    if (error) {
        core::NotificationCenter::defaultCenter().post(kLoginStateChangeNotification, nullptr, false);
        return;
    }
    auto& client = im::Client::shared();
    client.importDataToNewDatabase();
    client.loadDataFromDatabase();
}

void AppDelegate::didAutoLogin(const im::LoginInfo&, const im::OptionalError& error)
{
    if (error) {
        core::NotificationCenter::defaultCenter().post(kLoginStateChangeNotification, nullptr, false);
        return;
    }
    im::Client::shared().asyncFetchMyGroupsList();
}

void AppDelegate::startSingleLocaitonAlone(bool reGeocode)
{
    if (m_map)
        m_map->startLocationAction(reGeocode);
}

void AppDelegate::stopSingleLocaitonAlone()
{
    if (m_map)
        m_map->stopLocationAction();
}

void AppDelegate::didEnterBackground(ui::Application&)
{
    im::Client::shared().applicationEvent(im::AppEvent::DidEnterBackground);
}

void AppDelegate::willEnterForeground(ui::Application&)
{
    im::Client::shared().applicationEvent(im::AppEvent::WillEnterForeground);
    if (!m_map)
        m_map = CPMapManager::create();
    startSingleLocaitonAlone(true);
}

void AppDelegate::willTerminate(ui::Application&)
{
    im::Client::shared().applicationEvent(im::AppEvent::WillTerminate);
}

void AppDelegate::didReceiveRemoteNotification(ui::Application&, const core::Value& userInfo)
{
    im::Client::shared().didReceiveRemoteNotification(userInfo);
}

} // namespace kestro
