// The developer console: every button's request against the sandbox, the display rules, the
// session side effects, the store tests, and what happens without a session or a fixture.

#include "ScreenTest.h"

#include "Class/Category/EWUtils.h"
#include "Class/App/ScreenRegistry.h"
#include "Class/Debug/ConsoleTestCases.h"
#include "Class/Debug/ConsoleWrappers.h"
#include "Class/Debug/DeveloperFixture.h"
#include "Class/Debug/HttpRequestViewController.h"
#include "Class/Service/DeviceIDManager.h"
#include "Class/Service/LessonStore.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/ServerFunctions.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/LoadingOverlay.h"

#include <sqlite3.h>

#include <set>

namespace kestro::testing {
namespace {

// Gives each test a sandbox, a fixture file written from it and a configuration that points to
// that file. A test that needs other settings changes config and must call AppConfig::setCurrent
// again for the console to see them.
class ConsoleTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        fixture = sandbox->developerFixture();
        auto path = core::AppHome::library() / "developer-fixture.json";
        // The folder must be there before the fixture is written, and the path goes into the
        // configuration once the write has succeeded.
        core::files::ensureDirectory(path.parent_path());
        ASSERT_TRUE(DeveloperFixture::write(path, fixture));
        config.developerFixture = path.string();
        AppConfig::setCurrent(config);
    }

    // Presses a button as a person would and lets the reply arrive, so the caller can read
    // requests and toasts right afterwards. It returns nothing because the ASSERT macros need a
    // void function.
    void tap(HttpRequestViewController& console, std::string_view number)
    {
        auto button = console.buttonOfTest(number);
        ASSERT_TRUE(button) << number;
        // A person scrolls the grid until the button is in sight.
        console.scrollView()->scrollRectToVisible(button->frame(), false);
        ASSERT_TRUE(driver.tap(button)) << number;
        // Without this the request would still be out when the caller looks at its result.
        settle();
    }

    // The request's own "Param" keys, without the session token and the platform.
    static core::Value ownParam(const core::Value& param)
    {
        // A new object takes the remaining keys in the order they were sent, so the comparison
        // with the table's row sees the same sequence.
        core::Value own = core::Value::object();
        for (const auto& [key, value] : param.items()) {
            if (key != "userKey" && key != "Source_PlatForm")
                own[key] = value;
        }
        return own;
    }

    // "@role" is the fixture's value, "@a,b" two of them joined; "@device", "@version" and "@user"
    // what the console reads at the tap.
    core::Value expand(const core::Value& expected) const
    {
        core::Value out = core::Value::object();
        for (const auto& [key, value] : expected.items()) {
            // Values without the "@" are compared as they stand, numbers included: a 2 in the
            // table does not match a "2" in the request.
            if (!value.is_string() || !value.get<std::string>().starts_with("@")) {
                out[key] = value;
                continue;
            }
            // The name is everything after "@", so "@topicKeyA,topicKeyB" reaches
            // DeveloperFixture::value as one list, which it joins. "@icon" stays unexpanded,
            // because the caller compares picture data in its own way. An unknown role becomes a
            // "<missing ...>" text that stands out in the failed comparison.
            std::string name = value.get<std::string>().substr(1);
            if (name == "device")
                out[key] = DeviceIDManager::getSSID();
            else if (name == "version")
                out[key] = EWUtils::ew_bundleVersion();
            else if (name == "user")
                out[key] = "20150101";
            else if (name == "icon")
                out[key] = value;
            else
                out[key] = DeveloperFixture::value(fixture, name).value_or("<missing " + name + ">");
        }
        return out;
    }

    // Logs the messaging client in as the sandbox's first student.
    void logInMessaging()
    {
        auto& messaging = im::Client::shared();
        // The client gets its app key before the login is attempted.
        messaging.registerSDKWithAppKey(config.messagingAppKey);
        bool done = false;
        im::OptionalError error;
        // The callback writes to two locals of this function, so the wait below must see done
        // before the function returns.
        messaging.asyncLogin("im20150101", "im20150101", [&](const im::LoginInfo&, const im::OptionalError& e) {
            error = e;
            done = true;
        });
        waitUntil([&] { return done; });
        // A failed assertion here ends just this helper, not the test that called it.
        ASSERT_FALSE(error) << error->description;
        ASSERT_TRUE(messaging.isLoggedIn());
    }

    // Taps a test's button and leaves its reply to come later.
    void tapAndLeave(HttpRequestViewController& console, std::string_view number)
    {
        auto button = console.buttonOfTest(number);
        ASSERT_TRUE(button) << number;
        console.scrollView()->scrollRectToVisible(button->frame(), false);
        // There is no settle after the tap, so the request is still out when this returns and the
        // test can take the screen away from under it.
        ASSERT_TRUE(driver.tap(button)) << number;
    }

    core::Value fixture;
};

// A row of the table that drives the button test. The rows are pressed from top to bottom in one
// session, so their order matters: 3_46 deletes the company whose key 3_45 and 3_48 send, and
// therefore stands after both, out of its number's order.
struct ButtonRequest {
    const char* number;
    const char* function;
    const char* param; // the function's own keys in request order, as JSON
};

