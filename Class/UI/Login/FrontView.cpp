// The card view and what its styles share, then the login card, the two cards of a forgotten
// password, the code cards and the error cards.

#include "Class/UI/Login/FrontCards.h"

#include "Class/Category/EWUtils.h"

#include "Platform/UI/Action.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Toast.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

const Color kFrontPlaceholder = Color::rgb(153, 153, 153);
const Color kTipText = Color::rgb(85, 85, 85);
// moveToCentre subtracts 124, half of this height, so the two numbers must change together. The
// panel made by addPanel is inset by 20 on each side, which leaves it 248 - 40 = 208 high.
constexpr double kCardHeight = 248;
constexpr double kMoveDuration = 0.3;
// The top of the bottom row and its height.
constexpr double kRowTop = 169;
constexpr double kRowHeight = 40;
// What makes a code complete.
constexpr size_t kCodeUnits = 6;

// The size is asked for on each call, so a later animation uses the current screen, while controls
// already laid out keep the frames computed when their card was built.
double frontScreenWidth() { return device::Environment::current().screenSize().width; }
double frontScreenHeight() { return device::Environment::current().screenSize().height; }

// Points of one line of text in a font.
ui::Size textSize(const std::string& text, const ui::Font& font)
{
    // The label is only a measuring tool and is never added to a view. Its font has to match the
    // font of the control being sized, or the result does not fit that control.
    ui::Label probe;
    probe.font = font;
    probe.setText(text);
    return probe.sizeThatFits({ 0, 0 });
}

} // namespace

// ---- the card view --------------------------------------------------------------------------

FrontView::FrontView(FrontStyle style, std::optional<std::string> str)
    : View(Rect { 0, 0, frontScreenWidth() - 40, kCardHeight })
    , m_style(style)
    , m_str(std::move(str))
{
}

// Defined here and not in the header because m_part is a unique_ptr to FrontCard, which
// FrontView.h only forward-declares. Deleting it needs the complete type from FrontCards.h.
FrontView::~FrontView() = default;

std::shared_ptr<FrontView> FrontView::initWithStyle(FrontStyle style, std::optional<std::string> str)
{
    // Building is a second step because the parts hook their controls up to a card that must
    // already be owned by a shared_ptr, which is not yet so inside the constructor. A FrontView
    // made without build() has neither part nor panel.
    auto card = std::make_shared<FrontView>(style, std::move(str));
    card->build();
    return card;
}

// The part lays its controls out in its own constructor, so it runs while m_part is still null.
// as<Part>() therefore finds nothing until the assignment here is done.
void FrontView::build()
{
    switch (m_style) {
    case FrontStyle::Regist: m_part = std::make_unique<RegisterCard>(*this); break;
    case FrontStyle::FirstCode: m_part = std::make_unique<CodeCard>(*this, CodeCard::Purpose::Registration); break;
    case FrontStyle::NameCode: m_part = std::make_unique<NameCard>(*this); break;
    case FrontStyle::Birth: m_part = std::make_unique<BirthdayCard>(*this); break;
    case FrontStyle::Welcome: m_part = std::make_unique<WelcomeCard>(*this); break;
    case FrontStyle::Login: m_part = std::make_unique<LoginCard>(*this); break;
    case FrontStyle::NewPwd: m_part = std::make_unique<NewPasswordCard>(*this, m_str); break;
    case FrontStyle::SecondCode: m_part = std::make_unique<CodeCard>(*this, CodeCard::Purpose::PasswordReset); break;
    // These nine styles share one part and differ only by their row in kErrorFaces. A style added
    // here needs a row there too, since ErrorCard uses the looked-up row without a null check.
    case FrontStyle::RegisterBad:
    case FrontStyle::CodeBad:
    case FrontStyle::NameBad:
    case FrontStyle::BirthNil:
    case FrontStyle::BirthBad:
    case FrontStyle::NumNil:
    case FrontStyle::NumBad:
    case FrontStyle::ResetPwdBad:
    case FrontStyle::CodeBad2: m_part = std::make_unique<ErrorCard>(*this, m_str); break;
    default: break; // a bare card
    }
}

