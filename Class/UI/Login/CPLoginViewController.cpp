/*
 * Runs the flows of a signed-out user: signing in, registering and resetting a password. A step is
 * a card, a FrontView that test() builds and presents as a popup with this screen as its delegate.
 * What the user enters comes back through the user... methods, which store it and may send a
 * request; the reply opens the next card, prompts on the current one or returns to the login
 * button. m_cards keeps the latest card of each style for replies to find. The m_register and
 * m_reset fields carry input from one step to the next, so the steps depend on their order.
 */
#include "Class/UI/Login/CPLoginViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/App/Navigator.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/CPRegistrationController.h"
#include "Class/UI/Mine/MineRoutes.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/Toast.h"

namespace kestro {

using ui::Color;
using ui::Rect;

namespace {

// Counted in UTF-16 units, not bytes or visible characters: eight common Chinese characters fit,
// while five emoji such as U+1F600 take two units each and make 10, which is too long.
constexpr size_t kMaxNameUnits = 8;

} // namespace

// ---- the screen -----------------------------------------------------------------------------

void CPLoginViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    navBackgroundView()->setHidden(true);
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;

    m_backgroundView = ui::make<ui::ImageView>(ui::Image::named("login_bg.jpg"));
    m_backgroundView->accessibilityIdentifier = "backgroundView";
    m_backgroundView->setFrame({ 0, 0, w, h });
    // Index 0 puts the picture behind whatever the base class has already added to the view.
    view()->insertSubview(m_backgroundView, 0);

    auto scroll = ui::make<ui::KeyboardAvoidingScrollView>(Rect { 0, 0, w, h });
    // Clear, so that the picture behind it shows through.
    scroll->setBackgroundColor(Color::clear());
    scroll->showsVerticalScrollIndicator = false;
    scroll->showsHorizontalScrollIndicator = false;
    m_scrollView = scroll;
    m_scrollView->accessibilityIdentifier = "scrollView";
    view()->addSubview(m_scrollView);

    m_applicationBtn = ui::Button::create();
    m_applicationBtn->accessibilityIdentifier = "applicationBtn";
    m_applicationBtn->setTitle(core::L("CP_GIVETRIAL"));
    m_applicationBtn->titleLabel()->font = ui::Font::system(14);
    m_applicationBtn->setTitleColor(Color::rgb(0, 201, 33));
    m_applicationBtn->onTouchUpInside = ui::weakly(*this, &CPLoginViewController::applicationBtnClick);

    m_serviceView = ui::make<ui::View>();
    m_serviceView->accessibilityIdentifier = "serviceView";

    m_checkBtn = ui::Button::create();
    m_checkBtn->accessibilityIdentifier = "checkBtn";
    m_checkBtn->setImage(ui::Image::named("dxk"));
    m_checkBtn->setImage(ui::Image::named("dxk_p"), ui::StateSelected);
    // Takes the current value of m_isAgree, so that the box and the flag agree from the start;
    // checkClick then changes both together.
    m_checkBtn->setSelected(m_isAgree);
    m_checkBtn->onTouchUpInside = ui::weakly(*this, &CPLoginViewController::checkClick);

    m_agreeLabel = ui::make<ui::Label>();
    m_agreeLabel->accessibilityIdentifier = "agreeLabel";
    m_agreeLabel->setText(core::L("CP_IAGREE"));
    m_agreeLabel->textColor = Color::white();
    m_agreeLabel->font = ui::Font::system(14);

    m_serviceBtn = ui::Button::create();
    m_serviceBtn->accessibilityIdentifier = "serviceBtn";
    m_serviceBtn->setTitle(core::L("CP_TITILE_SERVICE"));
    m_serviceBtn->setTitleColor(Color::rgb(0, 255, 0));
    m_serviceBtn->titleLabel()->font = ui::Font::system(14);
    m_serviceBtn->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    m_serviceBtn->onTouchUpInside = ui::weakly(*this, &CPLoginViewController::serviceBtnClick);

