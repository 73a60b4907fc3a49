#include "UITest.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ShapeView.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/ViewController.h"

#include <functional>

using namespace ui;
using kestro::testing::UITest;

namespace {

class FeedbackTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        vc = std::make_shared<ViewController>();
        window->setRootViewController(vc);
    }
    std::shared_ptr<ViewController> vc;

    // `text` shows now and stays for its whole 1.5 s, then goes.
    void expectShownForItsWholeTime(const std::string& text)
    {
        EXPECT_TRUE(driver.sees(text)) << text;
        driver.wait(1.4);
        EXPECT_TRUE(driver.sees(text)) << text << " for its whole time";
        driver.wait(0.1);
        EXPECT_FALSE(driver.sees(text)) << text << " after its time";
    }
};

class RecordingAlertDelegate : public AlertViewDelegate {
public:
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override { calls.push_back("clicked " + std::to_string(a.tag()) + ":" + std::to_string(i)); }
    void alertViewWillDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("will " + std::to_string(i)); }
    void alertViewDidDismissWithButtonIndex(AlertView&, int i) override { calls.push_back("did " + std::to_string(i)); }
};

TEST_F(FeedbackTest, AlertButtonIndexesFollowTheCancelButton)
{
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        std::vector<std::string> expected;
        int cancelIndex;
        int firstOther;
    };
    std::vector<Case> cases = {
        { "取消", { "确定" }, { "取消", "确定" }, 0, 1 },
        { std::nullopt, { "确定", "再试" }, { "确定", "再试" }, -1, 0 },
        { "好", {}, { "好" }, 0, -1 },
    };
    for (auto& c : cases) {
        auto alert = std::make_shared<AlertView>("提示", "msg", c.cancel, c.others);
        EXPECT_EQ(alert->buttonTitles(), c.expected);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
    }
}

TEST_F(FeedbackTest, PressingAnAlertButtonTellsTheDelegateInOrderAndBlocksTheScreenUntilThen)
{
    int taps = 0;
    auto button = make<Button>(Rect { 10, 300, 100, 40 });
    button->setTitle("Under");
    button->onTouchUpInside = [&] { ++taps; };
    vc->view()->addSubview(button);

    auto d = std::make_shared<RecordingAlertDelegate>();
    int callback = -1;
    {
        auto alert = std::make_shared<AlertView>("提示", "无法连接网络,请重试", "取消", std::vector<std::string> { "确定" });
        alert->setTag(7);
        alert->setDelegate(d);
        alert->onButton = [&](int i) { callback = i; };
        alert->show(); // the alert keeps itself alive while shown
    }
    auto info = driver.alert();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "提示");
    EXPECT_EQ(info->message, "无法连接网络,请重试");
    EXPECT_EQ(info->buttons, (std::vector<std::string> { "取消", "确定" }));
    EXPECT_FALSE(driver.tap(button));
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(driver.tap("确定")); // the alert's own button, by its text
    EXPECT_EQ(d->calls, (std::vector<std::string> { "clicked 7:1", "will 1", "did 1" }));
    EXPECT_EQ(callback, 1);
    EXPECT_FALSE(driver.alert());
    EXPECT_TRUE(driver.tap(button));
}

// A test sees what a person sees: the alert or sheet in front, its title and message as well as its
// buttons, and the screen dimmed around it; once it is gone, none of what it said.
TEST_F(FeedbackTest, TheDriverSeesWhatAnAlertOrSheetSaysWhileItShows)
{
    auto label = make<Label>(Rect { 10, 300, 200, 30 });
    label->setText("今日无课");
    vc->view()->addSubview(label);
    const struct {
        const char* kind;
        std::function<void()> show;
        std::vector<std::string> says;
    } cases[] = {
        { "alert", [] { std::make_shared<AlertView>("提示", "无法连接网络,请重试", "确定")->show(); },
          { "提示", "无法连接网络,请重试", "确定" } },
        { "sheet",
          [&] {
              std::make_shared<ActionSheet>("选择头像", "取消", std::nullopt, std::vector<std::string> { "拍照" })
                  ->showInView(vc->view());
          },
          { "选择头像", "拍照", "取消" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        c.show();
        for (const auto& text : c.says)
            EXPECT_TRUE(driver.sees(text)) << text;
        EXPECT_TRUE(driver.sees("今日无课")) << "dimmed behind the box";
        EXPECT_FALSE(driver.sees("无法连接")) << "a part of a text is not the text";
        driver.pressAlertButton(0);
        driver.settle();
        for (const auto& text : c.says)
            EXPECT_FALSE(driver.sees(text)) << text;
        EXPECT_TRUE(driver.sees("今日无课"));
    }
}

TEST_F(FeedbackTest, DismissingInCodeDoesNotCountAsAClick)
{
    auto d = std::make_shared<RecordingAlertDelegate>();
    auto alert = std::make_shared<AlertView>("t", "", "OK");
    alert->setDelegate(d);
    alert->show();
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(d->calls, (std::vector<std::string> { "will 0", "did 0" }));
}

TEST_F(FeedbackTest, ActionSheetPutsDestructiveFirstAndCancelLast)
{
    auto sheet = std::make_shared<ActionSheet>("选择", "取消", "删除", std::vector<std::string> { "拍照", "相册" });
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string> { "删除", "拍照", "相册", "取消" }));
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    int pressed = -1;
    sheet->onButton = [&](int i) { pressed = i; };
    sheet->showInView(vc->view());
    EXPECT_EQ(driver.alert()->kind, "sheet");
    driver.pressAlertButton("相册");
    EXPECT_EQ(pressed, 2);
}

