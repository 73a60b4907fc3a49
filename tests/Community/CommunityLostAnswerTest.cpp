// Comments, topics, likes, deletions and reports whose answer is lost on the way back: a proxy between
// the phone and the platform keeps connections open, as most do, and closes the one a request went
// out on once the platform has taken it (or never hands it on, or answers 502 itself). The phone looks
// at what the platform holds before it tells, tells that it does not know where it cannot find out,
// and a retry never makes a second comment, topic or report.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityModels.h"
#include "Class/Service/LoginUserInfo.h"
#include "Class/Service/RequestEnvelope.h"
#include "Class/UI/Application/Community/PublishTopicController.h"
#include "Class/UI/Application/Community/ReportViewController.h"
#include "Class/UI/Application/Community/SchoolTopicDetailController.h"
#include "Class/UI/Application/Community/SchoolTopicListCell.h"
#include "Class/UI/Application/Community/SchoolTopicListController.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/Net/HttpClient.h"
#include "Sandbox/http/Envelope.h"
#include "support/AnotherPhone.h"
#include "support/FormFunction.h"
#include "support/KeepAliveCutter.h"
#include "support/StillOnItsWay.h"
#include "support/SandboxProxy.h"
#include "support/SandboxRecords.h"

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
        proxy = keepAliveProxyInFront(sandbox->campusBaseUrl(), config);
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
    TopicInfo firstTopic(size_t column = 0, size_t index = 0)
    {
        auto pk = columns().at(column).pk_type;
        return direct([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(pk, "1", done); }).model<TopicInfoList>().list.at(index);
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

    // A request made on another phone, by the student's own account or another student's: straight to
    // the platform, past this phone's client and the proxy. Its reply (null when none came).
    core::Value onAnotherPhone(const std::string& user, std::string_view comm, const std::vector<std::string>& args)
    {
        if (user == LoginUserInfo::text("user_code"))
            return another().sendUnder(LoginUserInfo::token(), comm, args);
        return another().send(user, comm, args);
    }
    // The first page's keys of a topic's comments as the platform holds them now, read on another phone.
    std::vector<std::string> commentKeys(const std::string& pkTopic)
    {
        std::vector<std::string> keys;
        auto reply = another().sendUnder(LoginUserInfo::token(), "Activity_Find_TopicCommList", { pkTopic, "1" });
        if (const auto* list = core::member(reply, "list"); list && list->is_array())
            for (const auto& c : *list)
                keys.push_back(core::textAt(c, "pk_topic_comm"));
        return keys;
    }
    // What the platform's tables hold (the first column of the first row).
    long long held(const char* sql, const std::vector<std::string>& args) { return sandboxNumber(sandbox->dataDirectory(), sql, args); }
    long long commentsOfMine(const std::string& pkTopic, const std::string& text)
    {
        return held("SELECT COUNT(*) FROM topic_comments m JOIN topics t ON t.id = m.topic_id JOIN users u ON u.id = m.user_id "
                    "WHERE t.pk = ? AND u.user_code = '20150101' AND m.comm_value = ? AND m.deleted = 0",
            { pkTopic, text });
    }
    long long topicsOfMine(const std::string& title)
    {
        return held("SELECT COUNT(*) FROM topics t JOIN users u ON u.id = t.user_id WHERE u.user_code = '20150101' AND t.topic_name = ? "
                    "AND t.deleted = 0",
            { title });
    }
    std::shared_ptr<PublishTopicController> openPublish(const std::string& title, const std::string& text)
    {
        auto column = columns().at(0);
        auto publish = std::make_shared<PublishTopicController>();
        publish->setPkType(column.pk_type);
        publish->setPkName(column.type_name);
        show(publish);
        driver.type(publish->titleTV(), title);
        driver.type(publish->contentTV(), text);
        driver.endEditing();
        return publish;
    }

    std::unique_ptr<KeepAliveCutter> proxy;

private:
    AnotherPhone& another()
    {
        if (!m_another)
            m_another.emplace(sandbox->campusBaseUrl(), sandbox->rollCallBaseUrl());
        return *m_another;
    }

    std::optional<AnotherPhone> m_another;
};

