// The daily headline: the once-a-day rule the messages tab runs, the headline screen and its day
// stamp, and writing a headline (no space key, the 100-unit limit, one send at a time).

#include "ScreenTest.h"

#include "Class/Service/HeadlineDayStamp.h"
#include "Class/UI/Application/CPHeadLineController.h"
#include "Class/UI/Application/GoHeadLineViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/Core/Utf16.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"

namespace kestro::testing {
namespace {

// A screen standing for the messages tab: it runs the headline rule as the tab does when it loads.
class HeadlineHostScreen : public CPBaseViewController {
public:
    void viewDidLoad() override
    {
        // The base class loads first, so the screen is set up before it is handed to the headline
        // request.
        CPBaseViewController::viewDidLoad();
        if (CPHeadLineController::shouldAskToday())
            CPHeadLineController::requestUserHeadMessageInfo(*this);
    }
};

class HeadlineTest : public ScreenTest {
protected:
    // Set in the constructor, so the flag is already false when SetUp and the test body run. The
    // first test relies on this: it expects no day stamp right after signing in.
    HeadlineTest() { headlineSeenToday = false; }
    // Opens a new "messages tab" and lets its rule run.
    std::shared_ptr<HeadlineHostScreen> openMessagesTab()
    {
        // Each call makes a new host as root, so viewDidLoad and with it the day rule run again.
        // Settling before the return lets callers check headline() and the request count at once.
        auto host = showAsRoot<HeadlineHostScreen>();
        settle();
        return host;
    }
    std::shared_ptr<CPHeadLineController> headline() const
    {
        // The cast gives null when another screen is on top, so the tests also use this to check
        // that no headline is open.
        return std::dynamic_pointer_cast<CPHeadLineController>(nav->topViewController());
    }
};

TEST_F(HeadlineTest, ShownOnceADayAndAskedAgainOnTheNextDay)
{
    signIn("20150101", "abc123");
    EXPECT_FALSE(HeadlineDayStamp::time());
    openMessagesTab();
    EXPECT_EQ(countOf("Organization_Get_HeadMessage"), 1u);
    auto screen = headline();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->hidesBottomBarWhenPushed);
    EXPECT_EQ(screen->contentTextView()->text(), "春暖花开，图书馆前的樱花开了，课间记得去看看！");
    EXPECT_EQ(screen->nameL()->text(), "陈明");
    EXPECT_EQ(screen->titleL()->text(), core::L("CP_HEADLINE"));
    EXPECT_EQ(lastToast(), "今日头条") << "the reply's info is shown on the tab";
    // The stamp is the day of the test clock as year-month-day text. The rest of the test depends
    // on it: the same day stays quiet, 2026-03-03 asks again.
    EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-02");

    // The like button changes nothing; close returns to the tab.
    driver.tap(screen->upvokeBtn());
    EXPECT_EQ(headline(), screen);
    driver.tap(screen->closeBtn());
    settle();
    EXPECT_FALSE(headline());

    // Another sign-in the same day, also of another user, asks nothing.
    signIn("20150102", "abc123");
    openMessagesTab();
    // The count was 1 before the second sign-in and is 0 here, so it covers only the requests made
    // since that sign-in.
    EXPECT_EQ(countOf("Organization_Get_HeadMessage"), 0u);
    EXPECT_FALSE(headline());

