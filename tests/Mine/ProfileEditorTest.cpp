// The profile editor against the sandbox: editing every field (sex, birthday, signature, a phone
// number through the binding screen, a new picture from the album or the camera), a refused save,
// the panels' gates, the picture sources that are missing, and the signature's limits.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/UI/Login/BoundPhoneViewController.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailController.h"

#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/UI/ImagePickerController.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"

#include <sstream>

namespace kestro::testing {
namespace {

class ProfileEditorTest : public ScreenTest {
protected:
    // Signed in with the profile record cached, as the mine tab leaves it; the editor pushed.
    std::shared_ptr<PersonDetailController> openEditor(const std::string& user = "20150201")
    {
        signIn(user, "abc123");
        std::optional<Reply> detail;
        CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "", [&](const Reply& r) { detail = r; });
        waitUntil([&] { return detail.has_value(); });
        LoginUserDetail::store(detail->json()["detail"]);
        sandbox->clearRequests();
        auto editor = std::make_shared<PersonDetailController>();
        editor->setDetailInfo(LoginUserDetail::dictionary());
        show(editor);
        settle();
        return editor;
    }

    // Script lines as a person types them, each settled; the first failure as "line: error".
    std::string run(std::initializer_list<std::string> lines)
    {
        for (const auto& line : lines) {
            bool ok = script.runLine(line);
            settle();
            if (!ok)
                return line + ": " + script.lastError();
        }
        return std::string();
    }
    std::ostringstream scriptOutput;
    ui::ScriptRunner script { scriptOutput };

    std::string rowText(PersonDetailController& editor, PersonDetailController::InfoRow row)
    {
        auto cell = editor.infoCell(row);
        return cell ? cell->contentTextF->text() : "<no cell>";
    }

    void tapRow(PersonDetailController& editor, PersonDetailController::InfoRow row)
    {
        auto cell = editor.infoCell(row);
        ASSERT_TRUE(cell);
        // Where a finger would touch the row: whatever takes the touch there gets it.
        driver.tap(std::static_pointer_cast<ui::View>(cell));
        driver.settle();
    }

    std::shared_ptr<PersonDetailSignCell> signCell(PersonDetailController& editor)
    {
        return std::dynamic_pointer_cast<PersonDetailSignCell>(
            editor.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, PersonDetailController::SignatureSection)));
    }

    // Takes a new head picture with the camera, from the head row's sheet.
    void takeCameraPhoto()
    {
        driver.tap(byId("headPhoto"));
        driver.pressAlertButton(core::L("CP_CAMERA"));
        driver.settle();
        tapId("cameraShoot");
    }

    // Binds a new number through the binding screen opened from the phone row.
    void bindPhone(PersonDetailController& editor, const std::string& phone)
    {
        tapRow(editor, PersonDetailController::PhoneRow);
        auto bind = std::dynamic_pointer_cast<BoundPhoneViewController>(nav->topViewController());
        ASSERT_TRUE(bind);
        driver.type(bind->phoneT(), phone);
        driver.endEditing();
        driver.tap(bind->codeBtn());
        waitForReplies("System_SendSmsVCode");
        driver.type(bind->codeT(), sandbox->smsCodeFor(phone).value_or("000000"));
        driver.endEditing();
        driver.tap(bind->boundPhoneBtn());
        waitForReplies("Member_ChangeInfo");
        waitUntil([&] { return nav->topViewController().get() == &editor; });
        settle();
    }
};

