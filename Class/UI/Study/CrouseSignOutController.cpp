#include "Class/UI/Study/CrouseSignOutController.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Service/LessonSign.h"
#include "Class/UI/Study/GameViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Localization.h"
#include "Platform/Gfx/Utf16.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/NavigationController.h"

#include <cmath>

namespace kestro {

namespace {
constexpr int kRewardAlertTag = 1;
} // namespace

void CrouseSignOutController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_SIGNOUT"));
    showBackButton();
}

void CrouseSignOutController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void CrouseSignOutController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<CrouseSignOutController>(shared_from_this());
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
    m_rView->delegate = std::static_pointer_cast<ratingViewDelegate>(self);
    m_starView->addSubview(m_rView);

    m_starL = ui::make<ui::Label>(ui::Rect { 205, 95, 100, 20 });
    m_starL->font = ui::Font::system(15);
    m_starL->textColor = ui::Color::rgb(247, 156, 89);
    m_starL->setText(core::LF("CP_SCORE_V", { 10.0 }));
    card->addSubview(m_starL);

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

    // A tap anywhere else ends editing.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->onAction = ui::weakly(self, [](CrouseSignOutController& s, ui::GestureRecognizer&) { s.view()->endEditing(true); });
    view()->addGestureRecognizer(tap);
}

// ---- Rating and comment ------------------------------------------------------------------------

void CrouseSignOutController::ratingView(LHRatingView&, double score)
{
    bool tenths = static_cast<long long>(score * 10) % 10 != 0;
    m_starL->setText(core::LF(tenths ? "CP_SCORE_VONE" : "CP_SCORE_V", { score }));
}

bool CrouseSignOutController::textViewShouldChangeText(ui::TextView&, ui::Range, const std::string& text)
{
    return text != " ";
}

void CrouseSignOutController::textViewDidChange(ui::TextView& tv)
{
    if (tv.markedTextRange())
        return;
    if (gfx::utf16Length(tv.text()) > kMaxCommentUnits) {
        showToast(core::Value(core::L("CP_WORDNOALLOW_ONEHUNDRED")));
        tv.setText(gfx::utf16Prefix(tv.text(), kMaxCommentUnits));
    }
}

// ---- Sign-out ----------------------------------------------------------------------------------

void CrouseSignOutController::signOutClick()
{
    view()->endEditing(true);
    if (m_scanning) {
        if (!m_scanFailed)
            return;
        // A scan that failed (Bluetooth off) only waits for its time-out: a new tap, maybe with
        // Bluetooth back on, ends it and scans anew.
        CiBeacons::standardCiBeacons()->stopScanningAdvertising();
        m_scanning = false;
        m_scanFailed = false;
    }
    if (m_textView->text().empty()) {
        showToast(core::Value(core::L("CP_INPUT_TEACHING")));
        return;
    }
    LessonSign::SignTime at;
    if (networkStatus() != 0) {
        at = LessonSign::requestSignTime();
        m_isOffLine = !at.fromServer;
    } else {
        at = LessonSign::phoneTime();
        m_isOffLine = true;
    }
    m_nowTimeStr = at.time();
    beaconsScanning();
}

void CrouseSignOutController::beaconsScanning()
{
    if (!canBeSignedCourseDic.is_object())
        return;
    std::string uuid = core::textAt(canBeSignedCourseDic, "uuid");
    if (uuid.empty()) {
        // Without a beacon there is no proof of presence to wait for.
        showToast(core::Value(core::L("CP_NOBEACON_SIGNOUT")));
        return;
    }
    // A time after the sign-out has closed has no class: say so rather than scan for nothing.
    if (!LessonSign::signOutRecord(canBeSignedCourseDic, m_nowTimeStr, 0, "", true)) {
        showToast(core::Value(core::L("CP_SIGNOUT_CLOSED")));
        return;
    }
    m_scanning = true;
    m_scanFailed = false;
    showLoading();
    auto self = std::static_pointer_cast<CrouseSignOutController>(shared_from_this());
    CiBeacons::startScanningAdvertisingWithUUIDArray(CiBeacons::identifiersOf(uuid), {}, {}, std::static_pointer_cast<CiBeaconsDelegate>(self));
}

void CrouseSignOutController::ciBeaconsNotToScan()
{
    m_scanning = false;
    m_scanFailed = false;
    showToast(core::Value(core::L("CP_NOSCAN_DEVICE")));
    hideLoading();
}

void CrouseSignOutController::ciBeaconsErrorScan()
{
    // The time-out of the same scan follows and ends it, unless a new tap starts another first.
    m_scanFailed = true;
    showToast(core::Value(core::L("CP_SCAN_FAIL")));
    hideLoading();
}

void CrouseSignOutController::ciBeaconsScanTo()
{
    m_scanning = false;
    m_scanFailed = false;
    bool offline = networkStatus() == 0 || m_isOffLine;
    std::string comment = m_textView->text();
    auto record = LessonSign::signOutRecord(canBeSignedCourseDic, m_nowTimeStr, m_rView->score(), comment, offline);
    if (!record) {
        hideLoading();
        showToast(core::Value(core::L("CP_SIGNOUT_CLOSED")));
        return;
    }
    m_updateSignOutParameter = record;
    if (offline) {
        finishOffline(*record);
        return;
    }
    using Screen = CrouseSignOutController;
    core::Value row = canBeSignedCourseDic;
    core::Value sent = *record;
    request<Screen>([row, sent](auto done) { LessonSign::sendSignOut(row, sent, [done](const Reply& r, bool) { done(r); }); },
        { .ok =
                [sent](Screen& s, const Reply& reply) {
                    s.showToast(core::Value(core::L("CP_SIGNOUT_SUCCESS")));
                    if (s.delegate)
                        s.delegate->upDateDBAfterSignOutOK(sent);
                    s.m_gameType = core::intAt(reply.json(), "sign_result");
                    s.m_gamePoints = core::textAt(reply.json(), "sign_coin");
                    if (s.m_gameType != 0)
                        s.showAlert();
                    else
                        s.goBackSoon();
                },
            .done = [](Screen& s, const Reply&) { s.hideLoading(); } });
}

void CrouseSignOutController::finishOffline(const core::Value& record)
{
    // Success is said only once the phone has the record.
    bool stored = LessonSign::storeRecord(LessonSign::storedSignOut(record));
    hideLoading();
    if (!stored) {
        showToast(core::Value(core::L("CP_SIGN_SAVEFAIL")));
        return;
    }
    showToast(core::Value(core::L("CP_SIGNOUT_SUCCESS")));
    if (delegate)
        delegate->upDateDBAfterSignOutOK(record);
    goBackSoon();
}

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
    auto alert = std::make_shared<ui::AlertView>("", core::L("CP_GETLUCK"), core::L("CP_CANCLE"),
        std::vector<std::string> { core::L("CP_GOLDEN_EGGS") });
    alert->onButton = ui::weakly(*this, [](CrouseSignOutController& s, int index) { s.alertClickedButtonAtIndex(kRewardAlertTag, index); });
    alert->show();
}

void CrouseSignOutController::alertClickedButtonAtIndex(int tag, int index)
{
    if (tag != kRewardAlertTag)
        return;
    auto* nav = navigationController();
    if (!nav)
        return;
    if (index == 1) {
        auto game = std::make_shared<GameViewController>();
        game->points = m_gamePoints;
        game->gameType = m_gameType;
        game->hidesBottomBarWhenPushed = true;
        nav->pushViewController(game, true);
    } else {
        nav->popViewController(true);
    }
}

KESTRO_REGISTER_SCREEN(CrouseSignOutController)

} // namespace kestro