// What is sent (a comment or a topic), and what the look-up after the lost answer meets.
enum class Sent { Comment, Topic, TopicWithAPicture };
// BeforeItLands: the request is held on its way past the phone's time-out, and handed on later.
enum class LookUp { Answers, FailsToo, BeforeItLands };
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
    bool picture = c.sent == Sent::TopicWithAPicture;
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
        if (picture) {
            device::PhotoLibrary::current().setPhotos({ gfx::Image::fromPixels(2, 2, std::vector<uint8_t>(16, 200)) });
            ASSERT_TRUE(driver.tap(ui::Query::image("tianjiatupian")));
            settle();
            tapId("photo0");
            tapId("pickerDone");
            settle();
            ASSERT_EQ(publish->imgArr().size(), 1u);
        }
    }
    auto onPlatform = [&] { return comment ? commentsOnPlatform(pkTopic, text) : topicsOnPlatform(text); };

    if (c.lookUp == LookUp::BeforeItLands)
        proxy->hold(function);
    else
        proxy->cut(function);
    // A read that loses its answer is sent again by itself: the look-up fails only when every try does.
    // What the platform held before the change went out was read.
    if (c.lookUp == LookUp::FailsToo)
        proxy->cutAfter(function, lookUpFunction, 5);
    const std::string onItsWay = onItsWayText(comment ? "CP_COMMENT_ONITSWAY" : "CP_TOPIC_ONITSWAY");
    {
        std::optional<PhoneGivesUp> givesUp;
        if (c.lookUp == LookUp::BeforeItLands)
            givesUp.emplace();
        submit();
    }
    proxy->stopHolding(function);
    EXPECT_EQ(proxy->count(function), 1);
    EXPECT_EQ(countOf(function), c.lookUp == LookUp::BeforeItLands ? 0u : 1u);
    auto shown = toasts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "数据异常！"), 0) << "what the platform took is not told as failed";
    if (c.lookUp == LookUp::Answers) {
        EXPECT_EQ(lastToast(), okText);
    } else if (c.lookUp == LookUp::BeforeItLands) {
        // Not there yet and it may still land: a tap at once only looks.
        EXPECT_EQ(lastToast(), onItsWay);
        submit();
        EXPECT_EQ(lastToast(), onItsWay);
        EXPECT_EQ(proxy->count(function), 1) << "sent again while it may still land";
        int answered = proxy->answered(function);
        proxy->letGo();
        waitUntil([&] { return proxy->answered(function) > answered; });
        EXPECT_EQ(onPlatform(), 1u);
        // Landed: the next tap finds it and sends nothing.
        submit();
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
    if (picture) {
        EXPECT_EQ(countOf("System_Up_Pic"), 1u) << "the retry stored the picture anew";
    }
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
        LostCase { "TopicNotKnownThenFound", Sent::Topic, LookUp::FailsToo },
        LostCase { "TopicWithAPictureNotKnownThenFound", Sent::TopicWithAPicture, LookUp::FailsToo },
        LostCase { "CommentHeldPastTheTimeOut", Sent::Comment, LookUp::BeforeItLands },
        LostCase { "TopicWithAPictureHeldPastTheTimeOut", Sent::TopicWithAPicture, LookUp::BeforeItLands }),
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
    proxy->cut("Activity_My_Join_Topic", 5);
    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(lastToast(), core::L("CP_LIKE_UNSURE"));
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count), false));
    proxy->cut("Activity_My_Join_Topic", 0);
    ASSERT_TRUE(driver.tap(screen->topCell()->goodBtn));
    settle();
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 3) << "the tap after 'not known' sends nothing once it finds the like";
    EXPECT_EQ(likeShown(), std::make_pair(std::to_string(count + 1), true));
    EXPECT_EQ(lastToast(), "点赞成功");
}