TEST_F(ProfileEditorTest, EditsEveryFieldAndTheServerAndCacheFollow)
{
    auto editor = openEditor();
    EXPECT_EQ(rowText(*editor, PersonDetailController::NameRow), "孙八");
    EXPECT_EQ(rowText(*editor, PersonDetailController::SexRow), "男");
    EXPECT_EQ(rowText(*editor, PersonDetailController::PhoneRow), "13800000005");

    // The phone number, outside editing, through the binding screen.
    bindPhone(*editor, "13900001111");
    EXPECT_EQ(rowText(*editor, PersonDetailController::PhoneRow), "13900001111");
    sandbox->clearRequests();

    driver.tap(editor->rightBarButton());
    EXPECT_EQ(editor->rightBarButton()->currentTitle(), core::L("CP_COMPLETE"));
    EXPECT_TRUE(driver.sees("13900001111")) << "the number shows while editing";

    tapRow(*editor, PersonDetailController::SexRow);
    ASSERT_TRUE(editor->isSexViewShow());
    editor->sexPicker()->pickRow(1, 0);
    tapId("sexConfirm");
    EXPECT_EQ(rowText(*editor, PersonDetailController::SexRow), core::L("CP_FAMALE"));

    tapRow(*editor, PersonDetailController::BirthdayRow);
    ASSERT_TRUE(editor->isDateViewShow());
    editor->datePicker()->pickText("2019-12-30");
    tapId("dateConfirm");
    EXPECT_EQ(rowText(*editor, PersonDetailController::BirthdayRow), "2019-12-30");

    auto sign = signCell(*editor);
    ASSERT_TRUE(sign);
    driver.tap(sign->editTextV);
    driver.deleteBackward(20);
    driver.typeText("新学期新气象");
    driver.endEditing();

    driver.tap(editor->rightBarButton());
    waitForReplies("Member_ChangeInfo");
    auto sent = requestsOf("Member_ChangeInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "sex"), "女");
    EXPECT_EQ(core::textAt(sent[0].param, "birthday"), "2019-12-30");
    EXPECT_EQ(core::textAt(sent[0].param, "user_email"), "");
    EXPECT_EQ(core::textAt(sent[0].param, "user_phone"), "13900001111");
    EXPECT_EQ(core::textAt(sent[0].param, "signed"), "新学期新气象");
    EXPECT_EQ(lastToast(), core::textAt(sent[0].reply, "info"));
    EXPECT_EQ(editor->mode(), PersonDetailController::Mode::Viewing);
    EXPECT_EQ(editor->rightBarButton()->currentTitle(), core::L("CP_EDIT"));

    auto cached = LoginUserDetail::dictionary();
    EXPECT_EQ(core::textAt(cached, "sex"), "女");
    EXPECT_EQ(core::textAt(cached, "birthday"), "2019-12-30");
    EXPECT_EQ(core::textAt(cached, "user_phone"), "13900001111");
    EXPECT_EQ(core::textAt(cached, "signature"), "新学期新气象");

    // A new picture from the album, outside editing: uploaded and recorded at once.
    device::PhotoLibrary::current().reset();
    driver.tap(byId("headPhoto"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->kind, "sheet");
    driver.pressAlertButton(core::L("CP_FROMALBUM"));
    driver.settle();
    tapId("photo0");
    tapId("pickerDone");
    waitForReplies("Member_ChangeUserPic");
    settle();
    auto upload = requestsOf("System_Up_Pic");
    ASSERT_EQ(upload.size(), 1u);
    std::string address = core::textAt(upload[0].reply, "imgUrl");
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(core::textAt(requestsOf("Member_ChangeUserPic")[0].param, "userpic"), address);
    EXPECT_EQ(LoginUserDetail::text("user_pic"), address);
    EXPECT_EQ(LoginUserInfo::text("user_pic"), address);
    EXPECT_TRUE(driver.presentedControllers().empty()) << "the picker is gone";

    // The server's own record has every change.
    std::optional<Reply> detail;
    CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "", [&](const Reply& r) { detail = r; });
    waitUntil([&] { return detail.has_value(); });
    const auto& server = detail->json()["detail"];
    EXPECT_EQ(core::textAt(server, "sex"), "女");
    EXPECT_EQ(core::textAt(server, "birthday"), "2019-12-30");
    EXPECT_EQ(core::textAt(server, "user_phone"), "13900001111");
    EXPECT_EQ(core::textAt(server, "signature"), "新学期新气象");
    EXPECT_EQ(core::textAt(server, "user_pic"), address);
}

// Pressed as a person presses: the bar's edit button, the rows, the wheels turned with pick.
TEST_F(ProfileEditorTest, SexAndBirthdayPickedOnTheWheelsReachTheServer)
{
    auto editor = openEditor();
    // The wheel shows its first row before it is turned.
    EXPECT_EQ(run({ "tap " + core::L("CP_EDIT"), "tap id:sexButton" }), "");
    EXPECT_TRUE(editor->isSexViewShow());
    EXPECT_NE(driver.dump().find("picker \"男\""), std::string::npos) << driver.dump();
    EXPECT_EQ(run({ "pick " + core::L("CP_FAMALE"), "tap id:sexConfirm", "tap id:birthdayButton",
                  "pick 2001-09-01", "tap id:dateConfirm", "tap " + core::L("CP_COMPLETE") }),
        "");
    waitForReplies("Member_ChangeInfo");
    auto sent = requestsOf("Member_ChangeInfo");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(core::textAt(sent[0].param, "sex"), "女");
    EXPECT_EQ(core::textAt(sent[0].param, "birthday"), "2001-09-01");
    std::optional<Reply> detail;
    CPHttpManager::watchUserDetailInfoWithUserpk(LoginUserInfo::text("pk_user"), "", [&](const Reply& r) { detail = r; });
    waitUntil([&] { return detail.has_value(); });
    EXPECT_EQ(core::textAt(detail->json()["detail"], "sex"), "女");
    EXPECT_EQ(core::textAt(detail->json()["detail"], "birthday"), "2001-09-01");
}

TEST_F(ProfileEditorTest, TheBirthdayWheelOpensAtTheStoredBirthdayAndThenWhereItWasLeft)
{
    auto editor = openEditor();
    const std::string stored = rowText(*editor, PersonDetailController::BirthdayRow);
    ASSERT_TRUE(core::DateFormatter("yyyy-MM-dd").date(stored).has_value()) << stored;
    ASSERT_NE(stored, core::DateFormatter("yyyy-MM-dd").string(core::Clock::current().now()));
    std::ostringstream out;
    ui::ScriptRunner script(out);
    auto run = [&](std::initializer_list<std::string> lines) {
        for (const auto& line : lines) {
            bool ok = script.runLine(line);
            settle();
            if (!ok)
                return line + ": " + script.lastError();
        }
        return std::string();
    };
    auto wheel = [&] { return core::DateFormatter("yyyy-MM-dd").string(editor->datePicker()->date()); };
    ASSERT_EQ(run({ "tap " + core::L("CP_EDIT"), "tap id:birthdayButton" }), "");
    EXPECT_EQ(wheel(), stored);
    // Confirmed without turning: the birthday stays as it was.
    ASSERT_EQ(run({ "tap id:dateConfirm" }), "");
    EXPECT_EQ(rowText(*editor, PersonDetailController::BirthdayRow), stored);
    // Turned and cancelled: the row keeps the birthday, the wheel stays where it was left.
    ASSERT_EQ(run({ "tap id:birthdayButton", "pick 2001-09-01", "tap id:dateCancel", "tap id:birthdayButton" }), "");
    EXPECT_EQ(rowText(*editor, PersonDetailController::BirthdayRow), stored);
    EXPECT_EQ(wheel(), "2001-09-01");
}

TEST_F(ProfileEditorTest, CameraPictureIsUploadedSquare)
{
    auto editor = openEditor();
    driver.tap(byId("headPhoto"));
    driver.pressAlertButton(core::L("CP_CAMERA"));
    driver.settle();
    tapId("cameraShoot");
    // The taken picture shows at once, cropped square and scaled to 200 points.
    auto shown = editor->headCell()->photo->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size().width, 200);
    EXPECT_EQ(shown->size().height, 200);
    waitForReplies("Member_ChangeUserPic");
    settle();
    auto upload = requestsOf("System_Up_Pic");
    ASSERT_EQ(upload.size(), 1u);
    std::string address = core::textAt(upload[0].reply, "imgUrl");
    EXPECT_EQ(LoginUserInfo::text("user_pic"), address);
    EXPECT_EQ(LoginUserDetail::text("user_pic"), address);
    EXPECT_TRUE(driver.presentedControllers().empty()) << "the camera is gone";
}