void FrontView::showPromptBox(const std::string& text)
{
    if (text.empty())
        return;
    ui::Toast::show(shared_from_this(), text, ui::Toast::kDefaultDuration);
}

// The overlay is attached to the card, not to the screen. addPanel sets at most one of the two
// close buttons, so the loop skips the null one, and on an error card it has nothing to raise.
void FrontView::showWaitingBox()
{
    ui::LoadingOverlay::showAddedTo(shared_from_this(), true);
    // The wait never takes the card's way out: its close button stays in front of the overlay.
    for (const auto& close : { m_littleBtn, m_leftTopXBtn })
        if (close)
            bringSubviewToFront(close.get());
}

// The login, new-password and code cards put the overlay up before reporting a step and never take
// it down themselves. It stays until whoever handles the step calls this or drops the card.
void FrontView::closeWaitingBox()
{
    ui::LoadingOverlay::hideFor(shared_from_this(), true);
}

bool FrontView::isWaiting() const
{
    // Waiting is read from the overlays present on the card, so there is no separate flag to keep
    // in step with showWaitingBox and closeWaitingBox.
    return ui::LoadingOverlay::countFor(*this) > 0;
}

void FrontView::fieldDidBeginEditing()
{
    // The target depends on the screen height alone, and each limit belongs to the band above it.
    // A 320 x 568 screen gives { 20, 60, 280, 248 }, and a 375 x 667 one gives { 20, 140, 295, 208
    // }. From 700 points up the card stays where it is.
    double s = frontScreenWidth(), h = frontScreenHeight();
    std::optional<Rect> to;
    if (h < 500)
        to = Rect { 20, 0, s - 80, 208 };
    else if (h < 600)
        to = Rect { 20, 60, s - 40, kCardHeight };
    else if (h < 700)
        to = Rect { 20, 140, s - 80, 208 };
    if (!to)
        return;
    // The block captures the local target by reference, so it has to run before this method
    // returns. Deferring it would need a capture by value.
    View::animate(kMoveDuration, 0, ui::CurveEaseInOut, [&] { setFrame(*to); });
}

void FrontView::fieldDidEndEditing()
{
    // Runs at the end of every edit, also on tall screens where the beginning moved nothing; there
    // it simply sets the centred frame again.
    moveToCentre();
}

void FrontView::moveToCentre()
{
    // The full size is restored along with the position, because fieldDidBeginEditing may have
    // shrunk the card to 208. On a 320 x 568 screen the top is 284 - 124 = 160 and the width 280,
    // which puts the middle at 160 + 124 = 284.
    Rect centred { 20, frontScreenHeight() / 2 - 124, frontScreenWidth() - 40, kCardHeight };
    View::animate(kMoveDuration, 0, ui::CurveEaseInOut, [&] { setFrame(centred); });
}

// ---- shared parts ---------------------------------------------------------------------------

Color FrontCard::green() { return Color::rgb(0, 201, 69); }
Color FrontCard::lightGrey() { return Color::rgb(245, 245, 245); }

// The card is 40 narrower than the screen and the panel 40 narrower than the card: 320 gives 280,
// then 240. It is computed from the screen, not read from the panel, so it does not follow the
// card's temporary frame during editing.
double FrontCard::panelWidth() const { return frontScreenWidth() - 80; }

// The close button is a child of the card, not of the panel. It covers 5 to 25 while the panel
// starts at 20, so it overlaps the panel's corner, and the panel's clipping would cut it off if it
// were inside. Adding it after the panel keeps it on top.
std::shared_ptr<ui::View> FrontCard::addPanel(Corner corner)
{
    auto& c = m_card;
    auto panel = std::make_shared<ui::View>(Rect { 20, 20, c.width() - 40, c.height() - 40 });
    panel->accessibilityIdentifier = "backV";
    panel->setBackgroundColor(Color::white());
    panel->layer().borderWidth = 1;
    panel->layer().borderColor = Color::white();
    panel->layer().cornerRadius = 4;
    panel->setClipsToBounds(true);
    c.m_backV = panel;
    c.addSubview(panel);
    if (corner == Corner::None)
        return panel;
    auto close = ui::make<ui::Button>(Rect { 5, 5, 20, 20 });
    close->setBackgroundImage(ui::Image::named("gb"));
    if (corner == Corner::ToLogin) {
        close->accessibilityIdentifier = "littleBtn";
        // The captured part is owned by the card that also holds this button. The delegate is
        // locked anew at each tap, so a tap after the screen has gone does nothing.
        close->onTouchUpInside = [this] {
            if (auto d = target())
                d->goCPLogin();
        };
        c.m_littleBtn = close;
    } else {
        close->accessibilityIdentifier = "leftTopXBtn";
        close->onTouchUpInside = [this] {
            if (auto d = target())
                d->goWelcomeView();
        };
        c.m_leftTopXBtn = close;
    }
    c.addSubview(close);
    return panel;
}

