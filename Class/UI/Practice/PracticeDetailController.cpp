#include "Class/UI/Practice/PracticeDetailController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/UI/Practice/PracticeRecordController.h"
#include "Class/UI/Practice/PracticeText.h"
#include "Class/UI/Practice/PublishLogController.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/NavigationController.h"

#include <cstdio>

namespace kestro {

namespace {
const ui::Color kPracticeDetailOrange = ui::Color::rgb(255, 150, 0);
const ui::Color kPracticeDetailGreyText = ui::Color::rgb(85, 85, 85);
const ui::Color kDisabled = ui::Color::rgb(210, 210, 210);
constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";

std::string coordinateText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// The time of day ("HH:mm:ss") of a "yyyy-MM-dd HH:mm:ss" text; nothing when it cannot be read.
std::optional<std::string> timeOfDay(const std::string& text)
{
    return practice::reformat(text, kDateTimePattern, "HH:mm:ss");
}

std::shared_ptr<ui::Label> label(double x, double y, double w, double h, double size, ui::Color colour = ui::Color::rgb(51, 51, 51))
{
    auto l = std::make_shared<ui::Label>(ui::Rect { x, y, w, h });
    l->font = ui::Font::system(size);
    l->textColor = colour;
    return l;
}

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
    buildViews();
    m_map = CPMapManager::create();
    m_map->setDelegate(core::sharedFrom(*this));
    m_annotation = std::make_shared<maps::PointAnnotation>();
    requestUserPracticeDetailInfo(m_practicepk);
}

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
    row(261, "sxqt", "PRACTICE_SIGNOUT", m_signOutTimeL, m_signOutBtn, "signOutBtn");
    m_signInBtn->onTouchUpInside = ui::weakly(self, [](PracticeDetailController& s) { s.signInBtnClick(); });
    m_signOutBtn->onTouchUpInside = ui::weakly(self, [](PracticeDetailController& s) { s.signOutBtnClick(); });
    styleSignButton(*m_signInBtn, false, core::L("CP_SIGNIN"), false, kDisabled);
    styleSignButton(*m_signOutBtn, false, core::L("CP_SIGNOUT"), false, kDisabled);

    m_bottomPanel = std::make_shared<ui::View>(ui::Rect { 0, 331, w, 50 });
    m_bottomPanel->setBackgroundColor(ui::Color::white());
    auto zb = std::make_shared<ui::ImageView>(ui::Image::named("zb"));
    zb->setFrame({ 15, 15, 20, 20 });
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
    m_scrollView->setContentSize({ w, m_bottomPanel->maxY() + 60 });
}

void PracticeDetailController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_PRACTICEATTENDCE"));
    showBackButton();
    rightBarButton()->setTitle(core::L("CP_STATISTICS"));
    rightBarButton()->setHidden(true);
}

void PracticeDetailController::clickRightBarButton()
{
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
    if (m_s == 3)
        signOutAfterLog();
}

// ---- detail -----------------------------------------------------------------------------------

void PracticeDetailController::requestUserPracticeDetailInfo(const std::string& pk)
{
    request<PracticeDetailController>(
        [pk](auto done) { CPHttpManager::getUserRollCallPracticeDetailWithPracticePk(pk, done); },
        { .ok =
                [](PracticeDetailController& s, const Reply& reply) {
                    auto detail = reply.json().value("detail", core::Value::object());
                    s.m_dict = detail.is_object() ? detail : core::Value::object();
                    s.fillDetail();
                },
            .done =
                [](PracticeDetailController& s, const Reply& reply) {
                    // A position is taken after every answer of the server, not after a failure.
                    if (reply.received())
                        s.startSingleLocaitonAlone(true);
                } },
        { .loading = true });
}

void PracticeDetailController::fillDetail()
{
    m_isCtrlScope = static_cast<int>(core::intValue(core::textAt(m_dict, "ctrl_scope")));
    rightBarButton()->setHidden(m_isCtrlScope == 0);
    m_basePoint = m_map->makeCoordinateConvert2Map(0, core::doubleValue(core::textAt(m_dict, "latitude")),
        core::doubleValue(core::textAt(m_dict, "longitude")));
    m_radius = core::doubleValue(core::textAt(m_dict, "scope"));

    auto now = core::Date::now();
    m_weekL->setText(practice::weekdayText(core::Calendar().components(now).weekday));
    m_dateL->setText(core::DateFormatter::format(now, "yyyy年MM月dd日"));
    m_nameL->setText(core::textAt(m_dict, "practice_name"));
    auto day = [&](const char* key) { return practice::reformat(core::textAt(m_dict, key), kDateTimePattern, "yyyy-MM-dd").value_or(""); };
    m_periodL->setText(day("starttime") + "~" + day("endtime"));
    m_teacherL->setText(core::textAt(m_dict, "mgr_teacher"));
    m_addressL->setText(core::textAt(m_dict, "address"));
    auto hm = [&](const char* key) { return practice::reformat(core::textAt(m_dict, key), kDateTimePattern, "HH:mm").value_or(""); };
    m_signInTimeL->setText(hm("starttime"));
    m_signOutTimeL->setText(hm("endtime"));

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
    showLoading();
    m_locating = true;
    m_map->setDelegate(core::sharedFrom(*this));
    m_map->startLocationAction(reGeocode);
}

