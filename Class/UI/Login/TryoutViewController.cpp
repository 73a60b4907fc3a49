/*
 * Lays out a form over a full-screen picture, checks its three fields and sends them as one
 * request. viewDidLoad stacks the views from the top down, each placed by the measured bottom of
 * the one before, so the order of its steps matters. A tap on the send button goes through
 * tryoutBtnClick, which passes on input only when every check holds, to requestUserTrialAppInfo.
 * When that succeeds, the screen closes itself after a delay through the same method as the close
 * button.
 */
#include "Class/UI/Login/TryoutViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {
// Keeps the form in place for a moment after a successful request instead of closing it at once.
constexpr double kPopDelay = 1.0;
}

void TryoutViewController::layoutNavigationBar()
{
    leftBarButton()->setHidden(true);
    rightBarButton()->setHidden(true);
    navBackgroundView()->setHidden(true);
}

// Returns the field and hands the row back through `row`, whose bottom edge places the next row.
// The welcome view must have its frame by now, because the widths derive from it: on a 320-point
// screen it is 290 wide, the row 260 and the field 245, so the text starts 15 points in and runs
// to the row's right edge.
std::shared_ptr<ui::TextField> TryoutViewController::addFieldRow(const char* id, const std::string& placeholder, double top,
                                                                 std::shared_ptr<ui::View>& row)
{
    row = ui::make<ui::View>(Rect { 15, top, m_welcomeView->width() - 30, 44 });
    row->setBackgroundColor(Color::white());
    row->layer().cornerRadius = 4;
    row->setClipsToBounds(true);
    auto field = ui::make<ui::TextField>(Rect { 15, 0, row->width() - 15, row->height() });
    field->accessibilityIdentifier = id;
    field->placeholder = placeholder;
    field->textColor = Color::rgb(51, 51, 51);
    field->placeholderColor = Color::rgb(85, 85, 85);
    field->placeholderFont = ui::Font::system(14);
    field->font = ui::Font::system(14);
    row->addSubview(field);
    m_welcomeView->addSubview(row);
    return field;
}

void TryoutViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;
    bool small = h < 500;

    m_backgroundView = ui::make<ui::ImageView>(ui::Image::named("bjx@3x.jpg"));
    m_backgroundView->setFrame({ 0, 0, w, h });
    view()->addSubview(m_backgroundView);

    auto scroll = ui::make<ui::KeyboardAvoidingScrollView>(Rect { 0, 0, w, h });
    scroll->setBackgroundColor(Color::clear());
    scroll->showsVerticalScrollIndicator = false;
    scroll->showsHorizontalScrollIndicator = false;
    m_scrollView = scroll;
    view()->addSubview(m_scrollView);

    m_welcomeView = ui::make<ui::ImageView>(ui::Image::named("bjs"));
    // The margins above and below are equal. A height of 480 gives a panel from 50 to 430; a
    // height of 568 gives one from 70 to 498.
    m_welcomeView->setFrame(small ? Rect { 15, 50, w - 30, h - 100 } : Rect { 15, 70, w - 30, h - 140 });
    m_welcomeView->setUserInteractionEnabled(true);
    m_scrollView->addSubview(m_welcomeView);

    m_leftTopXBtn = ui::make<ui::Button>(Rect { 10, 10, 20, 20 });
    m_leftTopXBtn->accessibilityIdentifier = "leftTopXBtn";
    m_leftTopXBtn->setBackgroundImage(ui::Image::named("gb2"));
    m_leftTopXBtn->onTouchUpInside = ui::weakly(*this, &TryoutViewController::leftTopXBtnClick);
    m_welcomeView->addSubview(m_leftTopXBtn);

    double ww = m_welcomeView->width();
    m_welcomeL = ui::make<ui::Label>();
    m_welcomeL->font = ui::Font::system(20);
    m_welcomeL->textColor = Color::white();
    m_welcomeL->setText(core::L("CP_WELCOME_BENEFACTOR"));
    // The label has to be sized to its text first, since the centring below uses the resulting
    // width.
    m_welcomeL->sizeToFit();
    m_welcomeL->setFrame({ (ww - m_welcomeL->width()) / 2, 30, m_welcomeL->width(), m_welcomeL->height() });
    m_welcomeView->addSubview(m_welcomeL);

    m_tipL = ui::make<ui::Label>();
    m_tipL->font = ui::Font::system(14);
    m_tipL->textColor = Color::white();
    m_tipL->numberOfLines = 0;
    m_tipL->textAlignment = ui::TextAlignment::Center;
    m_tipL->setText(core::L("CP_WELCOMEINFO"));
    // The tip wraps within 15-point margins, and its measured height decides where the rows below
    // begin.
    auto tipSize = m_tipL->sizeThatFits({ ww - 30, 0 });
    m_tipL->setFrame({ (ww - tipSize.width) / 2, m_welcomeL->maxY() + 20, tipSize.width, tipSize.height });
    m_welcomeView->addSubview(m_tipL);

    // Each call sets the row that the next one measures from. With the tip ending at y, the rows
    // start at y + 20, y + 74 and y + 128.
    m_nameTextF = addFieldRow("nameTextF", core::L("CP_NAME"), m_tipL->maxY() + 20, m_nameV);
    m_phoneTextF = addFieldRow("phoneTextF", core::L("CP_PHONEOREMIL"), m_nameV->maxY() + 10, m_phoneV);
    m_schoolTextF = addFieldRow("schoolTextF", core::L("CP_SCHOOLORORGANIZITION"), m_phoneV->maxY() + 10, m_schoolV);

    // Placed from the panel's bottom edge, so the length of the tip does not move it. On a
    // 480-point screen the panel is 380 high and the button's top is at 316.
    m_tryoutBtn = ui::make<ui::Button>(Rect { 15, m_welcomeView->height() - 44 - (small ? 20 : 40), ww - 30, 44 });
    m_tryoutBtn->accessibilityIdentifier = "tryoutBtn";
    m_tryoutBtn->setTitle(core::L("CP_GIVETRIAL"));
    m_tryoutBtn->setTitleColor(Color::white());
    m_tryoutBtn->setBackgroundColor(Color::rgb(0, 201, 33));
    m_tryoutBtn->layer().cornerRadius = 4;
    m_tryoutBtn->setClipsToBounds(true);
    m_tryoutBtn->onTouchUpInside = ui::weakly(*this, &TryoutViewController::tryoutBtnClick);
    m_welcomeView->addSubview(m_tryoutBtn);
}

void TryoutViewController::leftTopXBtnClick()
{
    // Also runs as the delayed close after a successful request; without a navigation controller
    // it does nothing.
    if (auto nav = navigationController())
        nav->popViewController(true);
}

void TryoutViewController::tryoutBtnClick()
{
    std::string name = m_nameTextF->text();
    std::string contact = m_phoneTextF->text();
    std::string group = m_schoolTextF->text();
    // The checks run in field order and stop at the first failure, so the user sees one message at
    // a time and nothing is sent. The contact passes if it is either a phone number or an e-mail
    // address.
    if (name.empty()) {
        showToast(core::L("CP_NAME_ZERO"));
        return;
    }
    if (!ew_checkPhoneNumber(contact) && !ew_checkEmail(contact)) {
        showToast(core::L("CP_PHONEOREMIL_STYLEERROR"));
        return;
    }
    if (group.empty()) {
        showToast(core::L("CP_ORGANIZATION_NIL"));
        return;
    }
    requestUserTrialAppInfo(name, contact, group);
}

void TryoutViewController::requestUserTrialAppInfo(const std::string& name, const std::string& cont, const std::string& group)
{
    // The strings are captured by value, so the sending lambda does not depend on the caller's
    // references. The success handler works on the screen it is given rather than on a captured
    // `this`.
    request<TryoutViewController>(
        [name, cont, group](auto done) { CPHttpManager::sendUserOrganizationTrialAppInfo(name, cont, group, done); },
        { .ok = [](TryoutViewController& s, const Reply&) {
            core::RunLoop::main().postAfter(kPopDelay, ui::weakly(s, &TryoutViewController::leftTopXBtnClick));
        } },
        { .toastRefusal = true, .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(TryoutViewController)

} // namespace kestro