// The button comes back without frame, action or parent. addRowButton supplies all three for the
// bottom row, and ErrorCard does so itself.
std::shared_ptr<ui::Button> FrontCard::button(const char* id, const std::string& title, Color color, double size) const
{
    auto b = ui::Button::create();
    b->accessibilityIdentifier = id;
    b->setTitle(title);
    b->setTitleColor(color);
    b->titleLabel()->font = ui::Font::system(size);
    return b;
}

std::shared_ptr<ui::Button> FrontCard::addRowButton(ui::View& panel, Row place, const char* id, const std::string& title,
                                                     Color color, std::function<void()> onTap) const
{
    auto b = button(id, title, color);
    double p = panelWidth();
    // On a panel 240 wide the left half covers 0 to 119 and the right half 120 to 239. The free
    // point at 119 is where halvesLine draws. codeFieldChange repeats the Whole and RightHalf
    // frames, so change them together.
    switch (place) {
    case Row::Whole: b->setFrame({ 0, kRowTop, p, kRowHeight }); break;
    case Row::LeftHalf: b->setFrame({ 0, kRowTop, p / 2 - 1, kRowHeight }); break;
    case Row::RightHalf: b->setFrame({ p / 2, kRowTop, p / 2 - 1, kRowHeight }); break;
    }
    b->onTouchUpInside = std::move(onTap);
    panel.addSubview(b);
    return b;
}

std::shared_ptr<ui::TextField> FrontCard::field(const char* id, const std::string& placeholder, Color textColor, double size) const
{
    auto f = std::make_shared<ui::TextField>();
    f->accessibilityIdentifier = id;
    f->placeholder = placeholder;
    f->textColor = textColor;
    f->font = ui::Font::system(size);
    f->placeholderColor = kFrontPlaceholder;
    f->placeholderFont = ui::Font::system(size);
    // Editing events go to the card view and not to the part, so each field made here moves the
    // card the same way. The caller still has to set the frame and add the field to a view.
    f->addTarget(ui::weakly(m_card, &FrontView::fieldDidBeginEditing), ui::EditingDidBegin);
    f->addTarget(ui::weakly(m_card, &FrontView::fieldDidEndEditing), ui::EditingDidEnd);
    return f;
}

// The content keeps its own frame, measured from the box's corner and clipped to the box. On a
// panel 240 wide the box runs from 20 to 220.
std::shared_ptr<ui::View> FrontCard::addBox(ui::View& panel, const char* id, double top, const std::shared_ptr<ui::View>& content) const
{
    auto v = ui::make<ui::View>(Rect { 20, top, panelWidth() - 40, 40 });
    v->accessibilityIdentifier = id;
    v->setBackgroundColor(lightGrey());
    v->layer().cornerRadius = 4;
    v->layer().borderWidth = 1;
    v->layer().borderColor = Color::clear();
    v->setClipsToBounds(true);
    panel.addSubview(v);
    v->addSubview(content);
    return v;
}

std::shared_ptr<ui::View> FrontCard::line(const char* id, const Rect& frame) const
{
    auto v = ui::make<ui::View>(frame);
    v->accessibilityIdentifier = id;
    v->setBackgroundColor(lightGrey());
    return v;
}

