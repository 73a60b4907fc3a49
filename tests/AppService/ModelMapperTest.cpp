/*
 * Checks how server replies held as JSON values become typed models: which JSON kinds a number or
 * text field takes, what happens to list elements, and which key fills each field. The mapper
 * tests build or parse a reply, pass it to ModelMapper::map or ModelMapper::fill and compare
 * fields; the result of map is tested for presence first, while that of fill is used directly as a
 * model. The key test also walks the models with visitFields, so names and values are compared in
 * visiting order. The last tests cover reading the user back from the stored login record, the
 * texts shown for status codes, and the joining of text arrays.
 */
#include "Class/Service/AdmissionModels.h"
#include "Class/Service/CommunityModels.h"
#include "Class/Service/LessonModels.h"
#include "Class/Service/ModelMapper.h"
#include "Class/Service/PracticeModels.h"
#include "Class/Service/StatusInfo.h"
#include "Class/Service/UserModels.h"
#include "Class/Service/WKExtension.h"
#include "support/TestSupport.h"

#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Files.h"

#include <filesystem>
#include <type_traits>

using namespace kestro;
using core::Value;

namespace {

// Names come from visiting a default-constructed model, so they depend on its declaration and on
// no reply. The order is the visiting order, which the key test relies on when it looks at the
// first and last name. Names are copied into strings because a string_view does not own its
// characters.
template <class Model>
std::vector<std::string> fieldNames()
{
    Model model {};
    std::vector<std::string> names;
    model.visitFields([&](std::string_view name, auto&) { names.emplace_back(name); });
    return names;
}

} // namespace

// Text is read for its leading number: " 12abc" skips the blank and stops at the letter, giving
// 12, while "abc" has no digits and gives 0. A fraction is cut, not rounded, so 2.9 gives 2. An
// unusable or missing state still yields a model, with state 0.
TEST(ModelMapperTest, StateTakesNumbersAndNumericTextAndNothingElse)
{
    struct Case {
        const char* reply;
        long long state;
    };
    for (auto c : {
             Case { R"({"state":1,"info":"ok"})", 1 },
             Case { R"({"state":-1})", -1 },
             Case { R"({"state":"1"})", 1 },
             Case { R"({"state":"-1"})", -1 },
             Case { R"({"state":" 12abc"})", 12 },
             Case { R"({"state":"abc"})", 0 },
             Case { R"({"state":2.9})", 2 },
             Case { R"({"state":true})", 1 },
             Case { R"({"state":null})", 0 },
             Case { R"({"state":{"a":1}})", 0 },
             Case { R"({"state":[1]})", 0 },
             Case { R"({"info":"no state"})", 0 },
         }) {
        SCOPED_TRACE(c.reply);
        // The parse result is dereferenced without a check, so each reply in the table must be
        // well-formed JSON.
        auto model = ModelMapper::map<BaseModel>(*core::parseJson(c.reply));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->state, c.state);
    }
}

// Numbers keep their decimal text and booleans become "1" or "0". Null, dictionaries and arrays
// leave the field empty, so after mapping they look the same as an empty text.
TEST(ModelMapperTest, TextTakesTextAndNumbersAsTheirDecimalText)
{
    struct Case {
        // This is JSON source spliced into the reply below, so a text value carries its own
        // quotes: "2" in quotes tests text, a bare 2 tests a number.
        const char* value;
        const char* text;
    };
    for (auto c : {
             Case { R"("2")", "2" },
             Case { R"("")", "" },
             Case { "2", "2" },
             Case { "2.5", "2.5" },
             Case { "-7", "-7" },
             Case { "true", "1" },
             Case { "false", "0" },
             Case { "null", "" },
             Case { "{}", "" },
             Case { "[\"a\"]", "" },
         }) {
        SCOPED_TRACE(c.value);
        // The value sits inside a list element, so the conversion is checked on a model filled
        // through its parent list and not only at the top level.
        auto reply = *core::parseJson(std::string(R"({"record_list":[{"leave_status":)") + c.value + "}]}");
        auto list = ModelMapper::fill<RecordInfoList>(reply);
        ASSERT_EQ(list.record_list.size(), 1u);
        EXPECT_EQ(list.record_list[0].leave_status, c.text);
    }
    // A leave whose state comes as the number 2 shows as approved.
    auto leave = ModelMapper::fill<RecordInfo>({ { "leave_status", 2 } });
    // The number 2 is held as the text "2" and core::intValue turns it back into 2 for the lookup.
    // The round trip works whether the reply sent text or a number.
    EXPECT_EQ(StatusInfo::getLeaveStatusWithType(core::intValue(leave.leave_status)), "已通过");
}

