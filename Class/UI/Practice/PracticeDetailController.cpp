/*
 * Drives the attendance screen of one internship. The server's detail lands in m_dict, and
 * fillDetail turns it into labels and button states; an answer from the server also starts a
 * position fix, whose callbacks fill the coordinate texts and the address. A tap on a sign button
 * gathers detail, position and any handed-over log into one PracticeSignFlow::Sign, and the flow
 * reports each change back to signChanged. That method updates the screen at once, but holds
 * alerts, toasts and pushes until the screen is shown, or passes them to a screen below. A log
 * waiting to be sent is marked by m_s being 3, with its parts in m_array2.
 */
#include "Class/UI/Practice/PracticeDetailController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Practice/PracticeRecordController.h"
#include "Class/UI/Practice/PracticeText.h"
#include "Class/UI/Practice/PublishLogController.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

namespace {
const ui::Color kPracticeDetailOrange = ui::Color::rgb(255, 150, 0);
const ui::Color kPracticeDetailGreyText = ui::Color::rgb(85, 85, 85);
const ui::Color kDisabled = ui::Color::rgb(210, 210, 210);
// The form in which fillDetail reads starttime and endtime; a text that does not fit it ends up as
// an empty label part.
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";

std::shared_ptr<ui::Label> label(double x, double y, double w, double h, double size, ui::Color colour = ui::Color::rgb(51, 51, 51))
{
    auto l = std::make_shared<ui::Label>(ui::Rect { x, y, w, h });
    l->font = ui::Font::system(size);
    l->textColor = colour;
    return l;
}

// Draws one of two looks: a finished sign is grey text on a clear ground, an open one is white
// text on `background`. With `done` true the background argument has no effect, so the orange
// passed for finished signs is not seen.
void styleSignButton(ui::Button& b, bool done, const std::string& title, bool enabled, ui::Color background)
{
    b.setBackgroundColor(done ? ui::Color::clear() : background);
    b.setTitle(title);
    b.setTitleColor(done ? kPracticeDetailGreyText : ui::Color::white());
    b.setEnabled(enabled);
}
} // namespace

void PracticeDetailController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    // The views come first and the map manager next, because fillDetail writes to the labels and
    // converts the project's coordinate through m_map; both must exist before a detail can arrive.
    buildViews();
    m_map = CPMapManager::create();
    m_map->setDelegate(core::sharedFrom(*this));
    m_annotation = std::make_shared<maps::PointAnnotation>();
    // Set before the first request, so the followToday of the first appearance finds the same day
    // and does not ask a second time.
    m_day = core::DateFormatter::format(core::Date::now(), "yyyy-MM-dd");
    requestUserPracticeDetailInfo(m_practicepk);
    // Out of sight the next appearance asks.
    core::NotificationCenter::defaultCenter().observe<PracticeDetailController>(core::sharedFrom(*this),
        ui::kApplicationSignificantTimeChangeNotification, [](PracticeDetailController& s, const core::Notification&) {
            if (s.isVisible())
                s.followToday();
        });
}

// Compares dates as text and asks again only when they differ. The new day is stored before the
// request goes out, so a second call on the same date returns at once even while the answer is
// still awaited.
void PracticeDetailController::followToday()
{
    std::string today = core::DateFormatter::format(core::Date::now(), "yyyy-MM-dd");
    if (today == m_day)
        return;
    m_day = today;
    requestUserPracticeDetailInfo(m_practicepk);
}

