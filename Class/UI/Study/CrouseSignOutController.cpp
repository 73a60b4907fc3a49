/*
 * Shows the form for signing out of a lesson and reports how the sign-out goes. viewDidLoad builds
 * the views and connects them to a LessonSignFlow; signOutClick checks the comment and hands
 * lesson, score and comment to that flow. The flow reports back through flowChanged, which runs
 * the loading sign, shows the message for the state, tells the delegate of a stored record and
 * then offers the reward or goes back. signOutEndText is the one source of those messages, used
 * both by this screen and by the screen below when the student has left early. Callbacks hold the
 * screen weakly, because the flow can outlive it.
 */
#include "Class/UI/Study/CrouseSignOutController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/UI/Study/GameViewController.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

namespace {
// Ties the answer handler to the reward alert; alertClickedButtonAtIndex ignores other tags.
constexpr int kRewardAlertTag = 1;

// What the student is told of an end of the sign-out: "" for a step on the way, or a refusal the
// screen has nothing to say about.
std::string signOutEndText(const LessonSignFlow& f)
{
    using State = LessonSignFlow::State;
    // A refusal and a failure are told apart by their own reason codes, and a reason without a
    // case of its own ends differently: an unlisted refusal stays silent, while an unlisted
    // failure gives the general data error.
    switch (f.state()) {
    case State::Refused:
        switch (f.refusal()) {
        case LessonSignFlow::Refusal::NoBeacons:
            return core::L("CP_NOBEACON_SIGNOUT");
        case LessonSignFlow::Refusal::Closed:
            return core::L("CP_SIGNOUT_CLOSED");
        case LessonSignFlow::Refusal::Server:
            // The server's own wording comes first; the general text stands in when the reply
            // carries none.
            return f.reply().info().empty() ? core::L("CP_DATAEXCEPTION") : f.reply().info();
        default:
            return "";
        }
    case State::Failed:
        switch (f.failure()) {
        case LessonSignFlow::Failure::NoBeaconSeen:
            return core::L("CP_NOSCAN_DEVICE");
        case LessonSignFlow::Failure::ScanError:
            // The time-out of the same scan follows, unless a new tap starts another first.
            return core::L("CP_SCAN_FAIL");
        case LessonSignFlow::Failure::ScanStopped:
            return core::L("CP_SIGNOUT_SCANSTOPPED");
        case LessonSignFlow::Failure::Store:
            return core::L("CP_SIGN_SAVEFAIL");
        case LessonSignFlow::Failure::LoggedOut:
            // The logout that ended it tells it.
            return "";
        default:
            return core::L("CP_DATAEXCEPTION");
        }
    case State::Stored:
        // Success is said only once the phone has the record (or the server took it).
        return core::L("CP_SIGNOUT_SUCCESS");
    default:
        return "";
    }
}
} // namespace

void CrouseSignOutController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_SIGNOUT"));
    showBackButton();
}

