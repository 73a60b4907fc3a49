/*
 * Gives the account screens a shared bar, a loading overlay and toasts, plus a variant with a
 * table below the bar. viewDidLoad builds the bar first and calls the layoutNavigationBar hook
 * last, so an override can rely on the title and buttons being there. The bar buttons start hidden
 * and call the virtual click hooks.
 */
#include "Class/UI/Login/AccountScreenBase.h"

#include "Platform/Device/Environment.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Toast.h"

namespace kestro {

double AccountScreenBase::screenWidth()
{
    return device::Environment::current().screenSize().width;
}

double AccountScreenBase::screenHeight()
{
    return device::Environment::current().screenSize().height;
}

void AccountScreenBase::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    double width = screenWidth();
    m_navBackgroundView = std::make_shared<ui::ImageView>(ui::Rect { 0, 0, width, kBarHeight });
    // The bar buttons are children of this image view, so it must accept touches for them to
    // receive any.
    m_navBackgroundView->setUserInteractionEnabled(true);
    m_navBackgroundView->setBackgroundColor(ui::Color::rgb(46, 46, 46));
    view()->addSubview(m_navBackgroundView);
    m_titleLabel = std::make_shared<ui::Label>(ui::Rect { 35, 20, width - 70, 44 });
    m_titleLabel->font = ui::Font::boldSystem(18);
    m_titleLabel->textColor = ui::Color::white();
    m_titleLabel->textAlignment = ui::TextAlignment::Center;
    m_navBackgroundView->addSubview(m_titleLabel);

    // The screen owns the buttons and they own their handlers, so a strong pointer here would form
    // a cycle and keep the screen alive. shared_from_this needs a shared_ptr owner, so this cannot
    // run from a constructor.
    std::weak_ptr<AccountScreenBase> weak = std::static_pointer_cast<AccountScreenBase>(shared_from_this());
    auto makeButton = [&](ui::Rect frame, bool left) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setHidden(true);
        button->titleLabel()->font = ui::Font::system(15);
        button->setTitleColor(ui::Color::white());
        button->addTarget(std::function<void()>([weak, left] {
            if (auto s = weak.lock())
                left ? s->clickLeftBarButton() : s->clickRightBarButton();
        }),
            ui::TouchUpInside);
        m_navBackgroundView->addSubview(button);
        return button;
    };
    m_leftBarButton = makeButton({ 0, 21, 80, 44 }, true);
    m_leftBarButton->setImage(ui::Image::named("left"));
    m_rightBarButton = makeButton({ width - 95, 21, 80, 44 }, false);
    layoutNavigationBar();
}

void AccountScreenBase::showBackButton()
{
    m_leftBarButton->setHidden(false);
}

void AccountScreenBase::showLoading()
{
    ui::LoadingOverlay::showAddedTo(view(), true);
}

void AccountScreenBase::hideLoading()
{
    ui::LoadingOverlay::hideFor(view(), true);
}

void AccountScreenBase::showToast(const core::Value& object)
{
    // A value that is not text is dropped without a message.
    if (object.is_string())
        showToast(object.get<std::string>(), kToastDuration);
}

void AccountScreenBase::showToast(const std::string& text, double duration)
{
    ui::Toast::show(view(), text, duration);
}

void AccountTableScreenBase::viewDidLoad()
{
    AccountScreenBase::viewDidLoad();
    view()->addSubview(tableView());
}

const std::shared_ptr<ui::TableView>& AccountTableScreenBase::tableView()
{
    // The table is made on first use, so a subclass may ask for it before viewDidLoad adds it to
    // the view and still gets the same one.
    if (!m_tableView) {
        m_tableView = std::make_shared<ui::TableView>(
            ui::Rect { 0, kBarHeight, screenWidth(), screenHeight() - kBarHeight }, ui::TableViewStyle::Plain);
        // The screen serves as both data source and delegate, and one owning pointer supplies the
        // two roles.
        auto self = std::dynamic_pointer_cast<AccountTableScreenBase>(shared_from_this());
        m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    }
    return m_tableView;
}

} // namespace kestro