TEST_F(ProfileEditorTest, LeavingDuringTheUploadStillRecordsAndCachesThePicture)
{
    auto editor = openEditor();
    takeCameraPhoto();
    // The editor goes before any reply is handled.
    std::weak_ptr<PersonDetailController> weak = editor;
    nav->popViewController(false);
    editor.reset();
    driver.settle();
    ASSERT_TRUE(weak.expired()) << "a pending upload holds the editor";
    ui::ToastLog::shared().clear();
    waitForReplies("Member_ChangeUserPic");
    settle();
    std::string address = core::textAt(requestsOf("System_Up_Pic").at(0).reply, "imgUrl");
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(LoginUserDetail::text("user_pic"), address);
    EXPECT_EQ(LoginUserInfo::text("user_pic"), address);
    // The bytes just sent show under the new address without a download.
    EXPECT_TRUE(ui::RemoteImageService::shared()->imageFromDiskCache(address));
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ProfileEditorTest, PictureChangesThatDoNotGoThrough)
{
    auto editor = openEditor();
    std::string detailPic = LoginUserDetail::text("user_pic");
    std::string sessionPic = LoginUserInfo::text("user_pic");
    auto takePhoto = [&] {
        driver.tap(byId("headPhoto"));
        driver.pressAlertButton(core::L("CP_CAMERA"));
        driver.settle();
        tapId("cameraShoot");
    };

    // The upload refused: nothing recorded, nothing more sent, the recorded picture shows again.
    sandbox->setFault("System_Up_Pic", sandbox::Fault::answer({ { "state", -1 }, { "info", "图片太大" } }));
    takePhoto();
    waitForReplies("System_Up_Pic");
    settle();
    EXPECT_EQ(lastToast(), "图片太大");
    EXPECT_EQ(countOf("Member_ChangeUserPic"), 0u);
    EXPECT_EQ(LoginUserDetail::text("user_pic"), detailPic);
    EXPECT_NE(editor->headCell()->photo->image()->size().width, 200) << "the picked picture is not kept";

    // An upload that names no address is no upload.
    sandbox->setFault("System_Up_Pic", sandbox::Fault::answer({ { "state", 1 }, { "info", "" } }));
    takePhoto();
    waitForReplies("System_Up_Pic", 2);
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(countOf("Member_ChangeUserPic"), 0u);

    // Uploaded, but the user record refuses it: the profile has it, the session record not yet.
    sandbox->clearFaults();
    sandbox->setFault("Member_ChangeUserPic", sandbox::Fault::answer({ { "state", -1 }, { "info", "头像审核中" } }));
    takePhoto();
    waitForReplies("Member_ChangeUserPic");
    settle();
    EXPECT_EQ(lastToast(), "头像审核中");
    std::string address = core::textAt(requestsOf("System_Up_Pic").back().reply, "imgUrl");
    EXPECT_EQ(LoginUserDetail::text("user_pic"), address);
    EXPECT_EQ(LoginUserInfo::text("user_pic"), sessionPic);

    // The change's answer lost (a gateway's error): the platform may hold the new picture, so it is
    // not told as a failure; the session record waits for a change known to be taken.
    sandbox->setFault("Member_ChangeUserPic", sandbox::Fault::failure(502));
    takePhoto();
    waitForReplies("Member_ChangeUserPic", 2);
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
    EXPECT_EQ(LoginUserInfo::text("user_pic"), sessionPic);
    // Lost on the way to the platform, the upload made nothing anybody refers to: a failure.
    sandbox->clearFaults();
    sandbox->setFault("System_Up_Pic", sandbox::Fault::failure(502));
    takePhoto();
    waitForReplies("System_Up_Pic", 5);
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_DATAEXCEPTION"));
    EXPECT_EQ(countOf("Member_ChangeUserPic"), 2u);
}