// What each button that calls a wrapper sends. Password fields arrive masked as "***".
const ButtonRequest kButtonRequests[] = {
    { "1_1", "System_GetVersion", R"({"package_name":"dev"})" },
    { "1_2", "System_SendSmsVCode", R"({"sms_type":"0001","phone":"@phone"})" },
    { "1_3", "System_SmsVerify", R"({"sms_type":"0001","phone":"@phone","sms_code":"@smsCode"})" },
    { "1_4", "System_DateTime", R"({})" },
    { "1_5", "System_Up_Pic", R"({"filedata":"@icon"})" },
    { "2_1", "Member_Check_User", R"({"user_code":"@phone"})" },
    { "2_2", "Member_Register",
        R"({"user_code":"@phone","user_password":"***","user_name":"@personName","user_type":"2","sex":"男",
            "birthday":"2016-02-16","sms_code":"@smsCode"})" },
    { "2_5", "Member_ChangePassWord", R"({"oldpassword":"***","password":"***","sms_code":"@passwordB"})" },
    { "2_6", "Member_ChangeUserPic", R"({"userpic":"@pictureURL"})" },
    { "2_7", "Member_Contacts", R"({"page_num":"1","page_size":"15"})" },
    { "2_8", "Member_Search", R"({"page_num":"1","page_size":"15","search_info":"@studentNumber2"})" },
    { "2_9", "Member_DetailInfo", R"({"userpk":"@userKey","easid":""})" },
    { "2_10", "Member_BoundPhone", R"({"phone_code":"@device"})" },
    { "2_11", "Member_ChangeInfo",
        R"({"sex":"女","birthday":"1985-10-08","user_email":"@email","user_phone":"@phone2","signed":"签名"})" },
    { "2_12", "Member_Friend_Update", R"({"eased":"@imAccount","update_type":"1"})" },
    { "2_15", "Member_Update_Face", R"({"face_key":"@faceKey"})" },
    { "2_16", "Member_Get_Face", R"({"phone_code":"@deviceCode"})" },
    { "2_17", "Member_Get_Class", R"({})" },
    { "2_18", "Member_CheckUserAndSendSms", R"({"user_code":"@studentNumber"})" },
    { "2_19", "Member_ForgetPassWord", R"({"user_code":"@studentNumber","password":"***","sms_code":"@smsCode2"})" },
    { "2_20", "Member_Get_Integral", R"({"page_num":"1"})" },
    { "2_21", "Member_Get_Group", R"({"group_id":"@groupId"})" },
    { "2_22", "Member_Get_UserMedal", R"({"user_pk":"@userKey"})" },
    { "2_24", "Member_Rookie_PersonInfo_show", R"({})" },
    { "2_25", "Member_Rookie_Guide", R"({})" },
    { "2_26", "Member_Rookie_Item_List", R"({"pk_new_join_type":"@admissionItemKey"})" },
    { "2_27", "Member_Rookie_Item_Operation", R"({"pk_item":"@admissionItemKey","item_key":"1"})" },
    { "2_28", "Member_Rookie_Person_Item", R"({})" },
    { "3_3", "RollCall_SourceListDay", R"({"date":"2016-04-15"})" },
    { "3_4", "RollCall_SignInSource",
        R"({"pk_kestro_syllabus_user":"@signRecordKey","sign_in_type":2,"u_begin_time":"09:00","late_time_length":6,
            "late_num":1,"ask_leave_num":0,"in_longitude":"","in_latitude":""})" },
    { "3_5", "RollCall_SignOutSource",
        R"({"pk_kestro_syllabus_user":"@signRecordKey","sign_out_type":"2","u_end_time":"09:38","leave_ago_time_length":2,
            "leave_num":1,"ask_leave_num":0,"out_longitude":"","out_latitude":"","reviewscore":"1","reviewcontent":"我是",
            "sign_in_type":"2","u_begin_time":"09:30","late_time_length":6,"late_num":1,"in_longitude":"","in_latitude":""})" },
    { "3_7", "RollCall_LeaveApply",
        R"({"leave_start":"2016-04-18 08:00","leave_end":"2016-04-18 12:00","leave_reason":"浪里格朗去","leave_type":"0"})" },
    { "3_8", "RollCall_LeaveRecord", R"({"date":"2016-04-16","type":"0"})" },
    { "3_9", "RollCall_DealLeaveRecord", R"({"record_id":"@leaveRecordKey","record_action":"4"})" },
    { "3_10", "RollCall_SourceSignList", R"({"date":"2016-04-15","pk_syllabus_user":"@signRecordKey"})" },
    { "3_11", "RollCall_Explain_Apply",
        R"({"source_code":"@courseKey","source_teacher_code":"@teacherKey","reason":"不服试试","record_id":"@signRecordKey"})" },
    { "3_12", "RollCall_Explain_Deal", R"({"record_id":"@appealKey","deal_type":"2"})" },
    { "3_13", "RollCall_Explain_Record", R"({"explain_item_code":""})" },
    { "3_14", "RollCall_Explain_Item", R"({"record_id":"@signRecordKey"})" },
    { "3_15", "RollCall_Explain_Replay", R"({"explain_item_code":"@appealItemCode"})" },
    { "3_16", "RollCall_Source_Score", R"({"sourcepk":"@courseKey"})" },
    { "3_17", "RollCall_LeaveSick", R"({"record_id":"@leaveRecordKey"})" },
    { "3_18", "RollCall_PersonTotalSign",
        R"({"source_code":"requestUserPersonTotalSignInfo","user_code":"@studentKey","start":"2016-04-15","end":"2016-04-25"})" },
    { "3_19", "RollCall_LessonSignDetail",
        R"({"source_code":"@courseKey2","user_code":"@studentKey","start":"2016-04-15","end":"2016-04-25","classpk":"@classKey"})" },
    { "3_20", "RollCall_all_Source", R"({"user_code":"@studentKey"})" },
    { "3_21", "RollCall_SourceSignDetail", R"({"source_pk":"@lessonKey"})" },
    { "3_22", "RollCall_ClassSignCount", R"({"class_pk":"@classKey","start":"2016-04-15","end":"2016-04-25"})" },
    { "3_23", "RollCall_SourceSignCount", R"({"source_pk":"@scoredCourseKey"})" },
    { "3_24", "RollCall_Source_Score_Total", R"({"sourcepk":"@scoredCourseKey"})" },
    { "3_25", "RollCall_Source_Score_Item", R"({"sourcepk":"@scoredCourseKey","sort_type":"1","page_num":"1"})" },
    { "3_29", "RollCall_Practice_List", R"({})" },
    { "3_30", "RollCall_Practice_Detail", R"({"practicepk":"@internshipKey"})" },
    { "3_31", "RollCall_Practice_Sign",
        R"({"practicepk":"@internshipKey","longitude":"100.00","latitude":"100.00","signtype":"1","signstatus":"1",
            "addr":"这里是北京","work_vote":"","pk_work_corp":"","work_pic":""})" },
    { "3_32", "RollCall_Practice_CountData_For_Stu", R"({"practicepk":"@internshipKey"})" },
    { "3_33", "RollCall_Practice_DetailData_For_Stu", R"({"practicepk":"@internshipKey"})" },
    { "3_44", "RollCall_Practice_Addrs_Add",
        R"({"corp_name":"@companyName","corp_manager":"@companyManager","corp_dept":"开发部","corp_cont":"@companyPhone",
            "corp_addr":"@companyAddress","user_station":"设计","corp_post":"美工","station_none":"UI设计","is_default":"0"})" },
    { "3_45", "RollCall_Practice_Addrs_Change",
        R"({"pk_exer_addrs":"@companyKey","corp_name":"@companyName","corp_manager":"@companyManager","corp_dept":"开发部",
            "corp_cont":"@companyPhone","corp_addr":"@companyAddress","user_station":"设计","corp_post":"美工",
            "station_none":"UI设计","is_default":"0"})" },
    { "3_48", "RollCall_Practice_Addrs_Item", R"({"pk_exer_addrs":"@companyKey"})" },
    { "3_47", "RollCall_Practice_Addrs_List", R"({})" },
    { "3_49", "RollCall_Practice_Vote_Change",
        R"({"pk_exer_work":"@logKey","work_vote":"工作日志","pk_work_corp":"@workCompanyKey","work_pic":"@logPictures"})" },
    { "3_50", "RollCall_Practice_Vote_List", R"({"pk_exer":"@internshipKey2","exer_date":"","pk_user":""})" },
    { "3_51", "RollCall_Practice_Vote_Item", R"({"pk_exer_work":"@logKey"})" },
    { "3_52", "RollCall_Practice_Review_Add", R"({"pk_exer_work":"@logKey","review_vote":"可以"})" },
    { "3_53", "RollCall_Practice_Review_Delete", R"({"pk_review":"@commentKey"})" },
    { "3_46", "RollCall_Practice_Addrs_Delete", R"({"pk_exer_addrs":"@companyKey"})" },
    { "4_1", "Organization_Get_User_Apps", R"({})" },
    { "4_2", "Organization_Get_Notices", R"({"notice_type":0})" },
    { "4_3", "Organization_Get_Notices_Detail", R"({"notice_code":"@noticeCode"})" },
    { "4_4", "Organization_Public_Notice",
        R"({"notice_type":"1","notice_class":"@noticeClassKey","notice_title":"测试通知","notice_cont":"通知内容",
            "notice_url":"@webURL"})" },
    { "4_5", "Organization_Get_HeadMessage", R"({})" },
    { "4_7", "Organization_PowerCheck", R"({"phone_code":"@device"})" },
    { "4_8", "Organization_Send_HeadMsg", R"({"message":"测试头条信息->Come on!"})" },
    { "4_9", "Organization_Game_Result", R"({"user_code":"1","game_id":"1","game_result":"100"})" },
    { "4_10", "Organization_School_Buildings", R"({})" },
    { "4_12", "Organization_Trial_App", R"({"trial_name":"@nickname","trial_cont":"猴子粗来","trial_group":"无业"})" },
    { "4_13", "Organization_Banner_By_AppList", R"({})" },
    { "5_1", "Activity_Find_UserTopicType", R"({})" },
    { "5_3", "Activity_Add_Topic",
        R"({"pk_topic_type":"@topicKeyA","topic_name":"新生通知 iOS\u00a0测试","topic_value":"新生入校注意事项，请勿在校园内乱扔垃圾！",
            "topic_pic":"@topicPictures"})" },
    { "5_4", "Activity_Find_TopicList", R"({"pk_topic_type":"@topicKeyA","page_num":"1"})" },
    { "5_5", "Activity_Change_TopicGood", R"({"pk_topic":"@topicKeyA"})" },
    { "5_6", "Activity_Add_TopicComm", R"({"pk_topic":"@topicKeyA","comm_value":"iOS\u00a0测试 评论"})" },
    { "5_7", "Activity_Find_TopicCommList", R"({"pk_topic":"@topicKeyA","page_num":"1"})" },
    { "5_8", "Activity_Del_TopicComm", R"({"pk_topic_comm":"@topicCommentKey"})" },
    { "5_9", "Activity_My_Topic", R"({"page_num":"1"})" },
    { "5_10", "Activity_My_Join_Topic", R"({"page_num":"1"})" },
    { "5_11", "Activity_Del_Topic", R"({"pk_topics":"@topicKeyA,topicKeyB"})" },
    { "5_12", "Activity_Find_TopicItem", R"({"pk_topic":"@topicKeyB"})" },
    { "5_13", "Activity_Report_Topic", R"({"pk_topic":"@topicKeyB","report_type":"5","report_value":"iOS 测试"})" },
    // The session changes last: a new login, then the logout of its user.
    { "2_3", "Member_Login", R"({"userid":"@accountId","userpwd":"***","client_local_id":""})" },
    { "2_4", "Member_LoginOut", R"({"user_code":"@user","client_local_id":"@device","client_version":"@version"})" },
};

