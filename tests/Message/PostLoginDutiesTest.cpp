// What the messages tab does after each sign-in: the requests and their order, the password alerts,
// the profile banner, the face switch, the version dialog, the headline and the freshman's push.

#include "ChatTestSupport.h"

#include "Root/AppDelegate.h"
#include "Service/HeadlineDayStamp.h"
#include "Service/LoginCredentials.h"
#include "Service/LoginUserDetail.h"
#include "Service/SessionService.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Application/CPHeadLineController.h"
#include "UI/Login/CPLoginViewController.h"
#include "UI/Login/ModifyPwdController.h"
#include "UI/Login/PhoneVerificationController.h"
#include "UI/Message/MessageRoutes.h"
#include "UI/Mine/ViewControllers/PersonDetailController.h"
#include "UI/Study/DJCameraViewController.h"
#include "Platform/Core/Bundle.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Protocol/ServerFunctions.h"
#include "Platform/Services/FaceRequest.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"

#include <map>
#include <optional>
#include <utility>

namespace kestro::testing {
namespace {

class PostLoginDutiesTest : public ChatScreenTest {
protected:
    // Launches without waiting, so the duties' requests stay in the sandbox's log.
    void launchKeepingRequests(const std::string& user, const std::string& storedPassword = "abc123")
    {
        auto reply = CPHttpManager::requestFunctionSync("Member_Login", { user, "abc123", "" });
        ASSERT_TRUE(reply.ok());
        LoginUserInfo::store(reply.json());
        signedInAs(user, storedPassword);
        sandbox->clearRequests();
        launchApp();
        settle();
    }
    std::vector<std::string> dutyRequests() const
    {
        static const std::set<std::string> duties = { "Member_Login", "Member_DetailInfo", "Organization_PowerCheck",
            "Member_Get_Face", "System_GetVersion", "Organization_Get_HeadMessage" };
        std::vector<std::string> out;
        for (const auto& f : functions())
            if (duties.contains(f))
                out.push_back(f);
        return out;
    }
};

TEST_F(PostLoginDutiesTest, RequestsGoOutInOrderAndTheirRepliesAreKept)
{
    HeadlineDayStamp::setTime("2026-03-01");
    launchKeepingRequests("20150101");
    // The messages tab runs each once (the tab root the start puts in place is the one the
    // messaging login keeps); the requests are built side by side, so they arrive in any order.
    auto sent = dutyRequests();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string> { "Member_DetailInfo", "Member_Get_Face", "Member_Login", "Organization_Get_HeadMessage",
                        "Organization_PowerCheck", "System_GetVersion" }));
    auto silent = requestsOf("Member_Login");
    ASSERT_FALSE(silent.empty());
    EXPECT_EQ(core::textAt(silent[0].param, "userid"), "20150101");
    EXPECT_EQ(core::textAt(silent[0].param, "client_local_id"), "");
    EXPECT_EQ(core::textAt(requestsOf("Member_DetailInfo")[0].param, "easid"), "");
    EXPECT_EQ(core::textAt(requestsOf("System_GetVersion")[0].param, "package_name"), "");

    // The detail is cached, the face switch stored, and nothing asks for the password.
    EXPECT_EQ(LoginUserDetail::text("user_name"), "张三");
    EXPECT_TRUE(core::UserDefaults::standard().hasKey(kCheckFaceKey));
    EXPECT_EQ(core::UserDefaults::standard().integerForKey(kCheckFaceKey), 0);
    EXPECT_FALSE(alert());
    // The sandbox's headline of the day opens over the tab, and its info is shown.
    EXPECT_TRUE(std::dynamic_pointer_cast<CPHeadLineController>(topOfMessages()));
    auto shown = toasts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "今日头条"), shown.end());
}