TEST_F(FeedbackTest, ASheetWithoutTitleBeginsWithItsFirstButton)
{
    // Above the first button: the sheet's own pale band when it has a title, the dimmed screen when not.
    for (std::string title : { "选择头像", "" }) {
        SCOPED_TRACE(title);
        auto sheet = std::make_shared<ActionSheet>(title, "取消", std::nullopt, std::vector<std::string> { "拍照", "相册" });
        sheet->showInView(vc->view());
        auto first = driver.find(Query::text("拍照"));
        ASSERT_TRUE(first);
        Rect f = first->frameInWindow();
        auto shot = renderWindow(*window, 1);
        auto above = shot->pixel(int(f.midX()), int(f.y()) - 6);
        if (title.empty())
            EXPECT_LT(above.r, 200) << "an empty band above the buttons";
        else
            EXPECT_EQ(above.r, 248) << "the title's band";
        driver.pressAlertButton("取消");
    }
}

TEST_F(FeedbackTest, AlertWithATextFieldCanBeTypedInto)
{
    auto alert = std::make_shared<AlertView>("名称", "", "取消", std::vector<std::string> { "确定" });
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    std::string got;
    alert->onButton = [&](int) { got = alert->textFieldAtIndex(0)->text(); };
    alert->show();
    driver.type(alert->textFieldAtIndex(0), "abc");
    driver.pressAlertButton(1);
    EXPECT_EQ(got, "abc");
    alert->onButton = nullptr;
}

// A window shows one toast at a time: what is told while one is shown waits for its turn, then
// shows for its whole time, so that every text told can be read; each is recorded as it is told.
TEST_F(FeedbackTest, ToastsToldTogetherShowOneAfterAnotherEachForItsWholeTime)
{
    Toast::show(vc->view(), "已保存");
    Toast::show(vc->view(), "慢", 3);
    Toast::show(vc->view(), ""); // nothing for an empty text
    auto toasts = driver.toasts();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, "已保存");
    EXPECT_DOUBLE_EQ(toasts[0].duration, 1.5);
    EXPECT_EQ(toasts[0].host, "ViewController");
    EXPECT_EQ(driver.lastToast(), "慢");
    EXPECT_EQ(driver.toastsInTurn(), (std::vector<std::string> { "已保存", "慢" }));
    EXPECT_TRUE(driver.sees("已保存"));
    EXPECT_FALSE(driver.sees("慢")) << "drawn over the first";
    auto dump = driver.dump();
    EXPECT_NE(dump.find("Toast: \"已保存\"\nToast: \"慢\" (waiting)\n"), std::string::npos) << dump;

    driver.wait(1.5);
    EXPECT_FALSE(driver.sees("已保存"));
    EXPECT_TRUE(driver.sees("慢"));
    driver.wait(2.9);
    EXPECT_TRUE(driver.sees("慢")) << "shown for its whole time from its turn on";
    driver.wait(0.1);
    EXPECT_FALSE(driver.sees("慢"));
    EXPECT_TRUE(driver.toastsInTurn().empty());
    EXPECT_NE(driver.dump().find("Toast: \"慢\" (gone)"), std::string::npos);
    EXPECT_EQ(driver.toasts().size(), 2u);

    // The turn of a toast whose host has left the window by then comes over the window itself.
    auto other = std::make_shared<ViewController>();
    Toast::show(vc->view(), "第一");
    Toast::show(vc->view(), "第二");
    window->setRootViewController(other);
    driver.wait(1.5);
    EXPECT_TRUE(driver.sees("第二"));
    driver.wait(1.5);
    EXPECT_FALSE(driver.sees("第二"));
}