// What a rule shows for a reply the server sent: the info text, or nothing.
std::optional<std::string> expectedToast(DisplayRule rule, const core::Value& reply)
{
    // An info that is missing, empty or not a text counts as nothing to show, so a reply with the
    // number 5 as its info stays silent under each rule.
    const core::Value* info = core::member(reply, "info");
    bool hasText = info && info->is_string() && !info->get<std::string>().empty();
    long long state = core::intAt(reply, "state");
    // The info rules and the login show the text whatever the state. The refusal rules and the
    // logout show it for state -1 alone: a reply with state 0 and info "零" toasts under InfoToast
    // and is silent under RefusalToast. The overlay makes no difference to the text.
    switch (rule) {
    case DisplayRule::InfoToast:
    case DisplayRule::OverlayInfoToast:
    case DisplayRule::Login:
        return hasText ? std::optional(info->get<std::string>()) : std::nullopt;
    case DisplayRule::RefusalToast:
    case DisplayRule::OverlayRefusalToast:
    case DisplayRule::Logout:
        return hasText && state == -1 ? std::optional(info->get<std::string>()) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// The requests of the function a button sends. A change that is told apart after a lost answer by a
// look reads what the platform holds first (or opens a session, for a password change): those reads
// are taken out, and nothing else may be sent beside it.
template <class Sent>
Sent requestsOfTheFunction(Sent sent, std::string_view function)
{
    // The catalogue row of the pressed function tells whether a lost answer is settled by a look.
    // Without such a row no other request is excused.
    const auto* row = protocol::findServerFunction(function);
    Sent own;
    for (auto& r : sent) {
        // Requests of the function itself are kept in the order they were sent, repeats included,
        // so a caller that expects one also notices a double send.
        if (r.function == function) {
            own.push_back(std::move(r));
            continue;
        }
        const auto* other = protocol::findServerFunction(r.function);
        // Another request is excused if the function settles lost answers by looking, and the
        // request is a read, the very function it looks with, or a login.
        bool looks = row && row->settle.lostAnswer == protocol::LostAnswer::Look
            && ((other && other->onlyReads()) || r.function == row->settle.lookWith || r.function == "Member_Login");
        EXPECT_TRUE(looks) << function << " sent " << r.function << " beside it";
        // An unexpected request fails the check above and also stays in the result, so the
        // caller's count goes wrong too and points to the same row.
        if (!looks)
            own.push_back(std::move(r));
    }
    return own;
}

// Presses the button of each table row and follows its request the whole way: what was sent,
// whether the session token was added, what the reply led to on the screen and whether the overlay
// is gone again.
TEST_F(ConsoleTest, EveryButtonSendsItsRequestAndShowsTheReplyByItsRule)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    size_t pressed = 0;
    for (const auto& row : kButtonRequests) {
        SCOPED_TRACE(row.number);
        // The number leads to the test, the test's selector to the wrapper, and the wrapper holds
        // the display rule that the toast is checked against.
        const ConsoleTestCase* test = findConsoleTestCase(row.number);
        ASSERT_TRUE(test);
        const ConsoleWrapper* wrapper = findConsoleWrapper(test->selector);
        ASSERT_TRUE(wrapper);
        // Clearing the list per row leaves just the requests of the coming tap. Toasts pile up
        // instead, so their number is noted and compared.
        sandbox->clearRequests();
        size_t toastsBefore = toasts().size();
        // The token is read before the tap, because an accepted login replaces it and the old one
        // is needed for the check below.
        std::string replaced = LoginUserInfo::token();

        tap(*console, row.number);
        ++pressed;

        auto sent = sandbox->requests();
        // An accepted login sends two requests: the login and then the logout of the session it
        // replaces. The logout is checked and taken off here, so that the checks after this block
        // find a single request as for the other rows.
        if (row.function == std::string_view("Member_Login")) {
            // The session of the record the login replaces is ended, under its own token.
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[1].function, "Member_LoginOut");
            EXPECT_EQ(core::textAt(sent[1].param, "userKey"), replaced);
            EXPECT_EQ(core::intAt(sent[1].reply, "state"), 1) << sent[1].reply.dump();
            sent.pop_back();
        }
        // Drops the excused reads that a change sends along, which leaves one request to compare.
        sent = requestsOfTheFunction(std::move(sent), row.function);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].function, row.function);
        auto expected = expand(*core::parseJson(row.param));
        auto own = ownParam(sent[0].param);
        // The picture data is too bulky for the table. It is checked to be a text with something
        // in it and then set to the expected value, so the comparison below covers the remaining
        // keys.
        if (expected.contains("filedata")) {
            EXPECT_TRUE(own["filedata"].is_string() && !own["filedata"].get<std::string>().empty());
            own["filedata"] = expected["filedata"];
        }
        EXPECT_EQ(own, expected);
        const ServerFunction* function = findServerFunction(row.function);
        ASSERT_TRUE(function);
        // The token must be there when the catalogue asks for it, and must be missing otherwise.
        EXPECT_EQ(sent[0].param.contains("userKey"), function->userKey);
        EXPECT_EQ(core::textAt(sent[0].param, "Source_PlatForm"), "1");

        auto shown = toasts();
        // The expected text is worked out from the reply that the sandbox gave, so accepted and
        // refused requests go through the same check.
        auto toast = expectedToast(wrapper->rule, sent[0].reply);
        if (toast) {
            // Exactly one toast more: a text shown twice fails as well as one that is missing.
            ASSERT_EQ(shown.size(), toastsBefore + 1) << sent[0].reply.dump();
            EXPECT_EQ(shown.back(), *toast);
        } else {
            EXPECT_EQ(shown.size(), toastsBefore) << sent[0].reply.dump();
        }
        EXPECT_EQ(ui::LoadingOverlay::countFor(*console->view()), 0);
        // The test values name seeded records, so the tests on notices, admission items, appeals,
        // topics and comments show their function working.
        static const std::set<std::string_view> acceptedWithSeededKeys = { "2_26", "3_12", "4_3", "5_5", "5_6", "5_7",
            "5_8", "5_12", "5_13" };
        // For these buttons a well-formed request is not enough; the sandbox must accept it.
        // Others may be refused over their values, as the next test shows.
        if (acceptedWithSeededKeys.count(row.number)) {
            EXPECT_EQ(core::intAt(sent[0].reply, "state"), 1) << sent[0].reply.dump();
        }
    }
    // Every button that calls a wrapper was pressed.
    size_t calling = 0;
    // Each comparison adds 1 or 0, which counts the tests that call a wrapper. A new button
    // without a table row makes the two numbers differ.
    for (const auto& test : consoleTestCases())
        calling += test.kind == ConsoleTestCase::Kind::Wrapper;
    EXPECT_EQ(pressed, calling);
}

