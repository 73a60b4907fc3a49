/*
 * Lets the user change the password with three hidden-text fields and one button. viewDidLoad()
 * stacks the rows, creating each field on first use. A tap runs firstFailedCheck() and either
 * shows the failed check as a toast or sends the change through SessionService. m_requesting stays
 * set while the request is out; a refusal or failure clears it through finishRequest(), while
 * success leaves it set and takes the screen off the navigation stack a second later.
 */
#include "Class/UI/Login/ModifyPwdController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWUtils.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/SessionService.h"
#include "Class/UI/Login/TextLimit.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

const ui::Color kSeparator = ui::Color::rgb(210, 210, 210);
const ui::Color kModifyPwdGreen = ui::Color::rgb(0, 201, 33);

// The frame is in the coordinates of its row: 15 points in from the left, then on to the right
// edge. The placeholder is given as a localization key, not as text.
std::shared_ptr<ui::TextField> makePasswordField(const std::string& placeholderKey, double width)
{
    auto field = std::make_shared<ui::TextField>(ui::Rect { 15, 0, width - 15, 44 });
    field->placeholder = core::L(placeholderKey);
    field->secureTextEntry = true;
    field->font = ui::Font::system(14);
    field->textColor = ui::Color::rgb(85, 85, 85);
    field->placeholderColor = kSeparator;
    field->placeholderFont = ui::Font::system(14);
    return field;
}

std::shared_ptr<ui::View> makeRow(double y, double width)
{
    auto row = std::make_shared<ui::View>(ui::Rect { 0, y, width, 44 });
    row->setBackgroundColor(ui::Color::white());
    return row;
}

std::shared_ptr<ui::View> makeLine(double y, double width)
{
    auto line = std::make_shared<ui::View>(ui::Rect { 0, y, width, 0.5 });
    line->setBackgroundColor(kSeparator);
    return line;
}

} // namespace

// The order matters, as each row and line is placed from the bottom of the one before. The rows
// start at kBarHeight, + 44.5 and + 89, so the third ends at + 133. The button comes last because
// modifyBtn() reads the place of the third row.
void ModifyPwdController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();

    double width = screenWidth();
    m_oldPwdV = makeRow(kBarHeight, width);
    m_oldPwdV->addSubview(oldPwdT());
    view()->addSubview(m_oldPwdV);
    auto oldLine = makeLine(m_oldPwdV->maxY(), width);
    view()->addSubview(oldLine);

    m_newPwdV = makeRow(oldLine->maxY(), width);
    m_newPwdV->addSubview(newPwdT());
    view()->addSubview(m_newPwdV);
    auto newLine = makeLine(m_newPwdV->maxY(), width);
    view()->addSubview(newLine);

    m_surePwdV = makeRow(newLine->maxY(), width);
    m_surePwdV->addSubview(surePwdT());
    view()->addSubview(m_surePwdV);

    view()->addSubview(modifyBtn());
}

void ModifyPwdController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MODIFYPWD"));
    showBackButton();
    rightBarButton()->setHidden(true);
}

// Created on the first call and then reused, as are the other two fields. viewDidLoad() makes that
// first call, and firstFailedCheck() then reads the same field directly through its member.
const std::shared_ptr<ui::TextField>& ModifyPwdController::oldPwdT()
{
    if (!m_oldPwdT) {
        m_oldPwdT = makePasswordField("CP_INPUTOLDPWD", screenWidth());
        m_oldPwdT->setDelegate(core::sharedFrom(*this));
    }
    return m_oldPwdT;
}

const std::shared_ptr<ui::TextField>& ModifyPwdController::newPwdT()
{
    if (!m_newPwdT) {
        m_newPwdT = makePasswordField("CP_INPUTNEWPWD", screenWidth());
        m_newPwdT->setDelegate(core::sharedFrom(*this));
    }
    return m_newPwdT;
}

const std::shared_ptr<ui::TextField>& ModifyPwdController::surePwdT()
{
    if (!m_surePwdT) {
        m_surePwdT = makePasswordField("CP_MOREINPUT_NEWPWD", screenWidth());
        m_surePwdT->setDelegate(core::sharedFrom(*this));
    }
    return m_surePwdT;
}