// However many are told at one moment, each has its turn, in the order told, and shows for its whole
// time from its turn on: none is skipped, none cut short, none drawn over another.
TEST_F(FeedbackTest, ManyToastsToldAtOneMomentEachShowInOrderForItsWholeTime)
{
    const std::vector<std::pair<std::string, double>> told = { { "签到成功", 1.5 }, { "签退成功", 3 }, { "日志已提交", 1.5 }, { "已保存", 2 } };
    for (const auto& [text, duration] : told)
        Toast::show(vc->view(), text, duration);
    auto shown = [&] {
        std::vector<std::string> out;
        for (const auto& t : told)
            if (driver.sees(t.first))
                out.push_back(t.first);
        return out;
    };
    EXPECT_EQ(driver.toastsInTurn(), (std::vector<std::string> { "签到成功", "签退成功", "日志已提交", "已保存" }));
    for (const auto& [text, duration] : told) {
        SCOPED_TRACE(text);
        EXPECT_EQ(shown(), std::vector<std::string> { text }) << "its turn";
        driver.wait(duration - 0.1);
        EXPECT_EQ(shown(), std::vector<std::string> { text }) << "for its whole time";
        driver.wait(0.1);
    }
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(driver.toastsInTurn().empty());
    EXPECT_EQ(driver.toasts().size(), told.size());
}

// An alert stands in front of everything: a toast told while one is up would be drawn under it and
// gone by the time it closes. It waits until no alert is in front (one its button shows in turn
// holds it on), then shows for its whole time; the dump and `expect toast` see it waiting.
TEST_F(FeedbackTest, AToastToldWhileAnAlertIsUpWaitsUntilTheAlertHasClosed)
{
    auto reward = std::make_shared<AlertView>("", "恭喜获得一次砸金蛋的机会！", "取消", std::vector<std::string> { "砸金蛋" });
    auto next = std::make_shared<AlertView>("提示", "下次再来", "确定");
    reward->onButton = [next](int) { next->show(); };
    reward->show();
    Toast::show(vc->view(), "签到成功");
    Toast::show(vc->view(), "已保存");
    EXPECT_EQ(driver.lastToast(), "已保存");
    EXPECT_EQ(driver.toastsInTurn(), (std::vector<std::string> { "签到成功", "已保存" }));
    auto dump = driver.dump();
    EXPECT_NE(dump.find("Toast: \"签到成功\" (waiting)\nToast: \"已保存\" (waiting)\n"), std::string::npos) << dump;
    driver.wait(10);
    EXPECT_EQ(driver.toastsInTurn(), (std::vector<std::string> { "签到成功", "已保存" })) << "not while the alert is up";

    driver.pressAlertButton("取消");
    ASSERT_TRUE(next->isVisible());
    driver.wait(10);
    EXPECT_NE(driver.dump().find("Toast: \"签到成功\" (waiting)"), std::string::npos) << "the alert shown in turn holds it on";

    driver.pressAlertButton("确定");
    EXPECT_NE(driver.dump().find("Toast: \"签到成功\"\nToast: \"已保存\" (waiting)\n"), std::string::npos) << driver.dump();
    expectShownForItsWholeTime("签到成功");
    EXPECT_TRUE(driver.sees("已保存"));
    driver.wait(1.5);
    EXPECT_TRUE(driver.toastsInTurn().empty());

    // Without an alert, or with one that has gone by dismissing all, a toast shows at once.
    auto again = std::make_shared<AlertView>("提示", "网络不给力", "确定");
    again->show();
    Toast::show(vc->view(), "慢");
    AlertBase::dismissAll();
    EXPECT_NE(driver.dump().find("Toast: \"慢\"\n"), std::string::npos) << driver.dump();
    reward->onButton = nullptr;
}

