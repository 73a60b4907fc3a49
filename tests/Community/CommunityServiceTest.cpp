// The community functions of the sandbox as the app's service client reaches them: columns, paging,
// likes that switch, comments and topics only their author removes, publishing and report rules.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/CommunityModels.h"

#include "Platform/Net/HttpClient.h"

namespace kestro::testing {
namespace {

// Drives the service client's community calls against the sandbox and checks what comes back. Each
// request goes through ask, which turns a callback into a returned Reply; shownColumns, topicPage
// and item build on it and hand back parsed models. Requests carry no account argument, so the
// last signIn decides whose likes, comments and topics are meant. Tests usually take a column from
// shownColumns, then a topic from its first page, act on that topic and read it again.
class CommunityServiceTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // Base set-up comes before the sign-in, and every test therefore starts as 20150101. A
        // test that moves to the other account has to sign back in before acting as the author
        // again.
        ScreenTest::SetUp();
        signIn("20150101", "abc123");
    }

    // Makes an asynchronous call read like a plain one: the completion stores its Reply in got,
    // and waitUntil holds the test until that has happened. The lambda captures got by reference,
    // so the wait also keeps the local alive for the completion.
    Reply ask(const std::function<void(CPHttpManager::Completion)>& send)
    {
        std::optional<Reply> got;
        send([&](const Reply& r) { got = r; });
        waitUntil([&] { return got.has_value(); });
        return *got;
    }

    // Keeps only columns whose if_defalt is "1", in the order the reply lists them. Tests index
    // into the result up to [2], so the seed needs at least three such columns.
    std::vector<TopicTypeInfo> shownColumns()
    {
        auto reply = ask([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); });
        std::vector<TopicTypeInfo> shown;
        for (const auto& c : reply.model<TopicTypeInfoList>().list)
            if (c.if_defalt == "1")
                shown.push_back(c);
        return shown;
    }

    TopicInfoList topicPage(const std::string& column, const std::string& page)
    {
        return ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(column, page, done); }).model<TopicInfoList>();
    }

    // Fetches the topic afresh, so a test can compare stored state with what a changing call
    // replied. For a deleted topic the model comes back with an empty pk_topic.
    TopicInfo item(const std::string& pk)
    {
        return ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicItemInfo(pk, done); }).model<TopicInfo>();
    }
};

TEST_F(CommunityServiceTest, ColumnsPageThroughTheirTopicsNewestFirst)
{
    auto reply = ask([](auto done) { CPHttpManager::getUserActivityFindUserTopicTypeInfo(done); });
    ASSERT_TRUE(reply.ok());
    auto all = reply.model<TopicTypeInfoList>().list;
    auto shown = shownColumns();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_GT(all.size(), shown.size()) << "a hidden column is seeded too";

    std::vector<TopicInfo> seen;
    // A page past the end is an empty list rather than a refusal, and that is what ends the loop.
    for (int page = 1;; ++page) {
        auto list = topicPage(shown[0].pk_type, std::to_string(page)).list;
        if (list.empty())
            break;
        EXPECT_LE(list.size(), 10u);
        seen.insert(seen.end(), list.begin(), list.end());
        // Stops the test if page 20 still has topics; without this, a sandbox that ignored the
        // page number would keep the loop running forever.
        ASSERT_LT(page, 20);
    }
    ASSERT_GT(seen.size(), 10u) << "a column holds more than one page";
    // Neighbours are compared across page borders too, since seen joins all pages. Equal times are
    // allowed.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i - 1].send_time, seen[i].send_time);
    bool withPicture = false;
    for (const auto& t : seen) {
        EXPECT_FALSE(t.topic_name.empty());
        EXPECT_FALSE(t.org_name.empty());
        if (!t.topic_pic.empty()) {
            withPicture = true;
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(t.topic_pic.rfind("http://127.0.0.1:", 0), 0u) << t.topic_pic;
        }
    }
    EXPECT_TRUE(withPicture);

    // Malformed page numbers are refused outright, unlike a page beyond the last one.
    for (const char* bad : { "0", "", "x", "-1" })
        EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo(shown[0].pk_type, bad, done); }).refused())
            << bad;
    EXPECT_TRUE(ask([](auto done) { CPHttpManager::sendUserActivityFindTopicListInfo("nope", "1", done); }).refused());
}

