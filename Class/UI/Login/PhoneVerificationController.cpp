/*
 * Verifies the user's phone number by an SMS code, in a table of four rows: name, sex, phone and
 * code. The code button checks the number, asks for the SMS and starts a countdown; the right bar
 * button submits number and code, and success leads to PerfectInfoController. The skip button in
 * the footer leads there without verifying. The two fields and the code button are kept in members
 * and put into whichever reused cell shows their row, so typed text outlives the cells.
 */
#include "Class/UI/Login/PhoneVerificationController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/PerfectInfoController.h"
#include "Class/UI/Login/SmsCodeButton.h"
#include "Class/UI/Login/TextLimit.h"
#include "Class/Widget/PointDetailCell.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

// The x of 100 matches the one the value labels get in tableViewCellForRowAtIndexPath, so that
// fields and values line up in one column.
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder)
{
    auto field = std::make_shared<ui::TextField>(ui::Rect { 100, 0, 100, 44 });
    field->placeholder = placeholder;
    field->textColor = ui::Color::rgb(51, 51, 51);
    field->placeholderColor = ui::Color::rgb(153, 153, 153);
    field->placeholderFont = ui::Font::system(14);
    field->font = ui::Font::system(14);
    return field;
}

// Takes a view out of a reused row that now shows another row.
void removeIfInside(const std::shared_ptr<ui::View>& view, const ui::TableViewCell& cell)
{
    // The view may not have been created yet, or may sit in another cell. It is taken out only
    // when this very cell holds it, so a field in use in its own row is left alone.
    if (view && view->superview() && view->isDescendantOf(&cell))
        view->removeFromSuperview();
}

} // namespace

void PhoneVerificationController::viewDidLoad()
{
    CPBaseTableViewController::viewDidLoad();
    tableView()->setTableFooterView(std::make_shared<ui::View>());
}

void PhoneVerificationController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_PHONEVERIF"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setHidden(false);
    rightBarButton()->setTitle(core::L("CP_BTN_NEXT"));
}

// Ends editing first, then submits both texts under the same SMS type that codeBtnClick() used
// when asking for the code.
void PhoneVerificationController::clickRightBarButton()
{
    view()->endEditing(true);
    requestSmsVerify(phoneField()->text(), SessionService::kVerifyPhoneSmsType, codeField()->text());
}

void PhoneVerificationController::skipBtnClick()
{
    pushPerfectInfo();
}

// The common way onward, for both a verified number and a skipped verification. It does nothing if
// the screen is not in a navigation controller.
void PhoneVerificationController::pushPerfectInfo()
{
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<PerfectInfoController>(), true);
}

// Created on the first call, then the same field each time. The table asks for it whenever the
// phone row is built, so a new one per call would lose the number typed so far.
const std::shared_ptr<ui::TextField>& PhoneVerificationController::phoneField()
{
    if (!m_phoneField) {
        m_phoneField = makeField("请输入手机号");
        m_phoneField->keyboardType = ui::KeyboardType::NumberPad;
        m_phoneField->setDelegate(core::sharedFrom(*this));
        m_phoneField->addTarget(ui::weakly(*this, &PhoneVerificationController::textFieldDidChange), ui::EditingChanged);
    }
    return m_phoneField;
}

const std::shared_ptr<ui::TextField>& PhoneVerificationController::codeField()
{
    // Has no change handler, unlike the phone field: the length limit applies to the phone number
    // alone.
    if (!m_codeField)
        m_codeField = makeField("请输入验证码");
    return m_codeField;
}

const std::shared_ptr<ui::CountDownButton>& PhoneVerificationController::codeBtn()
{
    if (!m_codeBtn) {
        m_codeBtn = makeSmsCodeButton(screenWidth());
        m_codeBtn->addTarget(ui::weakly(*this, &PhoneVerificationController::codeBtnClick), ui::TouchUpInside);
    }
    return m_codeBtn;
}

void PhoneVerificationController::textFieldDidChange()
{
    const std::string& text = m_phoneField->text();
    // Runs after the edit has been made, so an overlong text is cut back rather than refused.
    // Pasting three characters too many shows the toast and drops the last three; a text of
    // exactly kPhoneLimit characters is left alone.
    if (characterCount(text) > kPhoneLimit) {
        showToast(core::L("CP_PHONEELERN"), kToastDuration);
        m_phoneField->setText(prefixCharacters(text, kPhoneLimit));
    }
}

void PhoneVerificationController::codeBtnClick()
{
    std::string phone = phoneField()->text();
    // A number of the wrong form stops here, so no SMS is asked for and the countdown does not
    // start.
    if (!ew_checkPhoneNumber(phone)) {
        showToast(core::L("CP_PHONE_STYLEERROR"), kToastDuration);
        return;
    }
    requestSendSmsCodeWithPhoneNum(phone, SessionService::kVerifyPhoneSmsType);
    // Starts with the tap and does not wait for the reply to the request above.
    startSmsCountDown(*codeBtn());
}

