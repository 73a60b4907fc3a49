/*
 * Lays out the appeal form, checks what was entered and hands the lesson and reason to
 * AppealService. The fields are stacked by running y positions, and the lesson must be in place
 * before viewDidLoad, which copies its names into the rows. A submit passes the checks in
 * requestCommitAppeal, sets m_sending and ends in one of two ways: a refusal or failure unlocks
 * the form for another try, while an acceptance leaves it locked until the delayed step tells the
 * delegate and pops the screen.
 */
#include "Class/UI/Record/CourseTruantApplicationCommitController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/AppealService.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Record/CourseDetailViewController.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kCaption = ui::Color::rgb(102, 102, 102);

// Returns the finished row without adding it to a parent, and hands the value label back through
// the reference so that the caller can fill it later. With W = 375 the value runs from 110 to 360,
// which leaves the same margin of 15 as on the left.
std::shared_ptr<ui::View> formRow(double y, double W, const std::string& caption, std::shared_ptr<ui::Label>& value)
{
    auto row = ui::make<ui::View>(ui::Rect { 0, y, W, 44 });
    row->setBackgroundColor(ui::Color::white());
    auto title = ui::make<ui::Label>(ui::Rect { 15, 0, 90, 44 });
    title->setText(caption);
    title->font = ui::Font::system(14);
    title->textColor = kCaption;
    row->addSubview(title);
    value = ui::make<ui::Label>(ui::Rect { 110, 0, W - 125, 44 });
    value->font = ui::Font::system(14);
    value->textColor = ui::Color::rgb(51, 51, 51);
    row->addSubview(value);
    // The line covers 43.5 to 44, the very bottom of the row, so rows stacked without a gap are
    // still divided.
    auto line = ui::make<ui::View>(ui::Rect { 0, 43.5, W, 0.5 });
    line->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    row->addSubview(line);
    return row;
}
}

void CourseTruantApplicationCommitController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth();

    // Screens up to 350 wide get the taller box, since the same text wraps into more lines there.
    m_appealTip = ui::make<ui::Label>(ui::Rect { 15, kBarHeight + 8, W - 30, W > 350 ? 30.0 : 44.0 });
    m_appealTip->setText(core::L("CP_APPEALTIP"));
    m_appealTip->font = ui::Font::system(12);
    m_appealTip->textColor = ui::Color::rgb(153, 153, 153);
    m_appealTip->numberOfLines = 0;
    view()->addSubview(m_appealTip);

    double y = m_appealTip->maxY() + 8;
    // The pairs hold addresses of the member pointers, so formRow creates the labels directly in
    // the members. Each row starts where the last one ended, which moves y down by 44 a turn, 132
    // in all.
    for (auto [caption, label] : { std::pair { "CP_APPEALM", &m_appliNameL }, std::pair { "CP_COURSENAME", &m_courseNameL },
             std::pair { "CP_TEACHERNAME", &m_teacherNameL } }) {
        auto row = formRow(y, W, core::L(caption), *label);
        view()->addSubview(row);
        y = row->maxY();
    }
    // These texts can be set only after the loop, because the labels don't exist before it.
    m_appliNameL->setText(LoginUserInfo::text("user_name"));
    m_courseNameL->setText(info ? info->lesson_name : "");
    m_teacherNameL->setText(info ? info->teacher_name : "");

    auto box = ui::make<ui::View>(ui::Rect { 0, y + 10, W, 140 });
    box->setBackgroundColor(ui::Color::white());
    m_reasonTF = ui::make<ui::TextView>(ui::Rect { 10, 5, W - 20, 130 });
    m_reasonTF->textColor = ui::Color::black();
    m_reasonTF->font = ui::Font::system(14);
    m_reasonTF->accessibilityIdentifier = "appeal.reason";
    m_reasonTF->setDelegate(core::sharedFrom(*this));
    box->addSubview(m_reasonTF);
    // The hint is a separate label laid over the text view, so it must be added after it and
    // hidden by textViewDidChange.
    m_placeholderL = ui::make<ui::Label>(ui::Rect { 15, 12, W - 30, 20 });
    m_placeholderL->setText(core::L("CP_ENTERREASON_COMPLAINT"));
    m_placeholderL->font = ui::Font::system(14);
    m_placeholderL->textColor = ui::Color::rgb(153, 153, 153);
    // Without this the label would catch taps meant for the text view beneath it.
    m_placeholderL->setUserInteractionEnabled(false);
    box->addSubview(m_placeholderL);
    view()->addSubview(box);
}

void CourseTruantApplicationCommitController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ABSENTEEISM_APPROL"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_SUBMIT"));
    rightBarButton()->setHidden(false);
}

void CourseTruantApplicationCommitController::textViewDidChange(ui::TextView& textView)
{
    // Runs on each change, so the hint also comes back when the text is deleted again.
    m_placeholderL->setHidden(!textView.text().empty());
}

void CourseTruantApplicationCommitController::requestCommitAppeal()
{
    if (m_sending)
        return;
    // Before the view has loaded there is no text view; that counts as an empty reason and ends in
    // the same toast.
    const std::string reason = m_reasonTF ? m_reasonTF->text() : "";
    if (reason.empty()) {
        showToast(core::L("CP_ENTERREASON_COMPLAINT"), kToastDuration);
        return;
    }
    if (!info) {
        showToast(core::L("CP_NOGET_TEACHERINFO"), kToastDuration);
        return;
    }
    // Set only after both checks, since their early returns would otherwise leave the form locked.
    m_sending = true;
    rightBarButton()->setEnabled(false);
    // The send closure takes copies of the lesson and the reason, so it doesn't reach back into
    // the form.
    const SourceInfo lesson = *info;
    // Shared by refusal and failure. Acceptance doesn't use it: unlocking there would allow a
    // second appeal during the delay before the form closes.
    auto finish = [](CourseTruantApplicationCommitController& s, const Reply&) {
        s.m_sending = false;
        s.rightBarButton()->setEnabled(true);
    };
    request<CourseTruantApplicationCommitController>(
        // The service marks the record once the server accepts, even if the form has gone by then.
        [lesson, reason](auto done) { AppealService::commitAppeal(lesson, reason, done); },
        { .ok =
                [](CourseTruantApplicationCommitController& s, const Reply&) {
                    // The opener hears of it even if the user has left the form meanwhile.
                    core::dispatch::after(AppealService::kMarkDelay,
                        [delegate = s.delegate, back = ui::weakly(s, &CourseTruantApplicationCommitController::backToSomeControlelr)] {
                            // Told before the pop, so the lesson detail has been updated by the
                            // time the form starts to leave.
                            if (delegate)
                                delegate->upDate2DB(true);
                            back();
                        });
                },
            .refused = finish,
            .failed = finish },
        // Whether the appeal was sent is told also when the student went back meanwhile.
        { .loading = true, .toastSuccess = true, .successText = core::L("CP_SUBMIT_SUCCESS"), .mustBeTold = true });
}

void CourseTruantApplicationCommitController::backToSomeControlelr()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // Looks for the detail screen by type, not by lesson, and takes the first match in the order
    // of the stack.
    for (const auto& screen : nav->viewControllers()) {
        if (std::dynamic_pointer_cast<CourseDetailViewController>(screen)) {
            nav->popToViewController(screen.get(), true);
            // Leave at once, as the pop changes the stack that this loop walks.
            return;
        }
    }
    nav->popToRootViewController(true);
}

KESTRO_REGISTER_SCREEN(CourseTruantApplicationCommitController)

} // namespace kestro
