/*
 * Describes the request wrappers as data: which service a selector stands for, under which keys
 * its arguments travel, how the outcome is shown and which kind of model the reply has. One static
 * table holds the rows, and findConsoleWrapper() picks one by its full selector. Test cases from
 * consoleTestCases() use the same selector text and list their values in key order, so the two
 * tables have to change together. No request is sent here; code that uses a row must still pair
 * the values with the keys and fill in the added ones.
 */
#include "Class/Debug/ConsoleWrappers.h"

namespace kestro {

namespace {

using R = DisplayRule;
using M = ReplyModelKind;

// Each row goes by position: selector, service name, keys, display rule, reply model, added
// values. A row that ends early takes ConsoleWrapper's defaults for the rest, so a row that sets a
// later field has to spell out the ones before it: requestUserPowerCheck must name RefusalToast
// and Base ahead of its added phone_code. The keys follow the selector's arguments, one per colon.
// "requestUserLeaveRecordInfo:type:" has two colons, with date first and type second, and swapping
// the keys would send each value under the other's name.
std::vector<ConsoleWrapper> makeWrappers()
{
    // Added values are not arguments. "requestUserLogoutWithUserName:" has one colon and one key,
    // user_code, and adds client_local_id and client_version on top, so its test passes one value
    // and not three. The service RollCall_SignInSource appears in two rows with the same eight
    // keys; they differ in the selector and in the Blocking rule of the Sync row, so a change to
    // the keys belongs in both. A reply model is set per row as well: RollCall_PersonTotalSign and
    // RollCall_SourceSignCount share PersonTotalSignInfo, so a change to that model touches both
    // replies.
    return {
        // System and member functions.
        { "requestGetVersionWithBID:", "System_GetVersion", { "package_name" }, R::InfoToast },
        { "requestSendSmsCodeWithPhoneNum:smsType:", "System_SendSmsVCode", { "phone", "sms_type" }, R::InfoToast },
        { "requestSmsVerify:smsType:smsCode:", "System_SmsVerify", { "phone", "sms_type", "sms_code" }, R::InfoToast },
        { "requestDateTime", "System_DateTime", {}, R::InfoToast },
        { "requestUpdataPic", "System_Up_Pic", {}, R::InfoToast, M::Base, { { "filedata", AddedValue::IconData } } },
        { "requestCheckUserWithPhoneNum:", "Member_Check_User", { "user_code" }, R::InfoToast },
        { "requestRegisterUserWithPhoneNum:psw:userName:userType:sex:birthday:smsCode:", "Member_Register",
            { "user_code", "user_password", "user_name", "user_type", "sex", "birthday", "sms_code" }, R::InfoToast },
        { "requestUserLoginWithUserName:psw:", "Member_Login", { "userid", "userpwd" }, R::Login, M::UserInfo,
            { { "client_local_id", AddedValue::Empty } } },
        { "requestUserLogoutWithUserName:", "Member_LoginOut", { "user_code" }, R::Logout, M::Base,
            { { "client_local_id", AddedValue::DeviceId }, { "client_version", AddedValue::BundleVersion } } },
        { "requestUserChangePassWord:newPsw:smsCode:", "Member_ChangePassWord", { "oldpassword", "password", "sms_code" } },
        { "requestUserChangeHeaderPic:", "Member_ChangeUserPic", { "userpic" } },
        { "requestUserContacts:pageSize:", "Member_Contacts", { "page_num", "page_size" } },
        { "requestUserSearchFriendsWithInfo:pageNum:pageSize:", "Member_Search", { "search_info", "page_num", "page_size" } },
        { "requestUserDetailInfoWithUserPk:emId:", "Member_DetailInfo", { "userpk", "easid" } },
        { "requestUserBoundPhoneWithDeviveCode:", "Member_BoundPhone", { "phone_code" } },
        { "requestUserChangeInfo:birthday:email:phoneNum:userSigned:", "Member_ChangeInfo",
            { "sex", "birthday", "user_email", "user_phone", "signed" } },
        { "requestUserUpdateFriendWithImId:updateType:", "Member_Friend_Update", { "eased", "update_type" } },
        { "requestUserUpdateFaceWithKey:", "Member_Update_Face", { "face_key" } },
        { "requestUserGetFaceWithDeviceCode:", "Member_Get_Face", { "phone_code" } },
        { "requestUserGetClassInfo", "Member_Get_Class", {} },
        { "requestUserCheckUserAndSendSmsWithUserCode:", "Member_CheckUserAndSendSms", { "user_code" } },
        { "requestUserForgetPassWordWithUserCode:password:smsCode:", "Member_ForgetPassWord",
            { "user_code", "password", "sms_code" } },
        { "requestUserGetUesrIntegral:", "Member_Get_Integral", { "page_num" } },
        { "requestUserGetUesrGroupInfo:", "Member_Get_Group", { "group_id" } },
        { "requestUserGetUesrMedalInfo:", "Member_Get_UserMedal", { "user_pk" } },
        { "requestUserRookiePersonInfo:homeAdress:parents:relationship:contact:anticipateDate:newPhone:idCard:",
            "Member_Rookie_PersonInfo",
            { "high_school", "home_adress", "parents", "relationship", "contact", "anticipate_date", "want_new_phone",
                "id_card" } },
        { "requestUserRookieShowPersonInfo", "Member_Rookie_PersonInfo_show", {}, R::OverlayRefusalToast },
        { "requestUserRookieGuideInfo", "Member_Rookie_Guide", {}, R::OverlayRefusalToast },
        { "requestUserRookieItemListInfo:", "Member_Rookie_Item_List", { "pk_new_join_type" }, R::OverlayRefusalToast },
        { "requestUserRookieItemOperationInfo:itemKey:", "Member_Rookie_Item_Operation", { "pk_item", "item_key" },
            R::OverlayRefusalToast },
        { "requestUserRookiePersonItemInfo", "Member_Rookie_Person_Item", {}, R::OverlayRefusalToast },

        // Lessons, leave, appeals and statistics.
        { "requestUserDaySourceListInfo:", "RollCall_SourceListDay", { "date" } },
        { "requestUserSignInSourceInfo:signType:uBeginTime:lateTimeLength:lateNum:askLeaveNum:longitude:latitude:",
            "RollCall_SignInSource",
            { "pk_kestro_syllabus_user", "sign_in_type", "u_begin_time", "late_time_length", "late_num", "ask_leave_num",
                "in_longitude", "in_latitude" } },
        { "requestUserSignInSourceInfoSync:signType:uBeginTime:lateTimeLength:lateNum:askLeaveNum:longitude:latitude:",
            "RollCall_SignInSource",
            { "pk_kestro_syllabus_user", "sign_in_type", "u_begin_time", "late_time_length", "late_num", "ask_leave_num",
                "in_longitude", "in_latitude" },
            R::Blocking },
        { "requestUserSignOutSourceInfo:signType:uEndTime:leaveAgoTimeLength:leaveNum:outLongitude:outLatitude:"
          "reviewScore:reviewContent:signInType:uBeginTime:lateTimeLength:lateNum:askLeaveNum:inLongitude:inLatitude:",
            "RollCall_SignOutSource",
            { "pk_kestro_syllabus_user", "sign_out_type", "u_end_time", "leave_ago_time_length", "leave_num",
                "out_longitude", "out_latitude", "reviewscore", "reviewcontent", "sign_in_type", "u_begin_time",
                "late_time_length", "late_num", "ask_leave_num", "in_longitude", "in_latitude" } },
        { "requestUserLeaveApplyInfo:endTime:reason:type:", "RollCall_LeaveApply",
            { "leave_start", "leave_end", "leave_reason", "leave_type" } },
        { "requestUserLeaveRecordInfo:type:", "RollCall_LeaveRecord", { "date", "type" } },
        { "requestUserDealLeaveRecordInfo:action:", "RollCall_DealLeaveRecord", { "record_id", "record_action" } },
        { "requestUserSourceSignListInfo:syllabusPK:", "RollCall_SourceSignList", { "date", "pk_syllabus_user" } },
        { "requestUserExplainApplyInfo:teacherCode:reason:recordId:", "RollCall_Explain_Apply",
            { "source_code", "source_teacher_code", "reason", "record_id" } },
        // The deal type comes first here but second in the request.
        { "requestUserExplainDealInfo:recordId:", "RollCall_Explain_Deal", { "deal_type", "record_id" } },
        { "requestUserExplainRecordInfo:", "RollCall_Explain_Record", { "explain_item_code" } },
        { "requestUserExplainItemInfo:", "RollCall_Explain_Item", { "record_id" } },
        { "requestUserExplainReplayInfo:", "RollCall_Explain_Replay", { "explain_item_code" } },
        { "requestUserSourceScoreInfo:", "RollCall_Source_Score", { "sourcepk" } },
        { "requestUserLeaveSickInfo:", "RollCall_LeaveSick", { "record_id" } },
        { "requestUserPersonTotalSignInfo:userCode:start:end:", "RollCall_PersonTotalSign",
            { "source_code", "user_code", "start", "end" }, R::RefusalToast, M::PersonTotalSignInfo },
        { "requestUserLessonSignDetailInfo:userCode:start:end:classPk:", "RollCall_LessonSignDetail",
            { "source_code", "user_code", "start", "end", "classpk" }, R::RefusalToast, M::LessonSignDetailInfoList },
        { "requestUserAllSourceInfo:", "RollCall_all_Source", { "user_code" }, R::RefusalToast, M::AllSourceInfoList },
        { "requestUserSourceSignDetailInfo:", "RollCall_SourceSignDetail", { "source_pk" }, R::RefusalToast,
            M::SourceSignDetailInfoList },
        { "requestUserClassSignCountInfo:start:end:", "RollCall_ClassSignCount", { "class_pk", "start", "end" },
            R::RefusalToast, M::ClassSignCountInfoList },
        { "requestUserSourceSignCountInfo:", "RollCall_SourceSignCount", { "source_pk" }, R::RefusalToast,
            M::PersonTotalSignInfo },
        { "requestUserSourceScoreTotalInfo:", "RollCall_Source_Score_Total", { "sourcepk" }, R::Silent },
        { "requestUserSourceScoreItemInfo:type:pageNum:", "RollCall_Source_Score_Item",
            { "sourcepk", "sort_type", "page_num" }, R::Silent },

        // Internship.
        { "requestUserPracticeListInfo", "RollCall_Practice_List", {}, R::Silent },
        { "requestUserPracticeDetailInfo:", "RollCall_Practice_Detail", { "practicepk" }, R::Silent },
        { "requestUserPracticeSignInfo:longitude:latitude:signtype:signstatus:addr:workVote:pkWorkCorp:workPic:",
            "RollCall_Practice_Sign",
            { "practicepk", "longitude", "latitude", "signtype", "signstatus", "addr", "work_vote", "pk_work_corp",
                "work_pic" },
            R::Silent },
        { "requestUserPracticeCountDataInfoForStu:", "RollCall_Practice_CountData_For_Stu", { "practicepk" }, R::Silent },
        { "requestUserPracticeDetailDataInfoForStu:", "RollCall_Practice_DetailData_For_Stu", { "practicepk" },
            R::Silent },
        { "requestUserPracticeAddrsAddInfo:manager:dept:cont:addr:station:post:stationNone:isDefault:",
            "RollCall_Practice_Addrs_Add",
            { "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station", "corp_post",
                "station_none", "is_default" },
            R::OverlayInfoToast },
        { "requestUserPracticeAddrsChangeInfo:name:manager:dept:cont:addr:station:post:stationNone:isDefault:",
            "RollCall_Practice_Addrs_Change",
            { "pk_exer_addrs", "corp_name", "corp_manager", "corp_dept", "corp_cont", "corp_addr", "user_station",
                "corp_post", "station_none", "is_default" },
            R::OverlayInfoToast },
        { "requestUserPracticeAddrsDeleteInfo:", "RollCall_Practice_Addrs_Delete", { "pk_exer_addrs" },
            R::OverlayInfoToast },
        { "requestUserPracticeAddrsListInfo", "RollCall_Practice_Addrs_List", {}, R::OverlayInfoToast },
        { "requestUserPracticeAddrsItemInfo:", "RollCall_Practice_Addrs_Item", { "pk_exer_addrs" }, R::OverlayInfoToast },
        { "requestUserPracticeVoteChangeInfo:workVote:workCorpPk:workPic:", "RollCall_Practice_Vote_Change",
            { "pk_exer_work", "work_vote", "pk_work_corp", "work_pic" }, R::OverlayInfoToast },
        { "requestUserPracticeVoteListInfo:exerDate:userPk:", "RollCall_Practice_Vote_List",
            { "pk_exer", "exer_date", "pk_user" }, R::OverlayInfoToast },
        { "requestUserPracticeVoteItemInfo:", "RollCall_Practice_Vote_Item", { "pk_exer_work" }, R::OverlayInfoToast },
        { "requestUserPracticeReviewAddInfo:reviewVote:", "RollCall_Practice_Review_Add",
            { "pk_exer_work", "review_vote" }, R::OverlayInfoToast },
        { "requestUserPracticeReviewDeleteInfo:", "RollCall_Practice_Review_Delete", { "pk_review" },
            R::OverlayInfoToast },

        // Organisation functions.
        { "requestUserAppsInfo", "Organization_Get_User_Apps", {} },
        { "requestUserNoticesInfo:", "Organization_Get_Notices", { "notice_type" } },
        { "requestUserNoticesDetailInfoWithCode:", "Organization_Get_Notices_Detail", { "notice_code" } },
        { "requestUserPublicNotices:class:title:content:url:", "Organization_Public_Notice",
            { "notice_type", "notice_class", "notice_title", "notice_cont", "notice_url" } },
        { "requestUserHeadMessageInfo", "Organization_Get_HeadMessage", {} },
        { "requestUserPowerCheck", "Organization_PowerCheck", {}, R::RefusalToast, M::Base,
            { { "phone_code", AddedValue::DeviceId } } },
        { "requestUserSendHeadMsg:", "Organization_Send_HeadMsg", { "message" } },
        { "requestUserGameResultWithUserCode:gameId:result:", "Organization_Game_Result",
            { "user_code", "game_id", "game_result" } },
        { "requestUserSchoolBuildingsInfo", "Organization_School_Buildings", {} },
        { "requestUserTrialAppInfo:cont:group:", "Organization_Trial_App", { "trial_name", "trial_cont", "trial_group" },
            R::InfoToast },
        { "requestUserBannerByAppListInfo", "Organization_Banner_By_AppList", {} },

        // Community functions.
        { "requestUserActivityFindUserTopicTypeInfo", "Activity_Find_UserTopicType", {}, R::OverlayInfoToast },
        { "requestUserActivityChangeUserTopicTypeInfo", "", {}, R::NoBody },
        { "requestUserActivityAddTopicInfo:topicName:topicValue:topicPic:", "Activity_Add_Topic",
            { "pk_topic_type", "topic_name", "topic_value", "topic_pic" }, R::OverlayInfoToast },
        { "requestUserActivityFindTopicListInfo:pageNum:", "Activity_Find_TopicList", { "pk_topic_type", "page_num" },
            R::OverlayInfoToast },
        { "requestUserActivityChangeTopicGoodInfo:", "Activity_Change_TopicGood", { "pk_topic" }, R::OverlayInfoToast },
        { "requestUserActivityAddTopicCommInfo:commValue:", "Activity_Add_TopicComm", { "pk_topic", "comm_value" },
            R::OverlayInfoToast },
        { "requestUserActivityFindTopicCommListInfo:pageNum:", "Activity_Find_TopicCommList", { "pk_topic", "page_num" },
            R::OverlayInfoToast },
        { "requestUserActivityDelTopicCommInfo:", "Activity_Del_TopicComm", { "pk_topic_comm" }, R::OverlayInfoToast },
        { "requestUserActivityMyTopicInfo:", "Activity_My_Topic", { "page_num" }, R::OverlayInfoToast },
        { "requestUserActivityMyJoinTopicInfo:", "Activity_My_Join_Topic", { "page_num" }, R::OverlayInfoToast },
        { "requestUserActivityDelTopicInfo:", "Activity_Del_Topic", { "pk_topics" }, R::OverlayInfoToast },
        { "requestUserActivityFindTopicItemInfo:", "Activity_Find_TopicItem", { "pk_topic" }, R::OverlayInfoToast },
        { "requestUserActivityReportTopicInfo:type:value:", "Activity_Report_Topic",
            { "pk_topic", "report_type", "report_value" }, R::OverlayInfoToast },
    };
}

} // namespace

// Gives the whole table in the order written. It holds more than the console tests use:
// requestUserSignInSourceInfo without Sync, requestUserRookiePersonInfo and
// requestUserActivityChangeUserTopicTypeInfo have rows but no test case. Running all the tests
// therefore does not exercise each row, and a row without a test may still be looked up by its
// selector.
const std::vector<ConsoleWrapper>& consoleWrappers()
{
    // The first call fills the table, whether it comes directly or through findConsoleWrapper(),
    // and makeWrappers() does not run again. The static is needed for more than speed: with a
    // plain local vector the reference returned below, and each row pointer taken from it, would
    // refer to memory already released.
    static const std::vector<ConsoleWrapper> rows = makeWrappers();
    // Returned as a const reference, so a caller can't add or reorder rows through it. Growing the
    // vector could move the rows and break pointers that findConsoleWrapper() has already given
    // out.
    return rows;
}

// Looks a row up by its complete selector, where case, spelling and each colon count.
// "requestUserAppsInfo" is found, but "requestUserAppsInfo:" is not. The service name would not do
// as the key, since RollCall_SignInSource belongs to two selectors. The table keeps ownership of
// the row, and the caller may hold the pointer for as long as the program runs.
const ConsoleWrapper* findConsoleWrapper(std::string_view selector)
{
    // The rows are tried in table order and the first match ends the search. A second row with the
    // same selector would never be returned from here, so a new wrapper needs a selector of its
    // own, even when it shares a service with another.
    for (const auto& row : consoleWrappers()) {
        // Compares the characters, not the addresses, so a selector put together at run time is
        // found as well as a literal. Renaming one means changing the row and the test case
        // together. For instance, "requestUserGetUesrIntegral:" is spelled the same way in both
        // tables, and a change to one alone would make test 2_20 end in the null below.
        if (row.selector == selector)
            return &row;
    }
    // Null means that the table has no such selector. A row with the NoBody rule is a different
    // outcome: it is found and returned, so a caller has to check the pointer first and the rule
    // after that.
    return nullptr;
}

// Turns a page number into the decimal text that a page_num argument needs, as the console's
// values are held as text. Test 3_25 has the same text, "1", written directly as a literal.
std::string pageNumberText(long pageNum)
{
    // to_string adds no padding and no digit grouping: 1 gives "1" and 1500 gives "1500". Zero and
    // negative numbers are converted too, so -1 becomes "-1", and any lower limit is up to the
    // caller.
    return std::to_string(pageNum);
}

} // namespace kestro