TEST_F(PostLoginDutiesTest, AHeadlineShownTodayIsNotAskedForAgainAndANewOneIsShownOnce)
{
    HeadlineDayStamp::setTime("2026-03-02");
    launchKeepingRequests("20150101");
    EXPECT_EQ(countOf("Organization_Get_HeadMessage"), 0u);

    HeadlineDayStamp::setTime("2026-03-01");
    sandbox->setFault("Organization_Get_HeadMessage", sandbox::Fault::answer(core::Value {
        { "state", 1 }, { "info", "今日头条" },
        { "head_message", { { "head_content", "运动会报名开始" }, { "head_user", "王老师" }, { "head_user_pic", "" } } } }));
    relaunchApp();
    settle();
    auto shown = std::dynamic_pointer_cast<CPHeadLineController>(topOfMessages());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->contentTextView()->text(), "运动会报名开始");
    EXPECT_EQ(shown->nameL()->text(), "王老师");
    EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-02");
    EXPECT_EQ(lastToast(), "今日头条");
}

TEST_F(PostLoginDutiesTest, AnEmptyHeadlineOpensNothingButShowsTheInfo)
{
    HeadlineDayStamp::setTime("2026-03-01");
    sandbox->setFault("Organization_Get_HeadMessage", sandbox::Fault::answer(core::Value {
        { "state", 1 }, { "info", "暂无头条" }, { "head_message", { { "head_content", "" } } } }));
    launchKeepingRequests("20150101");
    EXPECT_EQ(topOfMessages(), chatList());
    EXPECT_EQ(lastToast(), "暂无头条");
}

TEST_F(PostLoginDutiesTest, AFreshmanIsSentToPhoneVerificationAndThenAskedToChangeThePassword)
{
    // 20160101 still has the initial password and has not filled in the personal data.
    auto reply = CPHttpManager::requestFunctionSync("Member_Login", { "20160101", "new123", "" });
    ASSERT_TRUE(reply.ok());
    LoginUserInfo::store(reply.json());
    signedInAs("20160101", "new123");
    launchApp();
    settle();
    driver.wait(0.35);
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneVerificationController>(topOfMessages()));
    EXPECT_FALSE(alert());
    driver.wait(0.1);
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneVerificationController>(topOfMessages()));
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, core::L("CP_MODIFY_TIP"));
    EXPECT_EQ(shown->message, core::L("CP_INITPWD"));
    ASSERT_TRUE(driver.pressAlertButton(core::L("CP_CONFIRMS")));
    driver.settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ModifyPwdController>(topOfMessages()));
    ASSERT_GE(messagesStack().viewControllers().size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<PhoneVerificationController>(messagesStack().viewControllers()[1]));
}

TEST_F(PostLoginDutiesTest, APasswordResetElsewhereLeadsBackToTheLoginScreen)
{
    // The stored password no longer works: the server refuses the silent login.
    launchKeepingRequests("20150101", "old999");
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "重置提示");
    EXPECT_EQ(shown->message, "密码已重置,请重新登录");
    EXPECT_EQ(countOf("Member_Login"), 1u) << "the refused password was tried again";
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    driver.settle();
    auto presented = driver.presentedControllers();
    ASSERT_FALSE(presented.empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<CPLoginViewController>(presented.back()));
    // Nothing stored is dropped.
    EXPECT_TRUE(LoginUserInfo::read());
}