    // The rounded corners belong to this container, which clips the square button that fills it.
    m_loginBtnV = ui::make<ui::View>();
    m_loginBtnV->accessibilityIdentifier = "loginBtnV";
    m_loginBtnV->layer().cornerRadius = 6;
    m_loginBtnV->setClipsToBounds(true);

    m_loginBtn = ui::Button::create();
    m_loginBtn->accessibilityIdentifier = "loginBtn";
    m_loginBtn->setTitle(core::L("CP_BTN_LOGIN"));
    m_loginBtn->setTitleColor(Color::white());
    m_loginBtn->setBackgroundColor(Color::rgb(0, 201, 69));
    m_loginBtn->onTouchUpInside = ui::weakly(*this, &CPLoginViewController::loginBtnClick);

    m_logoView = ui::make<ui::ImageView>(ui::Image::named("logo"));
    m_logoView->accessibilityIdentifier = "logoView";

    m_scrollView->addSubview(m_applicationBtn);
    m_scrollView->addSubview(m_serviceView);
    m_serviceView->addSubview(m_checkBtn);
    m_serviceView->addSubview(m_agreeLabel);
    m_serviceView->addSubview(m_serviceBtn);
    m_scrollView->addSubview(m_loginBtnV);
    m_loginBtnV->addSubview(m_loginBtn);
    m_scrollView->addSubview(m_logoView);
    // Has to follow the creation of the views, because setFrame dereferences them without
    // checking.
    setFrame();
}

void CPLoginViewController::setFrame()
{
    // The layout runs from the bottom up, each row placed from the one below it. On a screen of
    // 375 x 667 the trial button's top is 597, the agreement row's is 597 - 94 = 503 and the login
    // button's is 503 - 64 = 439.
    auto size = device::Environment::current().screenSize();
    double w = size.width, h = size.height;
    m_applicationBtn->setFrame({ w / 2 - 50, h - 70, 100, 40 });
    // A screen 320 wide gives the agreement row a larger share: 320 * 5 / 7 - 8 is about 221,
    // where three fifths would give 192. The 4 added to the left and the 8 taken from the width
    // keep the row centred.
    double rowX = w == 320 ? w / 7 + 4 : w / 5;
    double rowWidth = w == 320 ? w * 5 / 7 - 8 : w * 3 / 5;
    m_serviceView->setFrame({ rowX, m_applicationBtn->y() - 50 - 44, rowWidth, 44 });
    m_checkBtn->setFrame({ 0, 8, 18, 18 });
    m_agreeLabel->setFrame({ m_checkBtn->maxX() + 9, 4, 60, 26 });
    m_serviceBtn->setFrame({ m_agreeLabel->maxX(), 2, rowWidth - 40, 30 });
    m_loginBtnV->setFrame({ w / 7, m_serviceView->y() - 64, w * 5 / 7, 44 });
    m_loginBtn->setFrame(m_loginBtnV->bounds());
    // Without an image the size is zero, and the logo takes no room.
    auto logo = m_logoView->image() ? m_logoView->image()->size() : ui::Size {};
    double logoTop = h > 568 ? 100 : m_loginBtnV->y() - h / 6 - logo.width;
    m_logoView->setFrame({ (w - logo.width) / 2, logoTop, logo.width, logo.height });
}

void CPLoginViewController::viewDidAppear(bool animated)
{
    CPBaseViewController::viewDidAppear(animated);
    // The toast waits until the screen has appeared. Clearing the flag keeps it from showing again
    // when the user comes back from another page.
    if (isShow) {
        showToast(core::L("CP_REPEATLOGIN"));
        isShow = false;
    }
}

void CPLoginViewController::loginBtnClick()
{
    // Without the agreement no sign-in card opens from here; the toast is the only answer.
    if (!m_isAgree) {
        showToast(core::L("CP_SERVICE_ISAGREE"));
        return;
    }
    // Hidden so that only the picture stays behind the card. goCPLogin shows it again, so a flow
    // that ends on this screen has to go through there.
    m_scrollView->setHidden(true);
    test(FrontStyle::Login);
}