// A like tapped on a column's list: the row shows what the platform holds after a lost answer, the
// next tap acts on what the row shows, and a like never counts a view of the topic.
TEST_F(CommunityLostAnswerTest, ALikeOnTheListShowsWhatThePlatformHoldsAndTheNextTapActsOnIt)
{
    auto list = show<SchoolTopicListController>();
    waitUntil([&] { return list->columnPage(0) && !list->columnPage(0)->topics().empty(); });
    settle();
    auto page = list->columnPage(0);
    const auto topic = page->topics().at(0);
    ASSERT_EQ(topic.good_check, 0);
    int count = std::stoi(topic.good_num);
    auto row = [&] {
        auto cell = std::dynamic_pointer_cast<SchoolTopicListCell>(page->tableView()->cellForRowAtIndexPath({ 0, 0 }));
        EXPECT_TRUE(cell);
        return cell;
    };
    auto shown = [&] {
        auto cell = row();
        EXPECT_EQ(page->topics().at(0).pk_topic, topic.pk_topic);
        return std::make_pair(cell->goodCountL->textContent(), cell->goodBtn->backgroundImage()->name() == "dianjizhongzan");
    };
    auto views = [&] { return held("SELECT show_num FROM topics WHERE pk = ?", { topic.pk_topic }); };
    // What the tap told (the list's reload tells the list's own info after it).
    std::vector<std::string> told;
    auto tap = [&] {
        size_t before = toasts().size();
        ASSERT_TRUE(driver.tap(row()->goodBtn));
        settle();
        told = toasts();
        told.erase(told.begin(), told.begin() + long(before));
        EXPECT_EQ(std::count(told.begin(), told.end(), "数据异常！"), 0);
    };
    auto toldOf = [&](const std::string& text) { return std::count(told.begin(), told.end(), text) == 1; };

    // Answered: the like counts no view of the topic.
    long long viewed = views();
    tap();
    EXPECT_TRUE(toldOf("点赞成功"));
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count + 1), true));
    EXPECT_EQ(views(), viewed) << "a like from the list read the topic, counting a view";
    tap();
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count), false));

    // The answer lost after the platform took the like: the look finds it.
    proxy->cut("Activity_Change_TopicGood");
    tap();
    EXPECT_TRUE(toldOf("点赞成功"));
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count + 1), true));
    tap();
    EXPECT_TRUE(toldOf("已取消点赞")) << "the next tap takes back the like the row shows";
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count), false));

    // The look fails too: not known, the row as it was; the next tap looks first and sends nothing.
    proxy->cut("Activity_Change_TopicGood");
    proxy->cutAfter("Activity_Change_TopicGood", "Activity_My_Join_Topic", 5);
    tap();
    EXPECT_EQ(told, std::vector<std::string> { core::L("CP_LIKE_UNSURE") });
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count), false));
    proxy->cut("Activity_My_Join_Topic", 0);
    tap();
    EXPECT_TRUE(toldOf("点赞成功"));
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count + 1), true));
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 5);
    auto likes = [&] { return held("SELECT COUNT(*) FROM topic_goods g JOIN topics t ON t.id = g.topic_id WHERE t.pk = ?", { topic.pk_topic }); };
    EXPECT_EQ(likes(), count + 1);

    // The take-back held past the phone's time-out: it may still land, so the row stays as it was
    // and a tap at once only looks; landed, the next tap shows what it made and sends nothing.
    proxy->hold("Activity_Change_TopicGood");
    std::string onItsWay = onItsWayText("CP_LIKE_ONITSWAY");
    {
        PhoneGivesUp givesUp;
        tap();
    }
    proxy->stopHolding("Activity_Change_TopicGood");
    EXPECT_EQ(told, std::vector<std::string> { onItsWay });
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count + 1), true));
    tap();
    EXPECT_EQ(told, std::vector<std::string> { onItsWay });
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 6) << "sent again while the first may still land";
    int answered = proxy->answered("Activity_Change_TopicGood");
    proxy->letGo();
    waitUntil([&] { return proxy->answered("Activity_Change_TopicGood") > answered; });
    tap();
    EXPECT_TRUE(toldOf("已取消点赞"));
    EXPECT_EQ(shown(), std::make_pair(std::to_string(count), false));
    EXPECT_EQ(proxy->count("Activity_Change_TopicGood"), 6);
    EXPECT_EQ(likes(), count) << "the like stands as the student asked";
    EXPECT_EQ(views(), viewed) << "a look after a lost answer counted a view of the topic";
}