// The tests that refuse because of their own test values, with the refusals docs/developer-console.md explains.
TEST_F(ConsoleTest, TestsThatRefuseOverTheirOwnValuesGetTheRefusalsTheReadmeExplains)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    // Each pair is a button and the exact refusal its values lead to. The values are well-formed,
    // so it is the sandbox that refuses them, with state -1.
    const std::pair<std::string_view, const char*> cases[] = {
        { "2_1", "用户不存在" },
        { "2_11", "请先验证新手机号" },
        { "2_27", "入学事项不存在" },
        { "3_7", "请假开始时间已过" },
        { "3_8", "记录类型不正确" },
        { "3_9", "没有找到这条请假记录" },
        { "3_11", "没有找到这节课的考勤记录" },
        { "3_15", "这位同学已经同意了" },
        { "3_17", "请假记录不存在" },
        { "4_9", "只能为自己领取积分" },
        { "4_12", "请填写正确的手机号或邮箱" },
        { "5_11", "只能删除自己的话题" },
    };
    for (const auto& [number, info] : cases) {
        SCOPED_TRACE(number);
        sandbox->clearRequests();
        tap(*console, number);
        auto sent = sandbox->requests();
        // The last request is taken as the button's own, since the reads that belong to it come
        // first. With an empty list there is no last element to look at, and the size check below
        // reports it.
        if (!sent.empty()) {
            // The name is copied first, because the list it comes from is moved away in the next
            // line.
            std::string function = sent.back().function;
            sent = requestsOfTheFunction(std::move(sent), function);
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(core::intAt(sent[0].reply, "state"), -1) << sent[0].reply.dump();
        EXPECT_EQ(core::textAt(sent[0].reply, "info"), info);
    }
    // The refused deletion left both topics.
    sandbox->clearRequests();
    // 5_12 reads topicKeyB, one of the two keys 5_11 tried to delete, so an accepted reply shows
    // that it is still there.
    tap(*console, "5_12");
    EXPECT_EQ(core::intAt(sandbox->requests().at(0).reply, "state"), 1);
}

