/*
 * Holds the fixed table behind the developer console's tests and the lookups into it. Small
 * builders turn each entry into one of four kinds of case. A wrapper case carries a selector and
 * values that may still be descriptions: a fixture role or a device value is only named here, and
 * its text has to be fetched when the test runs. The selector ties a case to the row with the same
 * selector in consoleWrappers(), and the values stand in the order of that row's keys. The table
 * is built once, on first use, and is read-only from then on.
 */
#include "Class/Debug/ConsoleTestCases.h"

namespace kestro {

namespace {

using K = ConsoleTestCase::Kind;

// Marks text to be used unchanged. ConsoleValue holds a view and copies nothing, so the text must
// outlive the table; the string literals passed here do, as they last for the whole program.
constexpr ConsoleValue lit(std::string_view text)
{
    return { ConsoleValue::Source::Literal, text };
}

// Takes the name of a role, not its value: fx("phone") stores the word "phone" and marks it for
// lookup. Without that mark needsFixture() would miss it, and the word itself would count as the
// value. A new role has to be added to consoleFixtureRoles() too.
constexpr ConsoleValue fx(std::string_view role)
{
    return { ConsoleValue::Source::Fixture, role };
}

// An empty argument still fills its place in the list. Test 3_4 passes two at the end, for
// in_longitude and in_latitude, so that its 8 values line up with the 8 keys of its wrapper.
constexpr ConsoleValue kEmpty = lit("");
// The source alone says what to read, so text stays empty. The logout test 2_4 uses it, because
// the user number depends on the session and can't be fixed in a table that is built once.
constexpr ConsoleValue kSessionUserCode = { ConsoleValue::Source::SessionUserCode, {} };
// Also carries no text. Test 2_10 passes it as the phone_code argument, while the wrapper of 4_7
// takes no arguments and adds the same key itself.
constexpr ConsoleValue kDeviceId = { ConsoleValue::Source::DeviceId, {} };

// Builds a case that calls a request wrapper. The selector must match a row of consoleWrappers()
// letter for letter, and values needs one entry per colon: "requestSmsVerify:smsType:smsCode:" has
// three colons, and test 1_3 gives three values. The two counts are not compared here, so they
// have to be kept in step by hand. A selector without a colon, such as "requestDateTime", leaves
// values at its empty default.
ConsoleTestCase call(std::string_view number, std::string_view title, std::string_view selector,
    std::vector<ConsoleValue> values = {})
{
    // The fields are filled by position: number, title, kind, selector, values, toast. The toast
    // is left out and stays empty. Since values is a by-value parameter, moving it hands its
    // buffer to the case without a second copy.
    return { number, title, K::Wrapper, selector, std::move(values) };
}

// Builds a case that shows a text and has no selector. The toast constants are character pointers
// that become views here, which works because they point at string literals.
ConsoleTestCase toast(std::string_view number, std::string_view title, std::string_view text)
{
    // The two empty braces stand for selector and values. The toast is the last field and can only
    // be reached by position, so dropping one pair would offer the text to values instead.
    return { number, title, K::Toast, {}, {}, text };
}

// Keeps a numbered button for a test without an action, such as 2_23 or 5_2. findConsoleTestCase()
// still returns it, so a caller must look at kind and not assume that a found case has a selector.
ConsoleTestCase nothing(std::string_view number, std::string_view title)
{
    return { number, title, K::Nothing };
}

// Sets only a number and a title besides the kind, so the number is what tells the store tests
// 0_1, 0_2, 0_3 and 0_5 apart for the code that runs them.
ConsoleTestCase store(std::string_view number, std::string_view title)
{
    return { number, title, K::Store };
}

// The company of the internship company tests, in the wrappers' order after the record key.
std::vector<ConsoleValue> companyFields(std::vector<ConsoleValue> head = {})
{
    // Adds nine values behind those already in head. For 3_44 head is empty and the result has 9
    // values, from corp_name to is_default. For 3_45 head holds companyKey and the result has 10,
    // with pk_exer_addrs first. The order has to follow the keys of both wrappers, so a new or
    // moved field must change in both rows as well.
    for (const auto& v : { fx("companyName"), fx("companyManager"), lit("开发部"), fx("companyPhone"),
             fx("companyAddress"), lit("设计"), lit("美工"), lit("UI设计"), lit("0") })
        head.push_back(v);
    return head;
}

// Runs once, from consoleTestCases(). The numbers have gaps (3_25 is followed by 3_29, and 3_33 by
// 3_44), so a position in the list can't be worked out from a number. Each title repeats the
// number as text; change both together, because the lookup reads only the number field.
std::vector<ConsoleTestCase> makeCases()
{
    // Values belong to wrapper keys by position, so checking a long row means counting. In 3_5
    // there are 16 values for 16 keys: the third, "09:38", is u_end_time and the eleventh,
    // "09:30", is u_begin_time. Its selector is written as two neighbouring string literals that
    // the compiler joins; a comma between them would split the selector and shift what follows.
    // Test 3_12 gives the deal type "2" before the record, as its wrapper's keys do.
    return {
        // System functions.
        call("1_1", "1_1 新版本信息 OK", "requestGetVersionWithBID:", { lit("dev") }),
        call("1_2", "1_2 发送验证码 OK", "requestSendSmsCodeWithPhoneNum:smsType:", { fx("phone"), lit("0001") }),
        call("1_3", "1_3 校验验证码 OK", "requestSmsVerify:smsType:smsCode:",
            { fx("phone"), lit("0001"), fx("smsCode") }),
        call("1_4", "1_4 系统时间 OK", "requestDateTime"),
        call("1_5", "1_5 上传图片 OK", "requestUpdataPic"),

        // Member functions.
        call("2_1", "2_1 用户名校验 OK", "requestCheckUserWithPhoneNum:", { fx("phone") }),
        call("2_2", "2_2 用户注册 OK", "requestRegisterUserWithPhoneNum:psw:userName:userType:sex:birthday:smsCode:",
            { fx("phone"), fx("passwordB"), fx("personName"), lit("2"), lit("男"), lit("2016-02-16"), fx("smsCode") }),
        call("2_3", "2_3 用户登陆 OK", "requestUserLoginWithUserName:psw:", { fx("accountId"), fx("passwordA") }),
        call("2_4", "2_4 用户登出 OK", "requestUserLogoutWithUserName:", { kSessionUserCode }),
        call("2_5", "2_5 修改密码 OK", "requestUserChangePassWord:newPsw:smsCode:",
            { fx("passwordA"), fx("passwordA"), fx("passwordB") }),
        call("2_6", "2_6 修改头像 OK", "requestUserChangeHeaderPic:", { fx("pictureURL") }),
        call("2_7", "2_7 获取通讯录 OK", "requestUserContacts:pageSize:", { lit("1"), lit("15") }),
        call("2_8", "2_8 搜索好友 OK", "requestUserSearchFriendsWithInfo:pageNum:pageSize:",
            { fx("studentNumber2"), lit("1"), lit("15") }),
        call("2_9", "2_9 查看用户资料 OK", "requestUserDetailInfoWithUserPk:emId:", { fx("userKey"), kEmpty }),
        call("2_10", "2_10 绑定手机 OK", "requestUserBoundPhoneWithDeviveCode:", { kDeviceId }),
        call("2_11", "2_11 修改个人资料 OK", "requestUserChangeInfo:birthday:email:phoneNum:userSigned:",
            { lit("女"), lit("1985-10-08"), fx("email"), fx("phone2"), lit("签名") }),
        call("2_12", "2_12 添加删除好友 OK", "requestUserUpdateFriendWithImId:updateType:",
            { fx("imAccount"), lit("1") }),
        toast("2_13", "2_13 上传心情", kRetiredToast),
        toast("2_14", "2_14 七次的登录心情", kRetiredToast),
        call("2_15", "2_15 上传人脸特征 OK", "requestUserUpdateFaceWithKey:", { fx("faceKey") }),
        call("2_16", "2_16 获取人脸特征 OK", "requestUserGetFaceWithDeviceCode:", { fx("deviceCode") }),
        call("2_17", "2_17 获取班级 OK", "requestUserGetClassInfo"),
        call("2_18", "2_18 给账号绑定的手机短息 Test", "requestUserCheckUserAndSendSmsWithUserCode:",
            { fx("studentNumber") }),
        call("2_19", "2_19 忘记密码 Test", "requestUserForgetPassWordWithUserCode:password:smsCode:",
            { fx("studentNumber"), fx("passwordA"), fx("smsCode2") }),
        call("2_20", "2_20 获取积分列表 Test", "requestUserGetUesrIntegral:", { lit("1") }),
        call("2_21", "2_21 查看群详情 Test", "requestUserGetUesrGroupInfo:", { fx("groupId") }),
        call("2_22", "2_22 获取用户勋章列表 Test", "requestUserGetUesrMedalInfo:", { fx("userKey") }),
        nothing("2_23", "2_23 新生入学完善个人资料"),
        call("2_24", "2_24 新生入学个人资料列表", "requestUserRookieShowPersonInfo"),
        call("2_25", "2_25 新生入学指南", "requestUserRookieGuideInfo"),
        call("2_26", "2_26 新生入学项目列表", "requestUserRookieItemListInfo:", { fx("admissionItemKey") }),
        call("2_27", "2_27 新生入学项目操作", "requestUserRookieItemOperationInfo:itemKey:",
            { fx("admissionItemKey"), lit("1") }),
        call("2_28", "2_28 新生入学详情", "requestUserRookiePersonItemInfo"),

        // Roll-call functions: lessons, leave, appeals and statistics.
        toast("3_1", "3_1 获取周课程表", kUnsupportedToast),
        toast("3_2", "3_2 获取课程详情", kComputedLocallyToast),
        call("3_3", "3_3 获取课程表 OK", "requestUserDaySourceListInfo:", { lit("2016-04-15") }),
        call("3_4", "3_4 签到课程",
            "requestUserSignInSourceInfoSync:signType:uBeginTime:lateTimeLength:lateNum:askLeaveNum:longitude:latitude:",
            { fx("signRecordKey"), lit("2"), lit("09:00"), lit("6"), lit("1"), lit("0"), kEmpty, kEmpty }),
        call("3_5", "3_5 签退课程",
            "requestUserSignOutSourceInfo:signType:uEndTime:leaveAgoTimeLength:leaveNum:outLongitude:outLatitude:"
            "reviewScore:reviewContent:signInType:uBeginTime:lateTimeLength:lateNum:askLeaveNum:inLongitude:inLatitude:",
            { fx("signRecordKey"), lit("2"), lit("09:38"), lit("2"), lit("1"), kEmpty, kEmpty, lit("1"), lit("我是"),
                lit("2"), lit("09:30"), lit("6"), lit("1"), lit("0"), kEmpty, kEmpty }),
        toast("3_6", "3_6 异常申请", kUnsupportedToast),
        call("3_7", "3_7 请假申请 OK", "requestUserLeaveApplyInfo:endTime:reason:type:",
            { lit("2016-04-18 08:00"), lit("2016-04-18 12:00"), lit("浪里格朗去"), lit("0") }),
        call("3_8", "3_8 请假记录 OK", "requestUserLeaveRecordInfo:type:", { lit("2016-04-16"), lit("0") }),
        call("3_9", "3_9 处理请假记录 OK", "requestUserDealLeaveRecordInfo:action:", { fx("leaveRecordKey"), lit("4") }),
        call("3_10", "3_10 考勤记录 OK", "requestUserSourceSignListInfo:syllabusPK:",
            { lit("2016-04-15"), fx("signRecordKey") }),
        call("3_11", "3_11 申诉申请 OK", "requestUserExplainApplyInfo:teacherCode:reason:recordId:",
            { fx("courseKey"), fx("teacherKey"), lit("不服试试"), fx("signRecordKey") }),
        call("3_12", "3_12 申诉处理 OK", "requestUserExplainDealInfo:recordId:", { lit("2"), fx("appealKey") }),
        call("3_13", "3_13 获取申诉列表", "requestUserExplainRecordInfo:", { kEmpty }),
        call("3_14", "3_14 获取申诉记录 OK", "requestUserExplainItemInfo:", { fx("signRecordKey") }),
        call("3_15", "3_15 重发申诉请求 OK", "requestUserExplainReplayInfo:", { fx("appealItemCode") }),
        call("3_16", "3_16 获取课程评分 OK", "requestUserSourceScoreInfo:", { fx("courseKey") }),
        call("3_17", "3_17 请假销假 test", "requestUserLeaveSickInfo:", { fx("leaveRecordKey") }),
        call("3_18", "3_18 某人综合出勤统计 test", "requestUserPersonTotalSignInfo:userCode:start:end:",
            { lit("requestUserPersonTotalSignInfo"), fx("studentKey"), lit("2016-04-15"), lit("2016-04-25") }),
        call("3_19", "3_19 某门课程个人出勤明细 test", "requestUserLessonSignDetailInfo:userCode:start:end:classPk:",
            { fx("courseKey2"), fx("studentKey"), lit("2016-04-15"), lit("2016-04-25"), fx("classKey") }),
        call("3_20", "3_20 某人所有课程 test", "requestUserAllSourceInfo:", { fx("studentKey") }),
        call("3_21", "3_21 某节课出勤统计明细 test", "requestUserSourceSignDetailInfo:", { fx("lessonKey") }),
        call("3_22", "3_22 班级综合出勤统计 test", "requestUserClassSignCountInfo:start:end:",
            { fx("classKey"), lit("2016-04-15"), lit("2016-04-25") }),
        call("3_23", "3_23 某节课综合出勤统计 test", "requestUserSourceSignCountInfo:", { fx("scoredCourseKey") }),
        call("3_24", "3_24 获取课程总评分及分组比例 test", "requestUserSourceScoreTotalInfo:", { fx("scoredCourseKey") }),
        // The page number is the integer 1, sent as its decimal text.
        call("3_25", "3_25 获取课程评论详情 test", "requestUserSourceScoreItemInfo:type:pageNum:",
            { fx("scoredCourseKey"), lit("1"), lit("1") }),

        // Roll-call functions: internship.
        call("3_29", "3_29 实习列表 test", "requestUserPracticeListInfo"),
        call("3_30", "3_30 实习详细内容 test", "requestUserPracticeDetailInfo:", { fx("internshipKey") }),
        call("3_31", "3_31 实习签到签退 test",
            "requestUserPracticeSignInfo:longitude:latitude:signtype:signstatus:addr:workVote:pkWorkCorp:workPic:",
            { fx("internshipKey"), lit("100.00"), lit("100.00"), lit("1"), lit("1"), lit("这里是北京"), kEmpty, kEmpty,
                kEmpty }),
        call("3_32", "3_32 实习概要统计(学生端) test", "requestUserPracticeCountDataInfoForStu:", { fx("internshipKey") }),
        call("3_33", "3_33 实习详细统计(学生端) test", "requestUserPracticeDetailDataInfoForStu:", { fx("internshipKey") }),
        call("3_44", "3_44 实习单位新增",
            "requestUserPracticeAddrsAddInfo:manager:dept:cont:addr:station:post:stationNone:isDefault:", companyFields()),
        call("3_45", "3_45 实习单位修改",
            "requestUserPracticeAddrsChangeInfo:name:manager:dept:cont:addr:station:post:stationNone:isDefault:",
            companyFields({ fx("companyKey") })),
        call("3_46", "3_46 实习单位删除", "requestUserPracticeAddrsDeleteInfo:", { fx("companyKey") }),
        call("3_47", "3_47 实习单位列表", "requestUserPracticeAddrsListInfo"),
        call("3_48", "3_48 实习单位详情", "requestUserPracticeAddrsItemInfo:", { fx("companyKey") }),
        call("3_49", "3_49 实习日志修改", "requestUserPracticeVoteChangeInfo:workVote:workCorpPk:workPic:",
            { fx("logKey"), lit("工作日志"), fx("workCompanyKey"), fx("logPictures") }),
        call("3_50", "3_50 实习日志列表", "requestUserPracticeVoteListInfo:exerDate:userPk:",
            { fx("internshipKey2"), kEmpty, kEmpty }),
        call("3_51", "3_51 实习日志详情", "requestUserPracticeVoteItemInfo:", { fx("logKey") }),
        call("3_52", "3_52 实习日志点评", "requestUserPracticeReviewAddInfo:reviewVote:", { fx("logKey"), lit("可以") }),
        call("3_53", "3_53 实习点评删除", "requestUserPracticeReviewDeleteInfo:", { fx("commentKey") }),

        // Organisation functions.
        call("4_1", "4_1 应用中心列表 OK", "requestUserAppsInfo"),
        // The notice type is the integer 0; the request carries it as a number.
        call("4_2", "4_2 获取通知列表 OK", "requestUserNoticesInfo:", { lit("0") }),
        call("4_3", "4_3 获取通知详情 OK", "requestUserNoticesDetailInfoWithCode:", { fx("noticeCode") }),
        call("4_4", "4_4 发布通知 OK", "requestUserPublicNotices:class:title:content:url:",
            { lit("1"), fx("noticeClassKey"), lit("测试通知"), lit("通知内容"), fx("webURL") }),
        call("4_5", "4_5 获取自媒体信息 OK", "requestUserHeadMessageInfo"),
        toast("4_6", "4_6 添加/删除应用", kNotDoneToast),
        call("4_7", "4_7 是否启用相关权限 OK", "requestUserPowerCheck"),
        call("4_8", "4_8 头条发布 OK", "requestUserSendHeadMsg:", { lit("测试头条信息->Come on!") }),
        call("4_9", "4_9 游戏获取考勤积分 OK", "requestUserGameResultWithUserCode:gameId:result:",
            { lit("1"), lit("1"), lit("100") }),
        call("4_10", "4_10 获取校园直达列表 OK", "requestUserSchoolBuildingsInfo"),
        toast("4_11", "4_11 头条点赞", kNotDoneToast),
        call("4_12", "4_12 试用申请", "requestUserTrialAppInfo:cont:group:", { fx("nickname"), lit("猴子粗来"), lit("无业") }),
        call("4_13", "4_13 应用列表Banner图", "requestUserBannerByAppListInfo"),

        // Community functions. In the topic name of 5_3 and the comment of 5_6 the blank after "iOS" is a
        // no-break space.
        call("5_1", "5_1 获取用户话题类别", "requestUserActivityFindUserTopicTypeInfo"),
        nothing("5_2", "5_2 调整用户话题类别 TEST"),
        call("5_3", "5_3 发布话题", "requestUserActivityAddTopicInfo:topicName:topicValue:topicPic:",
            { fx("topicKeyA"), lit("新生通知 iOS\u00a0测试"), lit("新生入校注意事项，请勿在校园内乱扔垃圾！"),
                fx("topicPictures") }),
        call("5_4", "5_4 获取话题列表", "requestUserActivityFindTopicListInfo:pageNum:", { fx("topicKeyA"), lit("1") }),
        call("5_5", "5_5 话题点赞/取消点赞", "requestUserActivityChangeTopicGoodInfo:", { fx("topicKeyA") }),
        call("5_6", "5_6 话题评论", "requestUserActivityAddTopicCommInfo:commValue:",
            { fx("topicKeyA"), lit("iOS\u00a0测试 评论") }),
        call("5_7", "5_7 获取话题评论列表", "requestUserActivityFindTopicCommListInfo:pageNum:",
            { fx("topicKeyA"), lit("1") }),
        call("5_8", "5_8 删除评论", "requestUserActivityDelTopicCommInfo:", { fx("topicCommentKey") }),
        call("5_9", "5_9 我发布的话题", "requestUserActivityMyTopicInfo:", { lit("1") }),
        call("5_10", "5_10 我参与的话题", "requestUserActivityMyJoinTopicInfo:", { lit("1") }),
        // Two topic keys in one text, joined by a comma (the console joins them at the tap).
        call("5_11", "5_11 删除话题", "requestUserActivityDelTopicInfo:", { fx("topicKeyA,topicKeyB") }),
        call("5_12", "5_12 获取话题详情", "requestUserActivityFindTopicItemInfo:", { fx("topicKeyB") }),
        call("5_13", "5_13 话题举报", "requestUserActivityReportTopicInfo:type:value:",
            { fx("topicKeyB"), lit("5"), lit("iOS 测试") }),

        // The local store (the second column).
        store("0_1", "0_1 创建数据库"),
        store("0_2", "0_2 插入数据"),
        store("0_3", "0_3 更新数据"),
        nothing("0_4", "0_4 删除数据"),
        store("0_5", "0_5 查询数据"),
    };
}

} // namespace

// Tells whether the case depends on the fixture file. 2_3 gives true because of accountId, while
// 2_4 and 2_10 give false, since a session or device value is not a fixture value. Cases without
// values, among them the store and toast ones, give false too.
bool ConsoleTestCase::needsFixture() const
{
    // The scan stops at the first fixture value. 3_10 has a literal date first and a role second,
    // so it returns true at the second step; 3_7 has four literals and falls through to false.
    for (const auto& v : values) {
        if (v.source == ConsoleValue::Source::Fixture)
            return true;
    }
    return false;
}

// Hands out the one shared table. The vector is const and lives until the program ends, so
// references and pointers into it stay valid between calls.
const std::vector<ConsoleTestCase>& consoleTestCases()
{
    // A function-local static is built on the first call, and the language makes concurrent
    // callers wait for that one build. As a global it could be read by another source file's
    // initialiser before it was filled.
    static const std::vector<ConsoleTestCase> cases = makeCases();
    return cases;
}

// Matches the whole text, so "3_4" does not find "3_44", and a title such as "1_4 系统时间 OK" finds
// nothing. The result points into the shared table, so the caller must not delete it.
const ConsoleTestCase* findConsoleTestCase(std::string_view number)
{
    // Walks the table in button order. If a number were entered twice, the first entry would win
    // and the later one could not be reached through this lookup, so numbers must stay unique.
    for (const auto& c : consoleTestCases()) {
        if (c.number == number)
            return &c;
    }
    // Reached for an unknown number or one in a gap, such as "3_26", so the caller has to test for
    // null before reading the case.
    return nullptr;
}

// Has to keep up with the case table: each role used there through fx() is listed here. The text
// "topicKeyA,topicKeyB" of test 5_11 is not a role of its own, but its two halves are, so it must
// be split at the comma before either can be found in this list.
const std::vector<std::string_view>& consoleFixtureRoles()
{
    // The groups have no effect on the code, since the list is flat. Spelling and case must equal
    // the argument of fx(), and "studentNumber" and "studentNumber2" are two separate roles with
    // separate values.
    static const std::vector<std::string_view> roles = {
        // Accounts, codes and the profile.
        "phone", "phone2", "smsCode", "smsCode2", "passwordA", "passwordB", "accountId", "studentNumber",
        "studentNumber2", "personName", "userKey", "imAccount", "groupId", "faceKey", "deviceCode", "email",
        "pictureURL", "admissionItemKey",
        // Lessons, leave, appeals and statistics.
        "signRecordKey", "leaveRecordKey", "courseKey", "teacherKey", "appealKey", "appealItemCode", "studentKey",
        "classKey", "courseKey2", "lessonKey", "scoredCourseKey",
        // Internship.
        "internshipKey", "internshipKey2", "companyKey", "logKey", "workCompanyKey", "commentKey", "companyName",
        "companyManager", "companyPhone", "companyAddress", "logPictures",
        // Organisation and community.
        "noticeCode", "noticeClassKey", "webURL", "nickname", "topicKeyA", "topicKeyB", "topicCommentKey",
        "topicPictures",
    };
    return roles;
}

} // namespace kestro