// Lays the screen out from fixed offsets inside the scroll view: head 0 to 70, info 80 to 190,
// sign rows from 200 and 261, position row 331 to 381. A change of one height means moving
// everything below it by hand.
void PracticeDetailController::buildViews()
{
    double w = practice::screenWidth(), h = practice::screenHeight();
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect { 0, kBarHeight, w, h - kBarHeight });
    m_scrollView->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    view()->addSubview(m_scrollView);

    auto head = std::make_shared<ui::View>(ui::Rect { 0, 0, w, 70 });
    head->setBackgroundColor(kPracticeDetailOrange);
    m_weekL = label(15, 10, w - 30, 24, 18, ui::Color::white());
    m_dateL = label(15, 38, w - 30, 20, 14, ui::Color::white());
    head->addSubview(m_weekL);
    head->addSubview(m_dateL);
    m_scrollView->addSubview(head);

    auto info = std::make_shared<ui::View>(ui::Rect { 0, 80, w, 110 });
    info->setBackgroundColor(ui::Color::white());
    m_nameL = label(15, 10, w - 30, 20, 14);
    m_periodL = label(15, 34, w - 30, 18, 12, kPracticeDetailGreyText);
    m_teacherL = label(15, 56, w - 30, 20, 14);
    m_addressL = label(15, 80, w - 30, 18, 12, kPracticeDetailGreyText);
    for (auto& l : { m_nameL, m_periodL, m_teacherL, m_addressL })
        info->addSubview(l);
    m_scrollView->addSubview(info);

    auto self = core::sharedFrom(*this);
    // Builds one sign row and hands its time label and button back through the two reference
    // parameters, which are the screen's own members. The button keeps a margin of 15 on the
    // right: at a width of 320 it runs from 185 to 305.
    auto row = [&](double y, const char* icon, const char* caption, std::shared_ptr<ui::Label>& timeL, std::shared_ptr<ui::Button>& button,
                   const char* id) {
        auto v = std::make_shared<ui::View>(ui::Rect { 0, y, w, 60 });
        v->setBackgroundColor(ui::Color::white());
        auto image = std::make_shared<ui::ImageView>(ui::Image::named(icon));
        image->setFrame({ 15, 18, 24, 24 });
        auto cap = label(48, 10, 120, 20, 14);
        cap->setText(core::L(caption));
        timeL = label(48, 32, 120, 18, 12, kPracticeDetailGreyText);
        button = std::make_shared<ui::Button>(ui::Rect { w - 135, 12, 120, 36 });
        button->layer().cornerRadius = 4;
        button->titleLabel()->font = ui::Font::system(14);
        button->accessibilityIdentifier = id;
        v->addSubview(image);
        v->addSubview(cap);
        v->addSubview(timeL);
        v->addSubview(button);
        m_scrollView->addSubview(v);
    };
    row(200, "sxqd", "PRACTICE_SIGNIN", m_signInTimeL, m_signInBtn, "signInBtn");
    // The row above ends at 260, so starting at 261 leaves one point of the grey scroll background
    // as a dividing line.
    row(261, "sxqt", "PRACTICE_SIGNOUT", m_signOutTimeL, m_signOutBtn, "signOutBtn");
    // The screen owns the button and the button owns this handler, so the handler goes through
    // ui::weakly; a strong reference here would close a cycle and keep the screen alive.
    m_signInBtn->onTouchUpInside = ui::weakly(self, [](PracticeDetailController& s) { s.signInBtnClick(); });
    m_signOutBtn->onTouchUpInside = ui::weakly(self, [](PracticeDetailController& s) { s.signOutBtnClick(); });
    // Both buttons start disabled, so no sign can be tapped before fillDetail has decided from the
    // day's record which one is open.
    styleSignButton(*m_signInBtn, false, core::L("CP_SIGNIN"), false, kDisabled);
    styleSignButton(*m_signOutBtn, false, core::L("CP_SIGNOUT"), false, kDisabled);

    m_bottomPanel = std::make_shared<ui::View>(ui::Rect { 0, 331, w, 50 });
    m_bottomPanel->setBackgroundColor(ui::Color::white());
    auto zb = std::make_shared<ui::ImageView>(ui::Image::named("zb"));
    zb->setFrame({ 15, 15, 20, 20 });
    // Starts at 42 and ends at w - 38, which leaves the arrow at w - 30 its own space.
    m_positionBtn = std::make_shared<ui::Button>(ui::Rect { 42, 0, w - 80, 50 });
    m_positionBtn->setTitleColor(kPracticeDetailGreyText);
    m_positionBtn->titleLabel()->font = ui::Font::system(13);
    m_positionBtn->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    m_positionBtn->accessibilityIdentifier = "positionBtn";
    m_positionBtn->onTouchUpInside = ui::weakly(self, [](PracticeDetailController& s) { s.locationBtnClick(); });
    auto arrow = std::make_shared<ui::Button>(ui::Rect { w - 30, 17, 16, 16 });
    arrow->setBackgroundImage(ui::Image::named("yjt"));
    m_bottomPanel->addSubview(zb);
    m_bottomPanel->addSubview(m_positionBtn);
    m_bottomPanel->addSubview(arrow);
    m_scrollView->addSubview(m_bottomPanel);
    // The bottom panel ends at 381, so the content is 441 high, with 60 points free below the last
    // row.
    m_scrollView->setContentSize({ w, m_bottomPanel->maxY() + 60 });
}

