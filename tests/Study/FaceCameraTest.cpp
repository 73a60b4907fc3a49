// The face screen against the in-process sandbox's face service: enrolment from the first photo to
// the bound face group, verification's outcomes, and the camera component under it (focus point of
// interest, face marker, the photo's crop and scale) on a 300 x 400 preview.

#include "ScreenTest.h"

#include "Class/Service/AppConfig.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/UserDefaultsKeys.h"
#include "Class/UI/Study/DJCameraManager.h"
#include "Class/UI/Study/DJCameraViewController.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Painter.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/FaceRequest.h"
#include "Platform/UI/Toast.h"

#include "support/FormFunction.h"
#include "support/SandboxProxy.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

// Keeps verification results and bound group ids in separate lists, so a test can show that one
// kind of answer came and the other did not. Lists also reveal an answer that was sent twice.
struct FaceAnswers : DJCameraViewControllerDelegate {
    std::vector<int> results;
    std::vector<std::string> gids;
    void sendResult(int result) override { results.push_back(result); }
    void sendGid(const std::string& gid) override { gids.push_back(gid); }
};

using FaceParams = std::vector<std::pair<std::string, std::string>>;

class FaceCameraTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The face service client is shared by the whole process, so requests recorded by an
        // earlier test would otherwise be counted in this one.
        face::FaceRequest::shared().reset();
        signIn("20150101", "abc123");
        showAsRoot(std::make_shared<ui::ViewController>());
        // Read after signIn, which fills the login data. The face requests must carry this value
        // as auth_id.
        userPk = LoginUserInfo::text("pk_user");
    }
    void TearDown() override
    {
        face::FaceRequest::shared().reset();
        ScreenTest::TearDown();
    }
    // Sets style and delegate before the push, so the screen has both when it appears. Each call
    // also starts a fresh set of answers, so a test that opens several screens sees only those of
    // the latest.
    std::shared_ptr<DJCameraViewController> open(int style)
    {
        answers = std::make_shared<FaceAnswers>();
        auto screen = std::make_shared<DJCameraViewController>();
        screen->style = style;
        screen->delegate = answers;
        nav->pushViewController(screen, false);
        settleFace();
        return screen;
    }
    void settleFace() { settleUntilIdle(); }
    // Moves the main loop's clock forward instead of waiting, then settles whatever the timers
    // that came due have started.
    void pass(double seconds)
    {
        core::RunLoop::main().advance(seconds);
        settleFace();
    }
    // The fatal check ends only this helper, not the test that called it, so a hidden shutter is
    // reported here and the test goes on without a new photo.
    void shoot(DJCameraViewController& s)
    {
        ASSERT_FALSE(s.pickButton()->isHidden()) << "the shutter is not offered";
        driver.tap(s.pickButton());
        settleFace();
    }
    void tapRight(DJCameraViewController& s)
    {
        // Emptied before the tap, so a toast read afterwards stems from this press and not from an
        // earlier step.
        ui::ToastLog::shared().clear();
        driver.tap(s.rightBtn());
        settleFace();
    }
    // Registers the current camera face through an enrolment screen's first step; the new group id.
    std::string registerFace(const std::string& person)
    {
        device::Camera::current().usePortrait(person);
        auto s = open(DJCameraViewController::kStyleEnrol);
        shoot(*s);
        tapRight(*s);
        // The screen is left after the registration step, with neither verification nor binding
        // done. The group id survives because registration has already stored it in the user
        // defaults.
        nav->popViewController(false);
        settleFace();
        // Drops the recorded registration request, so later counts start from zero.
        face::FaceRequest::shared().reset();
        return core::UserDefaults::standard().stringForKey(kGidKey).value_or("");
    }
    static std::string word(const char* key) { return core::L(key); }
    // Gives an empty list when nothing was sent, so a comparison fails with a readable message
    // instead of reading the last element of an empty list.
    FaceParams lastSent() const
    {
        auto sent = face::FaceRequest::shared().sentRequests();
        return sent.empty() ? FaceParams {} : sent.back().parameters;
    }

    std::string userPk;
    std::shared_ptr<FaceAnswers> answers;
};