TEST_F(ProfileEditorTest, RefusedOrFailedSaveStaysSavingWithTheTypedValues)
{
    auto editor = openEditor();
    auto before = LoginUserDetail::dictionary();
    ASSERT_EQ(run({ "tap " + core::L("CP_EDIT"), "tap id:sexButton", "pick " + core::L("CP_FAMALE"), "tap id:sexConfirm" }), "");

    // Refused, then not answered at all: each time the editor is still saving with the user's values,
    // nothing is cached, sex and birthday wait for a success and the phone row is back.
    struct Case {
        const char* what;
        sandbox::Fault fault;
        std::string toast;
    };
    const Case cases[] = {
        { "refused", sandbox::Fault::answer({ { "state", -1 }, { "info", "资料审核中" } }), "资料审核中" },
        // A gateway's 500 may come after the platform took the save: whether it did is not known, and
        // saving again (the same values) is safe.
        { "failed", sandbox::Fault::failure(), core::L("CP_CHANGE_NOTKNOWN_RETRY") },
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox->setFault("Member_ChangeInfo", c.fault);
        ASSERT_EQ(run({ "tap " + core::L("CP_COMPLETE") }), "");
        waitForReplies("Member_ChangeInfo", ++sent);
        settle();
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_EQ(editor->mode(), PersonDetailController::Mode::Saving);
        EXPECT_EQ(editor->rightBarButton()->currentTitle(), core::L("CP_COMPLETE"));
        EXPECT_EQ(rowText(*editor, PersonDetailController::SexRow), core::L("CP_FAMALE"));
        EXPECT_EQ(LoginUserDetail::dictionary(), before);
        EXPECT_EQ(run({ "tap id:birthdayButton" }), "");
        EXPECT_FALSE(editor->isDateViewShow());
        EXPECT_FALSE(editor->infoCell(PersonDetailController::PhoneRow)->titleL->isHidden());
    }

    // Sent again with the values the rows show.
    sandbox->clearFaults();
    ASSERT_EQ(run({ "tap " + core::L("CP_COMPLETE") }), "");
    waitForReplies("Member_ChangeInfo", ++sent);
    settle();
    EXPECT_EQ(core::textAt(requestsOf("Member_ChangeInfo").back().param, "sex"), "女");
    EXPECT_EQ(editor->mode(), PersonDetailController::Mode::Viewing);
    EXPECT_EQ(LoginUserDetail::text("sex"), "女");
}

