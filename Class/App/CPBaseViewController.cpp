#include "App/CPBaseViewController.h"

#include "App/ThemeManager.h"
#include "Service/SessionService.h"
#include "Service/SignsUnderWay.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <unordered_set>

namespace kestro {

namespace {

const ui::Color kBackground = ui::Color::rgb(245, 245, 245);

} // namespace

CPBaseViewController::CPBaseViewController() = default;

CPBaseViewController::~CPBaseViewController() = default;

double CPBaseViewController::screenWidth()
{
    return device::Environment::current().screenSize().width;
}

double CPBaseViewController::screenHeight()
{
    return device::Environment::current().screenSize().height;
}

void CPBaseViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    regitserAsObserver();
    createReachability();
    view()->setBackgroundColor(kBackground);
    setupNavigationBar();
    layoutNavigationBar();
    configureViews();
}

void CPBaseViewController::setupNavigationBar()
{
    double width = screenWidth();
    m_navBackgroundView = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, width, kBarHeight });
    m_navBackgroundView->setUserInteractionEnabled(true);
    m_navBackgroundView->setBackgroundColor(kBackground);
    m_navBackgroundView->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(m_navBackgroundView);

    m_titleLabel = std::make_shared<ui::Label>(ui::Rect { 35, 20, width - 70, 44 });
    m_titleLabel->font = ui::Font::boldSystem(18);
    m_titleLabel->textColor = ui::Color::white();
    m_titleLabel->textAlignment = ui::TextAlignment::Center;
    m_titleLabel->setBackgroundColor(ui::Color::clear());
    m_navBackgroundView->addSubview(m_titleLabel);

    auto self = core::sharedFrom(*this);
    auto makeButton = [&](ui::Rect frame, ui::ContentHorizontalAlignment alignment) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setHidden(true);
        button->titleLabel()->font = ui::Font::system(15);
        button->setTitleColor(ui::Color::white());
        button->contentHorizontalAlignment = alignment;
        m_navBackgroundView->addSubview(button);
        return button;
    };
    m_leftBarButton = makeButton({ 0, 21, 80, 44 }, ui::ContentHorizontalAlignment::Left);
    m_leftBarButton->setImage(ui::Image::named("left"));
    m_leftBarButton->addTarget(ui::weakly(self, &CPBaseViewController::clickLeftBarButton), ui::TouchUpInside);
    m_rightBarButton = makeButton({ width - 95, 21, 80, 44 }, ui::ContentHorizontalAlignment::Right);
    m_rightBarButton->addTarget(ui::weakly(self, &CPBaseViewController::clickRightBarButton), ui::TouchUpInside);
}

void CPBaseViewController::showBackButton()
{
    if (!m_leftBarButton)
        return;
    m_leftBarButton->setImage(ui::Image::named("left"));
    m_leftBarButton->setHidden(false);
}

void CPBaseViewController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void CPBaseViewController::configureViews()
{
    if (m_navBackgroundView)
        m_navBackgroundView->setBackgroundColor(ThemeManager::sharedInstance().navigationBarColor());
}

void CPBaseViewController::hideNavigationBar()
{
    if (!m_navBackgroundView)
        return;
    auto bar = m_navBackgroundView;
    ui::View::animate(0.2, 0, ui::CurveEaseOut, [bar] {
        auto f = bar->frame();
        f.origin.y = -f.height();
        bar->setFrame(f);
    });
}

void CPBaseViewController::showNavigationBar()
{
    if (!m_navBackgroundView)
        return;
    auto bar = m_navBackgroundView;
    ui::View::animate(0.2, 0, ui::CurveEaseIn, [bar] {
        auto f = bar->frame();
        f.origin.y = 0;
        bar->setFrame(f);
    });
}

