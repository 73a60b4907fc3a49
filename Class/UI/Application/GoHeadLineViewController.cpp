/*
 * Builds and runs a full-screen text composer. viewDidLoad creates the views once and
 * relayoutSubViews then gives them their frames. Typing passes through the text view callbacks,
 * which refuse a lone space, cut the text to kLimit and toggle the hint label. sendBtnClick checks
 * the text and hands it to requestUserSendHeadMsg, whose success handler sets m_sent and closes
 * the screen through closeBtnClick. m_requesting and m_sent together keep a second send from
 * starting.
 */
#include "Class/UI/Application/GoHeadLineViewController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Application/AppResourceName.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {
// Used for the white card's frame and for the account label inside it, which starts 40 points
// above the card's bottom edge.
constexpr double kHeadCardHeight = 150;
}

void GoHeadLineViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::black());

    m_scrollView = std::make_shared<ui::ScrollView>();
    m_headMaskView = std::make_shared<ui::View>();
    m_headContentView = std::make_shared<ui::View>();
    m_headContentView->setBackgroundColor(ui::Color::white());
    m_iconView = std::make_shared<ui::ImageView>(ui::Image::named("headline_icon"));
    m_titleL = std::make_shared<ui::Label>();
    m_titleL->textColor = ui::Color::white();
    m_titleL->font = ui::Font::boldSystem(15);
    m_titleL->adjustsFontSizeToFitWidth = true;
    m_titleL->setText(core::L("CP_HEADLINE"));
    m_closeBtn = ui::Button::create();
    m_closeBtn->setTitle("✕");
    m_closeBtn->setTitleColor(ui::Color::white());
    m_closeBtn->layer().cornerRadius = 15;
    m_closeBtn->layer().borderWidth = 1;
    m_closeBtn->layer().borderColor = ui::Color::white();
    m_closeBtn->accessibilityIdentifier = "closeBtn";
    m_closeBtn->onTouchUpInside = ui::weakly(*this, &GoHeadLineViewController::closeBtnClick);
    m_lineV = std::make_shared<ui::View>();
    m_lineV->setBackgroundColor(ui::Color::white());
    m_footContentView = std::make_shared<ui::KeyboardAvoidingScrollView>();
    m_footContentView->setBackgroundColor(ui::Color::white());
    m_footContentView->setClipsToBounds(true);

    m_headImageView = std::make_shared<ui::ImageView>();
    std::string pic = LoginUserInfo::text("user_pic");
    // A picture text that is not a web address, such as an empty one, falls back to the bundled
    // image.
    if (isWebAddress(pic))
        m_headImageView->setImageWithURL(pic, ui::Image::named("mrtx_b"));
    else
        m_headImageView->setImage(ui::Image::named("mrtx_b"));
    m_nameL = std::make_shared<ui::Label>();
    m_accountL = std::make_shared<ui::Label>();
    m_accountL->font = ui::Font::system(15);
    m_accountL->textColor = ui::Color::rgb(51, 51, 51);
    m_accountL->textAlignment = ui::TextAlignment::Center;
    m_accountL->setText(LoginUserInfo::text("user_code") + "   " + LoginUserInfo::text("user_name"));

    m_contextTV = std::make_shared<ui::TextView>();
    m_contextTV->font = ui::Font::system(15);
    // The text view's own placeholder stays blank; the label added below shows the hint and is
    // toggled by hand.
    m_contextTV->placeholder = "";
    m_contextTV->accessibilityIdentifier = "headlineText";
    m_contextTV->layer().borderWidth = 0.5;
    m_contextTV->layer().borderColor = ui::Color::rgb(210, 210, 210);
    m_contextTV->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(
        core::sharedFrom(*this)));
    m_contextTVPlaceholderL = std::make_shared<ui::Label>(ui::Rect { 0, 3, 200, 21 });
    m_contextTVPlaceholderL->font = m_contextTV->font;
    m_contextTVPlaceholderL->textColor = ui::Color::rgb(170, 170, 170);
    m_contextTVPlaceholderL->setText(core::L("CP_CREATGOD"));
    // With touches off, a tap on the hint goes to the text view beneath it and starts editing.
    m_contextTVPlaceholderL->setUserInteractionEnabled(false);
    m_contextTV->addSubview(m_contextTVPlaceholderL);

    m_sendBtn = ui::Button::create();
    m_sendBtn->setBackgroundColor(ui::Color::rgb(0, 154, 67));
    m_sendBtn->setTitle(core::L("CP_SENDHEADLINE"));
    m_sendBtn->setTitleColor(ui::Color::white());
    m_sendBtn->layer().cornerRadius = 4;
    m_sendBtn->accessibilityIdentifier = "sendBtn";
    m_sendBtn->onTouchUpInside = ui::weakly(*this, &GoHeadLineViewController::sendBtnClick);

    view()->addSubview(m_scrollView);
    m_scrollView->addSubview(m_headMaskView);
    m_scrollView->addSubview(m_headContentView);
    m_scrollView->addSubview(m_closeBtn);
    m_scrollView->addSubview(m_lineV);
    m_scrollView->addSubview(m_iconView);
    m_scrollView->addSubview(m_titleL);
    // The portrait straddles the card's top edge, so it must be added after the card to be drawn
    // over it.
    m_scrollView->addSubview(m_headImageView);
    m_headContentView->addSubview(m_accountL);
    m_scrollView->addSubview(m_footContentView);
    m_footContentView->addSubview(m_contextTV);
    m_footContentView->addSubview(m_sendBtn);

    // A tap on the background ends editing, which leads to textViewDidEndEditing and so may bring
    // the hint back.
    view()->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        ui::weakly(*this, [](GoHeadLineViewController& s, ui::GestureRecognizer&) { s.endEdit(); })));
    relayoutSubViews();
}