TEST(ModelMapperTest, ReplyThatIsNothingTextOrNoDictionary)
{
    // A null value is the one input in this test for which map returns no model.
    EXPECT_FALSE(ModelMapper::map<BaseModel>(Value()));

    // A reply that is itself text gets parsed as JSON first, and the dictionary found in it is
    // mapped by the usual rules: the role "2" becomes 2.
    auto fromText = ModelMapper::map<UserInfo>(Value(R"({"state":1,"user_role":"2","token":"t"})"));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->state, 1);
    EXPECT_EQ(fromText->user_role, 2);
    EXPECT_EQ(fromText->token, "t");

    // None of these gives a dictionary: "[1]" does parse, but to an array. A default model still
    // comes back, so a caller must look at state and not only at whether a model is present.
    for (auto reply : { Value::array({ 1, 2 }), Value(5), Value("not json"), Value("[1]") }) {
        SCOPED_TRACE(reply.dump());
        auto model = ModelMapper::map<UserInfo>(reply);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->state, 0);
        EXPECT_EQ(model->token, "");
        EXPECT_TRUE(model->orgList.empty());
    }
}

TEST(ModelMapperTest, ListsFillTheirElementModelsAndKeepOthersAsTheyCame)
{
    auto login = ModelMapper::fill<UserInfo>({
        { "state", 1 },
        { "token", nullptr },
        { "user_role", "2" },
        { "new_join", 1 },
        { "orgList", Value::array({ { { "orgPk", "7" }, { "orgName", "CS" } }, "stray", Value::array({ 1 }), { { "orgPk", 8.0 } } }) },
        { "client_id", "not a property" },
    });
    // A null for a text field leaves it empty; it does not become the word null.
    EXPECT_EQ(login.token, "");
    EXPECT_EQ(login.user_role, 2);
    EXPECT_EQ(login.new_join, 1);
    // Four elements go in and two come out: "stray" and the nested array are not dictionaries and
    // are left out, and the others keep their order. The keys "7" and 8.0 both end up as whole
    // numbers.
    ASSERT_EQ(login.orgList.size(), 2u);
    EXPECT_EQ(login.orgList[0].orgPk, 7);
    EXPECT_EQ(login.orgList[0].orgName, "CS");
    EXPECT_EQ(login.orgList[1].orgPk, 8);

    // A list field takes an array and nothing else. In the next check a lone dictionary is not
    // wrapped into a list of one.
    EXPECT_TRUE(ModelMapper::fill<UserInfo>({ { "orgList", "x" } }).orgList.empty());
    EXPECT_TRUE(ModelMapper::fill<UserInfo>({ { "orgList", { { "orgPk", 1 } } } }).orgList.empty());

    // Contacts stay dictionaries, read by key.
    auto contacts = ModelMapper::fill<SearchUserInfoList>(
        { { "state", 1 }, { "friendsList", Value::array({ { { "user_name", "Li" }, { "is_friends", 1 } } }) } });
    ASSERT_EQ(contacts.friendsList.size(), 1u);
    // The extra parentheses keep the preprocessor from splitting the braced value at its commas.
    // The whole dictionary is compared, so is_friends must still be the number 1 and not the text
    // "1".
    EXPECT_EQ(contacts.friendsList[0], (Value { { "user_name", "Li" }, { "is_friends", 1 } }));

    // The profile detail is never filled into the model.
    auto detail = ModelMapper::fill<UserInfoDetail>({ { "state", 1 }, { "detail", { { "user_name", "Li" } } } });
    EXPECT_EQ(detail.state, 1);
    EXPECT_TRUE(detail.detail.is_null());

    // A medal code sent as a number is "1", not "01".
    auto medals = ModelMapper::fill<UserMedalInfoList>({ { "medal_list", Value::array({ { { "medal_code", 1 }, { "state", "1" } } }) } });
    ASSERT_EQ(medals.medal_list.size(), 1u);
    EXPECT_EQ(medals.medal_list[0].medal_code, "1");
    EXPECT_EQ(medals.medal_list[0].state, 1);

    auto classCount = ModelMapper::fill<ClassSignCountInfoList>({ { "user_list", Value::array({ { { "user_name", "Li" }, { "absent", 3 } } }) } });
    ASSERT_EQ(classCount.user_list.size(), 1u);
    EXPECT_EQ(classCount.user_list[0].absent, "3");
    // Compile-time check that both list models hold the same element type, so the conversion of
    // absent seen above applies to either list.
    static_assert(std::is_same_v<decltype(classCount.user_list), decltype(SourceSignDetailInfoList {}.user_list)>);

    // A missing list and an empty one give the same result, an empty vector.
    auto banner = ModelMapper::fill<BannerInfoList>({ { "state", 1 } });
    EXPECT_TRUE(banner.list.empty());
    auto emptyItems = ModelMapper::fill<AdmissionProjectList>({ { "state", 1 }, { "list", Value::array() } });
    EXPECT_TRUE(emptyItems.list.empty());
}