    // Only the clock moves on, with no new sign-in, so the single request counted next comes from
    // the change of day.
    setNow("2026-03-03 07:00:00");
    openMessagesTab();
    EXPECT_EQ(countOf("Organization_Get_HeadMessage"), 1u);
    EXPECT_TRUE(headline());
    EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-03");
}

// The day counts as used only once a headline has been shown. Each case must therefore leave the
// stamp alone, and the next tab must ask again.
TEST_F(HeadlineTest, NoHeadlineTextOrNoReplyOpensNothingAndKeepsAsking)
{
    struct Case {
        const char* name;
        sandbox::Fault fault;
        std::string toast;
    };
    // The first two replies succeed with state 1 but bring no headline text, so there is nothing
    // to open. The refusal still has an info to show; the failed request has none, so the
    // localized error text is expected.
    const Case cases[] = {
        { "empty text", sandbox::Fault::answer({ { "state", 1 }, { "info", "暂无" }, { "head_message", { { "head_content", "" } } } }), "暂无" },
        { "no headline", sandbox::Fault::answer({ { "state", 1 }, { "info", "无" } }), "无" },
        { "refused", sandbox::Fault::answer({ { "state", -1 }, { "info", "今日暂无头条" } }), "今日暂无头条" },
        { "failed", sandbox::Fault::failure(), core::L("CP_DATAEXCEPTION") },
    };
    signIn("20150101", "abc123");
    // An earlier day rather than no stamp: the rule is due, and a case that wrongly wrote today's
    // date would be noticed.
    HeadlineDayStamp::setTime("2026-03-01");
    for (const auto& c : cases) {
        sandbox->setFault("Organization_Get_HeadMessage", c.fault);
        openMessagesTab();
        EXPECT_FALSE(headline()) << c.name;
        EXPECT_EQ(lastToast(), c.toast) << c.name;
        EXPECT_EQ(HeadlineDayStamp::time(), "2026-03-01") << c.name;
    }
    // There is one sign-in before the loop, so the requests add up over the rounds: four cases,
    // four requests.
    EXPECT_EQ(countOf("Organization_Get_HeadMessage"), std::size(cases)) << "each new tab asked again";
}

class HeadlineComposeTest : public HeadlineTest {
protected:
    // Signs in as 20150101 but gives the screen another name and account, so a test can tell which
    // of the two is shown. The final tap starts editing in the text view, which the typing,
    // pasting and composing in the tests need.
    std::shared_ptr<GoHeadLineViewController> openCompose()
    {
        signIn("20150101", "abc123");
        auto screen = std::make_shared<GoHeadLineViewController>();
        screen->setName("别人");
        screen->setAccount("00000000");
        show(screen);
        settle();
        driver.tap(screen->contextTV());
        return screen;
    }
};

TEST_F(HeadlineComposeTest, ShowsTheSignedInUserWhateverTheOpenerGave)
{
    auto screen = openCompose();
    EXPECT_EQ(screen->accountL()->text(), "20150101   张三");
    EXPECT_EQ(screen->titleL()->text(), core::L("CP_HEADLINE"));
    EXPECT_TRUE(screen->navBackgroundView()->isHidden());
    EXPECT_TRUE(screen->contextTVPlaceholderL()->isHidden()) << "hidden while editing";
    // Nothing was typed, so the placeholder comes back as soon as editing ends.
    driver.endEditing();
    EXPECT_FALSE(screen->contextTVPlaceholderL()->isHidden());
}

TEST_F(HeadlineComposeTest, TheSpaceKeyAddsNothingButPastedBlanksStay)
{
    auto screen = openCompose();
    // The blank arrives here as a key press and is dropped, while the three blanks pasted below
    // are kept.
    driver.typeText("校园 新闻");
    EXPECT_EQ(screen->contextTV()->text(), "校园新闻");
    driver.paste(" 好 消息 ");
    EXPECT_EQ(screen->contextTV()->text(), "校园新闻 好 消息 ");
}

TEST_F(HeadlineComposeTest, TextsOverAHundredUnitsAreCutOnceNoCompositionIsPending)
{
    auto screen = openCompose();
    // Exactly 100 units is still allowed, so the text stays whole and no toast appears.
    const std::string hundred(100, 'x');
    driver.paste(hundred);
    EXPECT_EQ(screen->contextTV()->text(), hundred);
    EXPECT_TRUE(toasts().empty());

    // The two marked characters bring the text to 100 + 2 = 102 units. The cut has to wait for the
    // commit, which then takes it back to 100 and shows the toast.
    driver.setMarkedText("新闻");
    EXPECT_EQ(core::utf16Length(screen->contextTV()->text()), 102u) << "not cut while composing";
    driver.commitMarkedText();
    EXPECT_EQ(screen->contextTV()->text(), hundred);
    EXPECT_EQ(lastToast(), core::L("CP_WORDNOALLOW_ONEHUNDRED"));

    // The emoji is a surrogate pair of two UTF-16 units, so 99 + 2 = 101. A cut at exactly 100
    // would leave half a pair, so the text goes back to 99.
    screen->contextTV()->setText(std::string(99, 'y'));
    driver.paste("😀");
    EXPECT_EQ(screen->contextTV()->text(), std::string(99, 'y')) << "an emoji that does not fit goes whole";
}

TEST_F(HeadlineComposeTest, SendsOnceAndClosesAfterTheServerTookIt)
{
    auto screen = openCompose();
    // With no text the tap ends in a toast and no request goes out.
    driver.tap(screen->sendBtn());
    EXPECT_EQ(lastToast(), core::L("CP_INPUTCONTENT"));
    EXPECT_EQ(countOf("Organization_Send_HeadMsg"), 0u);

    driver.typeText("今晚操场有电影");
    // Holding the request keeps the first send pending, so the second tap falls in the middle of
    // it.
    sandbox->setFault("Organization_Send_HeadMsg", sandbox::Fault::held());
    ASSERT_TRUE(driver.tap(screen->sendBtn()));
    // Wait until the request has reached the sandbox; otherwise there might be nothing for
    // releaseHeld() to let go.
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    driver.tap(screen->sendBtn());
    sandbox->clearFaults();
    sandbox->releaseHeld();
    waitForReplies("Organization_Send_HeadMsg");
    settle();
    // Asserted rather than expected, because the next line reads the first request.
    ASSERT_EQ(countOf("Organization_Send_HeadMsg"), 1u);
    EXPECT_EQ(requestsOf("Organization_Send_HeadMsg").at(0).param.value("message", ""), "今晚操场有电影");
    EXPECT_EQ(lastToast(), "头条发送成功");
    // The send has succeeded but the screen stays up until the run loop moves on by 0.3, so the
    // button can still be tapped in between.
    driver.tap(screen->sendBtn());
    settle();
    EXPECT_EQ(countOf("Organization_Send_HeadMsg"), 1u) << "no second headline while the screen closes";
    core::RunLoop::main().advance(0.3);
    settle();
    EXPECT_NE(nav->topViewController(), screen);

    // The sent headline is the one the next messages tab shows.
    HeadlineDayStamp::setTime("2026-03-01");
    openMessagesTab();
    ASSERT_TRUE(headline());
    EXPECT_EQ(headline()->content(), "今晚操场有电影");
}

TEST_F(HeadlineComposeTest, AFailedOrRefusedSendKeepsTheScreenAndItsText)
{
    auto screen = openCompose();
    driver.typeText("停电通知");
    device::Environment::current().setNetworkReachable(false);
    driver.tap(screen->sendBtn());
    // No reply can arrive without a network, so the test waits for the toast instead of for a
    // reply.
    waitUntil([&] { return lastToast() == core::L("CP_DATAEXCEPTION"); });
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->contextTV()->text(), "停电通知");
    // The loading overlay must be gone after the failure, since the same screen is used for the
    // second attempt with its text unchanged.
    EXPECT_FALSE(driver.find(ui::Query::className("LoadingOverlay")));