void CrouseSignOutController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto self = core::sharedFrom(*this);
    double w = screenWidth();

    auto card = ui::make<ui::View>(ui::Rect { 0, kBarHeight + 10, w, 150 });
    card->setBackgroundColor(ui::Color::white());
    view()->addSubview(card);

    m_courseNameL = ui::make<ui::Label>(ui::Rect { 15, 15, w - 30, 24 });
    m_courseNameL->font = ui::Font::boldSystem(17);
    m_courseNameL->textColor = ui::Color::rgb(51, 51, 51);
    m_courseNameL->setText(core::textAt(canBeSignedCourseDic, "lesson_name"));
    card->addSubview(m_courseNameL);

    m_studentNameL = ui::make<ui::Label>(ui::Rect { 15, 45, w - 30, 20 });
    m_studentNameL->font = ui::Font::system(14);
    m_studentNameL->textColor = ui::Color::rgb(102, 102, 102);
    m_studentNameL->setText(core::textAt(canBeSignedCourseDic, "teacher_name"));
    card->addSubview(m_studentNameL);

    m_starView = ui::make<ui::View>(ui::Rect { 15, 85, 180, 40 });
    card->addSubview(m_starView);
    m_rView = ui::make<LHRatingView>(ui::Rect { 0, 0, 180, 40 });
    m_rView->configView(0, 10);
    // Set after configView on purpose: ratingView writes to m_starL without a null check, and that
    // label is built further down, so a score reported during configuration would hit a null
    // pointer.
    m_rView->delegate = std::static_pointer_cast<ratingViewDelegate>(self);
    m_starView->addSubview(m_rView);

    m_starL = ui::make<ui::Label>(ui::Rect { 205, 95, 100, 20 });
    m_starL->font = ui::Font::system(15);
    m_starL->textColor = ui::Color::rgb(247, 156, 89);
    // The starting text, shown until ratingView reports a score.
    m_starL->setText(core::LF("CP_SCORE_V", { 10.0 }));
    card->addSubview(m_starL);

    // m_starView's frame is relative to the card, but the text view goes into the screen's own
    // view, so the card's origin is added. That gives kBarHeight + 10 + 85 + 40 = kBarHeight +
    // 135; the text view starts at kBarHeight + 201 and the button at kBarHeight + 361.
    double starBottom = card->frame().origin.y + m_starView->frame().origin.y + m_starView->frame().size.height;
    m_textView = ui::make<EWTextView>(ui::Rect { 15, starBottom + 66, w - 30, 120 });
    m_textView->setPlaceholder(core::L("CP_GIVECLASS_COMMENT"));
    m_textView->setPlaceholderColor(ui::Color::lightGray());
    m_textView->setFont(ui::Font::system(14));
    m_textView->setBackgroundColor(ui::Color::white());
    m_textView->layer().borderWidth = 0.5;
    m_textView->layer().borderColor = ui::Color::rgb(220, 220, 220, 0.8);
    m_textView->layer().cornerRadius = 2;
    m_textView->setClipsToBounds(true);
    m_textView->accessibilityIdentifier = "signOutComment";
    m_textView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
    view()->addSubview(m_textView);

    m_signOutBtn = ui::make<ui::Button>(ui::Rect { 15, m_textView->maxY() + 40, w - 30, 44 });
    m_signOutBtn->setTitle(core::L("CP_SIGNOUT"));
    m_signOutBtn->setTitleColor(ui::Color::white());
    m_signOutBtn->setBackgroundColor(ui::Color::rgb(60, 174, 208));
    m_signOutBtn->layer().cornerRadius = 2;
    m_signOutBtn->setClipsToBounds(true);
    m_signOutBtn->accessibilityIdentifier = "signOutButton";
    m_signOutBtn->onTouchUpInside = ui::weakly(self, &CrouseSignOutController::signOutClick);
    view()->addSubview(m_signOutBtn);

    // A flow given by the opener is kept, along with whatever state it already has.
    if (!flow)
        flow = LessonSignFlow::make(LessonSignFlow::Kind::SignOut);
    // Offline as this screen counts it; once the screen is gone, as the phone's reachability says.
    flow->isOffline = [weak = std::weak_ptr<CrouseSignOutController>(self)] {
        auto s = weak.lock();
        return s ? s->networkStatus() == 0 : !net::Reachability::shared().isReachable();
    };
    // Comes after the views are built, so a report from the flow finds the screen complete.
    flow->observe(self, ui::weakly(self, &CrouseSignOutController::flowChanged));

    // A tap anywhere else ends editing.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->onAction = ui::weakly(self, [](CrouseSignOutController& s, ui::GestureRecognizer&) { s.view()->endEditing(true); });
    view()->addGestureRecognizer(tap);
}

// ---- Rating and comment ------------------------------------------------------------------------

void CrouseSignOutController::ratingView(LHRatingView&, double score)
{
    // Looks at the first decimal to pick the text format: 8.5 gives 85, whose last digit 5 selects
    // CP_SCORE_VONE, while 8.0 gives 80 and selects CP_SCORE_V. Further decimals are cut off, so
    // 8.04 counts as whole.
    bool tenths = static_cast<long long>(score * 10) % 10 != 0;
    m_starL->setText(core::LF(tenths ? "CP_SCORE_VONE" : "CP_SCORE_V", { score }));
}

bool CrouseSignOutController::textViewShouldChangeText(ui::TextView&, ui::Range, const std::string& text)
{
    // Turns down an edit that consists of exactly one space. Deletions, which arrive as empty
    // text, and longer pasted texts with spaces in them pass.
    return text != " ";
}

void CrouseSignOutController::textViewDidChange(ui::TextView& tv)
{
    // Marked text is still being composed by an input method, as with pinyin, and may shrink when
    // it is confirmed. Cutting it now would break the composition, so the limit waits for it to
    // end.
    if (tv.markedTextRange())
        return;
    // Counts UTF-16 units and not characters: an emoji outside the basic plane takes two. A text
    // of 103 units is cut to its first 100.
    if (core::utf16Length(tv.text()) > kMaxCommentUnits) {
        showToast(core::Value(core::L("CP_WORDNOALLOW_ONEHUNDRED")));
        tv.setText(core::utf16Prefix(tv.text(), kMaxCommentUnits));
    }
}