TEST(ModelMapperTest, WholeReplyModelsOfTheirOwnKind)
{
    // Count fields are integers: "2" and 1 are both taken, and "x", having no digits, counts as 0.
    auto total = ModelMapper::fill<PersonTotalSignInfo>({ { "state", 1 }, { "absent", "2" }, { "late", 1 }, { "leave_before", "x" } });
    EXPECT_EQ(total.absent, 2);
    EXPECT_EQ(total.late, 1);
    EXPECT_EQ(total.leave_before, 0);

    // A reply that carries only state and info leaves the topic's own fields at their empty
    // values, so state has to be read before them.
    auto topic = ModelMapper::fill<TopicInfo>({ { "state", -1 }, { "info", "gone" } });
    EXPECT_EQ(topic.state, -1);
    EXPECT_EQ(topic.pk_topic, "");
    EXPECT_EQ(topic.good_check, 0);
    EXPECT_EQ(ModelMapper::fill<TopicInfo>({ { "good_check", "1" } }).good_check, 1);

    // This model carries state and info itself, so it can be a whole reply or an element of a
    // list.
    auto company = ModelMapper::fill<PracticeCompanyInfo>({ { "state", 1 }, { "info", "ok" }, { "corp_name", "Acme" }, { "is_default", 1 } });
    EXPECT_EQ(company.state, 1);
    EXPECT_EQ(company.info, "ok");
    EXPECT_EQ(company.is_default, "1");
    auto companies = ModelMapper::fill<PracticeCompanyInfoList>({ { "list", Value::array({ { { "corp_name", "Acme" } } }) } });
    ASSERT_EQ(companies.list.size(), 1u);
    // As a list element the company has no state key, so 0 here means absent and says nothing
    // about whether the request succeeded.
    EXPECT_EQ(companies.list[0].state, 0);

    auto practice = ModelMapper::fill<PracticeInfoList>({ { "list", Value::array({ { { "status", 1 } } }) } });
    // Unlike operator[], at(0) throws on an empty list, so a list that was not filled fails the
    // test in a defined way.
    EXPECT_EQ(practice.list.at(0).status, "1");

    // The two fields convert in opposite directions: item_type is an integer and turns "0" into 0,
    // while item_status is text and turns 0 into "0".
    auto item = ModelMapper::fill<AdmissionProjectInfo>({ { "item_type", "0" }, { "item_status", 0 } });
    EXPECT_EQ(item.item_type, 0);
    EXPECT_TRUE(item.item_value.is_null());
    EXPECT_EQ(item.item_status, "0");
    auto titled = ModelMapper::fill<AdmissionProjectInfo>({ { "item_type", 1 }, { "item_value", { { "before", "Do" }, { "after", "Undo" } } } });
    EXPECT_EQ(titled.item_type, 1);
    EXPECT_EQ(core::textAt(titled.item_value, "after"), "Undo");
    // item_value is kept as a raw value, but only when it is a dictionary; a text in its place
    // leaves it null, just as a missing key does.
    EXPECT_TRUE(ModelMapper::fill<AdmissionProjectInfo>({ { "item_value", "text" } }).item_value.is_null());

    // A numeric 0 becomes "0" and not an empty text, so it stays distinct from a key that was not
    // sent.
    EXPECT_EQ(ModelMapper::fill<FreshManDetailIfo>({ { "want_new_phone", 0 } }).want_new_phone, "0");
    EXPECT_EQ(ModelMapper::fill<FreshManDetailIfo>({ { "want_new_phone", 1 } }).want_new_phone, "1");

    auto sort = ModelMapper::fill<SortInfoList>({ { "lesson_avg", "0.00" }, { "sort_list", Value::array({ { { "sort_num", 4 } } }) } });
    // The average is held as text, so its two decimals survive; passing it through a number would
    // lose them.
    EXPECT_EQ(sort.lesson_avg, "0.00");
    EXPECT_EQ(sort.sort_list.at(0).sort_num, "4");
}