void CPLoginViewController::checkClick()
{
    // The flag is what loginBtnClick reads; the button's selected state only mirrors it.
    m_isAgree = !m_isAgree;
    m_checkBtn->setSelected(m_isAgree);
}

void CPLoginViewController::serviceBtnClick()
{
    auto page = std::make_shared<CPRegistrationController>();
    page->setBtnIndex(1);
    presentViewController(page, true);
}

void CPLoginViewController::applicationBtnClick()
{
    // Presented modally (after a refused repeated login) the screen has no stack to push on.
    if (auto nav = navigationController())
        nav->pushViewController(mine_routes::aboutUs(), true);
}

std::shared_ptr<FrontView> CPLoginViewController::card(FrontStyle style) const
{
    // The style is used directly as an index. A negative value becomes a huge size_t in the cast
    // and fails the range check as well. A style that has not been presented yet also gives null.
    auto index = static_cast<size_t>(style);
    if (index >= m_cards.size())
        return nullptr;
    return m_cards[index];
}

// ---- cards ----------------------------------------------------------------------------------

void CPLoginViewController::test(FrontStyle style)
{
    // The single place where a card is made: the go... methods for cards and the login button all
    // end here.
    m_tag = style;
    // The text handed to the card depends on its style, and a style not named below gets none. The
    // values are read from members, so a caller must store them before it calls test().
    std::optional<std::string> str;
    if (style == FrontStyle::FirstCode)
        str = m_registerPhone;
    else if (style == FrontStyle::NewPwd || style == FrontStyle::SecondCode)
        str = m_textStr;
    else if (style == FrontStyle::NameBad)
        str = m_errorString;
    auto card = FrontView::initWithStyle(style, str);
    // Makes this screen the receiver of what happens on the card.
    card->delegate = std::static_pointer_cast<FrontViewDelegate>(core::sharedFrom(*this));
    // The two code cards also carry the number and password of their own flow: registration for
    // FirstCode, the reset for SecondCode.
    if (style == FrontStyle::FirstCode) {
        card->tempRegisterPhone = m_registerPhone;
        card->tempRegisterPwd = m_registerPsw;
    } else if (style == FrontStyle::SecondCode) {
        card->tempForgetPhone = m_resetPhone;
        card->tempForgetPwd = m_resetPsw;
    }
    // Replaces an earlier card of the same style, so that closeWaiting and showCardPrompt reach
    // the one presented last.
    m_cards[static_cast<size_t>(style)] = card;
    ui::PopupOptions options;
    options.showType = ui::PopupShowType::DropIn;
    options.dismissType = ui::PopupDismissType::DropOut;
    ui::PopupPresenter::shared().present(card, options, ui::weakly(*this, &CPLoginViewController::backgroundTapped), view());
}

void CPLoginViewController::backgroundTapped()
{
    // A tap beside the card only hides the keyboard; the card stays.
    for (FrontStyle style : { FrontStyle::Regist, FrontStyle::FirstCode, FrontStyle::NameCode, FrontStyle::Birth,
                       FrontStyle::Login, FrontStyle::NewPwd, FrontStyle::SecondCode }) {
        // Tries each listed slot, since a card stays in m_cards after another has taken its place
        // on the screen. A slot not filled yet is skipped.
        if (auto c = m_cards[static_cast<size_t>(style)])
            c->endEditing(true);
    }
}

void CPLoginViewController::closeWaiting(FrontStyle style)
{
    // Does nothing when no card of this style has been made, so reply handlers can call it without
    // asking first.
    if (auto c = m_cards[static_cast<size_t>(style)])
        c->closeWaitingBox();
}