TEST_F(CommunityServiceTest, ALikeSwitchesAndItsCountIsKept)
{
    auto topic = topicPage(shownColumns()[0].pk_type, "1").list.at(0);
    int before = std::stoi(topic.good_num);
    // The seed may have the topic liked already, so expectations follow from the starting state.
    // With a count of 5, a liked topic goes to 4 and good_check 0, an unliked one to 6 and
    // good_check 1.
    bool liked = topic.good_check != 0;

    auto first = ask([&](auto done) { CPHttpManager::sendUserActivityChangeTopicGoodInfo(topic.pk_topic, done); });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(core::textAt(first.json(), "good_num"), std::to_string(liked ? before - 1 : before + 1));
    EXPECT_EQ(core::intAt(first.json(), "good_check"), liked ? 0 : 1);
    // Reading the topic again shows the switch was stored, not just echoed in the reply.
    auto reloaded = item(topic.pk_topic);
    EXPECT_EQ(reloaded.good_num, core::textAt(first.json(), "good_num"));
    EXPECT_EQ(reloaded.good_check, liked ? 0 : 1);

    // The second switch must undo the first exactly, which brings back both the starting count and
    // the starting good_check.
    auto second = ask([&](auto done) { CPHttpManager::sendUserActivityChangeTopicGoodInfo(topic.pk_topic, done); });
    EXPECT_EQ(core::textAt(second.json(), "good_num"), std::to_string(before));
    EXPECT_EQ(item(topic.pk_topic).good_check, liked ? 1 : 0);
}

TEST_F(CommunityServiceTest, CommentsArePagedAndOnlyTheirAuthorRemovesThem)
{
    auto topic = topicPage(shownColumns()[1].pk_type, "1").list.at(0);
    auto added = ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic.pk_topic, "  ", done); });
    ASSERT_TRUE(added.ok()) << "blanks are a comment";
    std::string mine = core::textAt(added.json(), "pk_topic_comm");
    // Only a truly empty text is refused; the two blanks above went through.
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic.pk_topic, "", done); }).refused());

    auto comments = ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicCommListInfo(topic.pk_topic, "1", done); })
                        .model<TopicCommInfoList>()
                        .list;
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(comments[0].pk_topic_comm, mine) << "newest first";
    EXPECT_EQ(comments[0].user_name, "张三");
    // comm_num counts all comments while the list is one page, so the two agree only while the
    // topic has at most 20 comments.
    EXPECT_EQ(item(topic.pk_topic).comm_num, std::to_string(comments.size()));
    // Texts run from 第0 to 第24, so the last one added must head page one.
    for (int i = 0; i < 25; ++i)
        ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(topic.pk_topic, "第" + std::to_string(i), done); });
    auto page1 = ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicCommListInfo(topic.pk_topic, "1", done); })
                     .model<TopicCommInfoList>()
                     .list;
    auto page2 = ask([&](auto done) { CPHttpManager::sendUserActivityFindTopicCommListInfo(topic.pk_topic, "2", done); })
                     .model<TopicCommInfoList>()
                     .list;
    EXPECT_EQ(page1.size(), 20u);
    EXPECT_EQ(page1[0].comm_value, "第24");
    // Everything beyond the 20 on page one lands here. With 3 comments before the loop there are
    // 28, leaving 8. The sum holds only while the rest fits on one page, so at most 15 comments
    // may exist before the loop.
    EXPECT_EQ(page2.size(), comments.size() + 25 - 20);

    // The stranger's attempt has to come before the author's: once the comment is gone, a refusal
    // would say nothing about ownership.
    signIn("demo2015", "abc123");
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityDelTopicCommInfo(mine, done); }).refused())
        << "someone else's comment stays";
    signIn("20150101", "abc123");
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityDelTopicCommInfo(mine, done); }).ok());
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityDelTopicCommInfo(mine, done); }).refused())
        << "a comment goes once";
}

