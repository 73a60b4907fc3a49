// The initial profile form (all four values required, initUser 2 once accepted) and the face-verify
// camera screen.

#include "ScreenTest.h"

#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Mine/ViewControllers/PhotoCaptureController.h"
#include "Class/Unreached/FaceVerifyViewController.h"
#include "Class/Unreached/InitUserInfoViewController.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/UI/ImagePickerController.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

// Each test starts signed in with initUser at 0, so a 2 read later was written during the test. A
// test seeds LoginUserDetail, shows the form, sets how the sandbox answers Member_ChangeInfo, and
// then compares the request sent, the toast, the stored user values and the controller on top.
class InitUserInfoTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signIn("20150101", "abc123");
        // Set after signing in, so that 0 replaces whatever signing in may have stored under this
        // key.
        LoginUserInfo::setValue("initUser", 0);
    }
    std::shared_ptr<InitUserInfoViewController> openForm(core::Value profile)
    {
        // The profile is stored before the form is shown, because the form fills its rows from
        // this cache as it loads.
        LoginUserDetail::store(profile);
        auto screen = show<InitUserInfoViewController>();
        settle();
        return screen;
    }
    // Taps the picture and presses the sheet's button of that title.
    void pickPictureFrom(const std::string& button)
    {
        // An ASSERT that fails here leaves this helper but not the test that called it, so the
        // lines after the call still run.
        ASSERT_TRUE(driver.tap(byId("headPhoto")));
        ASSERT_TRUE(alert().has_value());
        ASSERT_EQ(alert()->kind, "sheet");
        ASSERT_TRUE(driver.pressAlertButton(button));
        driver.settle();
    }
    // Holds the four required values plus a name and a signature, which the form does not insist
    // on. Each call builds a new value, so a key erased in one round is back in the next.
    static core::Value fullProfile()
    {
        return { { "user_name", "张三" }, { "sex", "男" }, { "birthday", "1997-05-04" }, { "user_phone", "13800000001" },
            { "user_pic", "http://127.0.0.1/pic/head.jpg" }, { "signature", "你好" } };
    }
};

TEST_F(InitUserInfoTest, AllFourValuesAreRequired)
{
    // One key is missing per round. With "sex" erased, for example, the picture, birthday and
    // phone are still there, so the toast can be put down to that one gap.
    for (const char* missing : { "user_pic", "sex", "birthday", "user_phone" }) {
        auto profile = fullProfile();
        profile.erase(missing);
        auto screen = openForm(profile);
        sandbox->clearRequests();
        ASSERT_TRUE(driver.tap(screen->rightBarButton()));
        settle();
        EXPECT_EQ(lastToast(), InitUserInfoViewController::kRequiredText) << missing;
        EXPECT_EQ(countOf("Member_ChangeInfo"), 0u) << missing;
        // The default of 0 makes a missing key and a stored 0 read alike; either means that the
        // form was not marked complete.
        EXPECT_EQ(LoginUserInfo::dictionary().value("initUser", core::Value(0)), 0) << missing;
    }
}

TEST_F(InitUserInfoTest, AnAcceptedFormSetsInitUserAndCloses)
{
    auto screen = openForm(fullProfile());
    // The sex picked on the panel is what goes.
    tapId("sexButton");
    EXPECT_TRUE(screen->isSexViewShow());
    tapId("birthdayButton");
    // With the sex panel open, the tap on the birthday does not open the date panel. The sex panel
    // stays up and takes the pick that follows.
    EXPECT_FALSE(screen->isDateViewShow()) << "one panel at a time";
    // The profile came with 男, so a 女 in the request and in the stored detail must come from this
    // pick.
    screen->sexPicker()->pickRow(1, 0);
    EXPECT_EQ(screen->rowValue(1), "女");
    ASSERT_TRUE(driver.tap("确定"));
    EXPECT_FALSE(screen->isSexViewShow());

    // Holding the reply keeps the first submission under way, which gives the second tap something
    // to collide with.
    sandbox->setFault("Member_ChangeInfo", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(screen->rightBarButton()));
    // The second tap has to wait until the first request has reached the sandbox, or the test
    // would not be tapping during a pending submission.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    driver.tap(screen->rightBarButton()); // inert while the first is out
    // The fault is lifted before the held request is let go, so any further submission would be
    // answered normally and show up in the count below.
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_ChangeInfo");
    settle();
    // Two taps and one request: the second tap sent nothing.
    ASSERT_EQ(countOf("Member_ChangeInfo"), 1u);
    auto param = requestsOf("Member_ChangeInfo")[0].param;
    EXPECT_EQ(core::textAt(param, "sex"), "女");
    EXPECT_EQ(core::textAt(param, "birthday"), "1997-05-04");
    EXPECT_EQ(core::textAt(param, "user_phone"), "13800000001");
    // The profile's "signature" travels under the key "signed".
    EXPECT_EQ(core::textAt(param, "signed"), "你好");
    EXPECT_FALSE(lastToast().empty()) << "the server's message";
    EXPECT_EQ(core::intOf(LoginUserInfo::dictionary().value("initUser", core::Value(0))), 2);
    EXPECT_EQ(LoginUserDetail::text("sex"), "女");
    // Acceptance does not close the form at once. It is still on top here, and gone once the run
    // loop's clock has moved 1.1 s.
    EXPECT_EQ(driver.topController(), screen);
    core::RunLoop::main().advance(1.1);
    driver.settle();
    EXPECT_NE(driver.topController(), screen);
}