TEST_F(ConsoleTest, ButtonsThatOnlyToastOrDoNothingSendNothing)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    // A null text marks a button that does nothing visible. The other texts are compared to the
    // last character, the trailing blank included.
    const std::pair<const char*, const char*> cases[] = {
        { "2_13", "接口已废 ^_^ " },
        { "2_14", "接口已废 ^_^ " },
        { "3_1", "暂不支持 ^_^ " },
        { "3_6", "暂不支持 ^_^ " },
        { "3_2", "手机端本地计算 ^_^ " },
        { "4_6", "暂时不做 ^_^ " },
        { "4_11", "暂时不做 ^_^ " },
        { "2_23", nullptr },
        { "5_2", nullptr },
        { "0_4", nullptr },
    };
    for (const auto& [number, text] : cases) {
        size_t before = toasts().size();
        tap(*console, number);
        if (text) {
            ASSERT_EQ(toasts().size(), before + 1) << number;
            EXPECT_EQ(toasts().back(), text);
        } else {
            EXPECT_EQ(toasts().size(), before) << number;
        }
    }
    // The list was not cleared in between, so one look at the end covers all ten taps.
    EXPECT_TRUE(sandbox->requests().empty());
}

// Sets five buttons, one for each rule, against six made-up replies and a failed request. The
// faults stand in for the sandbox's own answers, so states and infos can be combined that it would
// hardly give by itself.
TEST_F(ConsoleTest, DisplayRulesOnEveryKindOfReply)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    // Pairs the button to press with the function whose answer the fault replaces.
    struct RuleButton {
        const char* number;
        const char* function;
    };
    // One button of each rule.
    const RuleButton buttons[] = {
        { "1_1", "System_GetVersion" },           // info toast
        { "4_1", "Organization_Get_User_Apps" },  // refusal toast
        { "2_25", "Member_Rookie_Guide" },         // overlay, refusal toast
        { "3_47", "RollCall_Practice_Addrs_List" }, // overlay, info toast
        { "3_29", "RollCall_Practice_List" },      // silent
    };
    // The states run through 1, -1, 0 and 2 with a text. The last two replies are refusals without
    // a text to show: one has no info, the other a number.
    const core::Value replies[] = {
        { { "state", 1 }, { "info", "好了" } },
        { { "state", -1 }, { "info", "不行" } },
        { { "state", 0 }, { "info", "零" } },
        { { "state", 2 }, { "info", "二" } },
        { { "state", -1 } },
        { { "state", -1 }, { "info", 5 } },
    };
    for (const auto& b : buttons) {
        const ConsoleWrapper* wrapper = findConsoleWrapper(findConsoleTestCase(b.number)->selector);
        for (const auto& reply : replies) {
            SCOPED_TRACE(std::string(b.number) + " " + reply.dump());
            // The new fault takes the place of the one from the round before. The function must be
            // known to the sandbox, or the check fails here.
            ASSERT_TRUE(sandbox->setFault(b.function, sandbox::Fault::answer(reply)));
            size_t before = toasts().size();
            tap(*console, b.number);
            auto expected = expectedToast(wrapper->rule, reply);
            // The expected count is one more when the rule shows something and unchanged when it
            // does not, so the silent cases are checked as strictly as the others.
            ASSERT_EQ(toasts().size(), before + (expected ? 1 : 0));
            if (expected) {
                EXPECT_EQ(toasts().back(), *expected);
            }
            EXPECT_EQ(ui::LoadingOverlay::countFor(*console->view()), 0);
        }
        // A failed request shows the failure text under every rule.
        ASSERT_TRUE(sandbox->setFault(b.function, sandbox::Fault::failure()));
        // Even the silent button speaks up here, because the display rule applies to replies and
        // this request got none.
        tap(*console, b.number);
        EXPECT_EQ(lastToast(), "数据异常！") << b.number;
        EXPECT_EQ(ui::LoadingOverlay::countFor(*console->view()), 0);
        // Gives the function its normal answers back before the next button's turn.
        sandbox->clearFault(b.function);
    }
    // The state of a statistics reply is read the same way through its own model.
    ASSERT_TRUE(sandbox->setFault("RollCall_all_Source", sandbox::Fault::answer({ { "state", -1 }, { "info", "无权查看" } })));
    // 3_20 gets a refusal, and its info must appear as a toast just as with the other buttons.
    tap(*console, "3_20");
    EXPECT_EQ(lastToast(), "无权查看");
}

TEST_F(ConsoleTest, OverlayStaysUpWhileTheRequestIsOut)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    // The held-back answer leaves time to look at the screen while the request is out.
    ASSERT_TRUE(sandbox->setFault("RollCall_Practice_Addrs_List", sandbox::Fault::stall(0.5)));
    console->scrollView()->scrollRectToVisible(console->buttonOfTest("3_47")->frame(), false);
    // The tap goes through the driver directly, since the tap helper would settle and the overlay
    // would be gone before the first check.
    ASSERT_TRUE(driver.tap(console->buttonOfTest("3_47")));
    EXPECT_EQ(ui::LoadingOverlay::countFor(*console->view()), 1);
    settle();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*console->view()), 0);
}

// 3_4 signs in to a lesson through a call that shows no outcome, so a failure and a refusal must
// both leave the toasts alone.
TEST_F(ConsoleTest, BlockingSignInShowsNothingEvenWhenItFails)
{
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    for (auto fault : { sandbox::Fault::failure(), sandbox::Fault::answer({ { "state", -1 }, { "info", "不行" } }) }) {
        ASSERT_TRUE(sandbox->setFault("RollCall_SignInSource", fault));
        size_t before = toasts().size();
        tap(*console, "3_4");
        EXPECT_EQ(toasts().size(), before);
        // Proves that the silence is not due to a request that was never sent. The list is cleared
        // after each round so that the count starts from zero again.
        EXPECT_EQ(countOf("RollCall_SignInSource"), 1u);
        sandbox->clearRequests();
    }
}

// Starts without signing in, so the session record found afterwards can have come from the
// console's own login button alone.
TEST_F(ConsoleTest, AcceptedLoginIsArchivedAndKeptOnTheScreen)
{
    auto console = show<HttpRequestViewController>();
    tap(*console, "2_3");
    auto requests = requestsOf("Member_Login");
    ASSERT_EQ(requests.size(), 1u);
    const auto& reply = requests[0].reply;
    ASSERT_EQ(core::intAt(reply, "state"), 1);
    auto stored = LoginUserInfo::read();
    ASSERT_TRUE(stored);
    EXPECT_EQ(core::textAt(*stored, "user_code"), "20150101");
    // The screen holds the same record as the archive, and its token is the one inside that
    // record.
    EXPECT_EQ(console->userInfoDic(), *stored);
    EXPECT_EQ(console->token(), core::textAt(*stored, "token"));
    EXPECT_FALSE(console->token().empty());
    // The single key is the user's messaging account, the same name that logInMessaging uses.
    EXPECT_EQ(console->userSingleKey(), "im20150101");
    EXPECT_EQ(lastToast(), core::textAt(reply, "info"));
    // Only the record: no stored credentials.
    EXPECT_FALSE(LoginCredentials::userName());
}