// Walks the whole enrolment: one photo to register, two to verify, then a press that binds without
// a further photo. The title, step number and right button are checked on the way, since the same
// button serves a different purpose at each stage.
TEST_F(FaceCameraTest, EnrolmentRegistersVerifiesTwiceAndBindsTheGroup)
{
    device::Camera::current().usePortrait("alice");
    auto s = open(DJCameraViewController::kStyleEnrol);
    EXPECT_EQ(s->titleLabel()->text(), word("CP_BTN_REGISTER"));
    EXPECT_TRUE(s->leftBtn()->isHidden());
    EXPECT_TRUE(s->rightBtn()->isHidden());

    shoot(*s);
    ASSERT_TRUE(s->selectedImage());
    EXPECT_TRUE(s->pickButton()->isHidden());
    EXPECT_EQ(s->rightBtn()->currentTitle(), word("CP_USE"));
    tapRight(*s);
    // The parameters are a vector of pairs, so their order is compared as well as their values.
    EXPECT_EQ(lastSent(), (FaceParams { { "sst", "reg" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "property", "del" } }));
    // Registration leaves the new group id under kGidKey. The two verifications and the binding
    // below must all use this same id.
    std::string gid = core::UserDefaults::standard().stringForKey(kGidKey).value_or("");
    ASSERT_FALSE(gid.empty()) << lastToast();
    EXPECT_EQ(lastToast(), word("CP_REGISET_SUCCESS"));
    EXPECT_EQ(s->step(), 2);
    EXPECT_EQ(s->titleLabel()->text(), word("CP_FIRSTVERIFY"));
    EXPECT_FALSE(s->pickButton()->isHidden()) << "the photo is taken again for the first verification";

    shoot(*s);
    tapRight(*s);
    EXPECT_EQ(lastSent(), (FaceParams { { "sst", "verify" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "gid", gid }, { "wait_time", "3000" } }));
    EXPECT_EQ(lastToast(), word("CP_TESTFACE") + word("CP_VERIFY_SUCCESS"));
    EXPECT_EQ(s->step(), 3);
    EXPECT_EQ(s->titleLabel()->text(), word("CP_SECONDVERIFY"));

    shoot(*s);
    EXPECT_EQ(s->rightBtn()->currentTitle(), word("CP_MOREVERIFY"));
    // The button is widened for the longer title. Starting again has to bring it back to 64.
    EXPECT_EQ(s->rightBtn()->frame().size.width, 128);
    tapRight(*s);
    EXPECT_EQ(s->rightBtn()->currentTitle(), word("CP_BOUND"));
    EXPECT_FALSE(s->rightBtn()->isHidden());
    EXPECT_TRUE(s->imgToUse() && s->imgToUse()->superview()) << "the last photo stays";
    // One registration and two verifications. The binding that follows goes to the campus
    // platform, so it does not appear in this list.
    EXPECT_EQ(face::FaceRequest::shared().sentRequests().size(), 3u);

    tapRight(*s);
    waitForReplies("Member_Update_Face");
    ASSERT_EQ(requestsOf("Member_Update_Face").size(), 1u);
    EXPECT_EQ(core::textAt(requestsOf("Member_Update_Face")[0].param, "face_key"), gid);
    EXPECT_EQ(answers->gids, std::vector<std::string> { gid });
    EXPECT_EQ(driver.topController(), s) << "the screen closes a second later";
    // The clock moves just past the one-second delay. Before this the delegate has its group id
    // while the screen is still on top.
    pass(1.1);
    EXPECT_NE(driver.topController(), s);
    // Enrolment answers through sendGid alone. A result here would look like the outcome of a
    // verification.
    EXPECT_TRUE(answers->results.empty());
}