TEST_F(InitUserInfoTest, LeavingBeforeTheReplyStillCompletesTheProfile)
{
    auto screen = openForm(fullProfile());
    sandbox->setFault("Member_ChangeInfo", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(screen->rightBarButton()));
    // Gone before the server answers.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    // The navigation stack and the local pointer are both given up below. If the weak pointer has
    // not expired after that, something else, such as the reply handler of the pending request,
    // still owns the form.
    std::weak_ptr<InitUserInfoViewController> weak = screen;
    nav->popViewController(false);
    screen.reset();
    ASSERT_TRUE(weak.expired()) << "a pending request holds the form";
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Member_ChangeInfo");
    settle();
    // The form no longer exists when the reply arrives, so storing initUser must not depend on the
    // form object being alive.
    EXPECT_EQ(core::intOf(LoginUserInfo::dictionary().value("initUser", core::Value(0))), 2);
    EXPECT_EQ(core::intAt(requestsOf("Member_ChangeInfo").at(0).reply, "state"), 1);
}

TEST_F(InitUserInfoTest, ARefusedOrFailedFormStoresNothingAndCanBeSentAgain)
{
    struct Case {
        sandbox::Fault fault;
        std::string toast;
    };
    // A reply with state -1 shows the server's own info text, while a failed request shows the
    // localized "not known, retry" text. Neither may touch initUser.
    for (const auto& c : std::vector<Case> { { sandbox::Fault::answer({ { "state", -1 }, { "info", "手机号已被使用" } }), "手机号已被使用" },
             // A server error may come after the platform took the form: not known, sending again is safe.
             { sandbox::Fault::failure(), core::L("CP_CHANGE_NOTKNOWN_RETRY") } }) {
        sandbox->setFault("Member_ChangeInfo", c.fault);
        auto screen = openForm(fullProfile());
        // Drops the requests of the round before, so that the wait below is met by this round's
        // reply and not by an earlier one.
        sandbox->clearRequests();
        ASSERT_TRUE(driver.tap(screen->rightBarButton()));
        waitForReplies("Member_ChangeInfo");
        settle();
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_EQ(core::intOf(LoginUserInfo::dictionary().value("initUser", core::Value(0))), 0);
        EXPECT_TRUE(screen->rightBarButton()->isEnabled());
        // Two seconds is well past the 1.1 s within which an accepted form closes, so a form still
        // on top shows that no delayed close was started.
        core::RunLoop::main().advance(2);
        EXPECT_EQ(driver.topController(), screen);
    }
}

TEST_F(InitUserInfoTest, AConfirmedBirthdayIsKeptAtOnceAndCancelShowsTheLoadedOne)
{
    auto screen = openForm(fullProfile());
    tapId("birthdayButton");
    // The row follows the picker at once, before the pick is confirmed; storing it in
    // LoginUserDetail is checked after the confirming tap.
    ASSERT_TRUE(screen->datePicker()->pickDate(*core::DateFormatter("yyyy-MM-dd").date("1998-12-31")));
    EXPECT_EQ(screen->rowValue(2), "1998-12-31");
    ASSERT_TRUE(driver.tap("确定"));
    EXPECT_EQ(LoginUserDetail::text("birthday"), "1998-12-31") << "kept without submitting";
    // Second round, with 1998-12-31 already confirmed. Picking 2000-01-01 and cancelling takes the
    // row back to 1997-05-04, the value loaded with the form, and not to the date confirmed in
    // between.
    tapId("birthdayButton");
    ASSERT_TRUE(screen->datePicker()->pickDate(*core::DateFormatter("yyyy-MM-dd").date("2000-01-01")));
    ASSERT_TRUE(driver.tap("取消"));
    EXPECT_EQ(screen->rowValue(2), "1997-05-04") << "the birthday the form loaded with";
}

