// Comments, topics and likes whose answer is lost on the way back: a proxy between the phone and the
// platform keeps connections open, as most do, and closes the one a request went out on once the
// platform has taken it. The phone looks at what the platform holds before it tells, tells that it
// does not know where it cannot find out, and a retry never makes a second comment or topic.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityModels.h"
#include "Class/UI/Application/Community/PublishTopicController.h"
#include "Class/UI/Application/Community/SchoolTopicDetailController.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Sandbox/http/Envelope.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"

#include <algorithm>

namespace kestro::testing {
namespace {


class CommunityLostAnswerTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        setNow("2026-12-14 10:00:00");
        signIn("20150101", "abc123");
        std::string base = sandbox->campusBaseUrl();
        proxy = std::make_unique<KeepAliveCutter>(base.substr(0, base.find('/', base.find("://") + 3)), functionOfForm);
        config.campusBaseURL = proxy->url("/campus/");
        config.rollCallBaseURL = proxy->url("/rollcall/");
        AppConfig::setCurrent(config);
    }
    void TearDown() override
    {
        settle();
        ScreenTest::TearDown();
        proxy.reset();
    }

    Reply direct(const std::function<void(CPHttpManager::Completion)>& send)
    {
        std::optional<Reply> got;
        send([&](const Reply& r) { got = r; });
        waitUntil([&] { return got.has_value(); });
        return *got;
    }
    std::vector<TopicTypeInfo> columns()
    {
        std::vector<TopicTypeInfo> shown;
        for (const auto& c : direct([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); }).model<TopicTypeInfoList>().list)
            if (c.if_defalt == "1")
                shown.push_back(c);
        return shown;
    }
    TopicInfo firstTopic(size_t column = 0)
    {
        auto pk = columns().at(column).pk_type;
        return direct([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(pk, "1", done); }).model<TopicInfoList>().list.at(0);
    }
    // What the platform holds: the topic's comments with this text, the student's topics with this title.
    size_t commentsOnPlatform(const std::string& pkTopic, const std::string& text)
    {
        size_t n = 0;
        for (const auto& c : direct([&](auto done) { CPHttpManager::sendUserActivityFindTopicCommListInfo(pkTopic, "1", done); })
                                 .model<TopicCommInfoList>()
                                 .list)
            n += c.comm_value == text;
        return n;
    }
    size_t topicsOnPlatform(const std::string& title)
    {
        size_t n = 0;
        for (const auto& t : direct([](auto done) { CPHttpManager::sendUserActivityMyTopicInfo("1", done); }).model<TopicInfoList>().list)
            n += t.topic_name == title;
        return n;
    }
    std::shared_ptr<SchoolTopicDetailController> openTopic(const std::string& pk)
    {
        auto screen = std::make_shared<SchoolTopicDetailController>();
        screen->pkType = pk;
        show(screen);
        waitForReplies("Activity_Find_TopicItem");
        waitForReplies("Activity_Find_TopicCommList");
        settle();
        return screen;
    }

    std::unique_ptr<KeepAliveCutter> proxy;
};

// What is sent (a comment or a topic), and what the look-up after the lost answer meets.
enum class Sent { Comment, Topic };
enum class LookUp { Answers, FailsToo };
struct LostCase {
    const char* name;
    Sent sent;
    LookUp lookUp;
};

class LostSubmitTest : public CommunityLostAnswerTest, public ::testing::WithParamInterface<LostCase> { };