void GoHeadLineViewController::relayoutSubViews()
{
    double w = screenWidth();
    double h = screenHeight();
    bool small = h < 500;
    m_scrollView->setFrame({ 20, 20, w - 40, h - 20 });
    m_scrollView->setBackgroundColor(ui::Color::black());
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->showsHorizontalScrollIndicator = false;
    // A zero content size leaves the outer view no distance to scroll; the lower panel is the one
    // that makes room for the keyboard.
    m_scrollView->setContentSize({ 0, 0 });
    double sw = w - 40;

    m_headContentView->setFrame({ 0, small ? 80.0 : 120.0, sw, kHeadCardHeight });
    // Frames here are relative to the scroll view, which is w - 40 wide, so a 30-point button at w
    // - 70 ends flush with its right edge.
    m_closeBtn->setFrame({ w - 70, small ? 15.0 : 30.0, 30, 30 });
    m_lineV->setFrame({ m_closeBtn->x() + 15, m_closeBtn->maxY() - 1, 1, m_headContentView->y() - m_closeBtn->maxY() });
    m_accountL->setFrame({ 0, kHeadCardHeight - 40, sw, 30 });
    m_headImageView->setFrame({ (sw - 96) / 2, m_headContentView->y() - 48, 96, 96 });
    // A radius of 48 is half of the 96-point side, so with clipping on the picture becomes a
    // circle.
    m_headImageView->layer().cornerRadius = 48;
    m_headImageView->setClipsToBounds(true);
    m_iconView->setFrame({ m_headImageView->maxX(), m_headContentView->y() - 24, 31, 24 });
    // The title fills the space between the icon and the vertical line. For w = 320 the icon ends
    // at 219 and the line stands at 265, leaving 46 points; the lower bound of 0 prevents a
    // negative width.
    m_titleL->setFrame({ m_iconView->maxX(), m_headContentView->y() - 23, std::max(0.0, m_lineV->x() - m_iconView->maxX()), 15 });

    double footTop = m_headContentView->maxY();
    // The panel ends 30 points above the scroll view's bottom. For h = 667 the card ends at 270,
    // so the panel is 647 - 30 - 270 = 347 points high.
    m_footContentView->setFrame({ 0, footTop, sw, std::max(0.0, (h - 20) - 30 - footTop) });
    double f = sw;
    double sendTop;
    // The screen width picks the text box and the height only the gap below it. A 375-point screen
    // puts the button at 50 + 200 + 50 = 300; a 320 by 568 one puts it at 20 + 120 + 70 = 210.
    if (w > 350) {
        m_contextTV->setFrame({ 20, 50, f - 40, 200 });
        sendTop = m_contextTV->maxY() + 50;
    } else {
        m_contextTV->setFrame({ 20, 20, f - 40, 120 });
        sendTop = m_contextTV->maxY() + (h > 500 ? 70 : 30);
    }
    m_sendBtn->setFrame({ 40, sendTop, f - 80, 40 });
    m_headMaskView->setFrame({ 0, 0, sw, m_headContentView->y() });
}