void CPLoginViewController::goCPLogin()
{
    // Asks first because this is also reached when no popup may be up. Afterwards the login button
    // and agreement row, hidden when a flow began, are visible again.
    if (ui::PopupPresenter::shared().isShowing())
        ui::PopupPresenter::shared().dismiss(true);
    m_scrollView->setHidden(false);
}

void CPLoginViewController::goWelcomeView() { test(FrontStyle::Welcome); }

void CPLoginViewController::goToRegistV()
{
    // Hides the login button and the agreement row, as loginBtnClick does, before the first
    // registration card opens.
    m_scrollView->setHidden(true);
    test(FrontStyle::Regist);
}

void CPLoginViewController::goPhoneView()
{
    m_scrollView->setHidden(true);
    test(FrontStyle::Regist);
}

// The card shows and carries m_registerPhone, which userGetSMSCodeWithName must have stored by
// then.
void CPLoginViewController::goCodeView1() { test(FrontStyle::FirstCode); }

void CPLoginViewController::goCodeView2(const std::string& userCode)
{
    // Stored first, because test() reads m_textStr for this style; goNewPwdView works the same
    // way.
    m_textStr = userCode;
    test(FrontStyle::SecondCode);
}

void CPLoginViewController::goNewPwdView(const std::string& userCode)
{
    m_textStr = userCode;
    test(FrontStyle::NewPwd);
}

void CPLoginViewController::goNameView() { test(FrontStyle::NameCode); }
void CPLoginViewController::goBirthView() { test(FrontStyle::Birth); }
// Opens the same sign-in card as loginBtnClick.
void CPLoginViewController::goInputNum() { test(FrontStyle::Login); }
void CPLoginViewController::goRegistBadView() { test(FrontStyle::RegisterBad); }
void CPLoginViewController::goCodeBadView() { test(FrontStyle::CodeBad); }

void CPLoginViewController::goNameBadViewWithError(const std::string& error)
{
    // test() picks the message up from m_errorString, so it has to be set before the call.
    m_errorString = error;
    test(FrontStyle::NameBad);
}

void CPLoginViewController::goBirthNilView() { test(FrontStyle::BirthNil); }
void CPLoginViewController::goBirthBadView() { test(FrontStyle::BirthBad); }
void CPLoginViewController::goNumNilView() { test(FrontStyle::NumNil); }
void CPLoginViewController::goNumBadView() { test(FrontStyle::NumBad); }
void CPLoginViewController::goResetPwdBadView() { test(FrontStyle::ResetPwdBad); }
void CPLoginViewController::goCodeBad2View() { test(FrontStyle::CodeBad2); }

void CPLoginViewController::goHome()
{
    Navigator::current().showHomeRoot();
}

// ---- login ----------------------------------------------------------------------------------

void CPLoginViewController::showCardPrompt(FrontStyle style, const std::string& text)
{
    // The text is dropped when no card of this style has been made.
    if (auto c = m_cards[static_cast<size_t>(style)])
        c->showPromptBox(text);
}

void CPLoginViewController::userLoginWithUserName(const std::string& userName, const std::string& psw)
{
    // An empty name or password ends here, before the stored pair is overwritten.
    if (userName.empty() || psw.empty())
        return;
    m_loginUserName = userName;
    m_loginPsw = psw;
    // The service stores the session and posts "login_success" for the app to take over; a refusal
    // (also of a teacher or administrator account) shows on the card, a failure as a toast.
    auto notice = ui::weakly(*this, [](CPLoginViewController& s, const std::string& text) { s.showToast(text); });
    // Each outcome closes the card's waiting box, and a refusal also leaves a prompt on the card.
    // toastRefusal is off so that the same refusal does not appear a second time as a toast.
    request<CPLoginViewController>(
        [userName, psw, notice](auto done) { SessionService::signIn(userName, psw, done, notice); },
        { .ok = [](CPLoginViewController& s, const Reply&) { s.closeWaiting(FrontStyle::Login); },
            .refused =
                [](CPLoginViewController& s, const Reply& reply) {
                    s.closeWaiting(FrontStyle::Login);
                    // A refusal without a text falls back to a general message, so that the prompt
                    // is not blank.
                    s.showCardPrompt(FrontStyle::Login, reply.info().empty() ? core::L("CP_DATAEXCEPTION") : reply.info());
                },
            .failed = [](CPLoginViewController& s, const Reply&) { s.closeWaiting(FrontStyle::Login); } },
        { .toastRefusal = false });
}