void PracticeDetailController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_PRACTICEATTENDCE"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_STATISTICS"));
    // Hidden until a detail with a nonzero ctrl_scope arrives; fillDetail then shows it.
    rightBarButton()->setHidden(true);
}

void PracticeDetailController::clickRightBarButton()
{
    // Without a navigation controller or a detail the tap does nothing: the record screen is given
    // its period from starttime and endtime, which only the detail holds.
    auto* nav = navigationController();
    if (!nav || !hasDetail())
        return;
    auto record = std::make_shared<PracticeRecordController>();
    record->practicepk = m_practicepk;
    record->startT = core::textAt(m_dict, "starttime");
    record->endT = core::textAt(m_dict, "endtime");
    nav->pushViewController(record, true);
}

void PracticeDetailController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    followToday();
    // A log handed over while another screen was on top is picked up here. The value 3 stays until
    // a sign is accepted, so each later appearance tries again.
    if (m_s == 3)
        signOutAfterLog();
}

// ---- detail -----------------------------------------------------------------------------------

void PracticeDetailController::requestUserPracticeDetailInfo(const std::string& pk)
{
    request<PracticeDetailController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeDetailWithPracticePk(pk, done); },
        { .ok = [](PracticeDetailController& s, const Reply& reply) { s.takeDetail(reply); },
            .done =
                [](PracticeDetailController& s, const Reply& reply) {
                    // A position is taken after every answer of the server, not after a failure.
                    if (reply.received())
                        s.startSingleLocaitonAlone(true);
                } },
        { .loading = true });
}

void PracticeDetailController::takeDetail(const Reply& reply)
{
    // Two cases end in an empty object: a reply with no "detail", caught by the default, and one
    // whose "detail" is something else such as null, caught by the is_object test. hasDetail is
    // then false and signToStart refuses to sign.
    auto detail = reply.json().value("detail", core::Value::object());
    m_dict = detail.is_object() ? detail : core::Value::object();
    fillDetail();
}

// Differs from requestUserPracticeDetailInfo in having no `done` step, so no new fix is started.
// Its own failure and refusal toasts are off because the student is already being told of the
// refused sign.
void PracticeDetailController::followTheDaysSigns()
{
    // Only the detail: the position the sign has just taken stays the screen's.
    request<PracticeDetailController>(
        [pk = m_practicepk](auto done) { CPHttpManager::getUserRollCallPracticeDetailWithPracticePk(pk, done); },
        { .ok = [](PracticeDetailController& s, const Reply& reply) { s.takeDetail(reply); } },
        { .loading = true, .toastFailure = false, .toastRefusal = false });
}