// A toast on the screen when an alert comes in front of it (签退成功, then at once the reward offer) is
// taken back: it shows again for its whole time once the alert has closed, before what waited behind
// it, and the end of its first showing's time takes nothing off. An action sheet leaves it shown.
TEST_F(FeedbackTest, AToastOnTheScreenWhenAnAlertOpensShowsAgainForItsWholeTimeAfterIt)
{
    Toast::show(vc->view(), "签退成功");
    Toast::show(vc->view(), "已保存");
    driver.wait(1);
    ASSERT_TRUE(driver.sees("签退成功"));
    auto reward = std::make_shared<AlertView>("", "恭喜获得一次砸金蛋的机会！", "取消", std::vector<std::string> { "砸金蛋" });
    reward->show();
    EXPECT_EQ(driver.toastsInTurn(), (std::vector<std::string> { "签退成功", "已保存" }));
    driver.wait(10);
    driver.pressAlertButton("取消");
    expectShownForItsWholeTime("签退成功");
    EXPECT_TRUE(driver.sees("已保存"));

    // Taken back and shown again within its first time: that first time's end leaves it on.
    driver.wait(1.5);
    Toast::show(vc->view(), "签到成功");
    driver.wait(1);
    auto brief = std::make_shared<AlertView>("提示", "网络不给力", "确定");
    brief->show();
    driver.pressAlertButton("确定");
    driver.wait(1);
    EXPECT_TRUE(driver.sees("签到成功")) << "taken off by the end of its first showing's time";
    driver.wait(0.6);
    EXPECT_FALSE(driver.sees("签到成功"));

    auto sheet = std::make_shared<ActionSheet>("", "取消", std::nullopt, std::vector<std::string> { "从相册选择" });
    Toast::show(vc->view(), "已复制");
    sheet->showInView(vc->view());
    EXPECT_TRUE(driver.sees("已复制"));
    AlertBase::dismissAll();
}

// What is told while the app is in the background waits for it to come back, then shows for its
// whole time, once.
TEST_F(FeedbackTest, AToastToldInTheBackgroundShowsWhenTheAppComesBack)
{
    auto& app = Application::shared();
    app.enterBackground();
    driver.idle();
    Toast::show(vc->view(), "签到成功");
    EXPECT_EQ(driver.lastToast(), "签到成功");
    driver.wait(30);
    EXPECT_FALSE(driver.sees("签到成功"));
    EXPECT_EQ(driver.toastsInTurn(), std::vector<std::string> { "签到成功" });

    app.enterForeground();
    driver.idle();
    expectShownForItsWholeTime("签到成功");
    app.enterBackground();
    app.enterForeground();
    driver.wait(1);
    EXPECT_FALSE(driver.sees("签到成功")) << "told once";
    EXPECT_EQ(driver.toasts().size(), 1u);
}

TEST_F(FeedbackTest, PopupShowsOneCardAndReportsBackgroundTaps)
{
    int backgroundTaps = 0;
    auto card1 = make<View>(Rect { 0, 0, 295, 248 });
    auto card2 = make<View>(Rect { 0, 0, 295, 248 });
    card2->setBackgroundColor(Color::white());
    auto ok = make<Button>(Rect { 10, 10, 100, 40 });
    ok->setTitle("ok");
    int okTaps = 0;
    ok->onTouchUpInside = [&] { ++okTaps; };
    card2->addSubview(ok);
    PopupPresenter::shared().present(card1, {}, [&] { ++backgroundTaps; });
    PopupPresenter::shared().present(card2, {}, [&] { ++backgroundTaps; });
    EXPECT_EQ(card1->superview(), nullptr); // the first card went at once
    EXPECT_EQ(card2->center(), (Point { 187.5, 333.5 }));
    EXPECT_EQ(AnimationLog::shared().recordsNamed("popup:drop-in").size(), 2u);
    driver.tapAt({ 10, 10 }); // outside the card
    EXPECT_EQ(backgroundTaps, 1);
    driver.tap(ok);
    driver.tapAt({ 187, 400 }); // on the card, not on a control
    EXPECT_EQ(okTaps, 1);
    EXPECT_EQ(backgroundTaps, 1);
    PopupPresenter::shared().dismiss(true);
    EXPECT_FALSE(PopupPresenter::shared().isShowing());
}

TEST_F(FeedbackTest, BlockAnimationsApplyAtOnceAndCompleteOnTheClock)
{
    auto v = make<View>(Rect { 0, 0, 10, 10 });
    vc->view()->addSubview(v);
    bool done = false;
    View::animate(0.3, 0.2, CurveEaseOut, [&] { v->setAlpha(0); }, [&](bool finished) { done = finished; });
    EXPECT_DOUBLE_EQ(v->alpha(), 0);
    auto rec = AnimationLog::shared().records().back();
    EXPECT_EQ(rec.name, "animate");
    EXPECT_EQ(rec.key, "ease-out");
    EXPECT_DOUBLE_EQ(rec.delay, 0.2);
    driver.wait(0.49);
    EXPECT_FALSE(done);
    driver.wait(0.02);
    EXPECT_TRUE(done);
}