TEST_F(CommunityServiceTest, PublishedTopicsAreMineToDeleteAndOthersJoinThem)
{
    auto column = shownColumns()[2];
    struct Case {
        const char* title;
        const char* body;
        const char* pictures;
        bool accepted;
    };
    // The two accepted cases stand last, pictures before blanks, and the checks on mine[0] and
    // mine[1] rely on that order. Another accepted case added after them would shift both.
    const Case cases[] = {
        { "", "正文", "", false },
        { "标题", "", "", false },
        { "标题", "正文", "file:///etc/passwd", false },
        { "标题", "正文", "http://127.0.0.1/a.jpg,http://127.0.0.1/b.jpg", true },
        { " ", " ", "", true },
    };
    for (const auto& c : cases) {
        auto reply = ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(column.pk_type, c.title, c.body, c.pictures, done); });
        EXPECT_EQ(reply.ok(), c.accepted) << c.title << "|" << c.body << "|" << c.pictures << " " << reply.info();
    }
    // Each address is followed by a comma, so the list also ends in one.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "http://127.0.0.1/" + std::to_string(i) + ".jpg,";
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(column.pk_type, "t", "b", ten, done); }).refused());
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicInfo(column.pk_type, std::string(61, 'a'), "b", "", done); })
                    .refused());

    // The oversized attempts came after the accepted topics, so finding the blank title on top
    // also shows that a refused topic is not listed there.
    auto mine = ask([](auto done) { CPHttpManager::sendUserActivityMyTopicInfo("1", done); }).model<TopicInfoList>().list;
    ASSERT_GE(mine.size(), 2u);
    EXPECT_EQ(mine[0].topic_name, " ") << "the newest first";
    EXPECT_EQ(mine[1].topic_pic, "http://127.0.0.1/a.jpg,http://127.0.0.1/b.jpg");
    // Deletion takes several ids in one comma-separated string.
    std::string both = mine[0].pk_topic + "," + mine[1].pk_topic;

    signIn("demo2015", "abc123");
    // Commenting is what makes a topic count as joined for this account. The reply is not checked
    // here; a failed comment would show up in the joined list below.
    ask([&](auto done) { CPHttpManager::sendUserActivityAddTopicCommInfo(mine[1].pk_topic, "好", done); });
    auto joined = ask([](auto done) { CPHttpManager::sendUserActivityMyJoinTopicInfo("1", done); }).model<TopicInfoList>().list;
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined[0].pk_topic, mine[1].pk_topic);
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityDelTopicInfo(both, done); }).refused());

    signIn("20150101", "abc123");
    EXPECT_TRUE(ask([&](auto done) { CPHttpManager::sendUserActivityDelTopicInfo(both, done); }).ok());
    // The first id is checked by direct lookup and the second through the author's list, so
    // together they show that the single call removed both topics.
    EXPECT_TRUE(item(mine[0].pk_topic).pk_topic.empty());
    auto after = ask([](auto done) { CPHttpManager::sendUserActivityMyTopicInfo("1", done); }).model<TopicInfoList>().list;
    for (const auto& t : after)
        EXPECT_NE(t.pk_topic, mine[1].pk_topic);
}

TEST_F(CommunityServiceTest, ReportsNeedAReasonAndTextForOther)
{
    auto topic = topicPage(shownColumns()[0].pk_type, "1").list.at(0);
    struct Case {
        const char* type;
        std::string value;
        bool accepted;
    };
    // Types "0" and "4" pass without text, while "5" needs some: three characters pass, none or
    // 141 do not. "6" and an empty type are refused.
    const Case cases[] = {
        { "0", "", true },
        { "4", "", true },
        { "5", "", false },
        { "5", "abc", true },
        { "6", "", false },
        { "", "", false },
        { "5", std::string(141, 'x'), false },
    };
    // A failure prints the text's length rather than the text, which keeps the 141-character case
    // readable.
    for (const auto& c : cases)
        EXPECT_EQ(ask([&](auto done) { CPHttpManager::sendUserActivityReportTopicInfo(topic.pk_topic, c.type, c.value, done); }).ok(),
            c.accepted)
            << c.type << "|" << c.value.size();
    // Type "0" with no text was accepted above, so the unknown topic id is the only thing left to
    // refuse.
    EXPECT_TRUE(ask([](auto done) { CPHttpManager::sendUserActivityReportTopicInfo("nope", "0", "", done); }).refused());
}

} // namespace
} // namespace kestro::testing