TEST(ModelMapperTest, LessonFromAServerEntryAndFromAStoredRow)
{
    auto day = ModelMapper::fill<SourceInfoList>({ { "state", "1" },
        { "sourcelist", Value::array({ { { "lesson_name", "Calculus" }, { "max_count", 40 }, { "selective", 0 } } }) } });
    ASSERT_EQ(day.sourcelist.size(), 1u);
    // Keys absent from the entry leave defaults: empty text here and 0 for isCourseTimeOut below.
    EXPECT_EQ(day.sourcelist[0].batch_id, "");
    EXPECT_EQ(day.sourcelist[0].max_count, "40");
    EXPECT_EQ(day.sourcelist[0].selective, "0");
    EXPECT_EQ(day.sourcelist[0].isCourseTimeOut, 0);

    // A row of the local store with the study tab's time-out mark; record columns may be null.
    Value row { { "lesson_name", "Calculus" }, { "absent_num", 0 }, { "reviewcontent", nullptr },
        { "uuid", "B1" }, { "isCourseTimeOut", 1 }, { "course_signed_in_status", 2 } };
    // A stored row goes through the same fill as a server entry, so numeric columns such as
    // absent_num turn into text here too.
    auto lesson = ModelMapper::fill<SourceInfo>(row);
    EXPECT_EQ(lesson.isCourseTimeOut, 1);
    EXPECT_EQ(lesson.absent_num, "0");
    EXPECT_EQ(lesson.reviewcontent, "");
    EXPECT_EQ(lesson.course_signed_in_status, "2");
}