// The session this phone kept is over when it starts again: the student changed the password on
// another phone (which ended it), or it ended otherwise while the password stands. The tabs' requests
// under it are refused as of a session that is over. After a change the check of the stored password
// is refused too, and the student is told once, by its alert that leads to the login screen, not
// also by a toast of each refused request (the day's headline and the profile among them); when the
// password stands the refusals are told as ever.
TEST_F(PostLoginDutiesTest, ASessionOverAtAResumedStartIsToldOnce)
{
    enum class Over { PasswordChangedElsewhere, EndedWhileThePasswordStands };
    bool launched = false;
    for (auto over : { Over::PasswordChangedElsewhere, Over::EndedWhileThePasswordStands }) {
        bool changed = over == Over::PasswordChangedElsewhere;
        SCOPED_TRACE(changed ? "the password changed on another phone" : "the session ended, the password stands");
        std::string password = changed ? "abc123" : "abc456";
        auto mine = CPHttpManager::requestFunctionSync("Member_Login", { "20150101", password, "" });
        ASSERT_TRUE(mine.ok()) << mine.info();
        if (changed) {
            // The other phone's session changes the password, which ends every other one.
            auto other = CPHttpManager::requestFunctionSync("Member_Login", { "20150101", password, "" });
            ASSERT_TRUE(other.ok());
            LoginUserInfo::store(other.json());
            ASSERT_TRUE(CPHttpManager::requestFunctionSync("Member_ChangePassWord", { password, "abc456", "" }).ok());
        } else {
            LoginUserInfo::store(mine.json());
            ASSERT_TRUE(CPHttpManager::requestFunctionSync("Member_LoginOut", { "20150101", "elsewhere", "1" }).ok());
        }
        LoginUserInfo::store(mine.json());
        signedInAs("20150101", password);
        // Not seen today: its request is one of those refused.
        HeadlineDayStamp::setTime("2026-03-01");
        sandbox->clearRequests();
        ui::ToastLog::shared().clear();
        if (std::exchange(launched, true))
            relaunchApp();
        else
            launchApp();
        settleUntilIdle();
        EXPECT_EQ(countOf("Member_DetailInfo"), 1u);
        EXPECT_EQ(countOf("Organization_Get_HeadMessage"), 1u);
        for (const auto& r : requestsOf("Member_DetailInfo"))
            ASSERT_EQ(core::textAt(r.reply, "info"), protocol::kSessionEndedInfo) << "the session is still open";

        auto told = [] {
            size_t n = 0;
            for (const auto& t : ui::ToastLog::shared().records())
                n += t.text == protocol::kSessionEndedInfo;
            return n;
        };
        if (changed) {
            auto shown = alert();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->title, "重置提示");
            EXPECT_EQ(told(), 0u) << "a refused request told the session's end besides the alert";
            ASSERT_TRUE(driver.pressAlertButton("确定"));
            driver.wait(5);
            settleUntilIdle();
            auto presented = driver.presentedControllers();
            ASSERT_FALSE(presented.empty());
            EXPECT_TRUE(std::dynamic_pointer_cast<CPLoginViewController>(presented.back()));
            EXPECT_EQ(told(), 0u) << "told over the login screen";
        } else {
            EXPECT_FALSE(alert());
            EXPECT_EQ(told(), 2u) << "the profile's and the headline's refusals";
        }
        ASSERT_EQ(countOf("Member_Login"), 1u);
    }
}

// The stored password the check is answered for: one refused as wrong is never sent again, so the
// next start opens the login screen; a refusal that says nothing of the password (a wait after too
// many wrong tries elsewhere) or no answer at all leaves it for the next start.
struct CheckAnswer {
    const char* name;
    const char* stored;
    std::optional<sandbox::Fault> fault;
    bool kept;
};

class CheckAnswerTest : public PostLoginDutiesTest, public ::testing::WithParamInterface<CheckAnswer> { };

TEST_P(CheckAnswerTest, OnlyAPasswordRefusedAsWrongIsForgotten)
{
    const auto& c = GetParam();
    auto reply = CPHttpManager::requestFunctionSync("Member_Login", { "20150101", "abc123", "" });
    ASSERT_TRUE(reply.ok());
    LoginUserInfo::store(reply.json());
    signedInAs("20150101", c.stored);
    if (c.fault)
        sandbox->setFault("Member_Login", *c.fault);
    sandbox->clearRequests();
    launchApp();
    settle();
    ASSERT_EQ(countOf("Member_Login"), 1u);
    EXPECT_EQ(LoginCredentials::password().has_value(), c.kept);
    EXPECT_EQ(LoginCredentials::storedSignIn(), c.kept) << "what the next start resumes";
}

