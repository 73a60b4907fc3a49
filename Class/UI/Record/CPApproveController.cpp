/*
 * Shows one leave record with the actions open to the viewer. viewDidLoad builds the rows from
 * info and leaves both buttons hidden, viewWillAppear fits the reason area to its text and moves
 * what lies below, and both finish with applyButtonRules, which has the last word on the buttons.
 * The agree button serves two purposes, told apart by its tag. Both click handlers send through
 * requestUserDealLeaveRecordInfo, where m_sending lets one action out at a time. statusType and
 * info must be set before the view loads.
 */
#include "Class/UI/Record/CPApproveController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Category/EWTextLayout.h"
#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Record/AskLeaveViewController.h"
#include "Class/UI/Record/RecordSupport.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kCPApproveGrey = ui::Color::rgb(238, 238, 238);
// Tags of the agree button: applyButtonRules sets one, and agreeBtnClick reads it to tell an
// approval from a student's cancellation.
constexpr int kApproveTag = 0;
constexpr int kCancelTag = 2;
}

void CPApproveController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    view()->setBackgroundColor(kCPApproveGrey);
    m_scrollView = ui::make<ui::ScrollView>(ui::Rect { 0, kBarHeight, W, H - kBarHeight });
    m_scrollView->setBackgroundColor(kCPApproveGrey);
    // Index 0 puts the scroll view beneath whatever the base class has already added to the view.
    view()->insertSubview(m_scrollView, 0);

    // Adds a caption and a value label at height y within box and returns the value label. On a
    // 375 wide screen the value runs from 110 to 360, leaving a margin of 15.
    auto row = [&](const std::shared_ptr<ui::View>& box, double y, const char* key) {
        auto caption = ui::make<ui::Label>(ui::Rect { 15, y, 90, 44 });
        caption->setText(core::L(key));
        caption->font = ui::Font::system(14);
        caption->textColor = ui::Color::rgb(102, 102, 102);
        box->addSubview(caption);
        auto value = ui::make<ui::Label>(ui::Rect { 110, y, W - 125, 44 });
        value->font = ui::Font::system(14);
        value->textColor = ui::Color::rgb(51, 51, 51);
        box->addSubview(value);
        return value;
    };
    auto top = ui::make<ui::View>(ui::Rect { 0, 10, W, 44 });
    top->setBackgroundColor(ui::Color::white());
    m_applierL = row(top, 0, "CP_APPLYMAN");
    m_applierL->setText(info.leave_sender);
    m_scrollView->addSubview(top);

    m_reasonBox = ui::make<ui::View>(ui::Rect { 0, top->maxY() + 1, W, 44 });
    m_reasonBox->setBackgroundColor(ui::Color::white());
    m_reasonL = ui::make<ui::Label>(ui::Rect { 15, 10, W - 25, 24 });
    m_reasonL->font = ui::Font::system(14);
    m_reasonL->numberOfLines = 0;
    m_reasonL->setText(info.leave_reason);
    m_reasonBox->addSubview(m_reasonL);
    m_scrollView->addSubview(m_reasonBox);

    m_lowerBox = ui::make<ui::View>(ui::Rect { 0, m_reasonBox->maxY() + 10, W, 4 * 44 });
    m_lowerBox->setBackgroundColor(ui::Color::white());
    m_startTimeL = row(m_lowerBox, 0, "CP_STARTTIME");
    m_startTimeL->setText(info.leave_start);
    m_endTimeL = row(m_lowerBox, 44, "CP_ENDTIME");
    m_endTimeL->setText(info.leave_end);
    m_reasonTypeL = row(m_lowerBox, 88, "CP_LEAVESTYLE");
    m_reasonTypeL->setText(core::L(core::intValue(info.leave_type) != 0 ? "CP_ABSENCELEAVE" : "CP_SICKLEAVE"));
    m_statusL = row(m_lowerBox, 132, "CP_APPROAL_STATUS");
    m_scrollView->addSubview(m_lowerBox);

    auto button = [&](const char* key, ui::Color color) {
        auto b = ui::Button::create();
        b->setTitle(core::L(key));
        b->setTitleColor(ui::Color::white());
        b->setBackgroundColor(color);
        b->layer().cornerRadius = 4;
        b->setHidden(true); // until the rules show it
        m_scrollView->addSubview(b);
        return b;
    };
    m_agreeBtn = button("CP_AGREE", ui::Color::rgb(0, 201, 33));
    m_agreeBtn->setTag(kApproveTag);
    m_agreeBtn->addTarget(ui::weakly(*this, &CPApproveController::agreeBtnClick), ui::TouchUpInside);
    m_refuseBtn = button("CP_REFUSE", ui::Color::rgb(255, 100, 80));
    m_refuseBtn->addTarget(ui::weakly(*this, &CPApproveController::refuseBtnClick), ui::TouchUpInside);

    // The state word, and the buttons a decided or pending record does not offer.
    switch (core::intValue(info.leave_status)) {
    case 1:
        m_statusL->setText(core::L("CP_PENDING_APPROVAL"));
        m_agreeBtn->setHidden(true);
        break;
    case 2:
        m_statusL->setText(core::L("CP_ALERADY_AGREE"));
        break;
    case 3:
        m_statusL->setText(core::L("CP_ALREADY_REJECT"));
        m_agreeBtn->setHidden(true);
        break;
    default:
        break;
    }
    // Runs after the switch and overrides it: a pending record hides the agree button above, yet
    // role 0 or 1 coming from the pending list gets it back here.
    applyButtonRules();
}

