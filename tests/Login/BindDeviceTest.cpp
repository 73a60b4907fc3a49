// The device and face binding screen against the sandbox: which panels show and what their buttons
// offer for each binding state, binding this phone, and enrolling a face through the camera screen.

#include "ScreenTest.h"

#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Login/BindDeviceAndIDViewController.h"
#include "Class/UI/Mine/ViewControllers/CPMineViewController.h"
#include "Class/UI/Mine/ViewControllers/SystemSetViewController.h"
#include "Class/UI/Study/DJCameraViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Camera.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/FaceRequest.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Toast.h"

#include <gmock/gmock.h>

#include <map>

using namespace kestro;
using namespace kestro::testing;

namespace {

// Drives the binding screen by simulated taps and judges it from three sides: what the screen
// shows, what LoginUserInfo stores, and what the sandbox was sent. A test signs in, sets the
// sandbox and any stored ids, and then opens the screen, so that it opens on that state. Taps are
// followed by a wait for the reply or for idleness, and the main loop's clock is advanced by hand
// where a screen leaves after a delay. Several tests drop their screens while a request is
// pending, which shows that the result is stored without them.
class BindDeviceTest : public ScreenTest {
protected:
    // The base is set up first and the shared face request is then reset, so face requests
    // recorded by an earlier test do not count in this one.
    void SetUp() override
    {
        ScreenTest::SetUp();
        face::FaceRequest::shared().reset();
    }
    // Mirrors SetUp in reverse: the face request is reset while the base fixture is still
    // standing.
    void TearDown() override
    {
        face::FaceRequest::shared().reset();
        ScreenTest::TearDown();
    }
    void settleBinding() { settleUntilIdle(); }
    // Returns the screen after the requests made by its opening have settled. The test that holds
    // the power check calls show directly instead, because it has to look at the screen before the
    // answer comes.
    std::shared_ptr<BindDeviceAndIDViewController> openBinding()
    {
        auto s = show<BindDeviceAndIDViewController>();
        settleBinding();
        return s;
    }
    // The three pictures enrolment asks for: one to register, two to verify.
    void takeEnrolmentPictures(DJCameraViewController& camera)
    {
        // A round is two taps: the pick button takes the picture and the right button moves on,
        // with a settle after each so that the next tap meets the finished state. After the third
        // round callers expect the right button to carry kTagBind, and they assert that before
        // tapping it again.
        for (int i = 0; i < 3; ++i) {
            driver.tap(camera.pickButton());
            settleBinding();
            driver.tap(camera.rightBtn());
            settleBinding();
        }
    }
    // Looks the title up by its key, so the expectations follow the localisation table instead of
    // fixed wording.
    static std::string bindWord(const char* key) { return core::L(key); }
};

TEST_F(BindDeviceTest, PanelsAndButtonsFollowTheBindingState)
{
    // The phone's own id decides the device cases: a client_id equal to it means bound here,
    // "9999999999" means bound to another phone, and an empty one means not bound.
    std::string here = DeviceIDManager::getSSID();
    struct Case {
        const char* name;
        bool faceCheck;
        std::string clientId;
        std::string faceId;
        const char* deviceTitle;
        // 3001 goes with the title that offers binding, and 0 with the two titles that report an
        // existing one.
        int deviceTag;
        bool facePanel;
        // Null in the rows where the face panel is hidden; the face button's title and tag are
        // then not compared.
        const char* faceTitle;
        // 3002 goes with the offer to collect a face, and 1 with a face that belongs to another
        // account.
        int faceTag;
    } cases[] = {
        { "nothing bound, face check off", false, "", "", "CP_TITLE_BOUNDSERVICE", 3001, false, nullptr, 0 },
        { "nothing bound, face check on", true, "", "", "CP_TITLE_BOUNDSERVICE", 3001, true, "CP_FACECOLLECTION", 3002 },
        { "this phone bound", true, here, "", "CP_HAVEBOUND_SERVICE", 0, true, "CP_FACECOLLECTION", 3002 },
        { "another phone bound", false, "9999999999", "", "CP_HAVEBOUND_OTHERDEVICES", 0, false, nullptr, 0 },
        // The server holds no face key for this account, so an enrolled face belongs elsewhere.
        { "face enrolled elsewhere", true, "", "0123456789ab", "CP_TITLE_BOUNDSERVICE", 3001, true, "CP_HAVEBOUND_OTHERACCOUNT", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn("20150101", "abc123");
        sandbox->setFaceCheck(c.faceCheck);
        // Both ids are written in each case, empty strings included, so nothing carries over from
        // the row before.
        LoginUserInfo::setValue("client_id", c.clientId);
        LoginUserInfo::setValue("face_id", c.faceId);
        auto s = openBinding();
        // The heading stays the same in all the rows; the binding state shows on the buttons
        // alone.
        EXPECT_EQ(s->titleLabel()->text(), bindWord("CP_TITLE_BOUNDSERVICE"));
        EXPECT_EQ(s->bindDeviceBtn()->currentTitle(), bindWord(c.deviceTitle));
        EXPECT_EQ(s->bindDeviceBtn()->tag(), c.deviceTag);
        EXPECT_EQ(s->bottomBg()->isHidden(), !c.facePanel);
        if (c.faceTitle) {
            EXPECT_EQ(s->bindFaceBtn()->currentTitle(), bindWord(c.faceTitle));
            EXPECT_EQ(s->bindFaceBtn()->tag(), c.faceTag);
        }
        // A button that names a binding does nothing.
        sandbox->clearRequests();
        // The request log was emptied after the screen had opened, so a count of zero means that
        // this tap sent nothing.
        if (c.deviceTag == 0) {
            driver.tap(s->bindDeviceBtn());
            settleBinding();
            EXPECT_EQ(countOf("Member_BoundPhone"), 0u);
        }
        if (c.faceTag == 1) {
            // The tap must not open the camera: the binding screen has to be the top one still.
            driver.tap(s->bindFaceBtn());
            settleBinding();
            EXPECT_EQ(driver.topController(), s);
        }
    }
}

TEST_F(BindDeviceTest, ThePowerCheckLeavesTheLoopTurningAndTheFacePanelFollowsItsAnswer)
{
    signIn("20150101", "abc123");
    sandbox->setFaceCheck(true);
    // The fault has to be in place before the screen opens, since the opening itself sends the
    // power check.
    sandbox->setFault("Organization_PowerCheck", sandbox::Fault::held());
    auto s = show<BindDeviceAndIDViewController>();
    // Waiting for the held request proves that the question has gone out, so the checks below see
    // a screen that is really waiting for its answer.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    // The screen is up while the server has not answered: the device panel, no face panel yet.
    bool ran = false;
    // The posted task runs only if the main loop turns, so the flag shows that the pending request
    // does not block it.
    core::RunLoop::main().post([&] { ran = true; });
    waitUntil([&] { return ran; });
    EXPECT_EQ(s->bindDeviceBtn()->currentTitle(), bindWord("CP_TITLE_BOUNDSERVICE"));
    EXPECT_TRUE(s->bottomBg()->isHidden());
    // The fault goes first, so requests sent from now on are answered normally, and then the held
    // one is let through.
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settleBinding();
    EXPECT_FALSE(s->bottomBg()->isHidden());
    EXPECT_EQ(s->bindFaceBtn()->currentTitle(), bindWord("CP_FACECOLLECTION"));

    // A screen left before the answer hears nothing of it.
    sandbox->setFault("Organization_PowerCheck", sandbox::Fault::held());
    // Only a weak pointer is kept. The shared pointer returned by show dies with this statement,
    // so after the pop nothing in the test keeps the screen alive.
    std::weak_ptr<BindDeviceAndIDViewController> gone = show<BindDeviceAndIDViewController>();
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    nav->popViewController(false);
    EXPECT_TRUE(gone.expired()) << "a pending request holds the screen";
    // Emptied between leaving and releasing the answer, so a toast found afterwards can only come
    // from the late reply.
    ui::ToastLog::shared().clear();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settleBinding();
    EXPECT_TRUE(toasts().empty());
}

TEST_F(BindDeviceTest, BindingThisPhoneStoresItAndLeaves)
{
    signIn("20150101", "abc123");
    auto s = openBinding();
    ASSERT_EQ(s->bindDeviceBtn()->tag(), BindDeviceAndIDViewController::kTagBindDevice);
    driver.tap(s->bindDeviceBtn());
    // Waits for the server's reply, because the request log is read below with [0] and needs an
    // entry there.
    waitForReplies("Member_BoundPhone");
    settleBinding();
    std::string here = DeviceIDManager::getSSID();
    EXPECT_EQ(core::textAt(requestsOf("Member_BoundPhone")[0].param, "phone_code"), here);
    EXPECT_EQ(lastToast(), "绑定成功");
    EXPECT_EQ(LoginUserInfo::text("client_id"), here);
    EXPECT_EQ(LoginUserInfo::text("client_local_id"), here);
    // The screen is still up when the toast shows and leaves only once the clock has moved on, so
    // both sides of the delay are checked.
    EXPECT_EQ(driver.topController(), s);
    core::RunLoop::main().advance(1.1);
    settleBinding();
    EXPECT_NE(driver.topController(), s);

    // The server refuses another account on the same phone: its text is shown and nothing stored.
    signIn("20150103", "abc123");
    // The sandbox still holds the binding made by 20150101, so the same phone is refused for
    // 20150103.
    auto again = openBinding();
    driver.tap(again->bindDeviceBtn());
    waitForReplies("Member_BoundPhone");
    settleBinding();
    EXPECT_EQ(lastToast(), "该设备已绑定其他账号");
    EXPECT_EQ(LoginUserInfo::text("client_id"), "");
    // The same step of the clock that closed the screen after a success must leave it open after a
    // refusal.
    core::RunLoop::main().advance(1.1);
    EXPECT_EQ(driver.topController(), again);
}

TEST_F(BindDeviceTest, LeavingBeforeTheReplyStillKeepsTheBinding)
{
    signIn("20150101", "abc123");
    std::shared_ptr<BindDeviceAndIDViewController> s = openBinding();
    driver.tap(s->bindDeviceBtn());
    // Gone before the main loop hears the reply.
    std::weak_ptr<BindDeviceAndIDViewController> weak = s;
    nav->popViewController(false);
    // The test's own pointer has to go as well, or the weak pointer could not expire and the check
    // would say nothing about the request.
    s.reset();
    ASSERT_TRUE(weak.expired()) << "a pending request holds the screen";
    ui::ToastLog::shared().clear();
    waitForReplies("Member_BoundPhone");
    settleBinding();
    // Makes sure the server accepted the binding, so the ids checked next belong to a success.
    ASSERT_EQ(core::intAt(requestsOf("Member_BoundPhone").at(0).reply, "state"), 1);
    std::string here = DeviceIDManager::getSSID();
    EXPECT_EQ(LoginUserInfo::text("client_id"), here);
    EXPECT_EQ(LoginUserInfo::text("client_local_id"), here);
    EXPECT_TRUE(toasts().empty()) << "nothing shows on a screen that is gone";
}

TEST_F(BindDeviceTest, EnrollingAFaceThroughTheCameraCachesItsGroup)
{
    signIn("20150101", "abc123");
    sandbox->setFaceCheck(true);
    // Chosen before any picture is taken, so that all three show the same face.
    device::Camera::current().usePortrait("alice");
    auto s = openBinding();
    ASSERT_EQ(s->bindFaceBtn()->tag(), BindDeviceAndIDViewController::kTagEnrolFace);
    driver.tap(s->bindFaceBtn());
    settleBinding();
    // The cast gives null if another screen is on top, and the assertion stops the test before the
    // pointer is used.
    auto camera = std::dynamic_pointer_cast<DJCameraViewController>(driver.topController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->style, DJCameraViewController::kStyleEnrol);
    takeEnrolmentPictures(*camera);
    // The button must have reached its binding step before the next tap; if it has not, the last
    // toast is printed as the likely reason.
    ASSERT_EQ(camera->rightBtn()->tag(), DJCameraViewController::kTagBind) << lastToast();
    driver.tap(camera->rightBtn());
    waitForReplies("Member_Update_Face");
    settleBinding();
    std::string gid = LoginUserInfo::text("face_id");
    EXPECT_FALSE(gid.empty());
    // This is the screen object opened before the camera, so it has to have taken over the new key
    // itself, not merely a screen built later.
    EXPECT_EQ(s->gidLocal(), gid);
    EXPECT_EQ(s->bindFaceBtn()->currentTitle(), bindWord("CP_HAVEBOUND"));
    core::RunLoop::main().advance(1.1);
    settleBinding();
    EXPECT_EQ(driver.topController(), s);

    // The next visit hears the same key from the server.
    auto next = openBinding();
    // The title differs from the "face enrolled elsewhere" case above because the server now holds
    // a key that matches the stored face_id.
    EXPECT_EQ(next->bindFaceBtn()->currentTitle(), bindWord("CP_HAVEBOUND"));
}

TEST_F(BindDeviceTest, LeavingTheCameraBeforeTheReplyStillKeepsTheFace)
{
    signIn("20150101", "abc123");
    sandbox->setFaceCheck(true);
    device::Camera::current().usePortrait("alice");
    auto s = openBinding();
    driver.tap(s->bindFaceBtn());
    settleBinding();
    auto camera = std::dynamic_pointer_cast<DJCameraViewController>(driver.topController());
    ASSERT_TRUE(camera);
    takeEnrolmentPictures(*camera);
    ASSERT_EQ(camera->rightBtn()->tag(), DJCameraViewController::kTagBind) << lastToast();
    // Set only now, so the pictures are taken at normal speed and just the final reply is late
    // enough for both screens to be dropped first.
    sandbox->setFault("Member_Update_Face", sandbox::Fault::stall(0.3));
    driver.tap(camera->rightBtn());
    // Both screens are left before the main loop hears the reply.
    std::weak_ptr<DJCameraViewController> weakCamera = camera;
    std::weak_ptr<BindDeviceAndIDViewController> weakBinding = s;
    // Going to the root removes the camera and the binding screen together; the two resets below
    // then release the test's own pointers.
    nav->popToRootViewController(false);
    camera.reset();
    s.reset();
    ASSERT_TRUE(weakCamera.expired()) << "a pending request holds the camera";
    ASSERT_TRUE(weakBinding.expired()) << "the camera's delegate is held";
    ui::ToastLog::shared().clear();
    waitForReplies("Member_Update_Face");
    settleBinding();
    sandbox->clearFault("Member_Update_Face");
    auto sent = requestsOf("Member_Update_Face").at(0);
    ASSERT_EQ(core::intAt(sent.reply, "state"), 1);
    // With both screens gone, the key is read from the request that carried it and compared with
    // what was stored.
    std::string gid = core::textAt(sent.param, "face_key");
    ASSERT_FALSE(gid.empty());
    EXPECT_EQ(LoginUserInfo::text("face_id"), gid);
    EXPECT_TRUE(toasts().empty()) << "nothing shows on a screen that is gone";

    // The binding screen opened again names the face as this account's and offers no new enrolment.
    auto next = openBinding();
    EXPECT_EQ(next->bindFaceBtn()->currentTitle(), bindWord("CP_HAVEBOUND"));
    EXPECT_NE(next->bindFaceBtn()->tag(), BindDeviceAndIDViewController::kTagEnrolFace);
}

// With the face check on, a face enrolled and bound from the settings (我的 → 设置 → 绑定设备) is the
// face the next lesson sign-in verifies against, in the same run: the messages tab asked the server
// for the face key when the student signed in, before there was one.
TEST_F(BindDeviceTest, AFaceBoundNowIsTheOneTheNextLessonSignInVerifiesAgainst)
{
    // 07:55 is five minutes after sign-in opens at 07:50, so the lesson can be signed into at the
    // end of the test.
    setNow("2026-03-02 07:55:00");
    sandbox->setFaceCheck(true);
    signIn("20150101", "abc123");
    // Today's lessons and records are downloaded once the tabs are up.
    core::UserDefaults::standard().setString("2026-03-01", kTodayCourseKey);
    // Both dates lie one day before the clock set above, so what is stored counts as old at
    // launch.
    core::UserDefaults::standard().setString("2026-03-01", kTodayRecordKey);
    signedInAs("20150101", "abc123");
    launchApp();
    // This one question was answered before a face existed, so the verification at the end cannot
    // get its key from that answer.
    ASSERT_EQ(countOf("Member_Get_Face"), 1u) << "the messages tab asked";
    device::Camera::current().usePortrait("alice");

    // 我的 → 设置 → 绑定设备: this phone first (the screen leaves), then the face.
    ASSERT_TRUE(driver.selectTab(3));
    settleBinding();
    auto mine = std::dynamic_pointer_cast<CPMineViewController>(driver.topController());
    ASSERT_TRUE(mine);
    driver.tapRow(*mine->tableView(), ui::IndexPath::forRow(1, 3));
    settleBinding();
    auto settings = std::dynamic_pointer_cast<SystemSetViewController>(driver.topController());
    ASSERT_TRUE(settings);
    // Used twice, because binding the phone closes the screen and the face needs a second visit.
    // It returns null when some other screen is on top.
    auto openBindingRow = [&] {
        driver.tapRow(*settings->tableView(), ui::IndexPath::forRow(SystemSetViewController::BindRow, 0));
        settleBinding();
        return std::dynamic_pointer_cast<BindDeviceAndIDViewController>(driver.topController());
    };
    auto binding = openBindingRow();
    ASSERT_TRUE(binding);
    driver.tap(binding->bindDeviceBtn());
    settleBinding();
    // Passes the delay after which the binding screen leaves; the settings must be on top again
    // before their row can be tapped a second time.
    core::RunLoop::main().advance(1.1);
    settleBinding();
    ASSERT_EQ(driver.topController(), settings) << lastToast();
    binding = openBindingRow();
    ASSERT_TRUE(binding);
    driver.tap(binding->bindFaceBtn());
    settleBinding();
    auto camera = std::dynamic_pointer_cast<DJCameraViewController>(driver.topController());
    ASSERT_TRUE(camera);
    takeEnrolmentPictures(*camera);
    ASSERT_EQ(camera->rightBtn()->tag(), DJCameraViewController::kTagBind) << lastToast();
    driver.tap(camera->rightBtn());
    waitForReplies("Member_Update_Face");
    settleBinding();
    // The key sent at enrolment is the reference value for the gid of the verification at the end.
    std::string gid = core::textAt(requestsOf("Member_Update_Face").at(0).param, "face_key");
    ASSERT_FALSE(gid.empty());

    // Back to the tabs, 学习 → the menu's 签到: the face screen, a photo, 验证.
    for (int screens = 0; screens < 4 && driver.topController() != mine; ++screens) {
        // The loop gives up after four screens, so a way back that never reaches the 我的 screen
        // cannot run for ever.
        ASSERT_TRUE(driver.goBack()) << topScreenName();
        settleBinding();
    }
    ASSERT_TRUE(driver.selectTab(1));
    settleBinding();
    // The classroom's beacon of 高等数学 (open for sign-in from 07:50) in range.
    std::string beacons;
    // Goes from the lesson's name to its row, then by that row's key to the stored records, whose
    // uuid field names the beacons. If several records match, the last one is used.
    for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false))
        if (core::textAt(row, "lesson_name") == "高等数学")
            for (const auto& record : LessonStore::selectData(LessonStore::createSelectSql(
                     core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(row, "pk_kestro_syllabus_user") } },
                     LessonStore::kRecordTable)))
                beacons = core::textAt(record, "uuid");
    ASSERT_FALSE(beacons.empty());
    // The field may list several ids parted by commas, and the first is used: "A,B" gives "A".
    // Without a comma, find returns npos and substr keeps the whole text.
    device::BeaconService::current().add(device::Beacon { beacons.substr(0, beacons.find(',')), 1, 1 });
    // Drops the requests made while enrolling, so the single request counted below is the
    // verification.
    face::FaceRequest::shared().reset();
    ui::ToastLog::shared().clear();
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    settleBinding();
    ASSERT_TRUE(driver.tap(core::L("CP_SIGNIN")));
    settleBinding();
    auto verify = std::dynamic_pointer_cast<DJCameraViewController>(driver.topController());
    ASSERT_TRUE(verify);
    ASSERT_EQ(verify->style, DJCameraViewController::kStyleVerify);
    // Verifying takes one picture, where enrolling took three.
    driver.tap(verify->pickButton());
    settleBinding();
    driver.tap(verify->rightBtn());
    settleBinding();
    EXPECT_THAT(toasts(), ::testing::Not(::testing::Contains(core::L("CP_NOFACEID"))));
    auto sent = face::FaceRequest::shared().sentRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Copied into a map to look a parameter up by name. If gid were absent, operator[] would give
    // an empty string, which cannot equal the key asserted non-empty above.
    std::map<std::string, std::string> parameters(sent[0].parameters.begin(), sent[0].parameters.end());
    EXPECT_EQ(parameters["gid"], gid);
    // The lesson sign-in is checked only after the clock has moved on and the follow-up work has
    // settled; it must have been sent exactly once.
    core::RunLoop::main().advance(2);
    settleBinding();
    EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
    EXPECT_EQ(lastToast(), core::L("CP_SIGN_SUCCESS"));
}

} // namespace