// The line sits at 168, so it ends exactly where the row begins at 169.
std::shared_ptr<ui::View> FrontCard::rowLine() const { return line("pwdLineV", { 0, kRowTop - 1, panelWidth(), 1 }); }

std::shared_ptr<ui::View> FrontCard::halvesLine() const
{
    return line("verLineView", { panelWidth() / 2 - 1, kRowTop + 3, 1, kRowHeight - 6 });
}

std::shared_ptr<ui::TextField> FrontCard::numberField() const
{
    auto f = field("phoneField2", core::L("CP_PHONE_NUM"), Color::rgb(51, 51, 51), 15);
    f->setFrame({ 9, 0, panelWidth() - 40, 40 });
    return f;
}

std::shared_ptr<ui::TextField> FrontCard::passwordField() const
{
    auto f = field("pwdField", core::L("CP_PWD_NUM"), kTipText, 15);
    f->setFrame({ 9, 0, panelWidth() - 40, 40 });
    f->secureTextEntry = true;
    return f;
}

// ---- login ----------------------------------------------------------------------------------

LoginCard::LoginCard(FrontView& card)
    : FrontCard(card)
{
    auto panel = addPanel(Corner::ToLogin);
    m_phoneField2 = numberField();
    addBox(*panel, "phoneView", 30, m_phoneField2);
    m_pwdField = passwordField();
    addBox(*panel, "pwdView", 98, m_pwdField);
    panel->addSubview(rowLine());
    // The number typed so far is read at the tap and handed on, even when empty, so that the
    // new-password card can start with it.
    m_forgetPwdBtn = addRowButton(*panel, Row::LeftHalf, "forgetPwdBtn", core::L("CP_TITLE_FORGETPWD"), green(), [this] {
        if (auto d = target())
            d->goNewPwdView(m_phoneField2->text());
    });
    panel->addSubview(halvesLine());
    m_loginBtn = addRowButton(*panel, Row::RightHalf, "loginBtn", core::L("CP_BTN_LOGIN"), green(), [this] { loginClick(); });
}

// Only emptiness is checked, and a missing value leads to the error card of style 14 instead of a
// prompt. A single space counts as a value and is passed on as typed.
void LoginCard::loginClick()
{
    auto d = target();
    std::string number = m_phoneField2->text();
    std::string password = m_pwdField->text();
    if (number.empty() || password.empty()) {
        if (d)
            d->goNumNilView();
        return;
    }
    card().endEditing(true);
    card().moveToCentre();
    card().showWaitingBox();
    // Reported last, with local copies of both texts, because the delegate may replace this card
    // during the call. Nothing of the card is touched afterwards.
    if (d)
        d->userLoginWithUserName(number, password);
}

// ---- forgotten password ---------------------------------------------------------------------

NewPasswordCard::NewPasswordCard(FrontView& card, const std::optional<std::string>& number)
    : FrontCard(card)
{
    auto panel = addPanel(Corner::ToLogin);
    m_phoneField2 = numberField();
    // Without a number the field shows its placeholder. An empty string, as sent by
    // CodeCard::editClick, leaves the field empty as well.
    if (number)
        m_phoneField2->setText(*number);
    addBox(*panel, "phoneView", 30, m_phoneField2);
    m_pwdNewField = field("pwdNewField", core::L("CP_INPUT_NUM_NEWPWD"), Color::rgb(102, 102, 102), 14);
    m_pwdNewField->setFrame({ 10, 0, panelWidth() - 40, 40 });
    m_pwdNewField->secureTextEntry = true;
    addBox(*panel, "pwdView", 98, m_pwdNewField);
    // The hint fills the gap exactly: the password box ends at 98 + 40 = 138, and 30 points later
    // comes the row line at 168.
    auto rule = ui::make<ui::Label>(Rect { 20, 138, panelWidth() - 25, 30 });
    rule->accessibilityIdentifier = "tipstyL";
    rule->font = ui::Font::system(14);
    rule->textColor = Color::black();
    rule->setText("提示:找回密码只支持按学号找回");
    panel->addSubview(rule);
    panel->addSubview(rowLine());
    m_phoneVerBtn = addRowButton(*panel, Row::Whole, "phoneVerBtn", core::L("CP_GAINCODE"), green(), [this] { phoneVerBtnClick(); });
}