const std::shared_ptr<ui::Button>& ModifyPwdController::modifyBtn()
{
    if (!m_modifyBtn) {
        // The fallback gives the same place as the laid-out rows: three rows of 44 and two lines
        // of 0.5 make 133 below the bar. If the row or line heights change, this sum must follow.
        // The frame is set only once, on creation.
        double top = m_surePwdV ? m_surePwdV->maxY() : kBarHeight + 3 * 44 + 1;
        m_modifyBtn = ui::Button::create();
        m_modifyBtn->setFrame({ 50, top + 50, screenWidth() - 100, 44 });
        m_modifyBtn->setBackgroundColor(kModifyPwdGreen);
        m_modifyBtn->setTitle(core::L("CP_TITLE_MODIFYPWD"));
        m_modifyBtn->setTitleColor(ui::Color::white());
        m_modifyBtn->titleLabel()->font = ui::Font::system(14);
        m_modifyBtn->addTarget(ui::weakly(*this, &ModifyPwdController::modifyBtnClick), ui::TouchUpInside);
    }
    return m_modifyBtn;
}

bool ModifyPwdController::textFieldShouldReturn(ui::TextField& field)
{
    field.resignFirstResponder();
    return true;
}

// Returns a localization key, which the caller turns into text. It reads the field members without
// creating them, so it must not run before viewDidLoad(). The order of the checks decides which
// message is shown when several things are wrong.
std::optional<std::string> ModifyPwdController::firstFailedCheck() const
{
    const std::string& oldText = m_oldPwdT->text();
    const std::string& newText = m_newPwdT->text();
    if (oldText.empty())
        return "CP_OLDPWD_NIL";
    // Compared with the stored password only while the phone knows it: after a change whose fate is
    // not known it keeps none (either may be the account's), and the platform judges the typed one.
    if (auto stored = LoginCredentials::password(); stored && oldText != *stored)
        return "CP_OLDPWD_ERROR";
    if (newText.empty())
        return "CP_NEWPWD_NIL";
    // Counted in characters by characterCount, not in bytes. Both ends are allowed: 6 and 20 pass,
    // 5 and 21 fail. An empty field never gets here, as it has its own message above.
    size_t length = characterCount(newText);
    if (length < 6 || length > 20)
        return "CP_NEWPWD_STYLEONE";
    if (!ew_checkNumAndCharacter(newText))
        return "CP_NEWPWD_STYLETWO";
    // Tested last, so a mismatch is reported only once the new password itself meets the rules.
    if (m_surePwdT->text() != newText)
        return "CP_PWDCONSISTENT";
    return std::nullopt;
}

void ModifyPwdController::modifyBtnClick()
{
    // One change at a time: a tap while the request is out would send a second change.
    if (m_requesting)
        return;
    if (auto failed = firstFailedCheck()) {
        showToast(core::L(*failed), kToastDuration);
        return;
    }
    // Set before the request goes out, so the guard at the top already holds for the next tap. The
    // button is disabled as well to make the wait visible; finishRequest() has to undo both.
    m_requesting = true;
    modifyBtn()->setEnabled(false);
    // Copies, which the request closure then captures by value: what is typed while the request is
    // out does not change what was sent.
    std::string oldPassword = m_oldPwdT->text();
    std::string newPassword = m_newPwdT->text();
    // The service stores the new password when the server accepts it, even if this screen is gone.
    request<ModifyPwdController>(
        [oldPassword, newPassword](auto done) { SessionService::changePassword(oldPassword, newPassword, done); },
        { .ok =
                [](ModifyPwdController& s, const Reply&) {
                    // The alert is an extra. The step back below is scheduled whether or not it is
                    // shown.
                    if (LoginCredentials::tellNotKeptOnce())
                        std::make_shared<ui::AlertView>(core::L("prompt"), core::L("CP_SIGNIN_NOT_KEPT"), core::L("CP_CONFIRMS"))->show();
                    // The second's delay leaves time to read the success toast. The screen is held
                    // weakly and the navigation controller is looked up only when the timer fires,
                    // because the user may have left by then.
                    core::dispatch::after(1.0, ui::weakly(s, [](ModifyPwdController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                    // The screen is leaving; the button stays inert.
                },
            .refused = [](ModifyPwdController& s, const Reply&) { s.finishRequest(); },
            .failed = [](ModifyPwdController& s, const Reply&) { s.finishRequest(); } },
        { .toastSuccess = true, .mustBeTold = true });
}

// Makes another try possible after a refusal or a failure. The texts in the fields are left as
// they are, so the user can correct them and tap again.
void ModifyPwdController::finishRequest()
{
    m_requesting = false;
    modifyBtn()->setEnabled(true);
}

KESTRO_REGISTER_SCREEN(ModifyPwdController)

} // namespace kestro