TEST_F(FeedbackTest, KeyAnimationsRunTheirCourseOrStayForever)
{
    auto v = make<View>(Rect { 0, 0, 10, 10 });
    vc->view()->addSubview(v);
    // The kept animation's handler outlives this body: the view is let go, and its animations stopped,
    // when the fixture's screen goes.
    auto stopped = std::make_shared<bool>(false);
    auto fade = KeyAnimation::basic("strokeEnd", 0, 1, 2);
    fade.removedOnCompletion = false;
    fade.onStop = [stopped](bool finished) { *stopped = finished; };
    v->layer().strokeEnd = 0;
    v->addAnimation(fade, "draw");
    EXPECT_DOUBLE_EQ(v->layer().strokeEnd, 1); // end state at once
    auto spin = KeyAnimation::basic("transform.rotation.z", 0, 6.28, 1);
    spin.repeatCount = HUGE_VAL;
    v->addAnimation(spin, "spin");
    driver.wait(2);
    EXPECT_TRUE(*stopped);
    EXPECT_NE(v->animationForKey("spin"), nullptr);
    v->removeAnimation("spin");
    EXPECT_EQ(v->animationForKey("spin"), nullptr);
    v->addAnimation(KeyAnimation::makeTransition("push", "fromTop", 0.5), "t");
    EXPECT_EQ(AnimationLog::shared().records().back().name, "push:fromTop");
}

TEST_F(FeedbackTest, AKeptAnimationThatComesBackShowsItsStartInAStillFrame)
{
    struct Case {
        const char* what;
        double repeatCount;
        bool autoreverses;
        double alpha;
    };
    const Case cases[] = {
        { "one way", 1, false, 0 },
        { "there and back once", 1, true, 1 },
        { "breathing for ever", HUGE_VAL, true, 1 },
        { "repeating for ever", HUGE_VAL, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = make<View>(Rect { 0, 0, 10, 10 });
        auto fade = KeyAnimation::basic("opacity", 1, 0, 1);
        fade.repeatCount = c.repeatCount;
        fade.autoreverses = c.autoreverses;
        fade.removedOnCompletion = false;
        v->addAnimation(fade, "aAlpha");
        EXPECT_DOUBLE_EQ(v->alpha(), c.alpha);
    }
}

TEST_F(FeedbackTest, StrokeEndDecidesHowMuchOfAShapeIsDrawn)
{
    auto shape = make<ShapeView>(Rect { 0, 0, 40, 40 });
    shape->path = Path().moveTo({ 0, 0 }).lineTo({ 10, 0 }).lineTo({ 10, 10 });
    EXPECT_DOUBLE_EQ(shape->path.length(), 20);
    shape->layer().strokeEnd = 0.75;
    auto part = shape->strokedPart();
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].back(), (Point { 10, 5 }));
    auto grow = KeyAnimation::basic("strokeEnd", 0, 1, 1.5);
    grow.removedOnCompletion = false;
    shape->addAnimation(grow, "grow");
    EXPECT_EQ(shape->strokedPart()[0].back(), (Point { 10, 10 }));
    EXPECT_NEAR(Path::circle({ 0, 0 }, 10).length(), 2 * M_PI * 10, 0.1);
}

TEST_F(FeedbackTest, ImageSequenceCyclesOnTheClockAndEndsAfterItsRepeats)
{
    auto iv = make<ImageView>(Rect { 0, 0, 72, 40 });
    for (int i = 1; i <= 6; ++i)
        iv->animationImages.push_back(Image::named("jz" + std::to_string(i)));
    iv->animationDuration = 0.7;
    iv->animationRepeatCount = 2;
    iv->startAnimating();
    EXPECT_EQ(iv->displayedImage()->name(), "jz1");
    driver.wait(0.7 / 6 * 2.5);
    EXPECT_EQ(iv->displayedImage()->name(), "jz3");
    driver.wait(0.7);
    EXPECT_EQ(iv->displayedImage()->name(), "jz3");
    driver.wait(1);
    EXPECT_FALSE(iv->isAnimating());
    EXPECT_EQ(iv->displayedImage(), nullptr); // no image of its own
}

TEST_F(FeedbackTest, LateCallbacksIntoAGoneScreenDoNothing)
{
    struct Screen : ViewController {
        int hits = 0;
        void hit() { ++hits; }
    };
    std::function<void()> late;
    {
        auto s = std::make_shared<Screen>();
        late = weakly(s, &Screen::hit);
        late();
        EXPECT_EQ(s->hits, 1);
    }
    late(); // the screen is gone
}

} // namespace