void PracticeDetailController::fillDetail()
{
    // Zero means no circle check, and the statistics button is hidden with it.
    m_isCtrlScope = static_cast<int>(core::intValue(core::textAt(m_dict, "ctrl_scope")));
    rightBarButton()->setHidden(m_isCtrlScope == 0);
    // The centre and the radius are kept for the map that locationBtnClick opens.
    // calculateDistance does not use them; it hands the raw detail to PracticeSignFlow, so a
    // change here does not alter how a sign is judged.
    m_basePoint = m_map->makeCoordinateConvert2Map(0, core::doubleValue(core::textAt(m_dict, "latitude")),
        core::doubleValue(core::textAt(m_dict, "longitude")));
    m_radius = core::doubleValue(core::textAt(m_dict, "scope"));

    auto now = core::Date::now();
    m_weekL->setText(practice::weekdayText(core::Calendar().components(now).weekday));
    m_dateL->setText(core::DateFormatter::format(now, "yyyy年MM月dd日"));
    m_nameL->setText(core::textAt(m_dict, "practice_name"));
    // A time that cannot be read becomes an empty text, so a detail without usable times shows
    // just "~" as its period.
    auto day = [&](const char* key) { return practice::reformat(core::textAt(m_dict, key), kDateTimePattern, "yyyy-MM-dd").value_or(""); };
    m_periodL->setText(day("starttime") + "~" + day("endtime"));
    m_teacherL->setText(core::textAt(m_dict, "mgr_teacher"));
    m_addressL->setText(core::textAt(m_dict, "address"));
    // starttime and endtime serve twice: their date parts give the period above, their clock parts
    // the daily hours. A starttime ending in 08:30:00 shows 08:30 on the sign-in row.
    auto hm = [&](const char* key) { return practice::reformat(core::textAt(m_dict, key), kDateTimePattern, "HH:mm").value_or(""); };
    m_signInTimeL->setText(hm("starttime"));
    m_signOutTimeL->setText(hm("endtime"));

    // The two texts decide the buttons. With neither set, sign-in is open and sign-out disabled;
    // with sign_in alone, sign-in is finished and sign-out opens; with both, both are finished. A
    // finished button carries the server's text and cannot be tapped.
    std::string signIn = core::textAt(m_dict, "sign_in"), signOut = core::textAt(m_dict, "sign_out");
    if (!signIn.empty())
        styleSignButton(*m_signInBtn, true, core::LF("HAVE_SIGNIN_V", { signIn }), false, kPracticeDetailOrange);
    else
        styleSignButton(*m_signInBtn, false, core::L("CP_SIGNIN"), true, kPracticeDetailOrange);
    if (!signOut.empty())
        styleSignButton(*m_signOutBtn, true, core::LF("HAVE_SIGNOUT_V", { signOut }), false, kPracticeDetailOrange);
    else if (!signIn.empty())
        styleSignButton(*m_signOutBtn, false, core::L("CP_SIGNOUT"), true, kPracticeDetailOrange);
    else
        styleSignButton(*m_signOutBtn, false, core::L("CP_SIGNOUT"), false, kDisabled);
}

// ---- position ---------------------------------------------------------------------------------

void PracticeDetailController::startSingleLocaitonAlone(bool reGeocode)
{
    // A fix under way answers this one too: its one answer hides the one overlay.
    if (!m_locating)
        showLoading();
    // Set after the test above, so a second start during a running fix does not show a second
    // overlay.
    m_locating = true;
    // Set anew at each start, so the answer reaches this screen even if the manager was given
    // another delegate in the meantime.
    m_map->setDelegate(core::sharedFrom(*this));
    m_map->startLocationAction(reGeocode);
}

// One fix can call back twice, once with the coordinate and once with the address, and both come
// through here. m_locating lets just the first of them hide the overlay, which keeps showLoading
// and hideLoading in pairs.
void PracticeDetailController::stopSingleLocaitonAlone()
{
    if (m_locating) {
        m_locating = false;
        hideLoading();
    }
    m_map->stopLocationAction();
}

// An empty address is stored as an empty text, not as a missing one. signToStart tells the two
// apart: an empty address still allows a sign-out, a missing one allows neither sign. The pin
// keeps its former subtitle when the new address is empty.
void PracticeDetailController::sendLocationReGeocode(const device::ReGeocode& reGeocode)
{
    stopSingleLocaitonAlone();
    m_positionBtn->setTitle(reGeocode.formattedAddress);
    m_address = reGeocode.formattedAddress;
    if (!reGeocode.formattedAddress.empty())
        m_annotation->subtitle = reGeocode.formattedAddress;
}

// Takes the coordinate only; m_address is left as it was. On the very first fix signing therefore
// stays refused until sendLocationReGeocode has delivered an address.
void PracticeDetailController::sendLocationData(const device::LocationFix& location)
{
    stopSingleLocaitonAlone();
    m_userCoordinate = location.coordinate;
    m_latitude = PracticeSignFlow::coordinateText(location.coordinate.latitude);
    m_longitude = PracticeSignFlow::coordinateText(location.coordinate.longitude);
    m_annotation->coordinate = location.coordinate;
    m_annotation->title = core::L("CP_MYLOCATION");
}

// The last position and address are kept, so after a failed fix the student can still start a sign
// from an earlier one.
void PracticeDetailController::sendError(const std::optional<device::LocationError>&)
{
    stopSingleLocaitonAlone();
    showToast(core::Value(core::L("CP_LACATION_FAIL")));
}

