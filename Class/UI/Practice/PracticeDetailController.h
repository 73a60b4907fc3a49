#pragma once
// The internship attendance screen of one project: today's date, the project's detail, the day's
// sign-in and sign-out with their status judged by the server's time of day and, where the project
// asks for it, by the student's position inside its circle (PracticeSignFlow takes the position,
// asks, judges and sends; this screen shows its states, and takes the position the sign was made at
// as its own). A sign-out without the circle check first opens the log screen, whose log comes back
// here (s = 3, array2) and goes with the sign-out. What a sign's end tells the student waits until the
// screen is seen again when it ended out of sight; the screens back stand in once this one is gone.
// The screen shows one day: when the date changes (at midnight while it is shown, as the app comes
// back to the front, or when it next appears) it asks for the detail again, so the date and the
// buttons are the new day's; a log handed over for a sign-out stays.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/PracticeSignFlow.h"
#include "Class/UI/Practice/CPMapManager.h"
#include "Class/UI/Practice/PracticeLocationViewController.h"

#include "Platform/Core/Clock.h"
#include "Platform/Services/MapView.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro {

class PracticeDetailController : public CPBaseViewController,
                                 public CPMapManagerDelegate,
                                 public PracticeLocationViewControllerDelegate,
                                 public ui::AlertViewDelegate {
public:
    // Alert tags.
    static constexpr int kAlertSignInOutside = 999;
    static constexpr int kAlertSignOutOutside = 998;
    static constexpr int kAlertNoPermission = 997;
    static constexpr int kAlertEarlySignOut = 996;
    static constexpr const char* kLocationSettingsURL = "prefs:root=LOCATION_SERVICES";

    const std::string& practicepk() const { return m_practicepk; }
    void setPracticepk(std::string pk) { m_practicepk = std::move(pk); }

    // The log hand-over from the log screen.
    int s() const { return m_s; }
    void setS(int s) { m_s = s; }
    const std::vector<std::string>& array2() const { return m_array2; }
    void setArray2(std::vector<std::string> log) { m_array2 = std::move(log); }
    // A log whose form was left by back while its pictures went up: it goes with a sign-out as the
    // form's own return would have sent it, once this screen is shown.
    void takeLeftLog(std::vector<std::string> log);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // The attendance record (shown with the circle check only).
    void clickRightBarButton() override;

    void signInBtnClick();
    void signOutBtnClick();
    void locationBtnClick();

    // Whether the position lies inside the project's circle.
    bool calculateDistance();

    // CPMapManagerDelegate
    void sendLocationReGeocode(const device::ReGeocode& reGeocode) override;
    void sendLocationData(const device::LocationFix& location) override;
    void sendError(const std::optional<device::LocationError>& error) override;
    void ifOpenPower(bool open) override;
    // PracticeLocationViewControllerDelegate
    void updateLocationInfo(const std::optional<device::ReGeocode>& reGeocode, const device::Coordinate& location) override;
    // ui::AlertViewDelegate
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // What the screen holds (for its tests and the location map).
    const core::Value& dict() const { return m_dict; }
    const std::optional<std::string>& latitude() const { return m_latitude; }
    const std::optional<std::string>& longitude() const { return m_longitude; }
    const std::optional<std::string>& address() const { return m_address; }
    const device::Coordinate& basePoint() const { return m_basePoint; }
    double radius() const { return m_radius; }
    const std::shared_ptr<ui::Button>& signInBtn() const { return m_signInBtn; }
    const std::shared_ptr<ui::Button>& signOutBtn() const { return m_signOutBtn; }
    const std::shared_ptr<ui::Button>& positionBtn() const { return m_positionBtn; }

private:
    void requestUserPracticeDetailInfo(const std::string& pk);
    // Asks for the detail again when the day is another than the one it was asked on.
    void followToday();
    void startSingleLocaitonAlone(bool reGeocode);
    void stopSingleLocaitonAlone();
    // The detail of a reply becomes the screen's, and the screen shows it.
    void takeDetail(const Reply& reply);
    // Asks for the detail again after the platform refused a sign: the day's sign buttons follow what
    // it holds.
    void followTheDaysSigns();
    void fillDetail();
    void signOutAfterLog();
    bool hasDetail() const { return m_dict.is_object() && !m_dict.empty(); }
    // What signing in (1) or out (2) needs from this screen: the internship, a position and an
    // address (a sign-in's not empty); the first miss is toasted and gives nothing.
    std::optional<PracticeSignFlow::Sign> signToStart(int signType);
    // The screen's sign flow, made on first use; its states are shown by signChanged.
    const std::shared_ptr<PracticeSignFlow>& signFlow();
    void signChanged(const PracticeSignFlow& flow);
    // What the student is told of a change of the sign on this screen (nothing for a step on the way).
    std::function<void(PracticeDetailController&)> newsOfSign(const PracticeSignFlow& flow);
    // The position the sign was taken at becomes the screen's.
    void takePositionOf(const PracticeSignFlow& flow);
    void showAlert(int tag, const std::string& title, const std::string& message, std::vector<std::string> buttons);
    void buildViews();

    std::string m_practicepk;
    // The day ("yyyy-MM-dd") the detail was asked on.
    std::string m_day;
    core::Value m_dict = core::Value::object();
    int m_isCtrlScope = 0;
    device::Coordinate m_basePoint;
    double m_radius = 0;
    device::Coordinate m_userCoordinate;
    std::optional<std::string> m_latitude, m_longitude, m_address;
    std::shared_ptr<maps::PointAnnotation> m_annotation;
    std::shared_ptr<CPMapManager> m_map;
    int m_s = 0;
    std::vector<std::string> m_array2;
    bool m_locating = false;
    std::shared_ptr<PracticeSignFlow> m_signFlow;
    bool m_signBusy = false;

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::Label> m_weekL, m_dateL, m_nameL, m_periodL, m_teacherL, m_addressL, m_signInTimeL, m_signOutTimeL;
    std::shared_ptr<ui::Button> m_signInBtn, m_signOutBtn, m_positionBtn;
    std::shared_ptr<ui::View> m_bottomPanel;
};

} // namespace kestro