INSTANTIATE_TEST_SUITE_P(Answers, CheckAnswerTest,
    ::testing::Values(CheckAnswer { "RefusedAsWrong", "old999", std::nullopt, false },
        CheckAnswer { "AWait", "abc123", sandbox::Fault::answer({ { "state", -1 }, { "info", "密码错误次数过多，请1分钟后再试" } }), true },
        CheckAnswer { "NoAnswer", "abc123", sandbox::Fault::failure(502), true }),
    [](const auto& info) { return std::string(info.param.name); });

// The face key asked for after the sign-in is answered only after a face was bound on this phone:
// the answer, the server's word from before the binding, does not take the place of the face just
// bound, which the next lesson sign-in verifies against.
TEST_F(PostLoginDutiesTest, AFaceKeyAnsweredAfterABindingLeavesTheFaceJustBound)
{
    sandbox->setFaceCheck(true);
    sandbox->setFault("Member_Get_Face",
        sandbox::Fault { 0, 200, core::Value { { "state", 1 }, { "info", "获取成功" }, { "face_key", "" } }, true });
    auto reply = CPHttpManager::requestFunctionSync("Member_Login", { "20150101", "abc123", "" });
    ASSERT_TRUE(reply.ok());
    LoginUserInfo::store(reply.json());
    signedInAs("20150101", "abc123");
    ui::Application::shared().launch(std::make_shared<AppDelegate>());
    ASSERT_TRUE(waitFor([&] { return sandbox->heldRequests() == 1; }, 20)) << "the messages tab asks";

    // Bound meanwhile (the face service's group taken as the server takes it).
    sandbox->setFault("Member_Update_Face", sandbox::Fault::answer({ { "state", 1 }, { "info", "人脸信息绑定成功" } }));
    std::optional<Reply> bound;
    SessionService::bindFace("0123456789ab", [&](const Reply& r) { bound = r; });
    ASSERT_TRUE(waitFor([&] { return bound.has_value(); }, 20)) << "the binding was not answered";
    ASSERT_TRUE(bound->ok());
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settle();
    ASSERT_EQ(countOf("Member_Get_Face"), 1u);

    size_t faceRequests = face::FaceRequest::shared().sentRequests().size();
    device::Camera::current().usePortrait("alice");
    auto camera = std::make_shared<DJCameraViewController>();
    camera->style = DJCameraViewController::kStyleVerify;
    camera->hidesBottomBarWhenPushed = true;
    messagesStack().pushViewController(camera, false);
    settleUntilIdle();
    ASSERT_TRUE(driver.tap(camera->pickButton()));
    settleUntilIdle();
    ASSERT_TRUE(driver.tap(camera->rightBtn()));
    settleUntilIdle();
    auto sent = face::FaceRequest::shared().sentRequests();
    ASSERT_EQ(sent.size(), faceRequests + 1) << "the face was verified against nothing: " << lastToast();
    std::map<std::string, std::string> parameters(sent.back().parameters.begin(), sent.back().parameters.end());
    EXPECT_EQ(parameters["gid"], "0123456789ab");
}

TEST_F(PostLoginDutiesTest, AFailedDutyShowsTheFailureTextAndKeepsWhatWasStored)
{
    LoginUserDetail::store(core::Value { { "user_name", "旧名字" } });
    sandbox->setFault("Member_DetailInfo", sandbox::Fault::failure(500));
    launchKeepingRequests("20150101");
    EXPECT_THAT(toasts(), ::testing::Contains(core::L("CP_DATAEXCEPTION")));
    EXPECT_EQ(LoginUserDetail::text("user_name"), "旧名字");
}