// The argument is ignored: any call is treated as location being unavailable. The second button,
// index 1, leads to the settings in alertViewClickedButtonAtIndex.
void PracticeDetailController::ifOpenPower(bool)
{
    stopSingleLocaitonAlone();
    showAlert(kAlertNoPermission, core::L("CP_POSIT_NOPERMISS"), core::L("CP_OPENGPS"), { core::L("CP_OK"), core::L("CP_SET_BTN") });
}

// Replaces the whole position with the one chosen on the map screen. When no address comes with it
// the old one is dropped, since it belongs to another place; signToStart then refuses both signs
// until an address is known again.
void PracticeDetailController::updateLocationInfo(const std::optional<device::ReGeocode>& reGeocode, const device::Coordinate& location)
{
    m_userCoordinate = location;
    m_latitude = PracticeSignFlow::coordinateText(location.latitude);
    m_longitude = PracticeSignFlow::coordinateText(location.longitude);
    if (reGeocode)
        m_address = reGeocode->formattedAddress;
    else
        m_address.reset();
    m_positionBtn->setTitle(m_address.value_or(""));
    m_annotation->coordinate = location;
    m_annotation->title = core::L("CP_MYLOCATION");
    m_annotation->subtitle = m_address.value_or("");
}

// Gives the map screen the pin, the project's circle and this screen as delegate, so a position
// chosen there comes back through updateLocationInfo.
void PracticeDetailController::locationBtnClick()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    double w = practice::screenWidth(), h = practice::screenHeight();
    auto screen = std::make_shared<PracticeLocationViewController>();
    screen->setMapView(std::make_shared<maps::MapView>(ui::Rect { 0, kBarHeight, w, h - kBarHeight }));
    screen->annotation = m_annotation;
    screen->delegate = core::sharedFrom(*this);
    screen->centerPoint = m_basePoint;
    screen->radius = m_radius;
    nav->pushViewController(screen, true);
}

// ---- circle ------------------------------------------------------------------------------------

bool PracticeDetailController::calculateDistance()
{
    // The rule the sign flow judges by, on the screen's last position.
    return PracticeSignFlow::insideCircle(m_dict, m_userCoordinate);
}

// ---- signing ----------------------------------------------------------------------------------

std::optional<PracticeSignFlow::Sign> PracticeDetailController::signToStart(int signType)
{
    // The checks run in a fixed order and stop at the first miss, so the student sees one toast
    // even when detail, position and address are all lacking.
    if (!hasDetail()) {
        showToast(core::Value(core::L("PRACTICE_INFO_ERROR")));
        return std::nullopt;
    }
    if (!m_longitude || !m_latitude) {
        showToast(core::Value(core::L("COORDINATE_INFO_INVALID")));
        return std::nullopt;
    }
    // With signType 2 an empty address passes and is sent as an empty text; with signType 1 it is
    // refused. A missing address stops both.
    if (!m_address || (signType == 1 && m_address->empty())) {
        showToast(core::Value(core::L("ADDRESS_INFO_INVALID")));
        return std::nullopt;
    }
    PracticeSignFlow::Sign sign;
    sign.detail = m_dict;
    sign.longitude = *m_longitude;
    sign.latitude = *m_latitude;
    sign.address = *m_address;
    // The log handed over last (none with the circle check, whose sign-out opens no log screen).
    auto field = [&](size_t i) { return i < m_array2.size() ? m_array2[i] : std::string(); };
    // The order of m_array2 is a contract with whoever calls setArray2 or takeLeftLog: work vote,
    // corp key, picture. A shorter list is allowed; with one entry the other two fields are empty.
    sign.workVote = field(0);
    sign.pkWorkCorp = field(1);
    sign.workPic = field(2);
    return sign;
}