// Takes a weak pointer instead of using this, so the fetches do not depend on the screen living
// until they end.
void CPLoginViewController::UserLogonSuccess(std::weak_ptr<CPLoginViewController> screen)
{
    // Stored as they come; their refusals show on the screen while it is there.
    SessionService::fetchAfterSignIn(ui::weakly(screen, [](CPLoginViewController& s, const std::string& text) {
        s.showToast(text);
    }));
}

// ---- SMS codes and registration -------------------------------------------------------------

void CPLoginViewController::userGetSMSCodeWithName(const std::string& phone, const std::string& psw, const std::string& smsType)
{
    // All three values are needed; if one is empty, nothing is stored and no code is requested.
    if (phone.empty() || psw.empty() || smsType.empty())
        return;
    // Both flows are filled at once, as this method does not tell them apart: userSaveSMSCode and
    // userSaveBirthday later read the register pair, userResetPswWithSMSCode the reset pair.
    m_registerPsw = m_resetPsw = psw;
    m_registerPhone = m_resetPhone = phone;
    // The code's info goes to card 1's prompt whatever the outcome (card 2 has usually replaced it).
    request<CPLoginViewController>([phone, smsType](auto done) { SessionService::sendSmsCode(smsType, phone, done); },
        { .done =
                [](CPLoginViewController& s, const Reply& reply) {
                    s.closeWaiting(FrontStyle::Regist);
                    // A failed request normally leaves the card's prompt alone. The exception is a
                    // malformed reply, which counts as failed but is shown like an answer.
                    if (!reply.failed() || reply.error().code == Reply::kMalformedReply)
                        s.showCardPrompt(FrontStyle::Regist, reply.info());
                } },
        { .toastRefusal = false, .toastSuccess = true });
}

void CPLoginViewController::userSaveSMSCode(const std::string& code)
{
    if (code.empty())
        return;
    // Kept beyond this check, because userSaveBirthday sends the same code again with the
    // registration.
    m_registerSMSCode = code;
    // A copy, so the request keeps its number even if m_registerPhone is changed meanwhile.
    std::string phone = m_registerPhone;
    request<CPLoginViewController>(
        [phone, code](auto done) {
            SessionService::verifySmsCode(SessionService::kRegistrationSmsType, phone, code, done);
        },
        { .ok = [](CPLoginViewController& s, const Reply&) { s.goWelcomeView(); },
            .done =
                [](CPLoginViewController& s, const Reply& reply) {
                    // The Welcome card may already have taken over on success. The FirstCode card
                    // is still in its slot, so its waiting box can be closed all the same.
                    s.closeWaiting(FrontStyle::FirstCode);
                    if (!reply.failed() || reply.error().code == Reply::kMalformedReply)
                        s.showCardPrompt(FrontStyle::FirstCode, reply.info());
                } },
        { .loading = true, .toastRefusal = false });
}

void CPLoginViewController::userSaveName(const std::string& name, const std::string& sex)
{
    // Accepts 1 to 8 units and a sex that is not empty; anything else leaves the stored values as
    // they were. Nothing is sent here: both values wait for userSaveBirthday.
    size_t units = core::utf16Length(name);
    if (units < 1 || units > kMaxNameUnits || sex.empty())
        return;
    m_registerName = name;
    m_registerSex = sex;
}