void PracticeDetailController::stopSingleLocaitonAlone()
{
    if (m_locating) {
        m_locating = false;
        hideLoading();
    }
    m_map->stopLocationAction();
}

void PracticeDetailController::sendLocationReGeocode(const device::ReGeocode& reGeocode)
{
    stopSingleLocaitonAlone();
    m_positionBtn->setTitle(reGeocode.formattedAddress);
    m_address = reGeocode.formattedAddress;
    if (!reGeocode.formattedAddress.empty())
        m_annotation->subtitle = reGeocode.formattedAddress;
}

void PracticeDetailController::sendLocationData(const device::LocationFix& location)
{
    stopSingleLocaitonAlone();
    m_userCoordinate = location.coordinate;
    m_latitude = coordinateText(location.coordinate.latitude);
    m_longitude = coordinateText(location.coordinate.longitude);
    m_annotation->coordinate = location.coordinate;
    m_annotation->title = core::L("CP_MYLOCATION");
}

void PracticeDetailController::sendError(const std::optional<device::LocationError>&)
{
    stopSingleLocaitonAlone();
    showToast(core::Value(core::L("CP_LACATION_FAIL")));
}

void PracticeDetailController::ifOpenPower(bool)
{
    stopSingleLocaitonAlone();
    showAlert(kAlertNoPermission, core::L("CP_POSIT_NOPERMISS"), core::L("CP_OPENGPS"), { core::L("CP_OK"), core::L("CP_SET_BTN") });
}

void PracticeDetailController::updateLocationInfo(const std::optional<device::ReGeocode>& reGeocode, const device::Coordinate& location)
{
    m_userCoordinate = location;
    m_latitude = coordinateText(location.latitude);
    m_longitude = coordinateText(location.longitude);
    if (reGeocode)
        m_address = reGeocode->formattedAddress;
    else
        m_address.reset();
    m_positionBtn->setTitle(m_address.value_or(""));
    m_annotation->coordinate = location;
    m_annotation->title = core::L("CP_MYLOCATION");
    m_annotation->subtitle = m_address.value_or("");
}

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

// ---- time and circle --------------------------------------------------------------------------

std::optional<core::Date> PracticeDetailController::requestDateTimeSync()
{
    showLoading();
    Reply reply = CPHttpManager::getSystemDateTime();
    std::optional<core::Date> time;
    if (reply.ok() && !reply.info().empty())
        time = core::DateFormatter::parse(reply.info(), kDateTimePattern);
    hideLoading();
    return time;
}

std::optional<core::Date> PracticeDetailController::serverTimeOrToast()
{
    auto time = requestDateTimeSync();
    // Without the server's time a status would be a guess: nothing is signed.
    if (!time)
        showToast(core::Value(core::L("CP_TIME_UNAVAILABLE")));
    return time;
}

std::optional<std::string> PracticeDetailController::calculateSignTime(const std::optional<core::Date>& serverTime, int signType)
{
    if (!hasDetail())
        return std::nullopt;
    auto start = timeOfDay(core::textAt(m_dict, "starttime"));
    auto end = timeOfDay(core::textAt(m_dict, "endtime"));
    if (!start || !end) {
        showToast(core::Value(core::L("CP_DATAERROR")));
        return std::nullopt;
    }
    if (!serverTime)
        return std::nullopt;
    std::string now = core::DateFormatter::format(*serverTime, "HH:mm:ss");
    if (signType == 1)
        return now < *start ? "1" : "2";
    if (signType == 2)
        return now > *end ? "1" : "3";
    return std::nullopt;
}

bool PracticeDetailController::calculateDistance()
{
    device::Coordinate base = m_map->makeCoordinateConvert2Map(0, core::doubleValue(core::textAt(m_dict, "latitude")),
        core::doubleValue(core::textAt(m_dict, "longitude")));
    double distance = m_map->makeCoordinateConvert(base, m_userCoordinate);
    double radius = core::doubleValue(core::textAt(m_dict, "scope"));
    // Standing on the base point is inside too.
    return radius > 0 && distance >= 0 && distance <= radius;
}

// ---- signing ----------------------------------------------------------------------------------

bool PracticeDetailController::readyToSign(int signType, std::optional<std::string>& status)
{
    if (!hasDetail()) {
        showToast(core::Value(core::L("PRACTICE_INFO_ERROR")));
        return false;
    }
    if (!m_longitude || !m_latitude) {
        showToast(core::Value(core::L("COORDINATE_INFO_INVALID")));
        return false;
    }
    if (!m_address || (signType == 1 && m_address->empty())) {
        showToast(core::Value(core::L("ADDRESS_INFO_INVALID")));
        return false;
    }
    auto time = serverTimeOrToast();
    if (!time)
        return false;
    status = calculateSignTime(time, signType);
    if (core::textAt(m_dict, "practicepk").empty()) {
        showToast(core::Value(core::L("PRACTICE_INFO_ERROR")));
        return false;
    }
    return true;
}

