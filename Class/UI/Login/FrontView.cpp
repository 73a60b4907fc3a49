#include "Class/UI/Login/FrontView.h"

#include "Class/Category/EWUtils.h"

#include "Platform/UI/Action.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Utf16.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/Toast.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

const Color kFrontGreen = Color::rgb(0, 201, 69);
const Color kLightGrey = Color::rgb(245, 245, 245);
const Color kFrontPlaceholder = Color::rgb(153, 153, 153);
const Color kTipText = Color::rgb(85, 85, 85);
constexpr double kCardHeight = 248;
constexpr double kMoveDuration = 0.3;

double screenWidth() { return device::Environment::current().screenSize().width; }
double screenHeight() { return device::Environment::current().screenSize().height; }

// Points of one line of text in a font.
ui::Size textSize(const std::string& text, const ui::Font& font)
{
    ui::Label probe;
    probe.font = font;
    probe.setText(text);
    return probe.sizeThatFits({ 0, 0 });
}

} // namespace

FrontView::FrontView(int style, std::optional<std::string> str)
    : View(Rect { 0, 0, screenWidth() - 40, kCardHeight })
    , m_style(style)
    , m_str(std::move(str))
{
}

std::shared_ptr<FrontView> FrontView::initWithStyle(int style, std::optional<std::string> str)
{
    auto card = std::make_shared<FrontView>(style, std::move(str));
    card->build();
    return card;
}

double FrontView::panelWidth() const { return screenWidth() - 80; }

// ---- building -------------------------------------------------------------------------------

void FrontView::build()
{
    if (m_style < FrontStyle::Regist || m_style > FrontStyle::CodeBad2)
        return;
    if (m_style <= FrontStyle::Welcome) {
        buildRegistration();
        return;
    }
    if (m_style >= FrontStyle::RegisterBad) {
        buildError();
        return;
    }
    auto panel = backV();
    addSubview(panel);
    addSubview(littleBtn());
    switch (m_style) {
    case FrontStyle::Login:
        panel->addSubview(phoneView());
        phoneView()->addSubview(phoneField2());
        panel->addSubview(pwdView());
        pwdView()->addSubview(pwdField());
        panel->addSubview(pwdLineV());
        panel->addSubview(forgetPwdBtn());
        panel->addSubview(verLineView());
        panel->addSubview(loginBtn());
        break;
    case FrontStyle::NewPwd:
        if (m_str)
            phoneField2()->setText(*m_str);
        panel->addSubview(phoneView());
        phoneView()->addSubview(phoneField2());
        panel->addSubview(pwdView());
        pwdView()->addSubview(pwdNewField());
        panel->addSubview(tipstyL());
        panel->addSubview(pwdLineV());
        panel->addSubview(phoneVerBtn());
        break;
    case FrontStyle::SecondCode:
        panel->addSubview(tipLabel());
        tipLabel2()->setText(core::L("CP_PHONEBOUND"));
        panel->addSubview(tipLabel2());
        panel->addSubview(inputCodeField());
        panel->addSubview(pwdLineV());
        panel->addSubview(editBtn2());
        panel->addSubview(verLineView());
        panel->addSubview(moreSendBtn2());
        break;
    default:
        break;
    }
}

