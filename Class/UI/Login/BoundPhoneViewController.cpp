/*
 * Shows a form of two rows and a button, and runs the requests behind it: one sends a code, the
 * other checks the code and binds the number. When the code is edited, the lengths of both texts
 * decide whether the button takes touches. A tap leads to requestSmsVerify, whose answer comes in
 * two stages, first about the code and then about the binding; on success the delegate gets the
 * number and the screen pops itself. m_binding spans a running binding, and m_verified carries the
 * first stage's outcome to the handlers of the second.
 */
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/SmsCodeButton.h"
#include "Class/UI/Login/TextLimit.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

const ui::Color kBoundPhoneGreen = ui::Color::rgb(0, 201, 33);
const ui::Color kBoundPhoneGrey = ui::Color::rgb(210, 210, 210);

// The field begins 15 in and runs to the right edge of its row, at the row's full height of 44.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholderKey, double width)
{
    auto field = std::make_shared<ui::TextField>(ui::Rect { 15, 0, width - 15, 44 });
    field->placeholder = core::L(placeholderKey);
    field->textColor = ui::Color::rgb(85, 85, 85);
    field->placeholderColor = kBoundPhoneGrey;
    field->placeholderFont = ui::Font::system(14);
    field->font = ui::Font::system(14);
    return field;
}

} // namespace

void BoundPhoneViewController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    double width = screenWidth();
    // Each part takes its top from the one above: the number row ends at kBarHeight + 44, the line
    // at + 45, the code row at + 89. boundPhoneBtn() repeats that last sum as its fallback, so a
    // changed height must be changed there too.
    m_phoneV = std::make_shared<ui::View>(ui::Rect { 0, kBarHeight, width, 44 });
    m_phoneV->setBackgroundColor(ui::Color::white());
    m_phoneV->addSubview(phoneT());
    view()->addSubview(m_phoneV);

    m_phoneLineV = std::make_shared<ui::View>(ui::Rect { 0, m_phoneV->maxY(), width, 1 });
    m_phoneLineV->setBackgroundColor(kBoundPhoneGrey);
    view()->addSubview(m_phoneLineV);

    m_codeV = std::make_shared<ui::View>(ui::Rect { 0, m_phoneLineV->maxY(), width, 44 });
    m_codeV->setBackgroundColor(ui::Color::white());
    m_codeV->addSubview(codeT());
    // Added after the field, which spans the row to its right edge, so that the button lies above
    // it.
    m_codeV->addSubview(codeBtn());
    view()->addSubview(m_codeV);

    // Comes last because the button takes its top from m_codeV, which has to exist by now.
    view()->addSubview(boundPhoneBtn());
}

void BoundPhoneViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_BOUNDPHONE"));
    showBackButton();
    rightBarButton()->setHidden(true);
}

// Made on the first call and kept, as with the three accessors below, so it does not matter
// whether viewDidLoad or another caller asks first.
const std::shared_ptr<ui::TextField>& BoundPhoneViewController::phoneT()
{
    if (!m_phoneT)
        m_phoneT = makeField("CP_INPUTPHONENUM", screenWidth());
    return m_phoneT;
}

const std::shared_ptr<ui::TextField>& BoundPhoneViewController::codeT()
{
    if (!m_codeT) {
        m_codeT = makeField("CP_CODE", screenWidth());
        m_codeT->addTarget(ui::weakly(*this, &BoundPhoneViewController::textFieldDidChange), ui::EditingChanged);
    }
    return m_codeT;
}

const std::shared_ptr<ui::CountDownButton>& BoundPhoneViewController::codeBtn()
{
    if (!m_codeBtn) {
        m_codeBtn = makeSmsCodeButton(screenWidth());
        m_codeBtn->addTarget(ui::weakly(*this, &BoundPhoneViewController::codeBtnClick), ui::TouchUpInside);
    }
    return m_codeBtn;
}

const std::shared_ptr<ui::Button>& BoundPhoneViewController::boundPhoneBtn()
{
    if (!m_boundPhoneBtn) {
        // Before the code row exists, the top is worked out from the heights above it: 44 + 1 + 44
        // = 89, and then the same gap of 40.
        double top = (m_codeV ? m_codeV->maxY() : kBarHeight + 89) + 40;
        m_boundPhoneBtn = ui::Button::create();
        // Margins of 76 on both sides centre the button: on a screen 375 wide it is 223 wide and
        // ends at 299.
        m_boundPhoneBtn->setFrame({ 76, top, screenWidth() - 152, 40 });
        m_boundPhoneBtn->setBackgroundColor(kBoundPhoneGrey);
        m_boundPhoneBtn->layer().cornerRadius = 4;
        m_boundPhoneBtn->setClipsToBounds(true);
        m_boundPhoneBtn->setTitle(core::L("CP_BOUNDPHONE"));
        m_boundPhoneBtn->setTitleColor(ui::Color::white());
        m_boundPhoneBtn->titleLabel()->font = ui::Font::system(14);
        // Starts grey and without touches, in step with m_boundActive, which starts false.
        m_boundPhoneBtn->setUserInteractionEnabled(false);
        // The action is attached once; whether it can be reached follows the fields.
        m_boundPhoneBtn->onTouchUpInside = ui::weakly(*this, &BoundPhoneViewController::boundPhoneBtnClick);
    }
    return m_boundPhoneBtn;
}

void BoundPhoneViewController::textFieldDidChange()
{
    // A number of 11 characters with a code of 6 turns the button green; taking one character off
    // the code turns it grey again and stops its touches.
    m_boundActive = characterCount(phoneT()->text()) >= kPhoneLength && characterCount(codeT()->text()) >= kCodeLength;
    boundPhoneBtn()->setUserInteractionEnabled(m_boundActive);
    boundPhoneBtn()->setBackgroundColor(m_boundActive ? kBoundPhoneGreen : kBoundPhoneGrey);
}