void NewPasswordCard::phoneVerBtnClick()
{
    // The keyboard is closed before the checks, so a prompt appears on a card already heading back
    // to the centre. Failures keep the user on this card, and since the number is tested first,
    // one tap gives at most one prompt.
    card().endEditing(true);
    card().moveToCentre();
    std::string number = m_phoneField2->text();
    std::string password = m_pwdNewField->text();
    if (number.empty()) {
        card().showPromptBox("学号不能为空");
        return;
    }
    if (!ew_checkNumAndCharacter(password)) {
        card().showPromptBox(core::L("CP_CHARCTERANDNUM"));
        return;
    }
    card().showWaitingBox();
    if (auto d = target())
        d->userResetPswWithPhone(number, password);
}

// ---- code cards -----------------------------------------------------------------------------

CodeCard::CodeCard(FrontView& card, Purpose purpose)
    : FrontCard(card)
    , m_purpose(purpose)
{
    bool registration = purpose == Purpose::Registration;
    auto panel = addPanel(Corner::ToLogin);
    double p = panelWidth();
    auto sentTo = std::make_shared<ui::Label>();
    sentTo->accessibilityIdentifier = "tipLabel";
    sentTo->font = ui::Font::system(15);
    sentTo->textColor = kTipText;
    sentTo->setText(core::L("CP_SENDCODETO"));
    sentTo->sizeToFit();
    sentTo->setFrame({ (p - sentTo->width()) / 2, 30, sentTo->width(), sentTo->height() });
    panel->addSubview(sentTo);

    // The controls are stacked on measured heights: this label starts 8 below the first, and the
    // code field 40 below this one. A larger font above moves both down, while the bottom row
    // stays fixed.
    m_tipLabel2 = ui::make<ui::Label>(Rect { 0, sentTo->maxY() + 8, p, 30 });
    m_tipLabel2->accessibilityIdentifier = "tipLabel2";
    m_tipLabel2->font = ui::Font::system(14);
    m_tipLabel2->textColor = kTipText;
    m_tipLabel2->numberOfLines = 2;
    m_tipLabel2->textAlignment = ui::TextAlignment::Center;
    // On a registration the label is left without text here and can be filled through tipLabel2().
    if (!registration)
        m_tipLabel2->setText(core::L("CP_PHONEBOUND"));
    panel->addSubview(m_tipLabel2);

    m_inputCodeField = field("inputCodeField", core::L("CP_INPUTCODE"), Color::rgb(51, 51, 51), 25);
    // The field is as wide as its placeholder and is not resized while typing. The 25-point font
    // here must match the one given to field().
    auto size = textSize(m_inputCodeField->placeholder, ui::Font::system(25));
    m_inputCodeField->setFrame({ (p - size.width) / 2, m_tipLabel2->maxY() + 40, size.width, size.height });
    m_inputCodeField->keyboardType = ui::KeyboardType::NumberPad;
    // The handler uses the two row buttons and the line between them, which are created further
    // down. It must not fire before the constructor has finished.
    m_inputCodeField->onEditingChanged = [this] { codeFieldChange(); };
    panel->addSubview(m_inputCodeField);
    panel->addSubview(rowLine());

    m_editBtn = addRowButton(*panel, Row::LeftHalf, registration ? "editBtn" : "editBtn2", core::L("CP_DEITPHONENUM"),
                             Color::black(), [this] { editClick(); });
    m_verLineView = halvesLine();
    panel->addSubview(m_verLineView);
    m_moreSendBtn = addRowButton(*panel, Row::RightHalf, registration ? "moreSendBtn" : "moreSendBtn2", core::L("CP_MORESEND"),
                                 green(), [this] { moreSendClick(); });
    // The tag is the button's state: 100 sends the code again, 200 submits it. codeFieldChange
    // switches it and moreSendClick acts on it.
    m_moreSendBtn->setTag(100);
}