// A binding whose answer is lost after the platform took it (a proxy that keeps its connections open
// cuts it) is told as not known, never as a failure, and the next press binds the same face.
TEST_F(FaceCameraTest, ABindingWhoseAnswerIsLostIsToldNotKnownAndTheNextPressBinds)
{
    auto front = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
    auto& proxy = *front;
    device::Camera::current().usePortrait("alice");
    auto s = open(DJCameraViewController::kStyleEnrol);
    // The three rounds are registration, first verification and second verification, after which
    // the right button carries the bind tag.
    for (int step = 0; step < 3; ++step) {
        shoot(*s);
        tapRight(*s);
    }
    ASSERT_EQ(s->rightBtn()->tag(), DJCameraViewController::kTagBind);
    std::string gid = core::UserDefaults::standard().stringForKey(kGidKey).value_or("");
    ASSERT_FALSE(gid.empty());

    // Set only after the enrolment rounds, so that the reply to the binding is the one that gets
    // lost.
    proxy.cut("Member_Update_Face");
    tapRight(*s);
    waitForReplies("Member_Update_Face");
    settleFace();
    EXPECT_EQ(lastToast(), word("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(driver.topController(), s);
    // With the outcome unknown, the delegate must not be told of a bound group, and the screen
    // stays open so that the press can be repeated.
    EXPECT_TRUE(answers->gids.empty());

    tapRight(*s);
    // The 2 counts replies since the start of the test: the lost one and the one for this press.
    waitForReplies("Member_Update_Face", 2);
    settleFace();
    EXPECT_EQ(answers->gids, std::vector<std::string> { gid });
    // A successful binding also updates the stored login data, so the rest of the app sees the new
    // face id.
    EXPECT_EQ(LoginUserInfo::text("face_id"), gid);
    // Both presses must send the same id. Repeating the request is then harmless if the platform
    // had already stored the first one.
    for (const auto& sent : requestsOf("Member_Update_Face"))
        EXPECT_EQ(core::textAt(sent.param, "face_key"), gid);
    pass(1.1);
    EXPECT_NE(driver.topController(), s);
}

TEST_F(FaceCameraTest, StartingAgainFromAVerificationStepReturnsToRegistration)
{
    device::Camera::current().usePortrait("alice");
    auto s = open(DJCameraViewController::kStyleEnrol);
    shoot(*s);
    tapRight(*s);
    shoot(*s);
    tapRight(*s);
    ASSERT_EQ(s->step(), 3);
    shoot(*s);
    driver.tap(s->leftBtn());
    settleFace();
    // Starting again goes from step 3 straight to 1, not back to the first verification, because
    // the old registration is given up as a whole.
    EXPECT_EQ(s->step(), 1);
    EXPECT_EQ(lastToast(), word("CP_NEWLY_REGISTER"));
    EXPECT_EQ(s->titleLabel()->text(), word("CP_BTN_REGISTER"));
    shoot(*s);
    // Title, tag and width are checked together because the later steps change the button. A
    // leftover tag would make the press do the work of another step.
    EXPECT_EQ(s->rightBtn()->currentTitle(), word("CP_USE"));
    EXPECT_EQ(s->rightBtn()->tag(), DJCameraViewController::kTagUseOrVerify);
    EXPECT_EQ(s->rightBtn()->frame().size.width, 64);
}

TEST_F(FaceCameraTest, EnrolmentStaysWhenTheFaceDoesNotMatchOrTheBindingIsRefused)
{
    device::Camera::current().usePortrait("alice");
    auto s = open(DJCameraViewController::kStyleEnrol);
    shoot(*s);
    tapRight(*s);
    // Changes the face between registration and verification, so the photo no longer matches the
    // registered group.
    device::Camera::current().usePortrait("mallory");
    shoot(*s);
    tapRight(*s);
    EXPECT_EQ(lastToast(), word("CP_TESTFACE") + word("CP_VERIFY_FAIL"));
    // A mismatch does not advance the step or close the screen, so the user can try the same
    // verification again.
    EXPECT_EQ(s->step(), 2);
    EXPECT_EQ(driver.topController(), s);

    device::Camera::current().usePortrait("alice");
    driver.tap(s->leftBtn()); // starts the whole enrolment again
    settleFace();
    shoot(*s);
    tapRight(*s);
    // Two matching verifications bring the new enrolment to the binding step.
    for (int i = 0; i < 2; ++i) {
        shoot(*s);
        tapRight(*s);
    }
    ASSERT_EQ(s->rightBtn()->tag(), DJCameraViewController::kTagBind);
    // An answer with state -1 is a definite refusal and gets the plain failure text, unlike the
    // server error below, which leaves the outcome open.
    sandbox->setFault("Member_Update_Face", sandbox::Fault::answer({ { "state", -1 }, { "info", "no" } }));
    tapRight(*s);
    waitForReplies("Member_Update_Face");
    EXPECT_EQ(lastToast(), word("CP_BOUND_FAIL"));
    // A server error: whether the face was bound before it is not known.
    sandbox->setFault("Member_Update_Face", sandbox::Fault::failure());
    tapRight(*s);
    waitForReplies("Member_Update_Face", 2);
    EXPECT_EQ(lastToast(), word("CP_CHANGE_NOTKNOWN_RETRY"));
    // Without a network nothing goes out: a failure.
    device::Environment::current().setNetworkReachable(false);
    tapRight(*s);
    EXPECT_EQ(lastToast(), word("CP_DATAEXCEPTION"));
    device::Environment::current().setNetworkReachable(true);
    // Still two, the refusal and the server error, so the press made without a network never
    // reached the platform.
    EXPECT_EQ(countOf("Member_Update_Face"), 2u);
    // Twice the delay after which a successful binding closes the screen, so a close scheduled by
    // mistake would show up here.
    pass(2);
    EXPECT_EQ(driver.topController(), s);
    EXPECT_TRUE(answers->gids.empty());
}

TEST_F(FaceCameraTest, VerificationAnswersMatchNoMatchAndServiceErrorsAndSendsNothingWithoutAnEnrolledFace)
{
    std::string gid = registerFace("alice");
    ASSERT_FALSE(gid.empty());
    struct Case {
        const char* name;
        const char* person;
        // Tells a key that is absent from the defaults (nullopt) from one that holds an empty
        // text. The two must behave alike.
        std::optional<std::string> faceId;
        // A list rather than one number, so the comparison also proves that exactly one answer was
        // sent.
        std::vector<int> result;
        std::string toast;
        bool sent;
    } cases[] = {
        { "match", "alice", gid, { 1 }, word("CP_TESTFACE") + word("CP_VERIFY_SUCCESS"), true },
        { "no match", "bob", gid, { 0 }, word("CP_TESTFACE") + word("CP_VERIFY_FAIL"), true },
        { "service error code", "alice", std::string("000000000000"), { 0 }, core::LF("CP_VERIFY_ERROR", { 10110LL }), true },
        // Nothing to compare with: said so, and answered as such rather than as a mismatch.
        { "no enrolled face id", "alice", std::nullopt, { DJCameraViewControllerDelegate::kNoFaceEnrolled }, word("CP_NOFACEID"), false },
        { "empty enrolled face id", "alice", std::string(), { DJCameraViewControllerDelegate::kNoFaceEnrolled }, word("CP_NOFACEID"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests of the previous row, so the count below is 1 or 0 for this row
        // alone.
        face::FaceRequest::shared().reset();
        if (c.faceId)
            core::UserDefaults::standard().setString(*c.faceId, kCheckFaceIdKey);
        else
            core::UserDefaults::standard().removeObjectForKey(kCheckFaceIdKey);
        device::Camera::current().usePortrait(c.person);
        auto s = open(DJCameraViewController::kStyleVerify);
        EXPECT_EQ(s->titleLabel()->text(), word("CP_VERIFY"));
        shoot(*s);
        EXPECT_EQ(s->rightBtn()->currentTitle(), word("CP_VERIFY"));
        tapRight(*s);
        EXPECT_EQ(answers->results, c.result);
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_NE(driver.topController(), s) << "the screen closes before it answers";
        EXPECT_EQ(face::FaceRequest::shared().sentRequests().size(), c.sent ? 1u : 0u);
        if (c.sent) {
            // faceId may be dereferenced here because the rows marked as sent all hold a value. A
            // new row with sent set to true needs one too.
            EXPECT_EQ(lastSent(), (FaceParams { { "sst", "verify" }, { "appid", "3b0d7f2a" }, { "auth_id", userPk }, { "gid", *c.faceId }, { "wait_time", "3000" } }));
        }
    }
}

TEST_F(FaceCameraTest, AnUnreachableServiceShowsTheErrorAndKeepsThePhotoWithoutAnswering)
{
    std::string gid = registerFace("alice");
    core::UserDefaults::standard().setString(gid, kCheckFaceIdKey);
    auto unreachable = config;
    unreachable.faceServiceURL = "http://127.0.0.1:9/face";
    // Switched only after registerFace, which needs a working service to obtain the group id.
    AppConfig::setCurrent(unreachable);
    auto s = open(DJCameraViewController::kStyleVerify);
    shoot(*s);
    tapRight(*s);
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, word("CP_RESULT"));
    // Why, in the app's words: the client's own description is the transport's English.
    EXPECT_EQ(shown->message, core::LF("CP_ERRORCODE_DESCRI", { static_cast<long long>(net::kCannotConnect), word("CP_FACE_SERVICEFAIL") }));
    driver.pressAlertButton(word("CP_CONFIRM"));
    EXPECT_EQ(driver.topController(), s);
    // A transport error is not a mismatch: the delegate hears nothing, so the caller cannot take
    // it for a failed verification.
    EXPECT_TRUE(answers->results.empty());
    EXPECT_FALSE(s->rightBtn()->isHidden()) << "the user can try again with the same photo";

    // Back closes with no answer, so no sign-in follows.
    driver.tap(s->leftBarButton());
    settleFace();
    EXPECT_NE(driver.topController(), s);
    EXPECT_TRUE(answers->results.empty());
}

TEST_F(FaceCameraTest, ARefusedOrMissingCameraShowsTheAlertAndTakesNoPhoto)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        { "access refused", [] { device::Camera::current().setAccessGranted(false); } },
        { "no front camera", [] { device::Camera::current().setDevices({ device::CameraPosition::Back }); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row's arrangement. Otherwise the refused access would carry over and
        // hide what a missing front camera does.
        device::Camera::current().reset();
        c.arrange();
        auto s = open(DJCameraViewController::kStyleVerify);
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, "提示");
        EXPECT_EQ(shown->message, "未获得摄像头权限，请到设置里打开此权限");
        driver.pressAlertButton("确定");
        settleFace();
        // More than one alert may be waiting. All are dismissed so that the check after the next
        // tap can only see a new one.
        while (alert())
            driver.pressAlertButton("确定");
        driver.tap(s->pickButton());
        settleFace();
        EXPECT_TRUE(alert()) << "a photo without a camera shows the alert again";
        while (alert())
            driver.pressAlertButton("确定");
        EXPECT_FALSE(s->selectedImage());
        // The shutter stays available, and no image is selected, so the screen is still at the
        // point before a photo.
        EXPECT_FALSE(s->pickButton()->isHidden());
        nav->popViewController(false);
        settleFace();
    }
}

// ---- the camera component on a 300 x 400 preview ------------------------------------------------

class FaceCameraManagerTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        showAsRoot(std::make_shared<ui::ViewController>());
        // The host is larger than the preview, so a point such as x = 310 lies inside the host but
        // outside the 300-point preview.
        host = ui::make<ui::View>(ui::Rect { 0, 0, 320, 480 });
        preview = ui::make<ui::View>(ui::Rect { 0, 0, 300, 400 });
        host->addSubview(preview);
        nav->topViewController()->view()->addSubview(host);
    }
    std::shared_ptr<DJCameraManager> make()
    {
        auto m = DJCameraManager::createWithParentView(preview);
        driver.settle();
        return m;
    }
    struct Shot {
        ui::ImagePtr full, scaled, cropped;
        // Tells a block that ran with null images from one that never ran, as the images are null
        // in both cases.
        bool called = false;
    };
    Shot take(DJCameraManager& m)
    {
        Shot shot;
        m.takePhotoWithImageBlock([&](ui::ImagePtr f, ui::ImagePtr s, ui::ImagePtr c) {
            shot = { f, s, c, true };
        });
        // The block writes to the local shot by reference, so it has to run before this function
        // returns. Draining the main loop here ensures that.
        core::RunLoop::main().runUntilIdle();
        return shot;
    }
    std::shared_ptr<ui::View> host, preview;
};

