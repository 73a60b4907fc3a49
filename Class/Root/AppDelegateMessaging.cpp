// The application delegate's part in the messaging service outside the screens: set-up at launch,
// remote-notification registration, delegate registration and life-cycle forwarding; and the
// backend service's set-up.
#include "Root/AppDelegate.h"

#include "Service/AppConfig.h"
#include "Service/InvitationManager.h"
#include "UI/Message/ApplyViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Services/Backend.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/Push.h"
#include "Platform/UI/AlertView.h"

#include <utility>

namespace kestro {

namespace {

// Each row pairs a notification name with the event the messaging client is told of.
// setupNotifiers walks the whole table, so a new row is enough to forward another event.
const std::pair<const char*, im::AppEvent> kForwardedEvents[] = {
    { ui::kApplicationDidEnterBackgroundNotification, im::AppEvent::DidEnterBackground },
    { ui::kApplicationWillEnterForegroundNotification, im::AppEvent::WillEnterForeground },
    { ui::kApplicationDidFinishLaunchingNotification, im::AppEvent::DidFinishLaunching },
    { ui::kApplicationDidBecomeActiveNotification, im::AppEvent::DidBecomeActive },
    { ui::kApplicationWillResignActiveNotification, im::AppEvent::WillResignActive },
    { "UIApplicationDidReceiveMemoryWarningNotification", im::AppEvent::DidReceiveMemoryWarning },
    { ui::kApplicationWillTerminateNotification, im::AppEvent::WillTerminate },
    { "UIApplicationProtectedDataWillBecomeUnavailable", im::AppEvent::ProtectedDataWillBecomeUnavailable },
    { "UIApplicationProtectedDataDidBecomeAvailable", im::AppEvent::ProtectedDataDidBecomeAvailable },
};

} // namespace

// Starts remote-notification registration first, then registers the messaging client, attaches
// this object as its delegate and finally observes the life-cycle notifications.
void AppDelegate::messagingApplication(ui::Application& application, const core::Value& launchOptions)
{
    (void)application;
    // A remote notification the app was launched with needs nothing more here.
    registerRemoteNotification();
    auto& client = im::Client::shared();
    im::Options options;
    // The options are passed to registerSDKWithAppKey below, so they have to be filled before that
    // call.
    options.apnsCertName = kApnsCertName;
    options.enableConsoleLog = true;
    client.registerSDKWithAppKey(AppConfig::current()->messagingAppKey, options);
    client.setIsAutoFetchBuddyList(true);
    registerMessagingNotification();
    // The launch options are handed over directly because the observers in setupNotifiers forward
    // only the kind of event and drop the notification's contents.
    client.applicationDidFinishLaunching(launchOptions);
    setupNotifiers();
}

void AppDelegate::registerRemoteNotification()
{
    auto& application = ui::Application::shared();
    // The badge count is cleared in two places, on the application icon and in the push service,
    // so both start from zero.
    application.setApplicationIconBadgeNumber(0);
    push::Service::shared().setApplicationIconBadgeNumber(0);
    // The types are bit flags joined into one mask, and the same mask goes to the application's
    // settings and to the push service.
    int types = push::kTypeBadge | push::kTypeSound | push::kTypeAlert;
    application.registerUserNotificationSettings(static_cast<unsigned>(types));
    application.registerForRemoteNotifications();
    // The outcome arrives through the callbacks. They go through the shared Application and
    // capture nothing of this object, so they don't depend on its lifetime.
    push::Service::shared().registerForRemoteNotifications(types,
        [](const std::string& token) { ui::Application::shared().deliverDeviceToken(token); },
        [](const push::RegistrationError& error) {
            ui::Application::shared().failRemoteNotificationRegistration(error.description);
        });
}

void AppDelegate::registerMessagingNotification()
{
    auto& client = im::Client::shared();
    // Removing first keeps a repeated call from leaving this delegate registered twice.
    client.removeDelegate(this);
    client.addDelegate(core::sharedFrom(*this));
}

void AppDelegate::unRegisterMessagingNotification()
{
    im::Client::shared().removeDelegate(this);
}

void AppDelegate::setupNotifiers()
{
    // Needs the delegate to be owned by a shared_ptr already, as AppLauncher::launch does with
    // make_shared; on an unowned object shared_from_this throws std::bad_weak_ptr.
    auto self = shared_from_this();
    auto& center = core::NotificationCenter::defaultCenter();
    for (const auto& [name, event] : kForwardedEvents) {
        // A plain copy for the lambda to capture by value: before C++20 a structured binding can't
        // be captured, and the observer outlives this loop.
        im::AppEvent forwarded = event;
        center.addObserver(self, name,
            [forwarded](const core::Notification&) { im::Client::shared().applicationEvent(forwarded); });
    }
}

void AppDelegate::didRegisterForRemoteNotifications(ui::Application&, const std::string& deviceToken)
{
    // The client binds the token under the certificate named in the options that
    // messagingApplication gave it.
    im::Client::shared().bindDeviceToken(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications(ui::Application&, const std::string& error)
{
    // The failure is told twice: to the messaging client and, with the same error text, to the
    // user.
    im::Client::shared().didFailToRegisterForRemoteNotifications(error);
    auto alert = std::make_shared<ui::AlertView>(core::L("apns.failToRegisterApns"), error, core::L("ok"));
    alert->show();
}

void AppDelegate::didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message)
{
    // Without a username there is nobody to answer, so the request is dropped.
    if (username.empty())
        return;
    // A request that came without a message gets one naming the requester; an empty one stays.
    std::string text = message ? *message : core::LF("friend.somebodyAddWithName", { username });
    // Stored requests are kept per login, so the search for a duplicate covers only the account
    // this call returns.
    std::string login = ApplyViewController::loginUsername();
    // A requester already stored for this login is not added again, even with a new message: if
    // "im1" is stored with "hi", a second request from "im1" saying "hello" is ignored and "hi"
    // stays.
    if (auto stored = InvitationManager::sharedInstance().applyEmtitiesWithloginUser(login))
        for (const auto& e : *stored)
            if (e.applicantUsername == username)
                return;
    // The username serves as the entry's title too, since the callback brings no other name for
    // the requester.
    ApplyViewController::shareController().addNewApply(
        core::Value { { "title", username }, { "username", username }, { "applyMessage", text }, { "applyStyle", 0 } });
}

void AppDelegate::didAcceptedByBuddy(const std::string& username)
{
    // Only tells the user; no stored request or contact is changed here.
    auto alert = std::make_shared<ui::AlertView>("", core::LF("friend.beAcceptedToAdd", { username }), "OK");
    alert->show();
}

void AppDelegate::didRejectedByBuddy(const std::string& username)
{
    auto alert = std::make_shared<ui::AlertView>("", core::LF("friend.beRefusedToAdd", { username }), "OK");
    alert->show();
}

void AppDelegate::didReceiveGroupRejectFrom(const std::string&, const std::string& groupName, const std::string& reason)
{
    // A given reason replaces the standard sentence entirely, so the group's name then appears
    // only if the reason contains it.
    std::string message = reason.empty() ? core::LF("group.beRefusedToJoin", { groupName }) : reason;
    auto alert = std::make_shared<ui::AlertView>(core::L("prompt"), message, "ok");
    alert->show();
}

void AppDelegate::didReceiveApplyToJoinGroup(const std::string& groupId, const std::string& groupName,
    const std::string& applicant, const std::string& reason, const im::OptionalError& error)
{
    // Only a failed application is shown; nothing is stored for group applications.
    if (groupId.empty() || applicant.empty() || !error)
        return;
    // Builds the inner sentence describing the application; the reason is added as a third
    // argument only when there is one, so the text has no empty slot.
    std::string application = reason.empty() ? core::LF("group.applyJoin", { applicant, groupName })
                                              : core::LF("group.applyJoinWithName", { applicant, groupName, reason });
    // That sentence is nested in the failure text, followed by the service's description. Reading
    // error is valid here because the check above returned when it was unset.
    auto alert = std::make_shared<ui::AlertView>(core::L("error"),
        core::LF("group.sendApplyFail", { application, error->description }), "ok");
    alert->show();
}

void AppDelegate::backendApplication(ui::Application& application, const core::Value& launchOptions)
{
    (void)application;
    // AppLauncher::prepare sets the current configuration before launch creates this delegate, so
    // the backend's id and key come from the loaded file or the embedded sandbox.
    auto config = AppConfig::current();
    auto& service = backend::Service::shared();
    service.enableLocalDatastore();
    service.setApplicationId(config->backendAppId, config->backendClientKey);
    service.trackAppOpened(launchOptions);
    // New objects are readable and writable by the signed-in user only: a list open to anybody
    // would let any client change another user's objects.
    backend::ACL acl;
    // The list itself names nobody; the signed-in user's access comes from the second argument, so
    // passing false would leave new objects without it.
    service.setDefaultACL(acl, true);
}

} // namespace kestro