TEST_F(ConsoleTest, RefusedLoginsLeaveTheArchiveAsItWas)
{
    signIn("20150101", "abc123");
    // A copy of the record before the logins, which each refused try is compared with.
    auto before = LoginUserInfo::read();
    ASSERT_TRUE(before);
    auto console = show<HttpRequestViewController>();
    // The label names the case in failure messages, the reply is what the login gets, and the
    // toast is the text that must follow.
    struct Case {
        const char* what;
        core::Value reply;
        const char* toast;
    };
    // The server itself refuses the first login. It accepts the other two with state 1, and the
    // console turns them down by their role, showing its own text instead of "登录成功". The role
    // comes once as a number and once as a text, and both forms must be understood.
    const Case cases[] = {
        { "server refusal", { { "state", -1 }, { "info", "密码错误" } }, "密码错误" },
        { "teacher", { { "state", 1 }, { "info", "登录成功" }, { "user_role", 1 }, { "token", "T" } }, "请用老师端登陆" },
        { "administrator", { { "state", 1 }, { "info", "登录成功" }, { "user_role", "0" }, { "token", "T" } }, "管理员不能登陆" },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sandbox->setFault("Member_Login", sandbox::Fault::answer(c.reply)));
        tap(*console, "2_3");
        EXPECT_EQ(lastToast(), c.toast) << c.what;
        // Neither the archive nor the screen may take over the token "T" from a reply that the
        // console turned down.
        EXPECT_EQ(LoginUserInfo::read(), before) << c.what;
        EXPECT_TRUE(console->token().empty()) << c.what;
    }
    // A login without an answer ends the same way: the failure text appears and the old record
    // stays.
    ASSERT_TRUE(sandbox->setFault("Member_Login", sandbox::Fault::failure()));
    tap(*console, "2_3");
    EXPECT_EQ(lastToast(), "数据异常！");
    EXPECT_EQ(LoginUserInfo::read(), before);
}

// A refused logout leaves the user signed in: the server's text is shown and the record stays as
// it was.
TEST_F(ConsoleTest, RefusedLogoutToastsAndKeepsTheSession)
{
    signIn("20150101", "abc123");
    auto before = LoginUserInfo::read();
    auto console = show<HttpRequestViewController>();
    ASSERT_TRUE(sandbox->setFault("Member_LoginOut", sandbox::Fault::answer({ { "state", -1 }, { "info", "退出失败" } })));
    tap(*console, "2_4");
    EXPECT_EQ(lastToast(), "退出失败");
    EXPECT_EQ(LoginUserInfo::read(), before);
}

TEST_F(ConsoleTest, AcceptedLogoutLogsOffMessagingAndAFailedLogoffSaysSo)
{
    signIn("20150101", "abc123");
    auto& messaging = im::Client::shared();
    // The messaging client must be logged in beforehand, or its being logged off at the end would
    // prove nothing.
    logInMessaging();
    auto console = show<HttpRequestViewController>();
    size_t before = toasts().size();
    tap(*console, "2_4");
    EXPECT_EQ(core::intAt(requestsOf("Member_LoginOut").at(0).reply, "state"), 1);
    EXPECT_FALSE(messaging.isLoggedIn());
    // An accepted logout shows no text, since its rule speaks up for a refusal alone.
    EXPECT_EQ(toasts().size(), before);

    // The server accepts, but the push token cannot be unbound without a network: the messaging
    // session stays and the console says the logout failed.
    signIn("20150101", "abc123");
    logInMessaging();
    // The answer is set by hand and held back, so the network can be cut while the request is on
    // its way.
    ASSERT_TRUE(sandbox->setFault("Member_LoginOut", sandbox::Fault { 0.5, 200, { { "state", 1 }, { "info", "退出成功" } } }));
    console->scrollView()->scrollRectToVisible(console->buttonOfTest("2_4")->frame(), false);
    ASSERT_TRUE(driver.tap(console->buttonOfTest("2_4")));
    // Turns the loop in steps of 0.01 seconds, 200 at most and so 2 seconds in all, until the
    // request is really out. The condition is always false, which makes each call last its full
    // step.
    for (int i = 0; i < 200 && net::HttpClient::shared().inFlight() == 0; ++i)
        core::RunLoop::main().runUntil([] { return false; }, 0.01);
    ASSERT_GT(net::HttpClient::shared().inFlight(), 0u) << ::testing::PrintToString(toasts());
    // Cutting the network earlier would keep the logout request from leaving. At this point the
    // server's answer still arrives, and what fails is the messaging logoff that follows it.
    device::Environment::current().setNetworkReachable(false);
    settle();
    // The environment is shared by the whole process, so the network is restored before the
    // checks.
    device::Environment::current().setNetworkReachable(true);
    EXPECT_TRUE(messaging.isLoggedIn());
    EXPECT_EQ(lastToast(), core::L("CP_LOGOUT_FAIL"));
}

// Two requests are out when the console is closed. The version reply has nobody left to show it
// to, but the logout has an effect beyond the screen and must still be carried through.
TEST_F(ConsoleTest, RepliesAfterTheConsoleIsGoneShowNothingButAnAcceptedLogoutStillLogsOff)
{
    signIn("20150101", "abc123");
    logInMessaging();
    auto console = show<HttpRequestViewController>();
    ASSERT_TRUE(sandbox->setFault("System_GetVersion", sandbox::Fault::stall(0.5)));
    ASSERT_TRUE(sandbox->setFault("Member_LoginOut", sandbox::Fault { 0.5, 200, { { "state", 1 }, { "info", "退出成功" } } }));
    // Both answers are held back, so neither can arrive before the console is gone.
    tapAndLeave(*console, "1_1");
    tapAndLeave(*console, "2_4");
    // The weak pointer watches the console without keeping it alive.
    std::weak_ptr<HttpRequestViewController> weak = console;
    nav->popViewController(false);
    // The navigation stack and this variable each own the console, so both have to let go. The
    // idle turn lets the driver finish what is still pending from the pop.
    console.reset();
    driver.idle();
    ASSERT_TRUE(weak.expired()) << "a request keeps the console alive";

    size_t before = toasts().size();
    // The held-back replies arrive here, with the console already destroyed.
    settle();
    ASSERT_EQ(requestsOf("System_GetVersion").size(), 1u);
    // 1_1 shows the info of any reply, so with a text in the reply a living console would have
    // toasted. That makes the unchanged toast count below meaningful.
    EXPECT_FALSE(core::textAt(requestsOf("System_GetVersion")[0].reply, "info").empty()) << "a toast was due";
    EXPECT_EQ(toasts().size(), before);
    EXPECT_FALSE(im::Client::shared().isLoggedIn()) << "the messaging session ends without the console";
}