std::shared_ptr<ui::LoadingOverlay> CPBaseViewController::showLoading()
{
    auto overlay = ui::LoadingOverlay::showAddedTo(view(), true);
    // A wait must never take the way back: the bar stays above the overlay.
    if (m_navBackgroundView)
        view()->bringSubviewToFront(m_navBackgroundView.get());
    return overlay;
}

void CPBaseViewController::hideLoading()
{
    ui::LoadingOverlay::hideFor(view(), true);
}

void CPBaseViewController::showLoadingNoInteraction()
{
    auto alert = std::make_shared<ui::AlertView>("提示", "无法连接网络,请重试", std::string("确定"));
    alert->show();
}

std::string CPBaseViewController::failureTextOf(const RequestOptions& options)
{
    return options.failureText.empty() ? core::L("CP_DATAEXCEPTION") : options.failureText;
}

std::string CPBaseViewController::failureTextOf(const Reply& reply, const RequestOptions& options)
{
    // A change whose fate is not known says so itself: the failure text would invite a retry.
    if (reply.error().code == Reply::kNotKnownIfTaken && !reply.info().empty())
        return reply.info();
    return failureTextOf(options);
}

namespace {

using Below = std::vector<std::weak_ptr<CPBaseViewController>>;

// The first of `below` still there (a screen below may have been taken off too).
std::shared_ptr<CPBaseViewController> nearestStillThere(const Below& below)
{
    for (const auto& weak : below)
        if (auto screen = weak.lock(); screen && !screen->isTakenOff())
            return screen;
    return nullptr;
}

Below weakList(const std::vector<std::shared_ptr<CPBaseViewController>>& screens)
{
    return Below(screens.begin(), screens.end());
}

// What a reply toasts under `options` ("" for nothing).
std::string toastOf(const RequestOptions& options, const Reply& reply)
{
    if (reply.otherState() && options.otherState != OtherState::Failure)
        return options.otherState == OtherState::ShowInfo ? reply.info() : "";
    if (reply.ok() && options.toastSuccess)
        return options.successText.empty() ? reply.info() : options.successText;
    if (reply.refused() && options.toastRefusal)
        return reply.info().empty() ? CPBaseViewController::failureTextOf(options) : reply.info();
    if (reply.failed() && options.toastFailure)
        return CPBaseViewController::failureTextOf(reply, options);
    return "";
}

} // namespace

void CPBaseViewController::sendRequest(const Sender& send, RequestOptions options, std::function<void(const Reply&)> handle)
{
    if (options.loading)
        showLoading();
    // Where the person went back to, for an end they must know of once this screen is gone.
    auto tellAway = options.mustBeTold ? teller() : nullptr;
    std::weak_ptr<CPBaseViewController> weak = core::sharedFrom<CPBaseViewController>(*this);
    send([weak, tellAway = std::move(tellAway), options = std::move(options), handle = std::move(handle)](const Reply& reply) {
        std::string toast = toastOf(options, reply);
        // A refusal as of a session that is over, at a start that resumed it: the check of the
        // password tells the student, or, when it does not, the toast comes once it has answered.
        if (!toast.empty()
            && SessionService::tellAfterTheCheck(reply, [weak, tellAway, toast] {
                   if (auto screen = weak.lock())
                       screen->showToast(toast, kToastDuration);
                   else if (tellAway)
                       tellAway(toast);
               }))
            toast.clear();
        auto screen = weak.lock();
        // Once the screen is gone nothing is done on it: its overlay went with its view.
        if (!screen) {
            if (tellAway && !toast.empty())
                tellAway(toast);
            return;
        }
        if (options.loading)
            screen->hideLoading();
        if (!toast.empty())
            screen->showToast(toast, kToastDuration);
        if (handle)
            handle(reply);
    });
}

std::function<void(const std::string&)> CPBaseViewController::teller()
{
    Below below = navigationController() ? weakList(screensBelow()) : m_below;
    std::weak_ptr<CPBaseViewController> weak = core::sharedFrom<CPBaseViewController>(*this);
    return [weak, below = std::move(below)](const std::string& text) {
        if (auto screen = weak.lock())
            screen->showToast(text, kToastDuration);
        else if (auto there = nearestStillThere(below))
            there->showToast(text, kToastDuration);
    };
}