namespace {
// What a toast says of an end of the sign; "" for a step on the way, and for what is not a toast's.
std::string signEndText(const PracticeSignFlow& flow)
{
    using State = PracticeSignFlow::State;
    using Refusal = PracticeSignFlow::Refusal;
    switch (flow.state()) {
    case State::Refused:
        // NoLocation and Outside give no text here because the callers answer them with an alert
        // instead.
        switch (flow.refusal()) {
        case Refusal::NoPosition:
            return core::L("CP_LACATION_FAIL");
        case Refusal::NoServerTime:
            return core::L("CP_TIME_UNAVAILABLE");
        case Refusal::NoHours:
            return core::L("CP_DATAERROR");
        case Refusal::NoPractice:
            return core::L("PRACTICE_INFO_ERROR");
        case Refusal::Server:
            return core::formatString("%@ ^_^", { flow.reply().info() });
        case Refusal::NoLocation:
        case Refusal::Outside:
        case Refusal::None:
        // The logout that ended it tells it.
        case Refusal::LoggedOut:
            return "";
        }
        return "";
    case State::Signed:
        return core::formatString("%@ ^_^", { flow.reply().info() });
    case State::Failed:
        // A sign whose answer was lost: whether the platform holds it is not known, and a retry is safe.
        return CPBaseViewController::failureTextOf(flow.reply());
    default:
        return "";
    }
}

// What the student who left the screen must know of a change of the sign: how it ended, or that a
// sign-out waits for what only this screen asks (the early sign-out's confirmation, the day's log)
// and was not sent. Nothing for a step on the way.
std::function<void(CPBaseViewController&)> newsOfSignAway(const PracticeSignFlow& flow)
{
    using State = PracticeSignFlow::State;
    // An empty text becomes a null function, which stands for "nothing to tell", so steps on the
    // way pass through without a toast.
    auto toast = [](std::string text) -> std::function<void(CPBaseViewController&)> {
        if (text.empty())
            return nullptr;
        return [text = std::move(text)](CPBaseViewController& s) { s.showToast(core::Value(text)); };
    };
    if (flow.state() == State::Refused && flow.refusal() == PracticeSignFlow::Refusal::Outside) {
        // Read now and captured by value: the returned function may run later, when the flow has
        // moved on or is gone.
        bool signIn = flow.kind() == PracticeSignFlow::Kind::SignIn;
        return [signIn](CPBaseViewController&) {
            // No tag, delegate or settings button, unlike the alert of newsOfSign: the screen that
            // handles those clicks is no longer the one in front, so this alert can only be
            // closed.
            auto alert = std::make_shared<ui::AlertView>(core::L(signIn ? "SIGNIN_ERROR" : "SIGNOUT_ERROR"),
                core::L("SCOPE_OUT_SIGNIN"), core::L("CP_CONFIRMS"), std::vector<std::string> {});
            alert->show();
        };
    }
    if (flow.state() == State::Refused && flow.refusal() == PracticeSignFlow::Refusal::NoLocation) {
        return [](CPBaseViewController&) {
            auto alert = std::make_shared<ui::AlertView>(core::L("CP_POSIT_NOPERMISS"), core::L("CP_OPENGPS"), core::L("CP_OK"),
                std::vector<std::string> {});
            alert->show();
        };
    }
    // In both states the sign-out is waiting for a step that this screen alone offers, so the
    // student is told it was not sent.
    if (flow.state() == State::Confirming || flow.state() == State::WritingLog)
        return toast(core::L("CP_PRACTICE_SIGNOUT_UNSENT"));
    return toast(signEndText(flow));
}
} // namespace

const std::shared_ptr<PracticeSignFlow>& PracticeDetailController::signFlow()
{
    // One flow serves all signs of this screen. Its observer is weak because the screen owns the
    // flow.
    if (!m_signFlow) {
        m_signFlow = PracticeSignFlow::make();
        auto self = core::sharedFrom(*this);
        m_signFlow->observe(self, ui::weakly(self, &PracticeDetailController::signChanged));
        // The student may leave while the sign waits: the screen back leads to then tells its end.
        letScreensBelowTell<PracticeSignFlow>(*m_signFlow, newsOfSignAway);
    }
    return m_signFlow;
}

void PracticeDetailController::signInBtnClick()
{
    if (auto sign = signToStart(1))
        signFlow()->signIn(std::move(*sign));
}

void PracticeDetailController::signOutBtnClick()
{
    if (auto sign = signToStart(2))
        signFlow()->signOut(std::move(*sign));
}