TEST_F(PostLoginDutiesTest, TheBannerNamesWhatTheProfileLacksAndOpensTheProfile)
{
    // The seeded student has no head picture.
    launchKeepingRequests("20150101");
    auto list = chatList();
    ASSERT_TRUE(list->bannerView());
    std::string expected = core::LF("CP_VINFO", { core::LF("CP_VHEADPHOTO", { core::L("CP_IMPROVE") }) });
    EXPECT_EQ(list->bannerLabel()->text(), expected);
    EXPECT_EQ(expected.find(' '), std::string::npos) << expected; // reads as one phrase, no stray space
    EXPECT_EQ(list->tableView()->y(), 104);

    // Coming back with the profile still incomplete shows one banner.
    list->classListRightBtnDidClickBtnWithTag(1);
    driver.settle();
    driver.goBack();
    driver.settle();
    int banners = 0;
    for (const auto& v : list->view()->subviews())
        banners += v->accessibilityIdentifier == "profileBanner";
    EXPECT_EQ(banners, 1);

    ASSERT_TRUE(driver.tap(list->bannerView()));
    driver.settle();
    auto profile = std::dynamic_pointer_cast<PersonDetailController>(topOfMessages());
    ASSERT_TRUE(profile);
    EXPECT_EQ(list->tableView()->y(), 64);

    // Completed elsewhere: no banner on return.
    LoginUserDetail::setValue("user_pic", "http://127.0.0.1/p.png");
    driver.goBack();
    driver.settle();
    EXPECT_FALSE(list->bannerView());
}

TEST(PostLoginBannerTest, TheTextNamesTheMissingItemsInOrder)
{
    const std::string improve = core::L("CP_IMPROVE");
    auto withItems = [&](std::vector<const char*> keys) {
        std::string text = improve;
        for (auto* k : keys)
            text = core::LF(k, { text });
        return core::LF("CP_VINFO", { text });
    };
    core::Value full = { { "sex", "男" }, { "user_phone", "138" }, { "user_pic", "p" }, { "birthday", "1997-01-01" } };
    EXPECT_EQ(ChatListViewController::bannerText(full), "");
    core::Value noSex = full;
    noSex["sex"] = "";
    EXPECT_EQ(ChatListViewController::bannerText(noSex), withItems({ "CP_VSEX" }));
    core::Value numberPhone = full;
    numberPhone["user_phone"] = 138;
    EXPECT_EQ(ChatListViewController::bannerText(numberPhone), withItems({ "CP_VPHONE" }));
    EXPECT_EQ(ChatListViewController::bannerText(core::Value::object()),
        withItems({ "CP_VSEX", "CP_VPHONE", "CP_VHEADPHOTO", "CP_VBIRTH" }));
}