TEST_F(ConsoleTest, WithoutASessionRequestsThatNeedOneSendNothing)
{
    // No signIn comes before this, so the archive holds no record.
    auto console = show<HttpRequestViewController>();
    // No session record: no token for "userKey", no user number to log out.
    for (const char* number : { "2_5", "2_4", "3_29", "4_7", "1_5" }) {
        size_t before = toasts().size();
        tap(*console, number);
        // Each of these taps shows the failure text once, the same text as for a request that got
        // no answer.
        ASSERT_EQ(toasts().size(), before + 1) << number;
        EXPECT_EQ(toasts().back(), "数据异常！") << number;
    }
    EXPECT_TRUE(sandbox->requests().empty());
    // A function without "userKey" still goes out.
    tap(*console, "1_1");
    // This comes after the check for an empty list, as it is the first request of the test to go
    // out.
    EXPECT_EQ(countOf("System_GetVersion"), 1u);
}

TEST_F(ConsoleTest, WithoutAFixtureTestsThatNeedOneSendNothing)
{
    // An empty path means that no fixture is set up. The file written in SetUp still exists, but
    // the configuration no longer leads to it.
    config.developerFixture = "";
    AppConfig::setCurrent(config);
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    // Each of these tests takes at least one of its values from the fixture. The toast tells the
    // developer about the missing fixture instead of showing the general failure text.
    for (const char* number : { "2_3", "1_2", "3_30", "5_11" }) {
        size_t before = toasts().size();
        tap(*console, number);
        ASSERT_EQ(toasts().size(), before + 1) << number;
        EXPECT_EQ(toasts().back(), core::L("CP_DEBUG_NOFIXTURE")) << number;
    }
    EXPECT_TRUE(sandbox->requests().empty());

    // A fixture that lacks a role the test needs counts as a missing value.
    auto path = core::AppHome::library() / "partial-fixture.json";
    // The file is valid but knows the accountId alone, which is not enough for 2_3. The toast is
    // therefore the one for a missing value, not the one for a missing fixture.
    ASSERT_TRUE(DeveloperFixture::write(path, { { "accountId", "20150101" } }));
    config.developerFixture = path.string();
    AppConfig::setCurrent(config);
    tap(*console, "2_3");
    EXPECT_EQ(lastToast(), "数据异常！");
    EXPECT_TRUE(sandbox->requests().empty());

    // Tests with only fixed values need none.
    tap(*console, "3_3");
    // 3_3 sends a fixed date, so the incomplete fixture does not stop it.
    EXPECT_EQ(countOf("RollCall_SourceListDay"), 1u);
}

TEST_F(ConsoleTest, FixtureFileIsTheOwnersOnly)
{
    auto path = core::fs::path(config.developerFixture);
    auto perms = core::fs::status(path).permissions();
    // The mask keeps the bits of the group and of others. A mode of 0600 leaves nothing, while
    // 0644 would leave their read bits and fail.
    EXPECT_EQ(perms & (core::fs::perms::group_all | core::fs::perms::others_all), core::fs::perms::none);
    EXPECT_EQ(DeveloperFixture::value(fixture, "accountId"), "20150101");
    // A list of roles gives their values joined by a comma, in the order asked for.
    EXPECT_EQ(DeveloperFixture::value(fixture, "topicKeyA,topicKeyB"),
        core::textAt(fixture, "topicKeyA") + "," + core::textAt(fixture, "topicKeyB"));
    EXPECT_FALSE(DeveloperFixture::value(fixture, "nosuchrole"));
    // One unknown role makes the whole list fail, so a half-filled value is not handed out.
    EXPECT_FALSE(DeveloperFixture::value(fixture, "accountId,nosuchrole"));
    // Every role the tests name is in the sandbox's fixture.
    for (auto role : consoleFixtureRoles())
        EXPECT_TRUE(DeveloperFixture::value(fixture, role)) << role;
}

TEST_F(ConsoleTest, ScreenHasItsTitleAndItsButtonGrid)
{
    auto console = show<HttpRequestViewController>();
    EXPECT_EQ(console->titleLabel()->text(), "接口及数据库测试");
    EXPECT_EQ(consoleTestCases().size(), 104u);
    // The last button of the left column, 5_13, starts at 10 + 45 * 98 = 4420 and ends at 4460,
    // which leaves 100 points below it.
    EXPECT_EQ(console->scrollView()->contentSize().height, 4560);
    EXPECT_EQ(console->scrollView()->contentSize().width, console->view()->frame().width());
    struct Placed {
        const char* number;
        const char* title;
        double x, y;
    };
    // Buttons are 40 high and 45 apart, counted from 10: 2_1 is the sixth, at 10 + 45 * 5 = 235.
    // The 99 places down to 5_13 and the five store tests in the second column add up to the 104
    // tests. Adding or removing a button moves those below it and changes these numbers.
    const Placed placed[] = {
        { "1_1", "1_1 新版本信息 OK", 10, 10 },
        { "1_2", "1_2 发送验证码 OK", 10, 55 },
        { "2_1", "2_1 用户名校验 OK", 10, 235 },
        { "3_29", "3_29 实习列表 test", 10, 10 + 45 * 58 },
        { "5_13", "5_13 话题举报", 10, 10 + 45 * 98 },
        { "0_1", "0_1 创建数据库", 180, 10 },
        { "0_5", "0_5 查询数据", 180, 190 },
    };
    for (const auto& p : placed) {
        auto button = console->buttonOfTest(p.number);
        ASSERT_TRUE(button) << p.number;
        EXPECT_EQ(button->title(), p.title);
        EXPECT_EQ(button->frame(), (ui::Rect { p.x, p.y, 150, 40 })) << p.number;
    }
    // These numbers are gaps in the numbering, and asking for one gives no button.
    for (const char* missing : { "3_26", "3_28", "3_34", "3_43" })
        EXPECT_FALSE(console->buttonOfTest(missing)) << missing;
}