// A report whose fate cannot be learnt: the student is told so and where to look, once, and a retry
// sends nothing (a second would be a second report).
TEST_F(CommunityLostAnswerTest, AReportWhoseAnswerIsLostIsToldNotKnownAndNotSentAgain)
{
    struct Case {
        const char* what;
        void (KeepAliveCutter::*lose)(const std::string&, int);
        long long reports;
    };
    const Case cases[] = {
        { "the answer lost", &KeepAliveCutter::cut, 1 },
        { "a gateway's 502", &KeepAliveCutter::fail, 0 },
    };
    int column = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto topic = firstTopic(size_t(column++));
        auto detail = openTopic(topic.pk_topic);
        ASSERT_TRUE(driver.tap("举报"));
        settle();
        auto report = std::dynamic_pointer_cast<ReportViewController>(nav->topViewController());
        ASSERT_TRUE(report);
        ASSERT_TRUE(driver.tapRow(*report->tableView(), ui::IndexPath::forRow(0, 0)));
        ((*proxy).*c.lose)("Activity_Report_Topic", 1);
        size_t before = toasts().size();
        ASSERT_TRUE(driver.tap("提 交"));
        settle();
        core::RunLoop::main().advance(1.1);
        settle();
        auto told = toasts();
        told.erase(told.begin(), told.begin() + long(before));
        EXPECT_EQ(told, std::vector<std::string> { core::L("CP_REPORT_NOTKNOWN") }) << "told once, and only that";
        EXPECT_EQ(nav->topViewController(), report) << "the form stays for the student to read";

        ASSERT_TRUE(driver.tap("提 交"));
        settle();
        EXPECT_EQ(lastToast(), core::L("CP_REPORT_NOTKNOWN"));
        EXPECT_EQ(proxy->count("Activity_Report_Topic"), column) << "a retry sent the report again";
        EXPECT_EQ(held("SELECT COUNT(*) FROM topic_reports r JOIN topics t ON t.id = r.topic_id WHERE t.pk = ?", { topic.pk_topic }), c.reports);
        nav->popToRootViewController(false);
        settle();
    }
}

// Deleting a topic or a comment whose answer was lost: not known, and the retry, which the platform
// refuses as a repeat, is told as the deletion made, the list updated as after an ok answer.
TEST_F(CommunityLostAnswerTest, ADeletionWhoseAnswerIsLostIsMadeByTheRetry)
{
    struct Case {
        const char* what;
        bool topic;
        void (KeepAliveCutter::*lose)(const std::string&, int);
    };
    const Case cases[] = {
        { "a topic, the answer lost", true, &KeepAliveCutter::cut },
        { "a topic, a gateway's 502", true, &KeepAliveCutter::fail },
        { "a comment, the answer lost", false, &KeepAliveCutter::cut },
        { "a comment, a gateway's 502", false, &KeepAliveCutter::fail },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "要删掉的" + std::to_string(++n);
        const char* function = c.topic ? "Activity_Del_Topic" : "Activity_Del_TopicComm";
        int sent = proxy->count(function);
        std::function<bool()> listed;
        std::function<void()> tapDelete;
        std::function<long long()> onPlatform;
        if (c.topic) {
            ASSERT_TRUE(direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(columns().at(0).pk_type, name, "正文", "", done); }).ok());
            auto mine = show<MineTopicListController>();
            settle();
            auto published = mine->published();
            ASSERT_FALSE(published->topics().empty());
            ASSERT_EQ(published->topics()[0].topic_name, name);
            ASSERT_TRUE(driver.tap("选择"));
            auto cell = std::dynamic_pointer_cast<SchoolTopicListCell>(published->tableView()->cellForRowAtIndexPath({ 0, 0 }));
            ASSERT_TRUE(cell);
            ASSERT_TRUE(driver.tap(cell->rightSelectBtn));
            listed = [published, name] { return !published->topics().empty() && published->topics()[0].topic_name == name; };
            tapDelete = [this, mine] { ASSERT_TRUE(driver.tap(mine->deleteBtn())); };
            onPlatform = [this, name] { return topicsOfMine(name); };
        } else {
            // Topics without pictures: the comments show below the topic.
            auto pkTopic = firstTopic(size_t(1 + n % 2)).pk_topic;
            ASSERT_TRUE(direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(pkTopic, name, done); }).ok());
            auto detail = openTopic(pkTopic);
            ASSERT_EQ(detail->commentDataArray().at(0).comm_value, name);
            listed = [detail, name] {
                const auto& shown = detail->commentDataArray();
                return std::any_of(shown.begin(), shown.end(), [&](const auto& comment) { return comment.comm_value == name; });
            };
            tapDelete = [this, name] {
                ASSERT_TRUE(driver.longPress(ui::Query::text(name)));
                ASSERT_TRUE(driver.pressAlertButton("确定"));
            };
            onPlatform = [this, pkTopic, name] { return commentsOfMine(pkTopic, name); };
        }
        ((*proxy).*c.lose)(function, 1);
        tapDelete();
        settle();
        auto told = toasts();
        EXPECT_EQ(std::count(told.begin(), told.end(), "数据异常！"), 0);
        EXPECT_EQ(lastToast(), core::L("CP_CHANGE_NOTKNOWN_RETRY"));
        EXPECT_TRUE(listed()) << "nothing the platform was not seen to do is shown";

        tapDelete();
        settle();
        EXPECT_EQ(lastToast(), "删除成功") << "the retry's refusal of a repeat is the deletion made";
        EXPECT_FALSE(listed()) << "the list as after an ok answer";
        EXPECT_EQ(onPlatform(), 0);
        EXPECT_EQ(proxy->count(function), sent + 2);
        nav->popToRootViewController(false);
        settle();
    }
}