void CPBaseViewController::showToast(const core::Value& object)
{
    if (!object.is_string())
        return;
    showToast(object.get<std::string>(), kToastDuration);
}

void CPBaseViewController::showToast(const std::string& text, double duration)
{
    if (text.empty())
        return;
    // A screen taken off is never seen again: the student is on the screen it went back to, or, when
    // it went with the window's root, on what the window shows now.
    if (isTakenOff()) {
        if (auto there = nearestStillThere(m_below))
            there->showToast(text, duration);
        else if (m_leftWithRoot)
            toastNow(text, duration);
        return;
    }
    // Whatever ends while the screen is out of sight (the student went deeper or to another tab) is
    // told as the screen is next seen, in turn with what else waits there.
    // Kept by the screen itself until then, so it runs only while the screen is there.
    tellWhenShown([this, text, duration] { toastNow(text, duration); });
}

void CPBaseViewController::toastNow(const std::string& text, double duration)
{
    if (!m_leftWithRoot) {
        ui::Toast::show(view(), text, duration);
        return;
    }
    auto window = ui::Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    if (top)
        ui::Toast::show(top->view(), text, duration);
    else if (window)
        ui::Toast::show(window, text, duration);
}

void CPBaseViewController::tellWhenShown(std::function<void()> tell)
{
    if (!tell)
        return;
    // Behind others still untold it waits its turn; a screen gone with the root is never shown.
    if ((isVisible() && m_untold.empty()) || m_leftWithRoot) {
        tell();
        return;
    }
    static std::uint64_t told = 0;
    m_untold.push_back({ ++told, std::move(tell), SignUnderWay::beingHeard() });
}

void CPBaseViewController::replaceRoot(ui::Window& window, std::shared_ptr<ui::ViewController> root)
{
    // The base screens of the old root: its tabs and their stacks, and what they present.
    std::vector<std::shared_ptr<CPBaseViewController>> leaving;
    std::unordered_set<const ui::ViewController*> seen;
    std::function<void(const std::shared_ptr<ui::ViewController>&)> collect = [&](const std::shared_ptr<ui::ViewController>& vc) {
        if (!vc || !seen.insert(vc.get()).second)
            return;
        if (auto screen = std::dynamic_pointer_cast<CPBaseViewController>(vc))
            leaving.push_back(screen);
        for (const auto& child : vc->childViewControllers())
            collect(child);
        collect(vc->presentedViewController());
    };
    collect(window.rootViewController());
    window.setRootViewController(std::move(root));

    // `leaving` holds them until everything is told: a tell may reach the screens below its own.
    std::vector<Untold> untold;
    for (const auto& screen : leaving) {
        screen->m_leftWithRoot = true;
        for (auto& u : std::exchange(screen->m_untold, {}))
            untold.push_back(std::move(u));
    }
    std::stable_sort(untold.begin(), untold.end(), [](const Untold& a, const Untold& b) { return a.order < b.order; });
    for (const auto& u : untold) {
        // How the sign ended is in the logout's alert already.
        if (auto sign = u.newsOf.lock(); sign && sign->endToldAtLogout())
            continue;
        u.tell();
    }
}

void CPBaseViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // From its first appearance on (the push's animation may still run when the student goes back),
    // where the screen would be taken off to.
    m_shown = true;
    if (navigationController())
        m_below = weakList(screensBelow());
}

void CPBaseViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    auto untold = std::exchange(m_untold, {});
    auto self = core::sharedFrom(*this);
    for (size_t i = 0; i < untold.size(); ++i) {
        // One that led away (it opened another screen) leaves the rest for the next appearance.
        if (!isVisible()) {
            m_untold.insert(m_untold.begin(), untold.begin() + static_cast<std::ptrdiff_t>(i), untold.end());
            return;
        }
        untold[i].tell();
    }
}