TEST_F(ConsoleTest, LeftButtonGoesBack)
{
    auto console = show<HttpRequestViewController>();
    // The stack holds the root screen and the console, so going back must leave one.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_FALSE(console->leftBarButton()->isHidden());
    ASSERT_TRUE(driver.tap(console->leftBarButton()));
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ConsoleTest, StoreTestsWorkOnTheLocalDatabase)
{
    auto console = show<HttpRequestViewController>();
    auto file = LessonStore::databasePath();
    // Removes a database left from before, so that the file found after the tap was created by it.
    core::fs::remove(file);
    tap(*console, "0_1");
    ASSERT_TRUE(core::fs::exists(file));
    // Both tables and their indexes, and a second tap changes nothing.
    auto objects = [&] {
        // Opens the file on a connection of its own and read-only, so the look cannot create or
        // alter anything. The result lists each object as type and name.
        sqlite3* db = nullptr;
        std::vector<std::string> names;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            // Leaves out SQLite's own objects and sorts by name, so two lists can be compared
            // directly.
            sqlite3_prepare_v2(db, "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name", -1, &st, nullptr);
            // The statement stays null if the query cannot be prepared, and the loop is then
            // skipped. Each text is copied into the list before the next step, because SQLite's
            // pointer does not outlast it.
            while (st && sqlite3_step(st) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        // Closing stands outside the condition, since SQLite may hand out a handle even when
        // opening fails, and it has to be released as well. Finalizing or closing a null pointer
        // does nothing.
        sqlite3_close(db);
        return names;
    };
    auto first = objects();
    EXPECT_NE(std::find(first.begin(), first.end(), "table:kestro_syllabus"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "table:kestro_syllabus_user"), first.end());
    tap(*console, "0_1");
    // Creating the database a second time must neither fail nor add objects.
    EXPECT_EQ(objects(), first);
    size_t before = toasts().size();
    for (const char* number : { "0_2", "0_3", "0_5" })
        tap(*console, number);
    // The store tests work without a word on the screen and without the server.
    EXPECT_EQ(toasts().size(), before);
    EXPECT_TRUE(sandbox->requests().empty());
}

TEST_F(ConsoleTest, ReplyAlertAsksForTextOnConfirm)
{
    auto console = show<HttpRequestViewController>();
    // Called directly, since no button in these tests leads to this alert.
    console->showAlerViewWithResponseInfo("回复");
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "相应信息");
    EXPECT_EQ(shown->message, "回复");
    // The text field is still empty here, so confirming brings up a second alert that asks for the
    // text.
    ASSERT_TRUE(driver.pressAlertButton("确认"));
    shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "提示");
    EXPECT_EQ(shown->message, "xxxx");
    ASSERT_TRUE(driver.pressAlertButton("确定"));
    EXPECT_FALSE(alert());

    console->showAlerViewWithResponseInfo("回复");
    // The text field belongs to AlertView, so the alert in front, held as its base class, is cast
    // before a text can be put in.
    auto front = std::dynamic_pointer_cast<ui::AlertView>(ui::AlertBase::front());
    ASSERT_TRUE(front);
    front->textFieldAtIndex(0)->setText("有字");
    // With a text in the field, confirming closes the alert and no second one follows.
    ASSERT_TRUE(driver.pressAlertButton("确认"));
    EXPECT_FALSE(alert());
    console->showAlerViewWithResponseInfo("回复");
    // Cancelling an empty field closes the alert too, without asking for a text.
    ASSERT_TRUE(driver.pressAlertButton("取消"));
    EXPECT_FALSE(alert());
}

TEST_F(ConsoleTest, OutsideDeveloperModeTheConsoleHasNoTests)
{
    // The mode is switched off before the console is made, and the session stays valid, so the
    // missing tests are due to the mode alone.
    config.developerMode = false;
    AppConfig::setCurrent(config);
    signIn("20150101", "abc123");
    auto console = show<HttpRequestViewController>();
    EXPECT_FALSE(console->buttonOfTest("1_1"));
    EXPECT_TRUE(console->noDataView());
    // There is no button to tap, so the tests are started by number. One would send a request and
    // the other would show a toast; both must do nothing.
    console->runTest("1_1");
    console->runTest("2_13");
    settle();
    EXPECT_TRUE(sandbox->requests().empty());
    EXPECT_TRUE(toasts().empty());
}

TEST_F(ConsoleTest, OpensByItsClassName)
{
    // The registry makes the screen from its class name as text, so a renamed class or a lost
    // registration shows up here.
    auto screen = ScreenRegistry::make("HttpRequestViewController");
    EXPECT_TRUE(std::dynamic_pointer_cast<HttpRequestViewController>(screen));
}

// Holds the wrapper table against the catalogue of server functions in both directions: the keys
// of each wrapper must fit its function, and each function that is not an alternate must have a
// wrapper.
TEST(ConsoleWrappersTest, TableCoversTheCatalogueWithMatchingKeys)
{
    std::set<std::string_view> comms;
    for (const auto& w : consoleWrappers()) {
        SCOPED_TRACE(std::string(w.selector));
        // A selector has one colon for each argument, so "a:b:" takes two. The count must agree
        // with the arity the table gives.
        EXPECT_EQ(size_t(std::count(w.selector.begin(), w.selector.end(), ':')), w.arity());
        // These wrappers call no function, so there is no catalogue entry to compare with.
        if (w.rule == DisplayRule::NoBody)
            continue;
        const ServerFunction* f = findServerFunction(w.comm);
        ASSERT_TRUE(f);
        comms.insert(w.comm);
        // Every key the wrapper feeds is one of the function's, once; the rest it adds itself.
        std::set<std::string_view> fed(w.keys.begin(), w.keys.end());
        // A set drops repeats, so equal sizes mean that no key is fed twice.
        EXPECT_EQ(fed.size(), w.keys.size());
        for (const auto& a : w.added)
            fed.insert(a.key);
        std::set<std::string_view> own;
        for (const auto& k : f->keys)
            own.insert(k.name);
        // Equal sets rule out both a key the wrapper forgets and one the function does not know.
        EXPECT_EQ(fed, own);
    }
    EXPECT_EQ(consoleWrappers().size(), 93u);
    // Every function of the catalogue has a wrapper.
    for (const auto& f : serverFunctions()) {
        // Alternates are left out, as they need no wrapper of their own.
        if (!f.alternate) {
            EXPECT_TRUE(comms.count(f.comm)) << f.comm;
        }
    }
    EXPECT_EQ(pageNumberText(3), "3");
    // Zero and negative page numbers are written out as they are, not raised to 1.
    EXPECT_EQ(pageNumberText(0), "0");
    EXPECT_EQ(pageNumberText(-12), "-12");
}

} // namespace
} // namespace kestro::testing