TEST(ModelMapperTest, EveryDeclaredFieldIsFilledFromItsOwnKey)
{
    // The keys the server's replies carry, per model, written down from the reply formats (not from
    // the models): a field declared under a misspelt or renamed key is left empty by such a reply.
    auto fixture = core::files::read(kestro::testing::testDataDir() / "reply_model_keys.json");
    // ASSERT ends the test here, before the fixture is dereferenced on the next line.
    ASSERT_TRUE(fixture);
    auto replyKeys = core::parseJson(*fixture);
    ASSERT_TRUE(replyKeys && replyKeys->is_object());

    // For each model: its fields in order (bases first), and a reply carrying every key of the
    // model's reply fills every field with the value of its key.
    auto check = [&](auto tag, const char* modelName, size_t count, const char* first, const char* last) {
        using Model = typename decltype(tag)::type;
        auto names = fieldNames<Model>();
        SCOPED_TRACE(modelName);
        // ASSERT returns from the lambda only, so a mismatch in one model does not keep the later
        // models from being checked. The size is compared before front() and back(), which need a
        // non-empty vector.
        ASSERT_EQ(names.size(), count);
        EXPECT_EQ(names.front(), first);
        EXPECT_EQ(names.back(), last);
        const Value* keys = core::member(*replyKeys, modelName);
        ASSERT_TRUE(keys && keys->is_array()) << "no reply keys for the model";
        std::vector<std::string> expected;
        Value reply = Value::object();
        for (auto& key : *keys) {
            expected.push_back(key.get<std::string>());
            // One value serves both kinds of field. For the key "state" it is "7state": a text
            // field must hold exactly that, which shows the key it came from, while an integer
            // field reads the leading 7.
            reply[expected.back()] = "7" + expected.back();
        }
        // Order counts as well as spelling: the fixture must list the keys in the order the model
        // visits its fields.
        EXPECT_EQ(names, expected);
        auto model = ModelMapper::fill<Model>(reply);
        model.visitFields([&](std::string_view name, auto& field) {
            using Field = std::decay_t<decltype(field)>;
            // Lists and raw values take no plain text, so fields of those types are passed over
            // here.
            if constexpr (std::is_same_v<Field, Text>) {
                EXPECT_EQ(field, "7" + std::string(name));
            } else if constexpr (std::is_same_v<Field, Integer>) {
                EXPECT_EQ(field, 7) << name;
            }
        });
    };
    // Wraps a type in an empty tag object so that it can be passed to check as an ordinary
    // argument. The type cannot be deduced from an empty argument list, hence the explicit
    // operator() calls below.
    auto t = []<class M>() { return std::type_identity<M> {}; };
    // Count, first and last name are written here in addition to the fixture. Adding a field to a
    // model therefore means changing both its fixture keys and its number on this list.
    check(t.operator()<BaseModel>(), "BaseModel", 2, "state", "info");
    check(t.operator()<UserInfo>(), "UserInfo", 19, "state", "new_join");
    check(t.operator()<OrganizationModel>(), "OrganizationModel", 2, "orgPk", "orgName");
    check(t.operator()<SearchUserInfo>(), "SearchUserInfo", 6, "user_code", "is_friends");
    check(t.operator()<UserDetail>(), "UserDetail", 17, "user_code", "integral");
    check(t.operator()<ClassInfo>(), "ClassInfo", 3, "eas_id", "class_name");
    check(t.operator()<IntegralInfo>(), "IntegralInfo", 4, "integral_type", "integral");
    check(t.operator()<GroupDetailInfo>(), "GroupDetailInfo", 7, "state", "group_members");
    check(t.operator()<GroupMemberInfo>(), "GroupMemberInfo", 7, "user_code", "sex");
    check(t.operator()<UserMedalDetailInfo>(), "UserMedalDetailInfo", 7, "state", "medal_date");
    // The time-out mark counts as a field like the others, so the fixture must list it too,
    // although the server entry in the lesson test has no such key.
    check(t.operator()<SourceInfo>(), "SourceInfo", 53, "lesson_date", "isCourseTimeOut");
    check(t.operator()<RecordInfo>(), "RecordInfo", 10, "leave_code", "leave_date");
    check(t.operator()<SourceScoreInfo>(), "SourceScoreInfo", 2, "reviewscore", "reviewcontent");
    check(t.operator()<AbsentAppealInfo>(), "AbsentAppealInfo", 14, "explain_code", "no_num");
    check(t.operator()<MyAbsentAppealInfo>(), "MyAbsentAppealInfo", 7, "explain_item_code", "user_easid");
    check(t.operator()<LessonSignDetailInfo>(), "LessonSignDetailInfo", 7, "state", "common");
    check(t.operator()<AllSourceInfo>(), "AllSourceInfo", 3, "source_code", "teacher");
    check(t.operator()<SourceSignDetailInfo>(), "SourceSignDetailInfo", 9, "user_code", "leave_before");
    check(t.operator()<SortInfo>(), "SortInfo", 3, "sort_name", "sort_num");
    check(t.operator()<SortInfoList>(), "SortInfoList", 5, "state", "sort_list");
    check(t.operator()<PersonTotalSignInfo>(), "PersonTotalSignInfo", 7, "state", "leave_before");
    check(t.operator()<PracticeInfo>(), "PracticeInfo", 5, "practicepk", "status");
    check(t.operator()<PracticeDetail>(), "PracticeDetail", 14, "practicepk", "ctrl_scope");
    // Here info comes last and pk_exer_addrs first, so the envelope fields do not lead as they do
    // in models that start with "state".
    check(t.operator()<PracticeCompanyInfo>(), "PracticeCompanyInfo", 12, "pk_exer_addrs", "info");
    check(t.operator()<PracticeVoteInfo>(), "PracticeVoteInfo", 10, "user_name", "pk_exer_work");
    check(t.operator()<PracticeVoteDetailInfo>(), "PracticeVoteDetailInfo", 18, "state", "pk_review");
    check(t.operator()<AppInfo>(), "AppInfo", 12, "app_code", "user_appid");
    check(t.operator()<BannerInfo>(), "BannerInfo", 4, "pic_url", "if_default");
    check(t.operator()<CollegeWebsiteInfo>(), "CollegeWebsiteInfo", 4, "build_id", "build_url");
    check(t.operator()<NoticeInfo>(), "NoticeInfo", 8, "notice_code", "notice_pic");
    check(t.operator()<NoticeDetailInfo>(), "NoticeDetailInfo", 9, "notice_code", "notice_pic");
    check(t.operator()<HeadMessageInfo>(), "HeadMessageInfo", 6, "head_code", "head_good_num");
    // The key is spelt differently from the if_default of BannerInfo. It has to match the fixture
    // letter for letter, so changing the spelling in the model alone would fail this check.
    check(t.operator()<TopicTypeInfo>(), "TopicTypeInfo", 3, "pk_type", "if_defalt");
    check(t.operator()<TopicInfo>(), "TopicInfo", 13, "pk_topic", "good_check");
    check(t.operator()<TopicCommInfo>(), "TopicCommInfo", 6, "pk_topic_comm", "pk_user");
    check(t.operator()<FreshManDetailIfo>(), "FreshManDetailIfo", 10, "state", "want_new_phone");
    check(t.operator()<AdmissionGuideInfo>(), "AdmissionGuideInfo", 4, "state", "pk_info");
    check(t.operator()<AdmissionProjectInfo>(), "AdmissionProjectInfo", 6, "item_name", "item_status");
    check(t.operator()<AdmissionDetailInfo>(), "AdmissionDetailInfo", 4, "item_name", "pk_item");

    // The list models: the envelope and their array under its reply key.
    EXPECT_EQ(fieldNames<SourceInfoList>().back(), "sourcelist");
    // Several list models share a key: record_list is also used for absence appeals and sign
    // details, so the key alone does not tell which model a reply belongs to.
    EXPECT_EQ(fieldNames<RecordInfoList>().back(), "record_list");
    EXPECT_EQ(fieldNames<SourceScoreInfoList>().back(), "score_list");
    EXPECT_EQ(fieldNames<AbsentAppealInfoList>().back(), "record_list");
    EXPECT_EQ(fieldNames<MyAbsentAppealInfoList>().back(), "record_item_list");
    EXPECT_EQ(fieldNames<LessonSignDetailInfoList>().back(), "record_list");
    EXPECT_EQ(fieldNames<AllSourceInfoList>().back(), "source_list");
    EXPECT_EQ(fieldNames<SourceSignDetailInfoList>().back(), "user_list");
    EXPECT_EQ(fieldNames<ClassSignCountInfoList>().back(), "user_list");
    EXPECT_EQ(fieldNames<ClassInfoList>().back(), "class_list");
    EXPECT_EQ(fieldNames<IntegralInfoList>().back(), "integral_list");
    EXPECT_EQ(fieldNames<UserMedalInfoList>().back(), "medal_list");
    EXPECT_EQ(fieldNames<SearchUserInfoList>().back(), "friendsList");
    // Two is the size of the envelope alone, as with BaseModel: the detail member is not visited,
    // which is why fill leaves it null.
    EXPECT_EQ(fieldNames<UserInfoDetail>().size(), 2u);
    EXPECT_EQ(fieldNames<UserData>().back(), "data");
    EXPECT_EQ(fieldNames<PracticeInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<PracticeCompanyInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<PracticeVoteInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<AppInfoList>().back(), "apps");
    EXPECT_EQ(fieldNames<NoticeInfoList>().back(), "notice_list");
    EXPECT_EQ(fieldNames<CollegeWebsiteInfoList>().back(), "buildings");
    EXPECT_EQ(fieldNames<BannerInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<TopicTypeInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<TopicInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<TopicCommInfoList>().back(), "list");
    EXPECT_EQ(fieldNames<AdmissionProjectList>().back(), "list");
    EXPECT_EQ(fieldNames<AdmissionDetailList>().back(), "list");
}