void CodeCard::codeFieldChange()
{
    double p = panelWidth();
    // Length is counted in UTF-16 units, one per digit: "12345" gives 5 and keeps the two halves,
    // "123456" gives 6 and shows the single button. Longer input stays complete, and deleting back
    // to five restores the halves.
    bool complete = core::utf16Length(m_inputCodeField->text()) >= kCodeUnits;
    m_editBtn->setHidden(complete);
    m_verLineView->setHidden(complete);
    if (complete) {
        m_moreSendBtn->setFrame({ 0, kRowTop, p, kRowHeight });
        m_moreSendBtn->setTitle(core::L("CP_COMPLETE"));
        m_moreSendBtn->setTag(200);
    } else {
        m_moreSendBtn->setFrame({ p / 2, kRowTop, p / 2 - 1, kRowHeight });
        m_moreSendBtn->setTitle(core::L("CP_MORESEND"));
        m_moreSendBtn->setTag(100);
    }
}

void CodeCard::editClick()
{
    auto d = target();
    if (!d)
        return;
    // A reset reopens the new-password card with an empty number, so nothing entered there before
    // is carried over by this call.
    if (m_purpose == Purpose::Registration)
        d->goPhoneView();
    else
        d->goNewPwdView("");
}

void CodeCard::moreSendClick()
{
    auto d = target();
    bool registration = m_purpose == Purpose::Registration;
    // The tag, not the text, decides between the button's two jobs, so what happens matches the
    // title on show. Only submitting a code puts up the overlay; sending again does not.
    if (m_moreSendBtn->tag() == 200) {
        card().showWaitingBox();
        if (!d)
            return;
        if (registration)
            d->userSaveSMSCode(m_inputCodeField->text());
        else
            d->userResetPswWithSMSCode(m_inputCodeField->text());
        return;
    }
    if (!d)
        return;
    // The resend relies on values the screen stored on the card, a separate pair for each purpose.
    // An unset one is sent as an empty string.
    if (registration)
        d->userGetSMSCodeWithName(card().tempRegisterPhone.value_or(""), card().tempRegisterPwd.value_or(""), "0001");
    else
        d->userGetSMSCodeWithName(card().tempForgetPhone.value_or(""), card().tempForgetPwd.value_or(""), "0001");
}

// ---- error cards ----------------------------------------------------------------------------

namespace {

// What an error card shows and which step its retry button reopens.
struct ErrorFace {
    FrontStyle style;
    const char* titleId;
    const char* titleKey;
    const char* secondId; // empty: no second line
    const char* secondKey;
    const char* retryId;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they get
    // is the delegate.
    void (*retry)(FrontViewDelegate&);
};

// Rows are found by style, so their order is free, but each style should appear once because the
// first match wins. Two rows may reopen the same step, as both birthday errors do.
const ErrorFace kErrorFaces[] = {
    { FrontStyle::RegisterBad, "registerBadLabel", "CP_REGIST_FAIL", "checkLabel", "CP_CHECKACCOUNT", "regiagainBtn",
        [](FrontViewDelegate& d) { d.goPhoneView(); } },
    { FrontStyle::CodeBad, "codeBadLabel", "CP_CODE_ERROR", "", "", "codeagainBtn1", [](FrontViewDelegate& d) { d.goCodeView1(); } },
    // The second line of the name card shows the text the card was given.
    { FrontStyle::NameBad, "BadLabel", "CP_BAD", "nameTipLabel", "CP_NAMEANDSEXNIL", "nameagainBtn",
        [](FrontViewDelegate& d) { d.goNameView(); } },
    { FrontStyle::BirthNil, "BadLabel", "CP_BAD", "birthNilTipLabel", "CP_BIRTHANDROLENIL", "birthNilAgainBtn",
        [](FrontViewDelegate& d) { d.goBirthView(); } },
    { FrontStyle::BirthBad, "BadLabel", "CP_BAD", "birthBadTipLabel", "CP_BIRTHSTYLE", "birthBadAgainBtn",
        [](FrontViewDelegate& d) { d.goBirthView(); } },
    { FrontStyle::NumNil, "BadLabel", "CP_BAD", "numNilTipLabel", "CP_ACCOUNTANDPWDNIL", "numNilAgainBtn",
        [](FrontViewDelegate& d) { d.goInputNum(); } },
    { FrontStyle::NumBad, "loginBadLabel", "CP_LOGIN_FAIL", "checkLabel", "CP_CHECKACCOUNT", "numBadAgainBtn",
        [](FrontViewDelegate& d) { d.goInputNum(); } },
    { FrontStyle::ResetPwdBad, "BadLabel", "CP_BAD", "checkLabel", "CP_CHECKACCOUNT", "resetPwdBadAgainBtn",
        [](FrontViewDelegate& d) { d.goNewPwdView(""); } },
    { FrontStyle::CodeBad2, "codeBadLabel", "CP_CODE_ERROR", "", "", "codeagainBtn2", [](FrontViewDelegate& d) { d.goCodeView2(""); } },
};

const ErrorFace* errorFace(FrontStyle style)
{
    for (const auto& face : kErrorFaces)
        if (face.style == style)
            return &face;
    // Both callers dereference the result at once. That holds because build() creates an ErrorCard
    // only for styles that have a row.
    return nullptr;
}

// One line of text sized to itself, centred on a panel of width `p`, its top at `top`.
std::shared_ptr<ui::Label> centredLine(const char* id, const std::string& text, double size, double p, double top)
{
    auto l = std::make_shared<ui::Label>();
    l->accessibilityIdentifier = id;
    l->font = ui::Font::system(size);
    l->textColor = kTipText;
    l->setText(text);
    // The size must be known before the frame is set: a text 100 wide on a panel of 240 starts at
    // (240 - 100) / 2 = 70.
    l->sizeToFit();
    l->setFrame({ (p - l->width()) / 2, top, l->width(), l->height() });
    return l;
}

} // namespace