std::vector<std::shared_ptr<CPBaseViewController>> CPBaseViewController::screensBelow() const
{
    std::vector<std::shared_ptr<CPBaseViewController>> below;
    auto* nav = navigationController();
    if (!nav)
        return below;
    const auto& stack = nav->viewControllers();
    auto at = std::find_if(stack.begin(), stack.end(), [this](const auto& vc) { return vc.get() == this; });
    while (at != stack.begin()) {
        --at;
        if (auto screen = std::dynamic_pointer_cast<CPBaseViewController>(*at))
            below.push_back(screen);
    }
    return below;
}

bool CPBaseViewController::isTakenOff()
{
    if (m_leftWithRoot)
        return true;
    if (!m_shown)
        return false;
    // On screen or below others, a screen's outermost container is presented or the window's root.
    ui::ViewController* outermost = this;
    while (outermost->parentViewController())
        outermost = outermost->parentViewController();
    if (outermost->presentingViewController())
        return false;
    return !(outermost->isViewLoaded() && outermost->view()->window());
}

std::shared_ptr<CPBaseViewController> CPBaseViewController::placeOfTelling()
{
    if (!isTakenOff())
        return core::sharedFrom<CPBaseViewController>(*this);
    return nearestStillThere(m_below);
}

void CPBaseViewController::tellOn(const std::shared_ptr<CPBaseViewController>& screen, std::function<void(CPBaseViewController&)> tell)
{
    auto place = screen && tell ? screen->placeOfTelling() : nullptr;
    if (!place)
        return;
    place->tellWhenShown([weak = std::weak_ptr<CPBaseViewController>(place), tell = std::move(tell)] {
        if (auto s = weak.lock())
            tell(*s);
    });
}

void CPBaseViewController::showNoDataWithContent(const std::string& content)
{
    hideNoDataView();
    double width = screenWidth();
    double height = screenHeight();
    auto holder = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, width, height - kBarHeight });
    holder->setUserInteractionEnabled(false);
    auto label = std::make_shared<ui::Label>(ui::Rect { 0, 0, width - 20, 50 });
    label->setText(content);
    label->font = ui::Font::system(12);
    label->textColor = ui::Color::rgb(102, 102, 102);
    label->textAlignment = ui::TextAlignment::Center;
    label->setCenter({ width / 2, height / 3 });
    holder->addSubview(label);
    view()->addSubview(holder);
    m_noDataView = holder;
}

void CPBaseViewController::hideNoDataView()
{
    if (m_noDataView) {
        m_noDataView->removeFromSuperview();
        m_noDataView.reset();
    }
}

void CPBaseViewController::createReachability()
{
    auto self = core::sharedFrom(*this);
    net::Reachability::shared().observe(self, ui::weakly(self, [](CPBaseViewController& s, net::NetworkStatus status) {
        s.reachabilityChanged(status != net::NetworkStatus::NotReachable);
    }));
}

void CPBaseViewController::reachabilityChanged(bool reachable)
{
    // Any reachable report means the phone is online, whichever link carries it: marking a phone on
    // Wi-Fi offline would record lesson sign-ins as offline ones.
    m_networkStatus = reachable ? 1 : 0;
}

void CPBaseViewController::regitserAsObserver()
{
    if (m_observingTheme)
        return;
    m_observingTheme = true;
    auto self = core::sharedFrom(*this);
    core::NotificationCenter::defaultCenter().observe<CPBaseViewController>(self, kThemeDidChangeNotification,
        [](CPBaseViewController& s, const core::Notification&) { s.configureViews(); });
}

void CPBaseViewController::unregisterAsObserver()
{
    auto self = shared_from_this();
    core::NotificationCenter::defaultCenter().removeObserver(std::shared_ptr<void>(self).get());
    m_observingTheme = false;
}

} // namespace kestro