// The camera's axes are turned against the view's: interest x is the tap's y over the height, and
// interest y is 1 minus the tap's x over the width. A tap at (30, 100) gives 100 / 400 = 0.25 and
// 1 - 30 / 300 = 0.9. Preview and picture have the same proportions, so the three gravities use
// the same sum.
TEST_F(FaceCameraManagerTest, TapsBecomePointsOfInterestForEachGravity)
{
    auto m = make();
    struct Case {
        DJPreviewGravity gravity;
        ui::Point tap;
        ui::Point interest;
    } cases[] = {
        // The front camera's picture is 1280 x 960 (r = 0.75 = 300 / 400).
        { DJPreviewGravity::AspectFill, { 150, 200 }, { 0.5, 0.5 } },
        { DJPreviewGravity::AspectFill, { 30, 100 }, { 0.25, 0.9 } },
        { DJPreviewGravity::Resize, { 60, 300 }, { 0.75, 0.8 } },
        { DJPreviewGravity::Aspect, { 270, 40 }, { 0.1, 0.1 } },
    };
    for (const auto& c : cases) {
        m->previewGravity = c.gravity;
        auto p = m->convertToPointOfInterestFromViewCoordinates(c.tap);
        EXPECT_NEAR(p.x, c.interest.x, 1e-9) << int(c.gravity) << " " << c.tap.x << "," << c.tap.y;
        EXPECT_NEAR(p.y, c.interest.y, 1e-9) << int(c.gravity) << " " << c.tap.x << "," << c.tap.y;
    }

    // A tap inside the preview moves the marker and sets the camera's points of interest; outside
    // it does nothing.
    m->previewGravity = DJPreviewGravity::AspectFill;
    auto device = m->inputDevice()->device();
    m->focusInPoint({ 310, 100 });
    // The empty block waits for the work already placed on the session queue, since the device is
    // changed there. Reading the device without it could show the old values.
    m->sessionQueue().sync([] { });
    EXPECT_FALSE(m->isManualFocus());
    // The point of interest is still the centre, so the tap at x = 310 was dropped before it
    // reached the device.
    EXPECT_EQ(device->focusPointOfInterest(), (ui::Point { 0.5, 0.5 }));
    m->focusInPoint({ 30, 100 });
    m->sessionQueue().sync([] { });
    EXPECT_TRUE(m->isManualFocus());
    EXPECT_EQ(m->focusImageView()->center(), (ui::Point { 30, 100 }));
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.25, 1e-9);
    EXPECT_NEAR(device->exposurePointOfInterest().y, 0.9, 1e-9);
    EXPECT_EQ(device->focusMode(), device::FocusMode::AutoFocus);
    EXPECT_TRUE(device->isSubjectAreaChangeMonitoringEnabled());
    core::RunLoop::main().advance(1.4);
    EXPECT_FALSE(m->isManualFocus()) << "the marker's animation ends the manual focus";

    // A refused lock only costs the focus change.
    device::Camera::current().setLockFails(true);
    // This tap would give x = 0.5, but with the lock refused the device keeps the 0.25 of the tap
    // before.
    m->focusInPoint({ 150, 200 });
    m->sessionQueue().sync([] { });
    EXPECT_NEAR(device->focusPointOfInterest().x, 0.25, 1e-9);
}