int PhoneVerificationController::tableViewNumberOfRowsInSection(ui::TableView&, int)
{
    // Must agree with the switch in tableViewCellForRowAtIndexPath, where rows 0 to 2 have their
    // own cases and row 3, the code row, falls to the default.
    return 4;
}

ui::TableViewCellPtr PhoneVerificationController::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // The cell may have shown a different row before, so the steps up to the switch bring it to a
    // neutral state, and the switch then fills in one row.
    auto cell = PointDetailCell::cellWithTableView(tableView);
    // Without these three calls a cell that last showed the phone or code row would keep its field
    // or button on top of, say, the name row.
    removeIfInside(m_phoneField, *cell);
    removeIfInside(m_codeBtn, *cell);
    removeIfInside(m_codeField, *cell);
    auto value = cell->pointL();
    value->textAlignment = ui::TextAlignment::Left;
    auto frame = value->frame();
    frame.origin.x = 100;
    value->setFrame(frame);
    // Undoes the hiding done by the phone and code rows, which show a field in place of the label.
    // The text is cleared as well, so no old value is left behind.
    value->setHidden(false);
    value->setText({});
    switch (indexPath.row) {
    case 0:
        cell->nameL()->setText(core::L("CP_NAME"));
        value->setText(LoginUserDetail::text("user_name"));
        break;
    case 1:
        cell->nameL()->setText(core::L("CP_SEX"));
        value->setText(LoginUserDetail::text("sex"));
        break;
    case 2:
        cell->nameL()->setText(core::L("CP_PHONENUMBER"));
        value->setHidden(true);
        // The same shared views go into the cell each time the row is built, so the number and the
        // button's state carry over when the row scrolls away and comes back.
        cell->contentView()->addSubview(phoneField());
        cell->contentView()->addSubview(codeBtn());
        break;
    default:
        cell->nameL()->setText(core::L("CP_CODE"));
        value->setHidden(true);
        cell->contentView()->addSubview(codeField());
        break;
    }
    return cell;
}

std::shared_ptr<ui::View> PhoneVerificationController::tableViewViewForFooterInSection(ui::TableView&, int)
{
    // Built once and kept, since the table can ask for the footer more than once; later calls
    // return the same view with its button.
    if (!m_footer) {
        m_footer = std::make_shared<ui::View>(ui::Rect { 0, 0, screenWidth(), 100 });
        auto skip = ui::Button::create();
        skip->setFrame({ 0, 20, screenWidth(), 50 });
        skip->setTitle(core::L("CP_SKIPVERIF"));
        skip->titleLabel()->font = ui::Font::system(14);
        skip->setTitleColor(ui::Color::rgb(51, 51, 51));
        skip->addTarget(ui::weakly(*this, &PhoneVerificationController::skipBtnClick), ui::TouchUpInside);
        m_footer->addSubview(skip);
    }
    return m_footer;
}

void PhoneVerificationController::scrollViewDidScroll(ui::ScrollView&)
{
    // Any scrolling of the table puts the keyboard away. The texts stay, as they live in the
    // fields.
    view()->endEditing(true);
}

void PhoneVerificationController::requestSendSmsCodeWithPhoneNum(const std::string& phone, const std::string& smsType)
{
    // No reply handlers of its own are given, so this screen changes nothing when the answer
    // comes.
    request<PhoneVerificationController>(
        [phone, smsType](auto done) { SessionService::sendSmsCode(smsType, phone, done); }, {});
}

// Moves on only when the reply is a success. No step is given for a refusal or failure, so the
// user stays on this screen with the fields as they were and can try again.
void PhoneVerificationController::requestSmsVerify(
    const std::string& phone, const std::string& smsType, const std::string& smsCode)
{
    // The service keeps the verified number even when this screen is left before the replies come.
    request<PhoneVerificationController>(
        [phone, smsType, smsCode](auto done) { SessionService::bindPhone(smsType, phone, smsCode, {}, done); },
        { .ok = [](PhoneVerificationController& s, const Reply&) { s.pushPerfectInfo(); } });
}

void PhoneVerificationController::requestUserChangeInfo(const std::string& phone)
{
    request<PhoneVerificationController>([phone](auto done) { SessionService::recordPhone(phone, done); },
        { .ok = [](PhoneVerificationController& s, const Reply&) { s.pushPerfectInfo(); } });
}

KESTRO_REGISTER_SCREEN(PhoneVerificationController)

} // namespace kestro