TEST_F(ProfileEditorTest, PanelsOpenOnlyWhileEditingAndOneAtATime)
{
    auto editor = openEditor();
    tapRow(*editor, PersonDetailController::SexRow);
    tapRow(*editor, PersonDetailController::BirthdayRow);
    EXPECT_FALSE(editor->isSexViewShow());
    EXPECT_FALSE(editor->isDateViewShow());

    driver.tap(editor->rightBarButton());
    tapRow(*editor, PersonDetailController::SexRow);
    tapRow(*editor, PersonDetailController::BirthdayRow);
    EXPECT_TRUE(editor->isSexViewShow());
    EXPECT_FALSE(editor->isDateViewShow()) << "one panel at a time";
    // Confirmed without turning the wheel.
    tapId("sexConfirm");
    EXPECT_EQ(rowText(*editor, PersonDetailController::SexRow), "男");
    EXPECT_EQ(editor->sex(), "男");

    // Cancelling the date panel leaves the row as it was.
    std::string birthday = rowText(*editor, PersonDetailController::BirthdayRow);
    tapRow(*editor, PersonDetailController::BirthdayRow);
    editor->datePicker()->pickText("2001-01-01");
    tapId("dateCancel");
    EXPECT_EQ(rowText(*editor, PersonDetailController::BirthdayRow), birthday);
    EXPECT_FALSE(editor->isDateViewShow());

    // While editing the phone row does nothing.
    tapRow(*editor, PersonDetailController::PhoneRow);
    EXPECT_EQ(nav->topViewController(), editor);
}