TEST_F(FaceCameraManagerTest, FaceMarkersFollowTheFirstFaceOnceTheCameraHasSettled)
{
    auto m = make();
    m->canFaceRecognition = true;
    std::vector<ui::Rect> marked;
    m->faceRecognitonCallBack = [&](const ui::Rect& r) { marked.push_back(r); };
    auto marker = m->faceImageView();
    ASSERT_TRUE(marker);
    device::Camera::current().showFaces({ { 0.25, 0.5, 0.25, 0.25 } });
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(marker->alpha(), 0) << "faces in the first two seconds are not marked";

    core::RunLoop::main().advance(2.0);
    // Sent after the two-second wait, so it is marked. The first face gives 0.5 * 300 - 10 = 140,
    // 0.25 * 400 - 20 = 80, 2 * 0.25 * 300 = 150 and 0.25 * 400 = 100. The second face is ignored.
    device::Camera::current().showFaces({ { 0.25, 0.5, 0.25, 0.25 }, { 0.1, 0.1, 0.1, 0.1 } });
    core::RunLoop::main().runUntilIdle();
    // (y·W − 10, x·H − 20, 2·w·W, h·H) on 300 x 400.
    EXPECT_EQ(marker->frame(), (ui::Rect { 140, 80, 150, 100 }));
    device::Camera::current().showFaces({ { 0.5, 0.5, 0.1, 0.1 } });
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(marker->frame(), (ui::Rect { 140, 80, 150, 100 })) << "a running marker ignores new faces";
    core::RunLoop::main().advance(2.4);
    // The callback runs once for the finished marker. The face shown while it was running adds no
    // second call.
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0], (ui::Rect { 140, 80, 150, 100 }));
    device::Camera::current().showFaces({ { 0.5, 0.5, 0.1, 0.1 } });
    core::RunLoop::main().runUntilIdle();
    // With the earlier marker finished, a new face is followed again: 0.5 * 300 - 10 = 140, 0.5 *
    // 400 - 20 = 180, 2 * 0.1 * 300 = 60 and 0.1 * 400 = 40.
    EXPECT_EQ(marker->frame(), (ui::Rect { 140, 180, 60, 40 }));
}