// An older comment of the student's with the same text never counts as the one whose answer was lost:
// neither when it stands on the topic's first page, nor when it slides onto it as another's comment
// goes meanwhile, nor when the topic was opened while its comments could not be read. A new one is
// found also when others' comments pushed it to a later page meanwhile.
TEST_F(CommunityLostAnswerTest, AnOlderCommentAlikeIsNeverTakenForTheNewOne)
{
    enum class Older { OnTheFirstPage, JustBeyondIt };
    enum class Meanwhile { Nothing, AnotherDeletesOne, OthersAddAPage, AnotherSaysTheSame };
    struct Case {
        const char* what;
        Older older;
        Meanwhile meanwhile;
        bool listUnreadableAtOpening;
        bool reachesThePlatform;
    };
    const Case cases[] = {
        { "older on the first page, new one lost on the way", Older::OnTheFirstPage, Meanwhile::Nothing, false, false },
        { "older slides onto the first page, new one lost on the way", Older::JustBeyondIt, Meanwhile::AnotherDeletesOne, false, false },
        { "opened while the comments could not be read", Older::OnTheFirstPage, Meanwhile::Nothing, true, false },
        { "new one taken, pushed to the second page", Older::OnTheFirstPage, Meanwhile::OthersAddAPage, false, true },
        { "another student says the same meanwhile, new one lost on the way", Older::OnTheFirstPage, Meanwhile::AnotherSaysTheSame, false, false },
    };
    const std::string text = "同意";
    int column = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A topic of its own for each case: four columns, then the second topic of each.
        auto pkTopic = firstTopic(size_t(column % 4), size_t(column / 4)).pk_topic;
        ++column;
        ASSERT_TRUE(direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(pkTopic, text, done); }).ok());
        std::vector<std::string> others;
        if (c.older == Older::JustBeyondIt)
            for (int i = 0; i < 20; ++i)
                others.push_back(core::textAt(onAnotherPhone("20150102", "Activity_Add_TopicComm", { pkTopic, "路过" + std::to_string(i) }),
                    "pk_topic_comm"));

        if (c.listUnreadableAtOpening)
            proxy->fail("Activity_Find_TopicCommList", 1);
        size_t toldBefore = toasts().size();
        auto detail = openTopic(pkTopic);
        if (c.listUnreadableAtOpening) {
            auto told = toasts();
            EXPECT_NE(std::find(told.begin() + long(toldBefore), told.end(), "数据异常！"), told.end());
            EXPECT_TRUE(detail->commentDataArray().empty());
        }
        driver.type(detail->leaveWordTV(), text);
        driver.endEditing();
        if (c.reachesThePlatform)
            proxy->cut("Activity_Add_TopicComm");
        else
            proxy->drop("Activity_Add_TopicComm");
        if (c.meanwhile != Meanwhile::Nothing)
            proxy->holdAfter("Activity_Add_TopicComm", "Activity_Find_TopicCommList");
        int sent = proxy->count("Activity_Add_TopicComm");
        ASSERT_TRUE(driver.tap("发送"));
        if (c.meanwhile != Meanwhile::Nothing) {
            waitUntil([&] { return proxy->holding() > 0; });
            if (c.meanwhile == Meanwhile::AnotherDeletesOne) {
                ASSERT_FALSE(others.empty());
                onAnotherPhone("20150102", "Activity_Del_TopicComm", { others.back() });
            } else if (c.meanwhile == Meanwhile::AnotherSaysTheSame) {
                onAnotherPhone("20150102", "Activity_Add_TopicComm", { pkTopic, text });
            } else {
                for (int i = 0; i < 21; ++i)
                    onAnotherPhone("20150102", "Activity_Add_TopicComm", { pkTopic, "插一句" + std::to_string(i) });
            }
            if (c.older == Older::JustBeyondIt) {
                auto firstPage = commentKeys(pkTopic);
                ASSERT_EQ(firstPage.size(), 20u);
                EXPECT_EQ(std::count(others.begin(), others.end(), firstPage.back()), 0) << "the older comment is on the first page now";
            }
            proxy->release();
        }
        settle();
        EXPECT_EQ(proxy->count("Activity_Add_TopicComm"), sent + 1);
        EXPECT_EQ(commentsOfMine(pkTopic, text), c.reachesThePlatform ? 2 : 1);
        if (c.reachesThePlatform) {
            EXPECT_EQ(lastToast(), "留言成功");
            EXPECT_EQ(detail->leaveWordTV()->text(), "");
        } else {
            // Not found, and it may still land: neither told failed nor sent again before then.
            EXPECT_EQ(lastToast(), onItsWayText("CP_COMMENT_ONITSWAY")) << "the older comment was taken for the new one";
            EXPECT_EQ(detail->leaveWordTV()->text(), text) << "the student may send it again";
        }
        nav->popToRootViewController(false);
        settle();
    }
}

