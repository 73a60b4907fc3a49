#include "App/CPBaseViewController.h"

#include "App/ThemeManager.h"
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

#include <algorithm>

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

void CPBaseViewController::sendRequest(const Sender& send, RequestOptions options, std::function<void(const Reply&)> handle)
{
    if (options.loading)
        showLoading();
    // Once the screen is gone nothing is done: its overlay went with its view.
    send(ui::weakly(*this, [options = std::move(options), handle = std::move(handle)](CPBaseViewController& screen, const Reply& reply) {
        if (options.loading)
            screen.hideLoading();
        std::string toast;
        if (reply.otherState() && options.otherState != OtherState::Failure) {
            if (options.otherState == OtherState::ShowInfo)
                toast = reply.info();
        } else if (reply.ok() && options.toastSuccess) {
            toast = reply.info();
        } else if (reply.refused() && options.toastRefusal) {
            toast = reply.info().empty() ? failureTextOf(options) : reply.info();
        } else if (reply.failed() && options.toastFailure) {
            toast = failureTextOf(options);
        }
        if (!toast.empty())
            screen.showToast(toast, kToastDuration);
        if (handle)
            handle(reply);
    }));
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
    // Whatever ends while the screen is out of sight (the student went deeper or to another tab) is
    // told as the screen is next seen, in turn with what else waits there.
    // Kept by the screen itself until then, so it runs only while the screen is there.
    tellWhenShown([this, text, duration] { ui::Toast::show(view(), text, duration); });
}

void CPBaseViewController::tellWhenShown(std::function<void()> tell)
{
    if (!tell)
        return;
    // Behind others still untold it waits its turn.
    if (isVisible() && m_untold.empty()) {
        tell();
        return;
    }
    m_untold.push_back(std::move(tell));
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
        untold[i]();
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