TEST_F(InitUserInfoTest, WithoutACachedProfileTheRowsComeFromTheServerAndAPictureMakesItComplete)
{
    // Signing in may have left a profile in the cache. Without one the form has to ask for
    // Member_DetailInfo, which is why the test waits for that reply before it reads the rows.
    LoginUserDetail::clear();
    auto screen = show<InitUserInfoViewController>();
    waitForReplies("Member_DetailInfo");
    settle();
    // Rows go by index: 0 is the name, 1 the sex, 2 the birthday and 3 the phone.
    EXPECT_EQ(screen->rowValue(0), "张三");
    EXPECT_EQ(screen->rowValue(3), "13800000001");

    // The album needs a photo before it is chosen on the sheet, since an empty one brings an alert
    // in place of the picker.
    device::PhotoLibrary::current().addPhoto(device::Camera::portrait("zhangsan", 300, 400));
    pickPictureFrom("从相册选择");
    auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(driver.topController());
    ASSERT_TRUE(picker);
    picker->toggle(0);
    picker->finish();
    waitForReplies("Member_ChangeUserPic");
    settle();
    EXPECT_FALSE(screen->photoUrl().empty());
    // The uploaded picture's address has to reach both the form, which submits it as a required
    // value, and the signed-in user's record.
    EXPECT_EQ(LoginUserInfo::text("user_pic"), screen->photoUrl());
}

TEST_F(InitUserInfoTest, ACameraOrAlbumThatIsNotThereIsSaid)
{
    auto screen = openForm(fullProfile());
    device::Camera::current().setAccessGranted(false);
    pickPictureFrom("相机");
    ASSERT_TRUE(alert().has_value());
    EXPECT_EQ(alert()->message, "您的相机不可用，请到设置中打开相机功能！");
    // The camera alert is closed first, so that the alert read further down belongs to the album.
    driver.pressAlertButton(0);
    // Access to the album is not withdrawn here; a library with no photos is enough to get the
    // "not available" message.
    device::PhotoLibrary::current().setPhotos({});
    pickPictureFrom("从相册选择"); // the album is empty
    EXPECT_EQ(driver.topController(), screen);
    ASSERT_TRUE(alert().has_value());
    EXPECT_EQ(alert()->message, "您的相册不可用，请到设置中打开相册功能！");
}

TEST_F(InitUserInfoTest, EachButtonOfThePictureSheetDoesWhatItSays)
{
    device::PhotoLibrary::current().addPhoto(device::Camera::portrait("zhangsan", 300, 400));
    struct Case {
        const char* button;
        bool album;
        bool camera;
    };
    for (auto c : { Case { "从相册选择", true, false }, Case { "相机", false, true }, Case { "取消", false, false } }) {
        SCOPED_TRACE(c.button);
        auto screen = openForm(fullProfile());
        pickPictureFrom(c.button);
        auto top = driver.topController();
        EXPECT_EQ(bool(std::dynamic_pointer_cast<ui::ImagePickerController>(top)), c.album);
        EXPECT_EQ(bool(std::dynamic_pointer_cast<PhotoCaptureController>(top)), c.camera);
        // When neither flag is set, as for 取消, the form itself must be the controller on top.
        EXPECT_EQ(top == screen, !c.album && !c.camera);
        EXPECT_FALSE(alert().has_value());
        // Takes down the picker or the camera, so that the next round's form is not shown above
        // it.
        if (top != screen) {
            top->dismissViewController(false);
            driver.settle();
        }
    }
}

class FaceVerifyTest : public ScreenTest {
protected:
    // Set in the constructor because that runs before SetUp, so the base fixture finds the flag
    // already cleared when it prepares the test.
    FaceVerifyTest() { appServices = false; }
};

TEST_F(FaceVerifyTest, OpensTheCameraAtOnceOrSaysThereIsNone)
{
    auto screen = show<FaceVerifyViewController>();
    driver.settle();
    // The camera comes up after a delay counted on the main run loop, so its clock is moved by
    // exactly that delay.
    core::RunLoop::main().advance(FaceVerifyViewController::kCameraDelay);
    driver.settle();
    ASSERT_TRUE(screen->picker());
    EXPECT_EQ(driver.topController(), screen->picker());
    // Cancelling the camera returns to the verify screen and does not close it; that takes the
    // left bar button.
    screen->picker()->cancel();
    driver.settle();
    EXPECT_EQ(driver.topController(), screen);
    screen->clickLeftBarButton();
    driver.settle();
    EXPECT_NE(driver.topController(), screen);

    // With no camera device the same delay ends in an alert, and no picker is created.
    device::Camera::current().setDevices({});
    auto bare = show<FaceVerifyViewController>();
    driver.settle();
    core::RunLoop::main().advance(FaceVerifyViewController::kCameraDelay);
    driver.settle();
    EXPECT_FALSE(bare->picker());
    ASSERT_TRUE(alert().has_value());
    EXPECT_EQ(alert()->message, core::L("CP_OPENCAMERA"));
}

} // namespace