void PracticeDetailController::takeLeftLog(std::vector<std::string> log)
{
    // Marked only as the screen is shown (now, or as it next appears): marked earlier, the appearance
    // under way would send it and this hand-over a second time.
    tellWhenShown(ui::weakly(*this, [log = std::move(log)](PracticeDetailController& s) {
        // Both members must be set before the call below: signOutAfterLog returns unless m_s is 3,
        // and signToStart reads the log from m_array2. The call is made directly because the
        // appearance that would have sent the log may already be past.
        s.m_s = 3;
        s.m_array2 = log;
        s.signOutAfterLog();
    }));
}

void PracticeDetailController::signOutAfterLog()
{
    // While the flow is busy with another sign the log is not sent, and m_s keeps it for a later
    // appearance. The same holds when signToStart finds no position: the student gets its toast
    // and the log stays.
    if (m_s != 3 || (m_signFlow && m_signFlow->busy()))
        return;
    // The log goes with the sign-out; until one is accepted it waits here (s stays 3) and is sent
    // again the next time the screen appears.
    if (auto sign = signToStart(2))
        signFlow()->signOutWithLog(std::move(*sign));
}

void PracticeDetailController::signChanged(const PracticeSignFlow& flow)
{
    using State = PracticeSignFlow::State;
    // What the screen shows follows the flow at once, whether it is seen or not: the overlay while the
    // flow waits, the position it took, the buttons after a sign.
    bool busy = flow.busy();
    // Acts on the change of busy, not on its value. The flow reports several states while it
    // works, so the sequence idle, busy, busy, idle must show the overlay once and hide it once.
    if (busy != m_signBusy) {
        m_signBusy = busy;
        if (busy)
            showLoading();
        else
            hideLoading();
    }
    // The position is taken over as soon as the flow has it, before the sign is judged, so the
    // screen shows it even when the sign is refused afterwards.
    if (flow.state() == State::FetchingTime && flow.located())
        takePositionOf(flow);
    if (flow.state() == State::Signed) {
        // The device's own time, shown right away without asking for the detail; the next
        // fillDetail replaces it with the server's text.
        std::string hm = core::DateFormatter::format(core::Date::now(), "HH:mm");
        if (flow.kind() == PracticeSignFlow::Kind::SignIn) {
            styleSignButton(*m_signInBtn, true, core::LF("HAVE_SIGNIN_V", { hm }), false, kPracticeDetailOrange);
            styleSignButton(*m_signOutBtn, false, core::L("CP_SIGNOUT"), true, kPracticeDetailOrange);
        } else {
            styleSignButton(*m_signOutBtn, true, core::LF("HAVE_SIGNOUT_V", { hm }), false, kPracticeDetailOrange);
        }
        // Ends the hand-over of a log. If m_s stayed 3, the next appearance would send the log
        // with another sign-out.
        m_s = 0;
    }
    // The platform said no: it may hold a sign this screen never heard of (the answer to an earlier
    // tap was lost, or another phone signed), so the buttons follow what it holds today, as the
    // screen opened anew would show them.
    if (flow.state() == State::Refused && flow.refusal() == PracticeSignFlow::Refusal::Server && !isTakenOff())
        followTheDaysSigns();
    // What the student is told waits until the screen is seen: the student may have gone deeper (统计)
    // or to another tab while the flow waited. A screen taken off (back pressed, the animation still
    // running) is never seen again: the screen the student went back to tells it, as it does once
    // this one is gone.
    if (isTakenOff())
        tellOn(core::sharedFrom(*this), newsOfSignAway(flow));
    else if (auto news = newsOfSign(flow))
        tellWhenShown(ui::weakly(*this, [news](PracticeDetailController& s) { news(s); }));
}