// Likewise a topic identical to an earlier one of the student's.
TEST_F(CommunityLostAnswerTest, AnOlderTopicAlikeIsNeverTakenForTheNewOne)
{
    enum class Older { OnTheFirstPage, SlidesOntoIt, OnTheSecondPage, SameTitleMeanwhile };
    struct Case {
        const char* what;
        Older older;
    };
    const Case cases[] = {
        { "older on the first page", Older::OnTheFirstPage },
        { "older slides onto the first page as another goes", Older::SlidesOntoIt },
        { "older on the second page", Older::OnTheSecondPage },
        { "one of the same title, another text, made on another phone meanwhile", Older::SameTitleMeanwhile },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string title = "周末一起爬山" + std::to_string(++n);
        auto pkType = columns().at(0).pk_type;
        if (c.older != Older::SameTitleMeanwhile)
            ASSERT_TRUE(direct([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(pkType, title, "有人吗", "", done); }).ok());
        std::vector<std::string> later;
        if (c.older == Older::SlidesOntoIt || c.older == Older::OnTheSecondPage)
            for (int i = 0; i < 10; ++i)
                later.push_back(core::textAt(direct([&](auto done) {
                    CPHttpManager::sendUserActivityAddTopicInfo(pkType, "随手记" + std::to_string(i), "正文", "", done);
                }).json(),
                    "pk_topic"));
        openPublish(title, "有人吗");
        proxy->drop("Activity_Add_Topic");
        bool meanwhile = c.older == Older::SlidesOntoIt || c.older == Older::SameTitleMeanwhile;
        if (meanwhile)
            proxy->holdAfter("Activity_Add_Topic", "Activity_My_Topic");
        tapId("publish");
        if (meanwhile) {
            waitUntil([&] { return proxy->holding() > 0; });
            if (c.older == Older::SlidesOntoIt) {
                // The student deletes one of the later topics on another phone.
                ASSERT_FALSE(later.back().empty());
                onAnotherPhone("20150101", "Activity_Del_Topic", { later.back() });
            } else {
                onAnotherPhone("20150101", "Activity_Add_Topic", { pkType, title, "另一段正文", "" });
            }
            proxy->release();
        }
        settle();
        EXPECT_EQ(topicsOfMine(title), 1);
        EXPECT_EQ(lastToast(), onItsWayText("CP_TOPIC_ONITSWAY")) << "the older topic was taken for the new one";
        EXPECT_EQ(topScreenName(), "PublishTopicController");
        nav->popToRootViewController(false);
        settle();
    }
}

} // namespace
} // namespace kestro::testing