TEST(PostLoginVersionTest, VersionsAreComparedPartByPart)
{
    struct Case {
        const char* server;
        const char* local;
        bool newer;
    };
    const Case cases[] = {
        { "1.2.10", "1.2.9", true },
        { "2.0", "1.9.9", true },
        { "1.10", "1.9", true },
        { "1.9", "1.10", false },
        { "1.2.3", "1.2.3", false },
        { "1.2", "1.2.0", false },
        { "1.2.0.1", "1.2", true },
        { "1.0", "2.0", false },
        { "abc", "1.0", false },
        { "3", "2.9.9", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatListViewController::isNewerVersion(c.server, c.local), c.newer) << c.server << " vs " << c.local;
}

TEST(PostLoginVersionTest, OnlyWebAddressesAreOpenedAndAreEncodedWhenWrapped)
{
    struct Case {
        const char* clientUrl;
        const char* opened;
    };
    const Case cases[] = {
        { "https://dl.example.edu/app.plist", "itms-services://?action=download-manifest&url=https%3A%2F%2Fdl.example.edu%2Fapp.plist" },
        { "http://x.edu/a b&c=1.plist", "itms-services://?action=download-manifest&url=http%3A%2F%2Fx.edu%2Fa%20b%26c%3D1.plist" },
        { "itms-services://?action=download-manifest&url=https://x.edu/a.plist", "itms-services://?action=download-manifest&url=https://x.edu/a.plist" },
        { "itms-services://?action=download-manifest&url=file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatListViewController::updateAddressFor(c.clientUrl), c.opened) << c.clientUrl;
}

class UpdateDialogTest : public PostLoginDutiesTest {
protected:
    void launchWithVersion(const std::string& version, int forced, const std::string& url = "https://dl.example.edu/app.plist")
    {
        // The phone's system installs from a manifest address.
        device::Environment::current().setInstalledSchemes({ "itms-services" });
        sandbox->setFault("System_GetVersion", sandbox::Fault::answer(core::Value { { "state", 1 }, { "info", "" },
            { "versionInfo", { { "version", version }, { "version_info", "修复了若干问题" }, { "is_force_update", forced }, { "clinet_url", url } } } }));
        launchKeepingRequests("20150101");
    }
};

TEST_F(UpdateDialogTest, ANewerVersionOffersTheUpdateAndCanBePutOff)
{
    launchWithVersion("99.0", 0);
    auto dialog = chatList()->updateBackdrop();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(driver.sees("v99.0"));
    EXPECT_TRUE(driver.sees("修复了若干问题"));
    ASSERT_TRUE(driver.tap(core::L("CP_UPDATE_IMME")));
    auto opened = driver.openedURLs();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "itms-services://?action=download-manifest&url=https%3A%2F%2Fdl.example.edu%2Fapp.plist");
    // The dialog stays until it is put off.
    EXPECT_TRUE(driver.sees(core::L("CP_IGNORE_TEMP")));
    ASSERT_TRUE(driver.tap(core::L("CP_IGNORE_TEMP")));
    driver.settle();
    EXPECT_FALSE(driver.sees("v99.0"));
}

TEST_F(UpdateDialogTest, ThePictureRunsIntoTheCardAndTheVersionIsWrittenOnWhite)
{
    launchWithVersion("99.0", 0);
    auto dialog = chatList()->updateBackdrop();
    ASSERT_TRUE(dialog);
    auto panel = dialog->subviews().at(0);
    auto card = panel->subviews().at(0);
    auto picture = std::dynamic_pointer_cast<ui::ImageView>(panel->subviews().at(1));
    ASSERT_TRUE(picture && picture->image());
    // No gap of backdrop between the picture and the white card.
    EXPECT_GE(picture->frame().maxY(), card->frame().y());
    // Behind the orange version text the picture is white, at both ends of the label and in its middle.
    auto label = picture->subviews().at(0);
    const auto& image = *picture->image();
    double scale = image.scale();
    for (double x : { label->frame().x() + 2, label->frame().midX(), label->frame().maxX() - 2 }) {
        auto p = image.pixel(int(x * scale), int(label->frame().midY() * scale));
        EXPECT_TRUE(p.r > 240 && p.g > 240 && p.b > 240 && p.a > 240) << "x " << x;
    }
}

TEST_F(UpdateDialogTest, AForcedUpdateCannotBePutOff)
{
    launchWithVersion("99.0", 1);
    EXPECT_TRUE(driver.sees(core::L("CP_UPDATE_IMME")));
    EXPECT_FALSE(driver.sees(core::L("CP_IGNORE_TEMP")));
}

TEST_F(UpdateDialogTest, TheSameOrAnOlderVersionShowsNothing)
{
    launchWithVersion(core::Bundle::shortVersion(), 0);
    EXPECT_FALSE(chatList()->updateBackdrop());
}

TEST_F(UpdateDialogTest, AnAddressThatIsNoWebAddressOpensNothing)
{
    launchWithVersion("99.0", 0, "javascript:alert(1)");
    ASSERT_TRUE(driver.tap(core::L("CP_UPDATE_IMME")));
    EXPECT_TRUE(driver.openedURLs().empty());
}

} // namespace
} // namespace kestro::testing