void CPLoginViewController::userSaveBirthday(const std::string& birthday, const std::string& role)
{
    if (birthday.empty() || role.empty())
        return;
    m_registerBirthday = birthday;
    m_registerRole = role;
    // The last registration step sends everything together: number and password from
    // userGetSMSCodeWithName, the code from userSaveSMSCode, name and sex from userSaveName. A
    // step that was skipped leaves its member at whatever it held before. The values are captured
    // as copies, so later input does not alter this request.
    request<CPLoginViewController>(
        [phone = m_registerPhone, psw = m_registerPsw, name = m_registerName, role, sex = m_registerSex, birthday,
            code = m_registerSMSCode](auto done) {
            SessionService::registerAccount(phone, psw, name, role, sex, birthday, code, done);
        },
        { .ok =
                [](CPLoginViewController& s, const Reply&) {
                    s.closeWaiting(FrontStyle::Birth);
                    // A finished registration leads back to the login button, not to the home
                    // screen.
                    s.goCPLogin();
                },
            .refused =
                [](CPLoginViewController& s, const Reply& reply) {
                    s.closeWaiting(FrontStyle::Birth);
                    s.showCardPrompt(FrontStyle::Birth, reply.info());
                },
            .failed = [](CPLoginViewController& s, const Reply&) { s.closeWaiting(FrontStyle::Birth); } },
        { .toastRefusal = false });
}

// ---- forgotten password ---------------------------------------------------------------------

void CPLoginViewController::userResetPswWithPhone(const std::string& userCode, const std::string& newPsw)
{
    if (userCode.empty() || newPsw.empty())
        return;
    // Only the number goes out with this request. The new password waits in m_resetPsw until
    // userResetPswWithSMSCode sends it together with the code.
    m_resetPhone = userCode;
    m_resetPsw = newPsw;
    request<CPLoginViewController>([userCode](auto done) { SessionService::requestPasswordReset(userCode, done); },
        { .ok =
                [](CPLoginViewController& s, const Reply&) {
                    s.closeWaiting(FrontStyle::NewPwd);
                    // Hands the text of the NewPwd card on to the SecondCode card. goCodeView2
                    // receives a reference to m_textStr and assigns it to itself, which
                    // std::string permits.
                    s.goCodeView2(s.m_textStr);
                },
            .refused =
                [](CPLoginViewController& s, const Reply& reply) {
                    s.closeWaiting(FrontStyle::NewPwd);
                    s.showCardPrompt(FrontStyle::NewPwd, reply.info());
                },
            .failed = [](CPLoginViewController& s, const Reply&) { s.closeWaiting(FrontStyle::NewPwd); } },
        { .toastRefusal = false });
}

void CPLoginViewController::userResetPswWithSMSCode(const std::string& code)
{
    if (code.empty())
        return;
    // Number and password come from userResetPswWithPhone or userGetSMSCodeWithName, whichever
    // stored them last, so one of these has to run before this step.
    request<CPLoginViewController>(
        [phone = m_resetPhone, psw = m_resetPsw, code](auto done) {
            SessionService::resetPassword(phone, psw, code, done);
        },
        { .ok =
                [](CPLoginViewController& s, const Reply&) {
                    s.closeWaiting(FrontStyle::SecondCode);
                    // Shown by the screen and not as a card prompt, because goCPLogin dismisses
                    // the card right after it.
                    s.showToast(core::L("CP_PWDRESET_SUCCESS"));
                    s.goCPLogin();
                },
            .refused =
                [](CPLoginViewController& s, const Reply& reply) {
                    // The card stays open after a refusal, with the reason as its prompt.
                    s.closeWaiting(FrontStyle::SecondCode);
                    s.showCardPrompt(FrontStyle::SecondCode, reply.info());
                },
            .failed = [](CPLoginViewController& s, const Reply&) { s.closeWaiting(FrontStyle::SecondCode); } },
        { .toastRefusal = false });
}

void CPLoginViewController::userForgetPswWithPhone(const std::string&, const std::string&) { }
void CPLoginViewController::userForgetPswWithSMSCode(const std::string&) { }

KESTRO_REGISTER_SCREEN(CPLoginViewController)

} // namespace kestro
