/*
 * Builds an appeal form in code and sends one of two answers for it. viewDidLoad stacks the hint,
 * three caption rows, the reason box and the two buttons, then copies the fields of info into
 * them, so later changes to info do not show. Both buttons end in requestCommitAgree, which locks
 * them through setButtonsEnabled and lets the reply either unlock them or pop the screen.
 */
#include "Class/Unreached/CourseTruantApplicationApproveController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/CourseDetailViewController.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {
namespace {

const ui::Color kCaptionColour = ui::Color::rgb(51, 51, 51);
const ui::Color kValueColour = ui::Color::rgb(102, 102, 102);

} // namespace

void CourseTruantApplicationApproveController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth();
    // The next free vertical position, moved down by the hint and the rows. Counted from
    // kBarHeight, the hint sits at 10, the rows at 50, 95 and 140, the reason box at 195 and the
    // buttons at 345.
    double y = kBarHeight + 10;

    m_headTitleL = ui::make<ui::Label>(ui::Rect { 15, y, W - 30, 30 });
    m_headTitleL->font = ui::Font::system(13);
    m_headTitleL->textColor = ui::Color::rgb(252, 82, 89);
    m_headTitleL->adjustsFontSizeToFitWidth = true;
    m_headTitleL->setText(core::L("CP_APPEALTIP"));
    view()->addSubview(m_headTitleL);
    y += 40;

    // Adds one white row and hands its two labels back through the reference parameters. y is
    // captured by reference and grows by 45 for a row 44 high, which leaves a one-point gap
    // between rows.
    auto line = [&](std::shared_ptr<ui::Label>& caption, std::shared_ptr<ui::Label>& value, const char* key) {
        auto row = ui::make<ui::View>(ui::Rect { 0, y, W, 44 });
        row->setBackgroundColor(ui::Color::white());
        caption = ui::make<ui::Label>(ui::Rect { 15, 0, 80, 44 });
        caption->font = ui::Font::system(15);
        caption->textColor = kCaptionColour;
        caption->setText(core::L(key));
        value = ui::make<ui::Label>(ui::Rect { 100, 0, W - 115, 44 });
        value->font = ui::Font::system(15);
        value->textColor = kValueColour;
        row->addSubview(caption);
        row->addSubview(value);
        view()->addSubview(row);
        y += 45;
    };
    line(m_appealMan, m_appliNameL, "CP_APPEALM");
    line(m_courseName, m_courseNameL, "CP_COURSENAME");
    line(m_teacherName, m_teacherNameL, "CP_TEACHERNAME");

    m_reasonTF = ui::make<ui::TextView>(ui::Rect { 0, y + 10, W, 120 });
    m_reasonTF->setBackgroundColor(ui::Color::white());
    m_reasonTF->textColor = kValueColour;
    m_reasonTF->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_reasonTF);

    double buttonY = m_reasonTF->maxY() + 30;
    // The two buttons share the width with three gaps of 15: at W = 375 each is 165 wide, one from
    // 15 to 180 and the other from 195 to 360.
    auto button = [&](double x, const std::string& title, ui::Color colour, void (CourseTruantApplicationApproveController::*action)()) {
        auto b = ui::make<ui::Button>(ui::Rect { x, buttonY, (W - 45) / 2, 44 });
        b->setBackgroundColor(colour);
        b->setTitle(title);
        b->setTitleColor(ui::Color::white());
        b->layer().cornerRadius = 4;
        b->addTarget(ui::weakly(*this, action), ui::TouchUpInside);
        view()->addSubview(b);
        return b;
    };
    m_agreeButton = button(15, "同意", ui::Color::rgb(0, 201, 33), &CourseTruantApplicationApproveController::agreeClick);
    m_refuseButton = button(30 + (W - 45) / 2, "拒绝", ui::Color::rgb(252, 82, 89), &CourseTruantApplicationApproveController::refuseClick);

    m_appliNameL->setText(info.explain_user);
    m_courseNameL->setText(info.lesson_name);
    m_teacherNameL->setText(info.teacher_name);
    m_reasonTF->setText(info.explain_reason);
    // Read-only: neither edited nor scrolled by touch.
    m_reasonTF->editable = false;
    m_reasonTF->setUserInteractionEnabled(false);
}

void CourseTruantApplicationApproveController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_ABSENTEEISM_APPROL"));
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setHidden(true);
}

// Switches both together, so the opposite answer cannot be sent while one is under way. Needs the
// buttons that viewDidLoad creates.
void CourseTruantApplicationApproveController::setButtonsEnabled(bool enabled)
{
    m_agreeButton->setEnabled(enabled);
    m_refuseButton->setEnabled(enabled);
}

void CourseTruantApplicationApproveController::requestCommitAgree(bool agree)
{
    std::string type = agree ? "2" : "3";
    std::string code = info.explain_code;
    // One answer at a time.
    setButtonsEnabled(false);
    // The sender holds code and type by value, so it does not depend on this call's locals. After
    // a success nothing enables the buttons again: they stay off through the second before the
    // pop.
    request<CourseTruantApplicationApproveController>(
        [code, type](auto done) { CPHttpManager::sendUserExplainDealWithId(code, type, done); },
        { .ok =
                [](CourseTruantApplicationApproveController& s, const Reply&) {
                    core::dispatch::after(1.0, ui::weakly(s, [](CourseTruantApplicationApproveController& screen) {
                        // Looked up when the delay ends, since the screen may have left its stack
                        // by then; without a stack nothing is popped.
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused = [](CourseTruantApplicationApproveController& s, const Reply&) { s.setButtonsEnabled(true); },
            .failed = [](CourseTruantApplicationApproveController& s, const Reply&) { s.setButtonsEnabled(true); } },
        { .loading = true, .toastSuccess = true, .successText = core::L("CP_DEAL_SUCCESS"), .mustBeTold = true });
}

void CourseTruantApplicationApproveController::backToSomeControlelr()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    for (const auto& vc : nav->viewControllers())
        if (dynamic_cast<CourseDetailViewController*>(vc.get())) {
            nav->popToViewController(vc.get(), true);
            return;
        }
    // Reached only when no screen in the stack matched; the return in the loop keeps this from
    // following the first pop.
    nav->popToRootViewController(true);
}

KESTRO_REGISTER_SCREEN(CourseTruantApplicationApproveController)

} // namespace kestro