// One tap whose answer is lost, then the student taps again: the platform holds one comment or topic,
// and the student is told what it holds: taken as the ok answer would say, or, where the look-up
// failed too, that it is not known (and the next tap looks before it sends).
TEST_P(LostSubmitTest, ARetryMakesNoSecondItemAndTheStudentIsToldWhatThePlatformHolds)
{
    const auto& c = GetParam();
    bool comment = c.sent == Sent::Comment;
    const char* function = comment ? "Activity_Add_TopicComm" : "Activity_Add_Topic";
    const char* lookUpFunction = comment ? "Activity_Find_TopicCommList" : "Activity_My_Topic";
    const std::string okText = comment ? "留言成功" : "发布成功";
    const std::string unsureText = core::L(comment ? "CP_COMMENT_UNSURE" : "CP_TOPIC_UNSURE");
    const std::string text = "湖边的风很大";

    std::string pkTopic;
    std::shared_ptr<SchoolTopicDetailController> detail;
    std::shared_ptr<PublishTopicController> publish;
    auto submit = [&] {
        if (comment)
            ASSERT_TRUE(driver.tap("发送"));
        else
            tapId("publish");
        settle();
    };
    if (comment) {
        pkTopic = firstTopic().pk_topic;
        detail = openTopic(pkTopic);
        driver.type(detail->leaveWordTV(), text);
        driver.endEditing();
    } else {
        auto column = columns().at(0);
        publish = std::make_shared<PublishTopicController>();
        publish->setPkType(column.pk_type);
        publish->setPkName(column.type_name);
        show(publish);
        driver.type(publish->titleTV(), text);
        driver.type(publish->contentTV(), "傍晚去看看");
        driver.endEditing();
    }
    auto onPlatform = [&] { return comment ? commentsOnPlatform(pkTopic, text) : topicsOnPlatform(text); };

    proxy->cut(function);
    // A read that loses its answer is sent again by itself: the look-up fails only when every try does.
    // What the platform held before the change went out was read.
    if (c.lookUp == LookUp::FailsToo)
        proxy->cutAfter(function, lookUpFunction, 5);
    submit();
    EXPECT_EQ(proxy->count(function), 1);
    EXPECT_EQ(countOf(function), 1u);
    auto shown = toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "数据异常！"), 0) << "what the platform took is not told as failed";
    if (c.lookUp == LookUp::Answers) {
        EXPECT_EQ(lastToast(), okText);
    } else {
        EXPECT_EQ(lastToast(), unsureText);
        proxy->cut(lookUpFunction, 0);
        // The student taps again: the phone looks first, finds it, and sends nothing.
        submit();
        EXPECT_EQ(lastToast(), okText);
    }
    EXPECT_EQ(proxy->count(function), 1) << "a retry makes no second one";
    EXPECT_EQ(onPlatform(), 1u);
    if (comment) {
        EXPECT_EQ(detail->leaveWordTV()->text(), "") << "as after an ok answer";
        ASSERT_FALSE(detail->commentDataArray().empty());
        EXPECT_EQ(detail->commentDataArray()[0].comm_value, text);
    } else {
        core::RunLoop::main().advance(0.6);
        settle();
        EXPECT_NE(topScreenName(), "PublishTopicController") << "as after an ok answer";
    }
}

INSTANTIATE_TEST_SUITE_P(Community, LostSubmitTest,
    ::testing::Values(LostCase { "CommentFoundTaken", Sent::Comment, LookUp::Answers },
        LostCase { "CommentNotKnownThenFound", Sent::Comment, LookUp::FailsToo },
        LostCase { "TopicFoundTaken", Sent::Topic, LookUp::Answers },
        LostCase { "TopicNotKnownThenFound", Sent::Topic, LookUp::FailsToo }),
    [](const auto& info) { return std::string(info.param.name); });

// A like whose answer is lost shows what the platform holds, and the next tap acts on that.
TEST_F(CommunityLostAnswerTest, ALostLikeShowsWhatThePlatformHoldsAndTheNextTapActsOnIt)
{
    // A topic without pictures: its like button shows at the top.
    auto topic = firstTopic(1);
    auto screen = openTopic(topic.pk_topic);
    ASSERT_EQ(screen->dataInfo().good_check, 0);
    int count = std::stoi(screen->dataInfo().good_num);
    auto likeShown = [&] { return std::make_pair(screen->topCell()->goodNum->textContent(), screen->topCell()->goodIsShow); };

    proxy->cut("Activity_Change_TopicGood");
    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count + 1), true));
    EXPECT_EQ(lastToast(), "点赞成功");

    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count), false)) << "the next tap takes back the like it shows";
    EXPECT_EQ(lastToast(), "已取消点赞");
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 2);

    // The look-up fails too: not known; the next tap looks first and finds the like taken.
    proxy->cut("Activity_Change_TopicGood");
    proxy->cut("Activity_Find_TopicItem", 5);
    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_LIKE_UNSURE"));
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count), false));
    proxy->cut("Activity_Find_TopicItem", 0);
    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 3) << "the tap after 'not known' sends nothing once it finds the like";
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count + 1), true));
    EXPECT_EQ(lastToast(), "点赞成功");
}

} // namespace
} // namespace kestro::testing