    device::Environment::current().setNetworkReachable(true);
    sandbox->setFault("Organization_Send_HeadMsg", sandbox::Fault::answer({ { "state", -1 }, { "info", "内容违规" } }));
    driver.tap(screen->sendBtn());
    waitForReplies("Organization_Send_HeadMsg");
    settle();
    // Well past the 0.3 after which a successful send closes the screen, so a mistaken close would
    // have happened by now.
    core::RunLoop::main().advance(1);
    EXPECT_EQ(lastToast(), "内容违规");
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(HeadlineComposeTest, LayoutFollowsTheScreenSize)
{
    struct Case {
        double w, h;
        double cardTop, closeTop;
        ui::Rect textBox;
        double buttonGap;
    };
    // The text box is the screen width less 40 twice: 240 wide at 320, 295 at 375. The button top
    // follows from it, for example 20 + 120 + 30 = 170 on the shortest screen and 50 + 200 + 50 =
    // 300 on the largest.
    const Case cases[] = {
        { 320, 480, 80, 15, { 20, 20, 320 - 40 - 40, 120 }, 30 },
        { 320, 568, 120, 30, { 20, 20, 320 - 40 - 40, 120 }, 70 },
        { 375, 667, 120, 30, { 20, 50, 375 - 40 - 40, 200 }, 50 },
    };
    signIn("20150101", "abc123");
    for (const auto& c : cases) {
        // The size is set before the window and the screen are made, so both are built for it.
        device::Environment::current().setScreenSize(c.w, c.h);
        makeWindow();
        auto screen = showAsRoot<GoHeadLineViewController>();
        settle();
        EXPECT_EQ(screen->headContentView()->y(), c.cardTop) << c.w << "x" << c.h;
        EXPECT_EQ(screen->closeBtn()->y(), c.closeTop) << c.w << "x" << c.h;
        EXPECT_EQ(screen->contextTV()->frame(), c.textBox) << c.w << "x" << c.h;
        EXPECT_EQ(screen->sendBtn()->y(), screen->contextTV()->maxY() + c.buttonGap) << c.w << "x" << c.h;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(screen->headImageView()->frame().size, (ui::Size { 96, 96 }));
    }
}

} // namespace
} // namespace kestro::testing