// Lays the screen out from top to bottom, each frame taken from the one above, so the order of the
// calls matters. With a reason measured at 60, h is 80: the reason box spans 55 to 135, the lower
// box 145 to 321 and the agree button starts at 351.
void CPApproveController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    const double W = screenWidth();
    // The reason area grows with its text.
    double h = ew_heightWithFont(info.leave_reason, ui::Font::system(14), W - 25) + 20;
    m_reasonL->setFrame({ 15, 10, W - 25, h - 20 });
    m_reasonBox->setFrame({ 0, m_reasonBox->frame().y(), W, h });
    m_lowerBox->setFrame({ 0, m_reasonBox->maxY() + 10, W, m_lowerBox->height() });
    m_agreeBtn->setFrame({ 15, m_lowerBox->maxY() + 30, W - 30, 44 });
    m_refuseBtn->setFrame({ 15, m_agreeBtn->maxY() + 15, W - 30, 44 });
    m_scrollView->setContentSize({ W, m_refuseBtn->maxY() + 30 });
    applyButtonRules();
}

void CPApproveController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_LEAVE_APPROVAL"));
    showBackButton();
}

// From the pending list, roles 0 and 1 get both buttons and others none. From the handled list,
// roles 0 and 1 get none, and role 2 may get the agree button turned into a cancel button. Another
// role leaves them hidden as built. Repeating the call with the same role and record changes
// nothing, so viewWillAppear can run it again.
void CPApproveController::applyButtonRules()
{
    const long long role = record::userRole();
    const long long status = core::intValue(info.leave_status);
    const bool decider = role == 0 || role == 1;
    if (statusType == 0) {
        m_agreeBtn->setHidden(!decider);
        m_refuseBtn->setHidden(!decider);
        if (decider) {
            m_agreeBtn->setTag(kApproveTag);
            m_agreeBtn->setTitle(core::L("CP_AGREE"));
        }
        return;
    }
    if (decider) {
        m_agreeBtn->setHidden(true);
        m_refuseBtn->setHidden(true);
        return;
    }
    if (role == 2) {
        m_refuseBtn->setHidden(true);
        if (status == 2) {
            m_agreeBtn->setHidden(false);
            m_agreeBtn->setTag(kCancelTag);
            m_agreeBtn->setBackgroundColor(ui::Color::rgb(0, 201, 33));
            m_agreeBtn->setTitle(core::L("CP_HOLIDAY_CANCEL"));
            m_agreeBtn->setTitleColor(ui::Color::white());
        }
        // Cancelled already: the button says so and takes no touches.
        if (!info.leave_sick.empty()) {
            // Only the title and the touches change here; whether the button is seen was settled
            // by the status above.
            m_agreeBtn->setTitle(core::L("CP_ALREADY_CANCEL"));
            m_agreeBtn->setUserInteractionEnabled(false);
        }
    }
}

void CPApproveController::agreeBtnClick()
{
    switch (m_agreeBtn->tag()) {
    case kApproveTag:
        requestUserDealLeaveRecordInfo(info.leave_code, "2");
        break;
    case kCancelTag: {
        // Only a result of 1, now earlier than the end, lets the cancellation out. For an end at
        // 10:00 a tap at 09:59 is sent; at 10:00 the minutes are equal, the result is 0 and the
        // toast appears, as it does when the end cannot be read.
        const std::string now = AskLeaveViewController::minuteText(core::Date::now());
        if (AskLeaveViewController::compareDate(now, info.leave_end) == 1)
            requestUserDealLeaveRecordInfo(info.leave_code, "4");
        else
            showToast(core::L("CP_CANCEARLYENDTIME"), kToastDuration);
        break;
    }
    default:
        break;
    }
}

void CPApproveController::refuseBtnClick()
{
    requestUserDealLeaveRecordInfo(info.leave_code, "3");
}

// Sends the decision for one record: "2" agrees, "3" refuses and "4" cancels.
void CPApproveController::requestUserDealLeaveRecordInfo(const std::string& recordId, const std::string& action)
{
    // One action at a time; a record without its id cannot be named to the server.
    if (m_sending || recordId.empty())
        return;
    m_sending = true;
    // Refusal and failure free the buttons for another try. Success does not, so no second action
    // can go out during the second before the screen closes.
    auto again = [](CPApproveController& s, const Reply&) { s.m_sending = false; };
    request<CPApproveController>(
        [recordId, action](auto done) { CPHttpManager::getUserDealLeaveWithRecordId(recordId, action, done); },
        { .ok =
                [](CPApproveController& s, const Reply&) {
                    core::dispatch::after(1.0, ui::weakly(s, [](CPApproveController& screen) {
                        if (auto* nav = screen.navigationController())
                            nav->popViewController(true);
                    }));
                },
            .refused = again,
            .failed = again },
        // How the record's handling ended is told also when the student went back meanwhile.
        { .toastSuccess = true, .mustBeTold = true });
}

KESTRO_REGISTER_SCREEN(CPApproveController)

} // namespace kestro