// Picks what to tell now but does it later: the result is run when the screen is shown, and null
// means there is nothing to tell. Everything needed from `flow` is copied here, and steps that
// depend on its state look at m_signFlow again when they run.
std::function<void(PracticeDetailController&)> PracticeDetailController::newsOfSign(const PracticeSignFlow& flow)
{
    using State = PracticeSignFlow::State;
    using Refusal = PracticeSignFlow::Refusal;
    bool signIn = flow.kind() == PracticeSignFlow::Kind::SignIn;
    std::string text = signEndText(flow);
    // Puts the toast first and the follow-up second. Only when both are missing does it return
    // null, which is what signChanged tests for.
    auto withToast = [text](std::function<void(PracticeDetailController&)> then) -> std::function<void(PracticeDetailController&)> {
        if (text.empty() && !then)
            return nullptr;
        return [text, then](PracticeDetailController& s) {
            s.showToast(core::Value(text));
            if (then)
                then(s);
        };
    };
    switch (flow.state()) {
    case State::Refused:
        if (flow.refusal() == Refusal::Outside)
            return withToast([signIn](PracticeDetailController& s) {
                if (signIn)
                    s.showAlert(kAlertSignInOutside, core::L("SIGNIN_ERROR"), core::L("SCOPE_OUT_SIGNIN"), { core::L("CP_CONFIRMS") });
                else
                    s.showAlert(kAlertSignOutOutside, core::L("SIGNOUT_ERROR"), core::L("SCOPE_OUT_SIGNIN"), { core::L("CP_CONFIRMS") });
            });
        if (flow.refusal() == Refusal::NoLocation)
            return withToast([](PracticeDetailController& s) {
                s.showAlert(kAlertNoPermission, core::L("CP_POSIT_NOPERMISS"), core::L("CP_OPENGPS"),
                    { core::L("CP_OK"), core::L("CP_SET_BTN") });
            });
        return withToast(nullptr);
    case State::Confirming:
        return withToast([](PracticeDetailController& s) {
            // Asked only while the sign-out still waits for it.
            if (s.m_signFlow && s.m_signFlow->state() == State::Confirming)
                s.showAlert(kAlertEarlySignOut, core::L("CP_SIGNOUT"), core::L("NOTTO_SIGNOUTTIME"),
                    { core::L("CP_CANCLE"), core::L("CP_CONFIRMS") });
        });
    case State::WritingLog:
        return withToast([](PracticeDetailController& s) {
            // The flow may have left this state between the report and the moment the screen is
            // shown; the log screen would then open for a sign-out that no longer waits for it.
            if (!s.m_signFlow || s.m_signFlow->state() != State::WritingLog)
                return;
            if (auto* nav = s.navigationController())
                nav->pushViewController(std::make_shared<PublishLogController>(), true);
        });
    default:
        return withToast(nullptr);
    }
}

// Makes the screen's position the one the sign uses, so calculateDistance, the position row and
// the map's pin agree with what is sent. The address is set even when empty, while the pin then
// keeps its former subtitle.
void PracticeDetailController::takePositionOf(const PracticeSignFlow& flow)
{
    const auto& sign = flow.sign();
    m_userCoordinate = flow.coordinate();
    m_latitude = sign.latitude;
    m_longitude = sign.longitude;
    m_address = sign.address;
    m_positionBtn->setTitle(sign.address);
    m_annotation->coordinate = flow.coordinate();
    m_annotation->title = core::L("CP_MYLOCATION");
    if (!sign.address.empty())
        m_annotation->subtitle = sign.address;
}

// ---- alerts -----------------------------------------------------------------------------------

void PracticeDetailController::showAlert(int tag, const std::string& title, const std::string& message, std::vector<std::string> buttons)
{
    // The first text becomes the alert's closing button and the rest follow it, so { OK, Set }
    // gives Set the index 1. The size test matters for an empty list, where begin() + 1 would lie
    // past the end.
    std::optional<std::string> first = buttons.empty() ? std::nullopt : std::optional<std::string>(buttons.front());
    std::vector<std::string> others(buttons.size() > 1 ? buttons.begin() + 1 : buttons.end(), buttons.end());
    auto alert = std::make_shared<ui::AlertView>(title, message, first, others);
    // The tag is all that alertViewClickedButtonAtIndex has to tell one alert from another, so an
    // alert whose second button does something needs its own tag.
    alert->setTag(tag);
    alert->setDelegate(core::sharedFrom(*this));
    alert->show();
}

void PracticeDetailController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index)
{
    if (index != 1)
        return; // the first button only closes the alert
    // Just the alerts with a second button are handled: no permission opens the settings, early
    // sign-out confirms the waiting flow. The two alerts for a position outside the circle have
    // one button and end at the test above.
    if (alert.tag() == kAlertNoPermission) {
        ui::Application::shared().openURL(kLocationSettingsURL);
    } else if (alert.tag() == kAlertEarlySignOut && m_signFlow) {
        m_signFlow->confirm();
    }
}

KESTRO_REGISTER_SCREEN(PracticeDetailController)

} // namespace kestro