// This test writes the login record, so it runs on the shared KestroTest fixture, unlike the plain
// mapper tests above.
class ModelSessionTest : public kestro::testing::KestroTest { };

TEST_F(ModelSessionTest, ReadUserInfoNeedsADataEntryInTheLoginRecord)
{
    // This needs a start with no usable login record. The steps after it build on one another,
    // each store being followed by a read.
    EXPECT_FALSE(UserData::readUserInfo());
    // As the login card stores it: the fields at the top level.
    LoginUserInfo::store({ { "state", 1 }, { "user_role", 2 }, { "pk_user", "u1" } });
    // A record exists now, but without a "data" entry nothing is read from it, even though the
    // user's fields are present.
    EXPECT_FALSE(UserData::readUserInfo());
    LoginUserInfo::store({ { "state", 1 }, { "data", { { "user_role", "2" }, { "pk_user", "u1" } } } });
    auto user = UserData::readUserInfo();
    // The same fields under "data" are found, and the stored text "2" comes back as the number 2
    // by the usual integer rule.
    ASSERT_TRUE(user);
    EXPECT_EQ(user->user_role, 2);
    EXPECT_EQ(user->pk_user, "u1");
}

TEST(StatusInfoTest, TextsOfEveryCode)
{
    // Codes 1 to 3 have texts of their own. The values just outside, 0 and 4, and the negative one
    // fall back to the default text.
    const std::vector<std::pair<long long, std::string>> leave { { 1, "审批中" }, { 2, "已通过" }, { 3, "已拒绝" },
        { 0, "默认" }, { 4, "默认" }, { -1, "默认" } };
    for (auto& [code, text] : leave)
        EXPECT_EQ(StatusInfo::getLeaveStatusWithType(code), text) << code;
    // Sign codes run from 1 to 5, so 4 has its own text here although it is a default for leaves.
    // The two code sets must not be mixed.
    const std::vector<std::pair<long long, std::string>> sign { { 1, "正常" }, { 2, "迟到" }, { 3, "早退" },
        { 4, "旷课" }, { 5, "请假" }, { 0, "默认" }, { 6, "默认" } };
    for (auto& [code, text] : sign)
        EXPECT_EQ(StatusInfo::getCourseSignStatusWithType(code), text) << code;
}