void BoundPhoneViewController::codeBtnClick()
{
    std::string phone = phoneT()->text();
    // Checked before anything is sent, so a number of the wrong form starts neither a request nor
    // the countdown.
    if (!ew_checkPhoneNumber(phone)) {
        showPromptBox(core::L("CP_PHONE_STYLEERROR"));
        return;
    }
    requestSendSmsCodeWithPhoneNum(phone, SessionService::kVerifyPhoneSmsType);
    // The countdown starts as soon as the request is handed over and does not wait for the reply.
    startSmsCountDown(*codeBtn());
}

void BoundPhoneViewController::boundPhoneBtnClick()
{
    // One binding at a time; a second tap while it is under way sends nothing.
    if (m_binding)
        return;
    // requestSmsVerify raises m_binding itself, and its done handler lowers it, which lets the
    // next tap through.
    requestSmsVerify(phoneT()->text(), SessionService::kVerifyPhoneSmsType, codeT()->text());
}

void BoundPhoneViewController::showPromptBox(const core::Value& object)
{
    showToast(object);
}

void BoundPhoneViewController::requestSendSmsCodeWithPhoneNum(const std::string& phone, const std::string& smsType)
{
    // Whatever the server says about the code is shown.
    request<BoundPhoneViewController>(
        [phone, smsType](auto done) { SessionService::sendSmsCode(smsType, phone, done); }, {},
        { .toastSuccess = true });
}

void BoundPhoneViewController::requestSmsVerify(const std::string& phone, const std::string& smsType, const std::string& smsCode)
{
    m_binding = true;
    // Starts false for each attempt, so that the result of an earlier code cannot count for this
    // one.
    m_verified = false;
    // The verify reply's info is shown whatever it says; a refusal of the binding that follows shows
    // its own. The service keeps the bound number even when this screen is gone by then: a student
    // who went back meanwhile is told each answer on the screen back led to, whose number row (the
    // delegate) shows the number bound.
    auto tell = teller();
    // The same answer as m_verified, but shared by the two callbacks instead of kept in the
    // screen, so that it can still be read after the screen is gone.
    auto codeTaken = std::make_shared<bool>(false);
    std::weak_ptr<BoundPhoneViewController> weak = core::sharedFrom<BoundPhoneViewController>(*this);
    auto verified = [weak, tell, codeTaken](const Reply& reply) {
        *codeTaken = reply.ok();
        if (auto s = weak.lock())
            s->m_verified = reply.ok();
        if (!reply.info().empty())
            tell(reply.info());
    };
    // Speaks up only when the screen is gone, since a live screen shows the refusal through its
    // refused handler below. It also needs an accepted code, because the text for a refused one
    // has already gone out through verified.
    auto bound = [weak, tell, codeTaken](const Reply& reply) {
        if (*codeTaken && reply.refused() && weak.expired())
            tell(reply.info());
    };
    request<BoundPhoneViewController>(
        [phone, smsType, smsCode, verified, bound, done = tellingTheDelegate(phone)](auto sent) {
            SessionService::bindPhone(smsType, phone, smsCode, verified, [bound, done, sent](const Reply& reply) {
                // The order matters: the delegate takes the number first, and sent comes last
                // because it leads to finishBinding and the pop. The screen below thus has the new
                // number before it comes back into view.
                done(reply);
                bound(reply);
                sent(reply);
            });
        },
        { .ok = [](BoundPhoneViewController& s, const Reply&) { s.finishBinding(); },
            .refused =
                [](BoundPhoneViewController& s, const Reply& reply) {
                    // With a refused code the text has been told by verified, and showing it here
                    // would repeat it. Only a refusal that follows an accepted code is new.
                    if (s.m_verified)
                        s.showPromptBox(reply.info());
                },
            .done = [](BoundPhoneViewController& s, const Reply&) { s.m_binding = false; } },
        { .toastRefusal = false, .mustBeTold = true });
}

// Records the number without a code. The delegate again hears before the screen's handlers run,
// and refusals are left to the defaults of request.
void BoundPhoneViewController::requestUserChangeInfo(const std::string& phone)
{
    m_binding = true;
    request<BoundPhoneViewController>(
        [phone, done = tellingTheDelegate(phone)](auto sent) {
            SessionService::recordPhone(phone, [done, sent](const Reply& reply) {
                done(reply);
                sent(reply);
            });
        },
        { .ok = [](BoundPhoneViewController& s, const Reply&) { s.finishBinding(); },
            .done = [](BoundPhoneViewController& s, const Reply&) { s.m_binding = false; } });
}

std::function<void(const Reply&)> BoundPhoneViewController::tellingTheDelegate(const std::string& phone) const
{
    // Captures copies of the number and of the weak delegate, and nothing of the screen, which is
    // what lets the function run after the screen has been destroyed. A delegate that is gone as
    // well is passed over.
    return [phone, opener = delegate](const Reply& reply) {
        if (!reply.ok())
            return;
        if (auto d = opener.lock())
            d->changeTextFieldTo(phone);
    };
}

void BoundPhoneViewController::finishBinding()
{
    // The pop can release the last other owner of this screen while this method is still running,
    // so keep holds it until the end.
    auto keep = shared_from_this();
    // Already on its way off when the student went back first: the screen below stays.
    if (auto* nav = navigationController(); nav && !isTakenOff())
        nav->popViewController(true);
}

KESTRO_REGISTER_SCREEN(BoundPhoneViewController)

} // namespace kestro
