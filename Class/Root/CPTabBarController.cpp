#include "Root/CPTabBarController.h"

#include "App/ThemeManager.h"
#include "Root/UITabBarControllerExtension.h"
#include "Service/AppConfig.h"
#include "Service/LoginUserInfo.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Application/CPApplicationViewController.h"
#include "UI/Message/ChatListViewController.h"
#include "UI/Message/CPServiceChatViewController.h"
#include "UI/Message/ConvertToCommonEmoticonsHelper.h"
#include "UI/Mine/ViewControllers/CPMineViewController.h"
#include "UI/Study/CPCourseViewController.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarItem.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

namespace kestro {

namespace {

// The truth of a stored setting: absent counts as `fallback`.
bool settingIsOn(const std::string& key, bool fallback)
{
    auto& defaults = core::UserDefaults::standard();
    if (!defaults.objectForKey(key))
        return fallback;
    return defaults.boolForKey(key);
}

std::shared_ptr<ui::NavigationController> stackWith(std::shared_ptr<ui::ViewController> root)
{
    auto nav = std::make_shared<ui::NavigationController>(std::move(root));
    nav->setNavigationBarHidden(true);
    return nav;
}

double screenHeight()
{
    return device::Environment::current().screenSize().height;
}

} // namespace

CPTabBarController::CPTabBarController() = default;

CPTabBarController::~CPTabBarController()
{
    // The button and the panel live on the window; they go with the tab root that made them.
    if (m_helperBtn)
        m_helperBtn->removeFromSuperview();
    if (m_helperContentView)
        m_helperContentView->removeFromSuperview();
    im::Client::shared().removeDelegate(this);
}

std::shared_ptr<CPTabBarController> CPTabBarController::current()
{
    auto window = ui::Window::keyWindow();
    if (!window)
        return nullptr;
    return std::dynamic_pointer_cast<CPTabBarController>(window->rootViewController());
}

std::shared_ptr<CPTabBarController> CPTabBarController::self()
{
    return core::sharedFrom(*this);
}

void CPTabBarController::viewDidLoad()
{
    ui::TabBarController::viewDidLoad();
    auto me = self();
    auto& center = core::NotificationCenter::defaultCenter();
    center.observe<CPTabBarController>(me, kThemeDidChangeNotification,
        [](CPTabBarController& s, const core::Notification&) { s.configureViews(); });
    setupSubviews();
    im::Client::shared().addDelegate(std::static_pointer_cast<im::ClientDelegate>(me));
    m_assistantAccount = AppConfig::current()->assistantAccount;

    auto& defaults = core::UserDefaults::standard();
    if (defaults.objectForKey(kSetOpenHelperKey)) {
        m_cpHelperOpen = defaults.boolForKey(kSetOpenHelperKey);
    } else {
        defaults.setString("1", kSetOpenHelperKey);
        defaults.synchronize();
        m_cpHelperOpen = true;
    }
    m_cpHelperShow = m_cpHelperOpen;

    center.observe<CPTabBarController>(me, kOpenCpHelperNotification,
        [](CPTabBarController& s, const core::Notification&) { s.openHelper(); });
    center.observe<CPTabBarController>(me, kCloseCpHelperNotification,
        [](CPTabBarController& s, const core::Notification&) { s.closeHelper(); });
}

void CPTabBarController::setupSubviews()
{
    setViewControllers({
        stackWith(std::make_shared<ChatListViewController>()),
        stackWith(std::make_shared<CPCourseViewController>()),
        stackWith(std::make_shared<CPApplicationViewController>()),
        stackWith(std::make_shared<CPMineViewController>()),
    });
    double width = device::Environment::current().screenSize().width;
    m_tabbarBgView = std::make_shared<ui::View>(ui::Rect { 0, 0, width, ui::TabBar::kHeight });
    m_tabbarBgView->setBackgroundColor(ui::Color::white());
    UI_configTabBarItemWithTitles(*this,
        { core::L("CP_TITLE_MESSAGE"), core::L("CP_TITLE_STUDY"), core::L("CP_TITLE_APPLICA"), core::L("CP_TITLE_MINE") },
        ui::Font::system(12), ui::Color::black(), ui::Color::rgb(0, 153, 68),
        { "message", "classroom", "app", "me" }, { "message_p", "classroom_p", "app_p", "me_p" }, m_tabbarBgView);
    configureViews();
}

void CPTabBarController::viewWillAppear(bool animated)
{
    ui::TabBarController::viewWillAppear(animated);
    // Uncovered: the button comes back as the screens beneath last asked (they hide it again as
    // they come into view when they need the whole screen).
    m_covered = false;
    if (m_cpHelperOpen && m_helperBtn)
        m_helperBtn->setHidden(!m_cpHelperShow);
}

void CPTabBarController::viewWillDisappear(bool animated)
{
    ui::TabBarController::viewWillDisappear(animated);
    m_covered = true;
    if (m_helperBtn)
        m_helperBtn->setHidden(true);
    if (m_helperContentView)
        m_helperContentView->setHidden(true);
}

void CPTabBarController::viewDidAppear(bool animated)
{
    ui::TabBarController::viewDidAppear(animated);
    auto& defaults = core::UserDefaults::standard();
    long long stored = defaults.integerForKey(unreadCountKey());
    if (!viewControllers().empty())
        viewControllers()[0]->tabBarItem()->badgeValue = badgeText(stored);
    initCPHelper();
}

std::string CPTabBarController::unreadCountKey()
{
    return LoginUserInfo::text("pk_user") + "_unreadNum";
}

std::optional<std::string> CPTabBarController::badgeText(long long total)
{
    if (total >= 100)
        return "99+";
    if (total <= 0)
        return std::nullopt;
    return std::to_string(total);
}

void CPTabBarController::setTabbarUnreadBadge()
{
    std::string assistant = m_assistantAccount;
    uint64_t asked = ++m_unreadCountsAsked;
    ++m_unreadCountsOut;
    std::function<void(long long)> show = ui::weakly(*this, [asked](CPTabBarController& s, long long total) {
        --s.m_unreadCountsOut;
        // Counts run side by side and come back in any order: one asked for before the count shown
        // may have read the store before a change that count saw, so it neither shows nor is kept
        // for the next start.
        if (asked < s.m_unreadCountShown)
            return;
        s.m_unreadCountShown = asked;
        if (!s.viewControllers().empty())
            s.viewControllers()[0]->tabBarItem()->badgeValue = badgeText(total);
        auto& defaults = core::UserDefaults::standard();
        defaults.setInteger(total, unreadCountKey());
        defaults.synchronize();
    });
    std::function<long long()> count = [assistant] {
        long long total = 0;
        for (auto& conversation : im::Client::shared().conversations()) {
            if (conversation->conversationId() == assistant)
                continue;
            total += conversation->unreadMessagesCount();
        }
        return total;
    };
    if (m_unreadCounting)
        return m_unreadCounting(std::move(count), std::move(show));
    core::dispatch::global().async([count = std::move(count), show = std::move(show)] {
        long long total = count();
        core::dispatch::main([show, total] { show(total); });
    });
}

void CPTabBarController::didUnreadMessagesCountChanged()
{
    setTabbarUnreadBadge();
}

void CPTabBarController::didReceiveMessage(const im::MessagePtr& message)
{
    if (!message)
        return;
    if (message->conversationId != m_assistantAccount) {
        dowithMsgWith(message);
        return;
    }
    if (!m_cpHelperOpen)
        return;
    auto info = std::make_shared<MessageInfo>();
    if (message->ext.is_object()) {
        info->name = core::textAt(message->ext, "USER_NAME");
        info->iconUrl = core::textAt(message->ext, "USER_HEADER");
    }
    info->content = subTitleMessageByConversation(message);
    if (m_helperContentView)
        m_helperContentView->refreshTableViewWithMsg(info);
    if (m_cpHelperShow)
        alphaHelper();
}

std::string CPTabBarController::subTitleMessageByConversation(const im::MessagePtr& message)
{
    return ConvertToCommonEmoticonsHelper::summaryOfLastBody(message, { "[image]", "[video]", "[location]", "[voice]" });
}

void CPTabBarController::dowithMsgWith(const im::MessagePtr& message)
{
    (void)message;
    if (!settingIsOn(kPlayMsgSoundKey, true))
        return;
    if (device::Environment::current().appState() == device::AppState::Background)
        return;
    playSoundAndVibration();
}

void CPTabBarController::playSoundAndVibration()
{
    core::Date now = core::Date::now();
    if (m_lastPlaySoundDate && now.secondsSince(*m_lastPlaySoundDate) < kSoundInterval) {
        core::log::info("tabbar", "skip ringing & vibration");
        return;
    }
    m_lastPlaySoundDate = now;
    auto& env = device::Environment::current();
    env.playSound("new_message");
    env.vibrate();
}

void CPTabBarController::initCPHelper()
{
    if (!m_cpHelperOpen || m_helperBtn)
        return;
    auto window = ui::Window::keyWindow();
    if (!window)
        return;
    m_helperBtn = std::make_shared<CPHelperBtn>();
    double buttonHeight = m_helperBtn->height();
    m_helperBtn->setCenter({ 40, screenHeight() - buttonHeight / 2 - 20 - 49 - 50 });
    m_helperBtn->addTarget(ui::weakly(*this, &CPTabBarController::helperClick), ui::TouchUpInside);
    window->addSubview(m_helperBtn);

    m_helperContentView = std::make_shared<CPHelperContentView>();
    auto frame = m_helperContentView->frame();
    frame.origin.x = m_helperBtn->x();
    frame.origin.y = m_helperBtn->y() - 5 - frame.height();
    m_helperContentView->setFrame(frame);
    window->addSubview(m_helperContentView);
    m_helperBtn->setHidden(!m_cpHelperShow || m_covered);
    m_helperContentView->setHidden(!m_cpHelperShow || m_covered);
}

void CPTabBarController::helperClick()
{
    // A configuration without the assistant's account has nobody to chat with: say so rather than
    // open a chat that cannot send.
    if (m_assistantAccount.empty()) {
        ui::Toast::show(selectedViewController() ? selectedViewController()->view() : nullptr, core::L("CP_ASSISTANT_NONE"));
        return;
    }
    auto chat = CPServiceChatViewController::initWithChatter("", 2);
    chat->setTitle("演示客服");
    chat->hidesBottomBarWhenPushed = true;
    auto* nav = dynamic_cast<ui::NavigationController*>(selectedViewController().get());
    if (nav)
        nav->pushViewController(chat, true);
}

void CPTabBarController::scheduleHelperFade()
{
    core::RunLoop::main().postAfter(kHelperShowSeconds, ui::weakly(*this, [](CPTabBarController& s) {
        if (s.m_helperBtn)
            s.m_helperBtn->setImages("bsmq");
        if (s.m_helperContentView)
            s.m_helperContentView->setHidden(true);
    }));
}

void CPTabBarController::alphaHelper()
{
    if (!m_helperBtn || !m_helperContentView || m_covered)
        return;
    m_helperBtn->setImages("bsm");
    m_helperContentView->setHidden(false);
    // Each message schedules its own fade, so an earlier one may end a later showing sooner.
    scheduleHelperFade();
}

void CPTabBarController::hiddenHellper()
{
    if (!m_cpHelperOpen)
        return;
    m_cpHelperShow = false;
    if (m_helperBtn)
        m_helperBtn->setHidden(true);
    if (m_helperContentView)
        m_helperContentView->setHidden(true);
}

void CPTabBarController::showHelper()
{
    if (!m_cpHelperOpen)
        return;
    m_cpHelperShow = true;
    if (m_covered)
        return;
    if (m_helperContentView)
        m_helperContentView->setHidden(false);
    if (m_helperBtn)
        m_helperBtn->setHidden(false);
    scheduleHelperFade();
}

void CPTabBarController::openHelper()
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setString("1", kSetOpenHelperKey);
    defaults.synchronize();
    m_cpHelperOpen = true;
    m_cpHelperShow = true;
    initCPHelper();
}

void CPTabBarController::closeHelper()
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setString("0", kSetOpenHelperKey);
    defaults.synchronize();
    if (m_helperContentView)
        m_helperContentView->removeFromSuperview();
    if (m_helperBtn)
        m_helperBtn->removeFromSuperview();
    m_cpHelperShow = false;
    m_cpHelperOpen = false;
    m_helperContentView.reset();
    m_helperBtn.reset();

    std::string room = LoginUserInfo::text("group_easid");
    im::Client::shared().asyncLeaveChatroom(room, [room](const std::optional<im::Chatroom>&, const im::OptionalError&) {
        im::Client::shared().removeConversation(room, true);
    });
}

void CPTabBarController::configureViews()
{
    if (m_tabbarBgView)
        m_tabbarBgView->setBackgroundColor(ThemeManager::sharedInstance().tabBarBackgroundColor());
}

void CPTabBarController::showLoading()
{
    ui::LoadingOverlay::showAddedTo(view(), true);
}

void CPTabBarController::hideLoading()
{
    ui::LoadingOverlay::hideFor(view(), true);
}

} // namespace kestro