// ---- Sign-out ----------------------------------------------------------------------------------

void CrouseSignOutController::signOutClick()
{
    view()->endEditing(true);
    // The time is asked, the beacon looked for or the request out: the flow answers first.
    if (flow && flow->busy())
        return;
    // An empty comment stops here, before the flow is touched, so the student can type and tap
    // again.
    if (m_textView->text().empty()) {
        showToast(core::Value(core::L("CP_INPUT_TEACHING")));
        return;
    }
    if (!flow)
        return;
    // The student may leave before the sign-out ends: the screen back leads to (the study tab) then
    // tells the same, the stored record through the delegate.
    letScreensBelowTell<LessonSignFlow>(*flow,
        [delegate = std::weak_ptr<CrouseSignOutControllerDelegate>(delegate)](
            const LessonSignFlow& f) -> std::function<void(CPBaseViewController&)> {
            std::string text = signOutEndText(f);
            if (text.empty())
                return nullptr;
            // Stays null unless the state is Stored, and the null keeps the delegate from being
            // called for a refusal or a failure. Text and record are captured by value, so the
            // returned function needs neither the flow's later state nor this screen.
            core::Value record = f.state() == LessonSignFlow::State::Stored ? f.record() : core::Value();
            return [text, record, delegate](CPBaseViewController& below) {
                below.showToast(core::Value(text));
                if (auto d = delegate.lock(); d && !record.is_null())
                    d->upDateDBAfterSignOutOK(record);
            };
        });
    // Comes last, so that the hand-over to the screens below is in place even if the flow ends at
    // once.
    flow->signOutOf(canBeSignedCourseDic, m_rView->score(), m_textView->text());
}

void CrouseSignOutController::flowChanged(const LessonSignFlow& f)
{
    using State = LessonSignFlow::State;
    // Acts on a change of busy and not on each report, so one showLoading is matched by one
    // hideLoading however many steps the flow goes through.
    if (f.busy() != m_busy) {
        m_busy = f.busy();
        if (m_busy)
            showLoading();
        else
            hideLoading();
    }
    showToast(core::Value(signOutEndText(f)));
    switch (f.state()) {
    case State::Stored:
        if (delegate)
            delegate->upDateDBAfterSignOutOK(f.record());
        // After the toast, as the screen is seen: the student may be away on a screen above it.
        if (!f.offline() && f.reward().type != 0)
            tellWhenShown(ui::weakly(*this, [](CrouseSignOutController& s) { s.showAlert(); }));
        else
            tellWhenShown(ui::weakly(*this, [](CrouseSignOutController& s) { s.goBackSoon(); }));
        break;
    default:
        break;
    }
}

// The second's delay leaves time to read the success message. The screen may be gone or out of its
// navigation stack by then, hence the weak call and the null check.
void CrouseSignOutController::goBackSoon()
{
    core::dispatch::after(1.0, ui::weakly(*this, [](CrouseSignOutController& s) {
        if (auto* nav = s.navigationController())
            nav->popViewController(true);
    }));
}

// ---- Reward offer ------------------------------------------------------------------------------

void CrouseSignOutController::showAlert()
{
    // The cancel button is index 0 and the single extra button index 1, which is what
    // alertClickedButtonAtIndex tests for.
    auto alert = std::make_shared<ui::AlertView>("", core::L("CP_GETLUCK"), core::L("CP_CANCLE"),
        std::vector<std::string> { core::L("CP_GOLDEN_EGGS") });
    alert->onButton = ui::weakly(*this, [](CrouseSignOutController& s, int index) { s.alertClickedButtonAtIndex(kRewardAlertTag, index); });
    alert->show();
}

void CrouseSignOutController::alertClickedButtonAtIndex(int tag, int index)
{
    if (tag != kRewardAlertTag)
        return;
    // Without a navigation controller there is nothing to push onto or pop from, so either answer
    // is dropped.
    auto* nav = navigationController();
    if (!nav)
        return;
    if (index == 1) {
        auto game = std::make_shared<GameViewController>();
        // The flow is read again here, so the game gets the reward of the sign-out just stored;
        // without a flow it gets empty points and type 0.
        game->points = flow ? flow->reward().points : "";
        game->gameType = flow ? flow->reward().type : 0;
        game->hidesBottomBarWhenPushed = true;
        // The game goes on top, so this screen stays beneath it in the stack.
        nav->pushViewController(game, true);
    } else {
        nav->popViewController(true);
    }
}

KESTRO_REGISTER_SCREEN(CrouseSignOutController)

} // namespace kestro