void FrontView::buildError()
{
    auto panel = backV();
    panel->setFrame({ 20, 20, panelWidth(), height() - 100 });
    addSubview(panel);
    std::shared_ptr<ui::Label> title, second;
    const char* retryId = "";
    switch (m_style) {
    case FrontStyle::RegisterBad: title = registerBadLabel(); second = checkLabel(); retryId = "regiagainBtn"; break;
    case FrontStyle::CodeBad: title = codeBadLabel(); retryId = "codeagainBtn1"; break;
    case FrontStyle::NameBad:
        title = BadLabel();
        second = nameTipLabel();
        second->setText(m_str.value_or(""));
        second->sizeToFit();
        second->setCenter({ panelWidth() / 2, second->center().y });
        retryId = "nameagainBtn";
        break;
    case FrontStyle::BirthNil: title = BadLabel(); second = birthNilTipLabel(); retryId = "birthNilAgainBtn"; break;
    case FrontStyle::BirthBad: title = BadLabel(); second = birthBadTipLabel(); retryId = "birthBadAgainBtn"; break;
    case FrontStyle::NumNil: title = BadLabel(); second = numNilTipLabel(); retryId = "numNilAgainBtn"; break;
    case FrontStyle::NumBad: title = loginBadLabel(); second = checkLabel(); retryId = "numBadAgainBtn"; break;
    case FrontStyle::ResetPwdBad: title = BadLabel(); second = checkLabel(); retryId = "resetPwdBadAgainBtn"; break;
    case FrontStyle::CodeBad2: title = codeBadLabel(); retryId = "codeagainBtn2"; break;
    default: break;
    }
    panel->addSubview(title);
    if (second)
        panel->addSubview(second);
    panel->addSubview(tipV());
    auto retry = retryButton();
    retry->accessibilityIdentifier = retryId;
    panel->addSubview(retry);
}

std::shared_ptr<ui::Button> FrontView::makeButton(const char* id, const std::string& title, Color color, double size)
{
    auto b = ui::Button::create();
    b->accessibilityIdentifier = id;
    b->setTitle(title);
    b->setTitleColor(color);
    b->titleLabel()->font = ui::Font::system(size);
    return b;
}

std::shared_ptr<ui::TextField> FrontView::makeField(const char* id, const std::string& placeholder, Color textColor, double size)
{
    auto f = std::make_shared<ui::TextField>();
    f->accessibilityIdentifier = id;
    f->placeholder = placeholder;
    f->textColor = textColor;
    f->font = ui::Font::system(size);
    f->placeholderColor = kFrontPlaceholder;
    f->placeholderFont = ui::Font::system(size);
    wireKeyboardMoves(f);
    return f;
}

std::shared_ptr<ui::View> FrontView::makeBox(const char* id)
{
    auto v = std::make_shared<ui::View>();
    v->accessibilityIdentifier = id;
    v->setBackgroundColor(kLightGrey);
    v->layer().cornerRadius = 4;
    v->layer().borderWidth = 1;
    v->layer().borderColor = Color::clear();
    v->setClipsToBounds(true);
    return v;
}

std::shared_ptr<ui::Label> FrontView::makeTitleLine(const char* id, const std::string& text)
{
    auto l = std::make_shared<ui::Label>();
    l->accessibilityIdentifier = id;
    l->font = ui::Font::system(15);
    l->textColor = kTipText;
    l->setText(text);
    l->sizeToFit();
    l->setFrame({ (panelWidth() - l->width()) / 2, 20, l->width(), l->height() });
    return l;
}

std::shared_ptr<ui::Label> FrontView::makeSecondLine(const char* id, const std::string& text)
{
    auto l = std::make_shared<ui::Label>();
    l->accessibilityIdentifier = id;
    l->font = ui::Font::system(13);
    l->textColor = kTipText;
    l->setText(text);
    l->sizeToFit();
    l->setFrame({ (panelWidth() - l->width()) / 2, 20 + loginBadLabel()->height() + 20, l->width(), l->height() });
    return l;
}

void FrontView::wireKeyboardMoves(const std::shared_ptr<ui::TextField>& field)
{
    field->addTarget(ui::weakly(*this, &FrontView::fieldDidBeginEditing), ui::EditingDidBegin);
    field->addTarget(ui::weakly(*this, &FrontView::fieldDidEndEditing), ui::EditingDidEnd);
}

// ---- shared controls ------------------------------------------------------------------------

std::shared_ptr<ui::View> FrontView::backV()
{
    return lazily(m_backV, [&] {
        auto v = std::make_shared<ui::View>(Rect { 20, 20, width() - 40, height() - 40 });
        v->accessibilityIdentifier = "backV";
        v->setBackgroundColor(Color::white());
        v->layer().borderWidth = 1;
        v->layer().borderColor = Color::white();
        v->layer().cornerRadius = 4;
        v->setClipsToBounds(true);
        return v;
    });
}