TEST_F(FaceCameraManagerTest, PhotosAreScaledToFillTwiceThePreviewAndCutToItsCentre)
{
    // A landscape photo: left third red, middle green, right third blue.
    gfx::Painter p({ 1280, 960 }, 1, true);
    // The stripes are 427, 426 and 427 wide, which adds up to 1280, so no column is left
    // unpainted.
    p.fillRect({ 0, 0, 427, 960 }, gfx::Color::rgb(255, 0, 0));
    p.fillRect({ 427, 0, 426, 960 }, gfx::Color::rgb(0, 255, 0));
    p.fillRect({ 853, 0, 427, 960 }, gfx::Color::rgb(0, 0, 255));
    TempDir dir;
    auto path = (dir.path() / "wide.png").string();
    ASSERT_TRUE(p.finish()->writePNG(path));
    ASSERT_TRUE(device::Camera::current().usePhotoFile(path));

    auto m = make();
    auto shot = take(*m);
    ASSERT_TRUE(shot.called && shot.cropped);
    EXPECT_EQ(shot.full->pixelWidth(), 1280);
    // Fill 600 x 800: ratio 800 / 960, so 1067 x 800, and the centre 600 x 800 of it.
    EXPECT_EQ(shot.scaled->pixelWidth(), 1067);
    EXPECT_EQ(shot.scaled->pixelHeight(), 800);
    EXPECT_EQ(shot.cropped->pixelWidth(), 600);
    EXPECT_EQ(shot.cropped->pixelHeight(), 800);
    // The limits leave room for small colour changes from scaling, while a mix of two stripes
    // would still fail.
    auto red = [](gfx::RGBA c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    auto green = [](gfx::RGBA c) { return c.g > 200 && c.r < 60 && c.b < 60; };
    auto blue = [](gfx::RGBA c) { return c.b > 200 && c.r < 60 && c.g < 60; };
    // The cut drops about 233 columns on each side of the 1067. Red then reaches to about column
    // 122 and blue starts near 477, so columns 5, 300 and 594 each fall well inside a stripe. A
    // cut that is off centre by much would lose one of them.
    EXPECT_TRUE(red(shot.cropped->pixel(5, 400)));
    EXPECT_TRUE(green(shot.cropped->pixel(300, 400)));
    EXPECT_TRUE(blue(shot.cropped->pixel(594, 400)));

    // Held in landscape left, all three are turned by −90°; lying face up they are redrawn unturned.
    device::Camera::current().setOrientation(device::DeviceOrientation::LandscapeLeft);
    shot = take(*m);
    // A quarter turn swaps the sides: 600 x 800 becomes 800 x 600, and the full 1280-wide photo
    // becomes 960 wide.
    EXPECT_EQ(shot.cropped->pixelWidth(), 800);
    EXPECT_EQ(shot.cropped->pixelHeight(), 600);
    EXPECT_EQ(shot.full->pixelWidth(), 960);
    EXPECT_TRUE(red(shot.cropped->pixel(400, 594))) << "the left of the photo is now at the bottom";
    device::Camera::current().setOrientation(device::DeviceOrientation::FaceUp);
    shot = take(*m);
    EXPECT_EQ(shot.cropped->pixelWidth(), 600);

    // No image data: the block runs with nothing; a stopped camera has no connection and alerts.
    device::Camera::current().setNoImageData(true);
    shot = take(*m);
    // The block must run even when there is no picture, so whoever waits for it can go on. Its
    // code has to expect three null images.
    EXPECT_TRUE(shot.called);
    EXPECT_FALSE(shot.full || shot.scaled || shot.cropped);
}

} // namespace