void GoHeadLineViewController::layoutNavigationBar()
{
    navBackgroundView()->setHidden(true);
}

void GoHeadLineViewController::clickLeftBarButton()
{
    closeBtnClick();
}

void GoHeadLineViewController::closeBtnClick()
{
    // This also runs from the delayed call after a send, when the user may have left already, so a
    // missing navigation controller is tolerated.
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void GoHeadLineViewController::endEdit()
{
    view()->endEditing(true);
}

// The whole replacement is compared, so the empty one of a deletion is let through.
bool GoHeadLineViewController::textViewShouldChangeText(ui::TextView&, ui::Range, const std::string& replacement)
{
    // The space key adds nothing; blanks inside a pasted text are kept.
    return replacement != " ";
}

void GoHeadLineViewController::textViewDidBeginEditing(ui::TextView&)
{
    // The hint goes as soon as editing starts, before anything is typed; textViewDidEndEditing
    // decides whether it returns.
    m_contextTVPlaceholderL->setHidden(true);
}

void GoHeadLineViewController::textViewDidEndEditing(ui::TextView& textView)
{
    m_contextTVPlaceholderL->setHidden(!textView.text().empty());
    m_scrollView->setContentSize({ 0, 0 });
}

void GoHeadLineViewController::textViewDidChange(ui::TextView& textView)
{
    // Marked text is an input method's unfinished composition. Cutting it would disturb the
    // composition, so the limit waits until no marked text is left.
    if (textView.markedTextRange())
        return;
    // An emoji outside the basic plane takes two UTF-16 units, so 99 letters and one such emoji
    // count as 101 and are cut.
    if (core::utf16Length(textView.text()) > kLimit) {
        showToast(core::L("CP_WORDNOALLOW_ONEHUNDRED"), kToastDuration);
        textView.setText(core::utf16Prefix(textView.text(), kLimit));
    }
}

void GoHeadLineViewController::sendBtnClick()
{
    // m_requesting covers the time a send is under way, and m_sent the short delay between success
    // and the screen closing.
    if (m_requesting || m_sent)
        return;
    std::string text = m_contextTV->text();
    if (text.empty()) {
        showToast(core::L("CP_INPUTCONTENT"), kToastDuration);
        return;
    }
    requestUserSendHeadMsg(text);
}

void GoHeadLineViewController::requestUserSendHeadMsg(const std::string& text)
{
    // Set before the request starts so that a second tap is ignored; the done handler clears it
    // again, which permits a retry if m_sent was not set.
    m_requesting = true;
    // The closure holds its own copy of the text, since the parameter is only a reference.
    request<GoHeadLineViewController>([text](auto done) { CPHttpManager::sendUserHeadMsgInfo(text, done); },
        { .ok = [](GoHeadLineViewController& s, const Reply&) {
              s.m_sent = true;
              core::dispatch::after(0.3, ui::weakly(s, &GoHeadLineViewController::closeBtnClick));
          },
            .done = [](GoHeadLineViewController& s, const Reply&) { s.m_requesting = false; } },
        { .loading = true, .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(GoHeadLineViewController)

} // namespace kestro