std::shared_ptr<ui::Button> FrontView::littleBtn()
{
    return lazily(m_littleBtn, [&] {
        auto b = ui::make<ui::Button>(Rect { 5, 5, 20, 20 });
        b->accessibilityIdentifier = "littleBtn";
        b->setBackgroundImage(ui::Image::named("gb"));
        b->onTouchUpInside = [this] { littleBtnClick(); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::leftTopXBtn()
{
    return lazily(m_leftTopXBtn, [&] {
        auto b = ui::make<ui::Button>(Rect { 5, 5, 20, 20 });
        b->accessibilityIdentifier = "leftTopXBtn";
        b->setBackgroundImage(ui::Image::named("gb"));
        b->onTouchUpInside = [this] { leftTopXBtnClick(); };
        return b;
    });
}

std::shared_ptr<ui::View> FrontView::phoneView()
{
    return lazily(m_phoneView, [&] {
        auto v = makeBox("phoneView");
        v->setFrame({ 20, 30, panelWidth() - 40, 40 });
        return v;
    });
}

std::shared_ptr<ui::View> FrontView::pwdView()
{
    return lazily(m_pwdView, [&] {
        auto v = makeBox("pwdView");
        v->setFrame({ 20, 98, panelWidth() - 40, 40 });
        return v;
    });
}

std::shared_ptr<ui::TextField> FrontView::phoneField2()
{
    return lazily(m_phoneField2, [&] {
        auto f = makeField("phoneField2", core::L("CP_PHONE_NUM"), Color::rgb(51, 51, 51), 15);
        f->setFrame({ 9, 0, panelWidth() - 40, 40 });
        return f;
    });
}

std::shared_ptr<ui::TextField> FrontView::pwdField()
{
    return lazily(m_pwdField, [&] {
        auto f = makeField("pwdField", core::L("CP_PWD_NUM"), Color::rgb(85, 85, 85), 15);
        f->setFrame({ 9, 0, panelWidth() - 40, 40 });
        f->secureTextEntry = true;
        f->onEditingChanged = [this] { textFieldDidChange(); };
        return f;
    });
}

std::shared_ptr<ui::TextField> FrontView::pwdNewField()
{
    return lazily(m_pwdNewField, [&] {
        auto f = makeField("pwdNewField", core::L("CP_INPUT_NUM_NEWPWD"), Color::rgb(102, 102, 102), 14);
        f->setFrame({ 10, 0, panelWidth() - 40, 40 });
        f->secureTextEntry = true;
        return f;
    });
}

std::shared_ptr<ui::Label> FrontView::tipstyL()
{
    return lazily(m_tipstyL, [&] {
        auto l = ui::make<ui::Label>(Rect { 20, 138, panelWidth() - 25, 30 });
        l->accessibilityIdentifier = "tipstyL";
        l->font = ui::Font::system(14);
        l->textColor = Color::black();
        l->setText("提示:找回密码只支持按学号找回");
        return l;
    });
}

std::shared_ptr<ui::View> FrontView::pwdLineV()
{
    return lazily(m_pwdLineV, [&] {
        auto v = ui::make<ui::View>(Rect { 0, 168, panelWidth(), 1 });
        v->accessibilityIdentifier = "pwdLineV";
        v->setBackgroundColor(kLightGrey);
        return v;
    });
}

std::shared_ptr<ui::Button> FrontView::tipBtn()
{
    return lazily(m_tipBtn, [&] {
        auto b = makeButton("tipBtn", core::L("CP_PASSWORD_STYLE"), Color::black(), 15);
        b->setFrame({ 0, 169, panelWidth(), 40 });
        b->setUserInteractionEnabled(false);
        b->onTouchUpInside = [this] {
            if (m_getCodeLive)
                tipBtnClick();
        };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::forgetPwdBtn()
{
    return lazily(m_forgetPwdBtn, [&] {
        auto b = makeButton("forgetPwdBtn", core::L("CP_TITLE_FORGETPWD"), kFrontGreen, 15);
        double p = panelWidth();
        b->setFrame({ 0, 169, p / 2 - 1, 40 });
        b->onTouchUpInside = [this] { forgetPClick(); };
        return b;
    });
}

std::shared_ptr<ui::View> FrontView::verLineView()
{
    return lazily(m_verLineView, [&] {
        auto v = ui::make<ui::View>(Rect { panelWidth() / 2 - 1, 172, 1, 34 });
        v->accessibilityIdentifier = "verLineView";
        v->setBackgroundColor(kLightGrey);
        return v;
    });
}

std::shared_ptr<ui::Button> FrontView::loginBtn()
{
    return lazily(m_loginBtn, [&] {
        auto b = makeButton("loginBtn", core::L("CP_BTN_LOGIN"), kFrontGreen, 15);
        double p = panelWidth();
        b->setFrame({ p / 2, 169, p / 2 - 1, 40 });
        b->onTouchUpInside = [this] { loginClick(); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::phoneVerBtn()
{
    return lazily(m_phoneVerBtn, [&] {
        auto b = makeButton("phoneVerBtn", core::L("CP_GAINCODE"), kFrontGreen, 15);
        b->setFrame({ 0, 169, panelWidth(), 40 });
        b->onTouchUpInside = [this] { phoneVerBtnClick(); };
        return b;
    });
}

std::shared_ptr<ui::Label> FrontView::tipLabel()
{
    return lazily(m_tipLabel, [&] {
        auto l = std::make_shared<ui::Label>();
        l->accessibilityIdentifier = "tipLabel";
        l->font = ui::Font::system(15);
        l->textColor = kTipText;
        l->setText(core::L("CP_SENDCODETO"));
        l->sizeToFit();
        l->setFrame({ (panelWidth() - l->width()) / 2, 30, l->width(), l->height() });
        return l;
    });
}

std::shared_ptr<ui::Label> FrontView::tipLabel2()
{
    return lazily(m_tipLabel2, [&] {
        auto l = ui::make<ui::Label>(Rect { 0, tipLabel()->maxY() + 8, panelWidth(), 30 });
        l->accessibilityIdentifier = "tipLabel2";
        l->font = ui::Font::system(14);
        l->textColor = kTipText;
        l->numberOfLines = 2;
        l->textAlignment = ui::TextAlignment::Center;
        return l;
    });
}

std::shared_ptr<ui::TextField> FrontView::inputCodeField()
{
    return lazily(m_inputCodeField, [&] {
        auto f = makeField("inputCodeField", core::L("CP_INPUTCODE"), Color::rgb(51, 51, 51), 25);
        auto size = textSize(f->placeholder, ui::Font::system(25));
        f->setFrame({ (panelWidth() - size.width) / 2, tipLabel2()->maxY() + 40, size.width, size.height });
        f->keyboardType = ui::KeyboardType::NumberPad;
        f->onEditingChanged = [this] { CodeFieldChange(); };
        return f;
    });
}

std::shared_ptr<ui::Button> FrontView::editBtn2()
{
    return lazily(m_editBtn2, [&] {
        auto b = makeButton("editBtn2", core::L("CP_DEITPHONENUM"), Color::black(), 15);
        b->setFrame({ 0, 169, panelWidth() / 2 - 1, 40 });
        b->onTouchUpInside = [this] { editBtnClick2(); };
        return b;
    });
}

std::shared_ptr<ui::Button> FrontView::moreSendBtn2()
{
    return lazily(m_moreSendBtn2, [&] {
        auto b = makeButton("moreSendBtn2", core::L("CP_MORESEND"), kFrontGreen, 15);
        double p = panelWidth();
        b->setFrame({ p / 2, 169, p / 2 - 1, 40 });
        b->setTag(100);
        b->onTouchUpInside = [this] { moreSendClick2(); };
        return b;
    });
}

// ---- error cards ----------------------------------------------------------------------------

std::shared_ptr<ui::Label> FrontView::registerBadLabel()
{
    return lazily(m_registerBadLabel, [&] { return makeTitleLine("registerBadLabel", core::L("CP_REGIST_FAIL")); });
}
std::shared_ptr<ui::Label> FrontView::loginBadLabel()
{
    return lazily(m_loginBadLabel, [&] { return makeTitleLine("loginBadLabel", core::L("CP_LOGIN_FAIL")); });
}
std::shared_ptr<ui::Label> FrontView::codeBadLabel()
{
    return lazily(m_codeBadLabel, [&] { return makeTitleLine("codeBadLabel", core::L("CP_CODE_ERROR")); });
}
std::shared_ptr<ui::Label> FrontView::BadLabel()
{
    return lazily(m_BadLabel, [&] { return makeTitleLine("BadLabel", core::L("CP_BAD")); });
}
std::shared_ptr<ui::Label> FrontView::checkLabel()
{
    return lazily(m_checkLabel, [&] { return makeSecondLine("checkLabel", core::L("CP_CHECKACCOUNT")); });
}
std::shared_ptr<ui::Label> FrontView::nameTipLabel()
{
    return lazily(m_nameTipLabel, [&] { return makeSecondLine("nameTipLabel", core::L("CP_NAMEANDSEXNIL")); });
}
std::shared_ptr<ui::Label> FrontView::birthNilTipLabel()
{
    return lazily(m_birthNilTipLabel, [&] { return makeSecondLine("birthNilTipLabel", core::L("CP_BIRTHANDROLENIL")); });
}
std::shared_ptr<ui::Label> FrontView::birthBadTipLabel()
{
    return lazily(m_birthBadTipLabel, [&] { return makeSecondLine("birthBadTipLabel", core::L("CP_BIRTHSTYLE")); });
}
std::shared_ptr<ui::Label> FrontView::numNilTipLabel()
{
    return lazily(m_numNilTipLabel, [&] { return makeSecondLine("numNilTipLabel", core::L("CP_ACCOUNTANDPWDNIL")); });
}

std::shared_ptr<ui::View> FrontView::tipV()
{
    return lazily(m_tipV, [&] {
        // The same place on every error card, whichever lines it shows.
        double secondTop = 20 + loginBadLabel()->height() + 20;
        auto v = ui::make<ui::View>(Rect { 0, secondTop + checkLabel()->height() + 30, panelWidth(), 1 });
        v->accessibilityIdentifier = "tipV";
        v->setBackgroundColor(kLightGrey);
        return v;
    });
}

std::shared_ptr<ui::Button> FrontView::retryButton()
{
    return lazily(m_retryBtn, [&] {
        auto b = makeButton("retryBtn", core::L("CP_RETRY"), Color::black(), 15);
        b->setFrame({ 0, tipV()->maxY() + 10, panelWidth(), 30 });
        b->onTouchUpInside = [this] { retryClick(); };
        return b;
    });
}

// ---- feedback -------------------------------------------------------------------------------

void FrontView::showPromptBox(const std::string& text)
{
    if (text.empty())
        return;
    ui::Toast::show(shared_from_this(), text, ui::Toast::kDefaultDuration);
}

void FrontView::showWaitingBox()
{
    ui::LoadingOverlay::showAddedTo(shared_from_this(), true);
}

void FrontView::closeWaitingBox()
{
    ui::LoadingOverlay::hideFor(shared_from_this(), true);
}

bool FrontView::isWaiting() const
{
    return ui::LoadingOverlay::countFor(*this) > 0;
}

// ---- keyboard moves -------------------------------------------------------------------------

void FrontView::fieldDidBeginEditing()
{
    double s = screenWidth(), h = screenHeight();
    std::optional<Rect> to;
    if (h < 500)
        to = Rect { 20, 0, s - 80, 208 };
    else if (h < 600)
        to = Rect { 20, 60, s - 40, kCardHeight };
    else if (h < 700)
        to = Rect { 20, 140, s - 80, 208 };
    if (!to)
        return;
    View::animate(kMoveDuration, 0, ui::CurveEaseInOut, [&] { setFrame(*to); });
}

void FrontView::fieldDidEndEditing()
{
    moveToCentre();
}

void FrontView::moveToCentre()
{
    Rect centred { 20, screenHeight() / 2 - 124, screenWidth() - 40, kCardHeight };
    View::animate(kMoveDuration, 0, ui::CurveEaseInOut, [&] { setFrame(centred); });
}

// ---- actions --------------------------------------------------------------------------------

void FrontView::littleBtnClick()
{
    if (auto d = target())
        d->goCPLogin();
}

void FrontView::leftTopXBtnClick()
{
    if (auto d = target())
        d->goWelcomeView();
}

void FrontView::loginClick()
{
    auto d = target();
    std::string number = phoneField2()->text();
    std::string password = pwdField()->text();
    if (number.empty() || password.empty()) {
        if (d)
            d->goNumNilView();
        return;
    }
    endEditing(true);
    moveToCentre();
    showWaitingBox();
    if (d)
        d->userLoginWithUserName(number, password);
}

void FrontView::forgetPClick()
{
    if (auto d = target())
        d->goNewPwdView(phoneField2()->text());
}

void FrontView::phoneVerBtnClick()
{
    endEditing(true);
    moveToCentre();
    std::string number = phoneField2()->text();
    std::string password = pwdNewField()->text();
    if (number.empty()) {
        showPromptBox("学号不能为空");
        return;
    }
    if (!ew_checkNumAndCharacter(password)) {
        showPromptBox(core::L("CP_CHARCTERANDNUM"));
        return;
    }
    showWaitingBox();
    if (auto d = target())
        d->userResetPswWithPhone(number, password);
}

void FrontView::applyCodeRule(const std::shared_ptr<ui::TextField>& field, const std::shared_ptr<ui::Button>& edit,
                              const std::shared_ptr<ui::Button>& send)
{
    double p = panelWidth();
    bool complete = gfx::utf16Length(field->text()) >= 6;
    edit->setHidden(complete);
    verLineView()->setHidden(complete);
    if (complete) {
        send->setFrame({ 0, 169, p, 40 });
        send->setTitle(core::L("CP_COMPLETE"));
        send->setTag(200);
    } else {
        send->setFrame({ p / 2, 169, p / 2 - 1, 40 });
        send->setTitle(core::L("CP_MORESEND"));
        send->setTag(100);
    }
}

void FrontView::CodeFieldChange()
{
    if (m_style == FrontStyle::FirstCode)
        applyCodeRule(inputCodeField(), editBtn(), moreSendBtn());
    else
        applyCodeRule(inputCodeField(), editBtn2(), moreSendBtn2());
}

void FrontView::moreSendClick2()
{
    auto d = target();
    if (moreSendBtn2()->tag() == 200) {
        showWaitingBox();
        if (d)
            d->userResetPswWithSMSCode(inputCodeField()->text());
        return;
    }
    if (d)
        d->userGetSMSCodeWithName(tempForgetPhone.value_or(""), tempForgetPwd.value_or(""), "0001");
}

void FrontView::editBtnClick2()
{
    if (auto d = target())
        d->goNewPwdView("");
}

void FrontView::retryClick()
{
    auto d = target();
    if (!d)
        return;
    switch (m_style) {
    case FrontStyle::RegisterBad: d->goPhoneView(); break;
    case FrontStyle::CodeBad: d->goCodeView1(); break;
    case FrontStyle::NameBad: d->goNameView(); break;
    case FrontStyle::BirthNil:
    case FrontStyle::BirthBad: d->goBirthView(); break;
    case FrontStyle::NumNil:
    case FrontStyle::NumBad: d->goInputNum(); break;
    case FrontStyle::ResetPwdBad: d->goNewPwdView(""); break;
    case FrontStyle::CodeBad2: d->goCodeView2(""); break;
    default: break;
    }
}

} // namespace kestro