void PracticeDetailController::signInBtnClick()
{
    std::optional<std::string> status;
    if (!readyToSign(1, status))
        return;
    if (m_isCtrlScope != 0 && !calculateDistance()) {
        showAlert(kAlertSignInOutside, core::L("SIGNIN_ERROR"), core::L("SCOPE_OUT_SIGNIN"), { core::L("CP_CONFIRMS") });
        return;
    }
    if (!status || status->empty())
        return;
    requestUserPracticeSignInfo("1", *status, "", "", "");
}

void PracticeDetailController::signOutBtnClick()
{
    std::optional<std::string> status;
    if (!readyToSign(2, status))
        return;
    if (m_isCtrlScope != 0) {
        if (!calculateDistance()) {
            showAlert(kAlertSignOutOutside, core::L("SIGNOUT_ERROR"), core::L("SCOPE_OUT_SIGNIN"), { core::L("CP_CONFIRMS") });
            return;
        }
        if (!status || status->empty())
            return;
        if (*status == "3") {
            showAlert(kAlertEarlySignOut, core::L("CP_SIGNOUT"), core::L("NOTTO_SIGNOUTTIME"), { core::L("CP_CANCLE"), core::L("CP_CONFIRMS") });
            return;
        }
        // On time inside the circle: signed out at once.
        sendSignOut(*status);
        return;
    }
    if (!status || status->empty())
        return;
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<PublishLogController>(), true);
}

void PracticeDetailController::sendSignOut(const std::string& status)
{
    // With no log handed over, the three log keys go as empty texts.
    auto field = [&](size_t i) { return i < m_array2.size() ? m_array2[i] : std::string(); };
    requestUserPracticeSignInfo("2", status, field(0), field(1), field(2));
}

void PracticeDetailController::signOutAfterLog()
{
    if (m_s != 3)
        return;
    auto time = serverTimeOrToast();
    if (!time)
        return; // still waiting (s stays 3): sent when the screen next appears with the time
    auto status = calculateSignTime(time, 2);
    if (!status || status->empty())
        return;
    sendSignOut(*status);
}

void PracticeDetailController::requestUserPracticeSignInfo(const std::string& signtype, const std::string& signstatus,
    const std::string& workVote, const std::string& pkWorkCorp, const std::string& workPic)
{
    std::string pk = core::textAt(m_dict, "practicepk");
    std::string lon = m_longitude.value_or(""), lat = m_latitude.value_or(""), addr = m_address.value_or("");
    request<PracticeDetailController>(
        [=](auto done) {
            CPHttpManager::sendUserRollCallPracticeSignWithPracticePk(pk, lon, lat, signtype, signstatus, addr, workVote, pkWorkCorp,
                workPic, done);
        },
        { .ok =
                [signtype](PracticeDetailController& s, const Reply&) {
                    std::string hm = core::DateFormatter::format(core::Date::now(), "HH:mm");
                    if (signtype == "1") {
                        styleSignButton(*s.m_signInBtn, true, core::LF("HAVE_SIGNIN_V", { hm }), false, kPracticeDetailOrange);
                        styleSignButton(*s.m_signOutBtn, false, core::L("CP_SIGNOUT"), true, kPracticeDetailOrange);
                    } else {
                        styleSignButton(*s.m_signOutBtn, true, core::LF("HAVE_SIGNOUT_V", { hm }), false, kPracticeDetailOrange);
                    }
                    s.m_s = 0;
                },
            .done =
                [](PracticeDetailController& s, const Reply& reply) {
                    if (reply.ok() || reply.refused())
                        s.showToast(core::Value(core::formatString("%@ ^_^", { reply.info() })));
                } },
        { .loading = true, .toastRefusal = false });
}

// ---- alerts -----------------------------------------------------------------------------------

void PracticeDetailController::showAlert(int tag, const std::string& title, const std::string& message, std::vector<std::string> buttons)
{
    std::optional<std::string> first = buttons.empty() ? std::nullopt : std::optional<std::string>(buttons.front());
    std::vector<std::string> others(buttons.size() > 1 ? buttons.begin() + 1 : buttons.end(), buttons.end());
    auto alert = std::make_shared<ui::AlertView>(title, message, first, others);
    alert->setTag(tag);
    alert->setDelegate(core::sharedFrom(*this));
    alert->show();
}

void PracticeDetailController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index)
{
    if (index != 1)
        return; // the first button only closes the alert
    if (alert.tag() == kAlertNoPermission) {
        ui::Application::shared().openURL(kLocationSettingsURL);
    } else if (alert.tag() == kAlertEarlySignOut) {
        sendSignOut("3");
    }
}

KESTRO_REGISTER_SCREEN(PracticeDetailController)

} // namespace kestro