ErrorCard::ErrorCard(FrontView& card, const std::optional<std::string>& text)
    : FrontCard(card)
{
    const ErrorFace& face = *errorFace(card.style());
    auto panel = addPanel(Corner::None);
    double p = panelWidth();
    // Replaces the frame from addPanel with a lower one: a card of 248 gets a panel of 148 instead
    // of 208.
    panel->setFrame({ 20, 20, p, card.height() - 100 });
    // Every error card puts its lines, separator and button at the same places, measured on one line
    // of 15-point and one of 13-point text, whichever lines it shows.
    double secondTop = 20 + centredLine("", core::L("CP_LOGIN_FAIL"), 15, p, 20)->height() + 20;
    // If the two texts measured 18 and 16 high, the second line would start at 20 + 18 + 20 = 58
    // and the separator at 58 + 16 + 30 = 104. The retry button would then cover 115 to 145,
    // inside the 148 of the panel.
    double lineTop = secondTop + centredLine("", core::L("CP_CHECKACCOUNT"), 13, p, secondTop)->height() + 30;

    panel->addSubview(centredLine(face.titleId, core::L(face.titleKey), 15, p, 20));
    // Tests the first character, so an empty id means no second line. The layout below does not
    // move up in that case.
    if (*face.secondId) {
        auto second = centredLine(face.secondId, core::L(face.secondKey), 13, p, secondTop);
        // The text from the table is replaced by the one given to the card, or by nothing if there
        // is none. The new text has another width, so the label is sized again and then centred
        // again, in that order.
        if (card.style() == FrontStyle::NameBad) {
            second->setText(text.value_or(""));
            second->sizeToFit();
            second->setCenter({ p / 2, second->center().y });
        }
        panel->addSubview(second);
    }
    auto separator = line("tipV", { 0, lineTop, p, 1 });
    panel->addSubview(separator);
    m_retryBtn = button(face.retryId, core::L("CP_RETRY"), Color::black());
    m_retryBtn->setFrame({ 0, separator->maxY() + 10, p, 30 });
    m_retryBtn->onTouchUpInside = [this] { retryClick(); };
    panel->addSubview(m_retryBtn);
}

void ErrorCard::retryClick()
{
    auto d = target();
    if (!d)
        return;
    // The row is looked up again from the style, which is set once when the card is constructed,
    // so it is the same row the constructor used.
    errorFace(card().style())->retry(*d);
}

} // namespace kestro