// The plain form puts the separator after each text element, the last included; the EX form then
// cuts one character off the end. With ", " the plain result "a, b, " therefore becomes "a, b,"
// and keeps its comma. A full-width comma, several bytes in UTF-8, goes as one whole character.
// Elements that are not text are skipped together with their separator, so "a", 5, "b" gives
// "a,b,".
TEST(ModelJoinTest, JoinsTextElementsWithTheSeparator)
{
    struct Case {
        // May also be null, which joins to an empty text like an empty array; the EX form then has
        // nothing to cut.
        Value array;
        // With no separator given, a comma is used.
        std::optional<std::string> separator;
        const char* plain;
        const char* ex;
    };
    for (auto& c : std::vector<Case> {
             { Value::array({ "a", "b" }), ",", "a,b,", "a,b" },
             { Value::array({ "a", 5, "b" }), ",", "a,b,", "a,b" },
             { Value::array({ "a", "b" }), ", ", "a, b, ", "a, b," },
             { Value::array({ "a", "b" }), std::nullopt, "a,b,", "a,b" },
             { Value::array({ "a", "b" }), "，", "a，b，", "a，b" },
             { Value::array({ 1, nullptr }), ",", "", "" },
             { Value::array(), ",", "", "" },
             { Value(), ",", "", "" },
         }) {
        SCOPED_TRACE(c.array.dump());
        EXPECT_EQ(WK_ToStringWithStrArray(c.array, c.separator), c.plain);
        EXPECT_EQ(WK_ToStringEXWithStrArray(c.array, c.separator), c.ex);
    }
}