// While editing, the phone row keeps showing its title and the number the save sends, but it opens
// nothing and offers no arrow; once "完成" is tapped it leads to the binding screen again.
TEST_F(ProfileEditorTest, WhileEditingThePhoneRowShowsItsNumberButOpensNothing)
{
    auto editor = openEditor();
    ASSERT_EQ(run({ "tap " + core::L("CP_EDIT") }), "");
    auto phone = editor->infoCell(PersonDetailController::PhoneRow);
    EXPECT_TRUE(driver.sees(core::L("CP_PHONE")));
    EXPECT_TRUE(driver.sees("13800000005"));
    EXPECT_FALSE(phone->rightArows->isVisibleInTree());
    tapRow(*editor, PersonDetailController::PhoneRow);
    EXPECT_EQ(nav->topViewController(), editor);

    ASSERT_EQ(run({ "tap " + core::L("CP_COMPLETE") }), "");
    waitForReplies("Member_ChangeInfo");
    settle();
    EXPECT_EQ(core::textAt(requestsOf("Member_ChangeInfo").back().param, "user_phone"), "13800000005");
    phone = editor->infoCell(PersonDetailController::PhoneRow);
    EXPECT_TRUE(phone->rightArows->isVisibleInTree());
    tapRow(*editor, PersonDetailController::PhoneRow);
    EXPECT_TRUE(std::dynamic_pointer_cast<BoundPhoneViewController>(nav->topViewController()));
}

TEST_F(ProfileEditorTest, MissingPictureSourcesShowTheirAlert)
{
    struct Case {
        const char* button;
        std::function<void()> remove;
        const char* message;
    };
    const Case cases[] = {
        { "CP_CAMERA", [] { device::Camera::current().setDevices({}); }, "CP_OPENCAMERA" },
        { "CP_CAMERA", [] { device::Camera::current().setAccessGranted(false); }, "CP_OPENCAMERA" },
        { "CP_FROMALBUM", [] { device::PhotoLibrary::current().setPhotos({}); }, "CP_OPENALBUM" },
    };
    auto editor = openEditor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        device::Camera::current().reset();
        device::PhotoLibrary::current().reset();
        c.remove();
        driver.tap(byId("headPhoto"));
        driver.pressAlertButton(core::L(c.button));
        driver.settle();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, core::L(c.message));
        driver.pressAlertButton(0);
        EXPECT_TRUE(driver.presentedControllers().empty());
    }
    device::Camera::current().reset();
    device::PhotoLibrary::current().reset();
    EXPECT_EQ(countOf("System_Up_Pic"), 0u);
}

TEST_F(ProfileEditorTest, SignatureKeepsToThirtyUnitsAndRefusesASingleSpace)
{
    auto editor = openEditor();
    driver.tap(editor->rightBarButton());
    auto sign = signCell(*editor);
    ASSERT_TRUE(sign);
    auto field = sign->editTextV;
    driver.tap(field);
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string expected;
        bool toast;
    };
    const std::string thirty(30, 'a');
    const Case cases[] = {
        { "thirty stay", [&] { field->setText(""); driver.typeText(thirty); }, thirty, false },
        { "the 31st is cut", [&] { driver.typeText("b"); }, thirty, true },
        { "pasting 50 keeps 30", [&] { field->setText(""); driver.paste(std::string(50, 'c')); }, std::string(30, 'c'), true },
        { "a typed space is refused", [&] { field->setText("ab"); driver.typeText(" "); }, "ab", false },
        { "a pasted space stays", [&] { field->setText(""); driver.paste("a b"); }, "a b", false },
        // An emoji counts two units: 29 letters and one emoji do not fit, the emoji is left out.
        { "emoji counts two", [&] { field->setText(std::string(29, 'd')); driver.typeText("😀"); }, std::string(29, 'd'), true },
        { "composition waits", [&] { field->setText(std::string(29, 'e')); driver.setMarkedText("zhong"); }, std::string(29, 'e') + "zhong", false },
        { "then the commit is cut", [&] { driver.commitMarkedText(); }, std::string(29, 'e') + "z", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = toasts().size();
        c.act();
        EXPECT_EQ(field->text(), c.expected);
        EXPECT_EQ(toasts().size(), before + (c.toast ? 1 : 0));
        if (c.toast) {
            EXPECT_EQ(lastToast(), core::L("CP_WORDNOALLOW_THIRTY"));
        }
    }
    driver.endEditing();
    // What the save sends is what the row shows.
    EXPECT_EQ(editor->signature(), std::string(29, 'e') + "z");
    EXPECT_TRUE(sign->label->isHidden());
    field->setText("");
    driver.tap(field);
    driver.endEditing();
    EXPECT_FALSE(sign->label->isHidden()) << "an empty signature shows the placeholder";
}

} // namespace
} // namespace kestro::testing
