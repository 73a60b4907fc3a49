/*
 * Checks buttons, the countdown button, switches, segments, page dots and gesture recognisers by
 * placing them on a real screen and letting the driver touch them. The fixture gives the window an
 * empty root controller, and add() puts a control into its view, where taps can reach it. Handlers
 * count or log into local variables, which are compared after each touch. Time moves only through
 * driver.wait(), so the countdown can be checked second by second.
 */
#include "UITest.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/CountDownButton.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/PageControl.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/ViewController.h"

using namespace ui;
using kestro::testing::UITest;

namespace {

class ControlTest : public UITest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the lines below need its window.
        UITest::SetUp();
        vc = std::make_shared<ViewController>();
        window->setRootViewController(vc);
    }
    // Hands back the same pointer with its own type, so a control can be made, added and kept in
    // one expression.
    template<typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> v)
    {
        vc->view()->addSubview(v);
        return v;
    }
    std::shared_ptr<ViewController> vc;
};

TEST_F(ControlTest, ButtonStateValuesFallBackToNormal)
{
    auto b = add(make<Button>(Rect { 0, 100, 100, 40 }));
    b->setTitle("普通");
    b->setTitle("选中", StateSelected);
    b->setImage(Image::named("dxk"));
    b->setImage(Image::named("dxk_p"), StateSelected);
    b->setTitleColor(Color::red(), StateDisabled);
    EXPECT_EQ(b->currentTitle(), "普通");
    EXPECT_EQ(b->currentImage()->name(), "dxk");
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "选中");
    EXPECT_EQ(b->currentImage()->name(), "dxk_p");
    EXPECT_TRUE(driver.find(Query::image("dxk_p")));
    b->setSelected(false);
    // The disabled state was given a colour but no title, so the title falls back to the normal
    // one while the colour is the disabled red: each value falls back by itself.
    b->setEnabled(false);
    EXPECT_EQ(b->currentTitle(), "普通");
    EXPECT_EQ(b->currentTitleColor(), Color::red());
    EXPECT_EQ(b->titleColor(StateNormal), Color::white()); // a custom button's default
}

// Targets for one event run in the order they were added, and the onTouchUpInside callback runs
// after them. TouchDown comes first because the finger goes down before it lifts, not because it
// was added first. Removing a token takes out that target alone.
TEST_F(ControlTest, ButtonTargetsRunInOrderAndOnlyForTheirEvents)
{
    auto b = add(make<Button>(Rect { 0, 100, 100, 40 }));
    b->setTitle("Go");
    std::vector<std::string> calls;
    b->addTarget([&] { calls.push_back("down"); }, TouchDown);
    int token = b->addTarget([&] { calls.push_back("up1"); }, TouchUpInside);
    b->addTarget([&](Control& c) { calls.push_back("up2 " + static_cast<Button&>(c).currentTitle()); }, TouchUpInside);
    b->onTouchUpInside = [&] { calls.push_back("callback"); };
    driver.tap("Go");
    EXPECT_EQ(calls, (std::vector<std::string> { "down", "up1", "up2 Go", "callback" }));
    b->removeTarget(token);
    calls.clear();
    driver.tap("Go");
    EXPECT_EQ(calls, (std::vector<std::string> { "down", "up2 Go", "callback" }));
}

TEST_F(ControlTest, ButtonLaysOutImageAndTitleWithInsets)
{
    auto b = add(make<Button>(Rect { 0, 0, 80, 44 }));
    b->setImage(Image::placeholder("left")); // 40 x 40
    b->contentHorizontalAlignment = ContentHorizontalAlignment::Left;
    // The image is centred in height: (44 - 40) / 2 = 2. Left alignment puts it at x 0.
    EXPECT_EQ(b->imageFrame(), (Rect { 0, 2, 40, 40 }));
    // Insets are written top, left, bottom, right, so this moves the image 10 to the right; the 5
    // further down draws the right edge in from 80 to 75.
    b->imageEdgeInsets = { 0, 10, 0, 0 };
    EXPECT_EQ(b->imageFrame().x(), 10);
    b->setImage(nullptr);
    b->setTitle("标题");
    b->titleLabel()->font = Font::system(15);
    b->contentHorizontalAlignment = ContentHorizontalAlignment::Right;
    EXPECT_DOUBLE_EQ(b->titleFrame().maxX(), 80);
    b->contentEdgeInsets = { 0, 0, 0, 5 };
    EXPECT_DOUBLE_EQ(b->titleFrame().maxX(), 75);
    b->sizeToFit();
    // The fitted width is the text plus the right content inset of 5, rounded up to a whole point.
    // The image's inset of 10 is still set but adds nothing, as there is no image now.
    EXPECT_EQ(b->width(), std::ceil(gfx::sizeOfText("标题", Font::system(15)).width + 5));
}

// The title shows the seconds left: 60 at the start, 59 after one second, 1 after 59 seconds. The
// end comes at the 60th second, when the button is enabled again and takes its finished title, so
// "0" is never expected.
TEST_F(ControlTest, CountDownDisablesTitlesEachSecondAndEnds)
{
    auto b = add(make<CountDownButton>(Rect { 0, 100, 120, 40 }));
    b->setTitle("获取验证码");
    b->titleForSecond = [](CountDownButton&, int s) { return std::to_string(s) + "秒后重发"; };
    b->finishedTitle = [](CountDownButton&, int) { return "重新获取"; };
    bool finished = false;
    b->onFinished = [&](CountDownButton&) { finished = true; };
    b->startCountDown(60);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->currentTitle(), "60秒后重发");
    int taps = 0;
    b->onTouchUpInside = [&] { ++taps; };
    driver.tap(std::static_pointer_cast<View>(b));
    // The tap lands on the button, but a disabled control does not pass it on.
    EXPECT_EQ(taps, 0);
    driver.wait(1);
    EXPECT_EQ(b->currentTitle(), "59秒后重发");
    driver.wait(58);
    EXPECT_EQ(b->currentTitle(), "1秒后重发");
    EXPECT_FALSE(finished);
    driver.wait(1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->currentTitle(), "重新获取");
    EXPECT_FALSE(b->isCounting());
}

// The block holds the only strong pointer the test has, so the weak one can expire only if the
// running countdown does not own the button. The wait of 10 seconds goes past the 5 of the
// countdown.
TEST_F(ControlTest, CountDownStopsWhenTheButtonGoes)
{
    std::weak_ptr<CountDownButton> weak;
    {
        auto b = make<CountDownButton>(Rect { 0, 0, 10, 10 });
        b->startCountDown(5);
        weak = b;
    }
    EXPECT_TRUE(weak.expired());
    driver.wait(10); // the timer finds no button and ends quietly
}

TEST_F(ControlTest, SwitchFlipsOnTapOnly)
{
    auto s = add(make<Switch>(Rect { 10, 100, 0, 0 }));
    int changes = 0;
    s->onValueChanged = [&] { ++changes; };
    // Setting the value in code does not call onValueChanged; only the tap below does, turning the
    // switch off again.
    s->setOn(true);
    EXPECT_EQ(changes, 0);
    driver.tap(std::static_pointer_cast<View>(s));
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlTest, SegmentsAndPagesChangeByTaps)
{
    auto seg = add(make<SegmentedControl>(std::vector<std::string> { "课程", "班级" }));
    seg->setFrame({ 0, 100, 200, 30 });
    seg->setSelectedSegmentIndex(0);
    int changes = 0;
    seg->onValueChanged = [&] { ++changes; };
    // tapIn() takes a point inside the control and tapAt() one in the window: with the control's
    // top at 100, y 15 and y 115 are the same place. Two segments share 200 points, so x 150 falls
    // in the second.
    driver.tapIn(seg, { 150, 15 });
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    driver.tapAt({ 150, 115 }); // already selected
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(seg->textContent(), "课程 | [班级]");

    auto pages = add(make<PageControl>(Rect { 0, 200, 100, 37 }));
    pages->numberOfPages = 3;
    // A tap on the right part goes one page on and one on the left goes one back. The third tap
    // finds the last page, index 2, and stays there.
    driver.tapAt({ 90, 210 });
    driver.tapAt({ 90, 210 });
    driver.tapAt({ 90, 210 });
    EXPECT_EQ(pages->currentPage(), 2);
    driver.tapAt({ 10, 210 });
    EXPECT_EQ(pages->currentPage(), 1);
}

TEST_F(ControlTest, LongPressSwipeAndPanReachTheirRecognisers)
{
    auto v = add(make<View>(Rect { 0, 100, 300, 300 }));
    std::vector<std::string> seen;
    auto lp = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        // Any state other than Began is logged as an end, so an unexpected one would show as an
        // extra line.
        seen.push_back(g.state() == GestureState::Began ? "press began" : "press ended");
    });
    v->addGestureRecognizer(lp);
    auto sw = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer& g) {
        seen.push_back("swipe " + std::to_string(static_cast<SwipeGestureRecognizer&>(g).lastDirection));
    });
    // Directions are bits and can be combined. The log prints the one that was seen as its number,
    // which is 2 for SwipeLeft.
    sw->direction = SwipeLeft | SwipeRight;
    v->addGestureRecognizer(sw);
    driver.longPress(v, 1);
    driver.longPress(v, 0.2); // too short for the recogniser
    driver.swipe(v, SwipeLeft);
    driver.swipe(v, SwipeUp); // not a direction it takes
    EXPECT_EQ(seen, (std::vector<std::string> { "press began", "press ended", "swipe 2" }));

    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<Point> moves;
    pan->onAction = [&](GestureRecognizer& g) {
        if (g.state() == GestureState::Changed || g.state() == GestureState::Ended)
            moves.push_back(static_cast<PanGestureRecognizer&>(g).translationInView(v.get()));
    };
    v->addGestureRecognizer(pan);
    driver.pan(v, { 40, -20 }, 4);
    // Four steps give four Changed calls and the end one more; Began is not kept. Each step is
    // (10, -5), so the second reads (20, -10), and the last holds the whole way.
    ASSERT_EQ(moves.size(), 5u);
    EXPECT_EQ(moves[1], (Point { 20, -10 }));
    EXPECT_EQ(moves.back(), (Point { 40, -20 }));
}

TEST_F(ControlTest, DriverFindsByTagIdImageKeyAndClass)
{
    auto b = add(make<Button>(Rect { 0, 100, 100, 40 }));
    b->setTitle(core::L("CP_NO_SUCH_KEY"));
    b->setTag(42);
    b->accessibilityIdentifier = "login";
    b->setBackgroundImage(Image::named("btn_bg"));
    EXPECT_EQ(driver.find(Query::withTag(42)), b);
    EXPECT_EQ(driver.find(Query::id("login")), b);
    EXPECT_EQ(driver.find(Query::image("btn_bg")), b);
    EXPECT_EQ(driver.find(Query::key("CP_NO_SUCH_KEY")), b);
    EXPECT_EQ(driver.find(Query::className("Button")), b);
    b->setHidden(true);
    // find() answers null for a hidden view, while tap() with the same query throws.
    EXPECT_EQ(driver.find(Query::withTag(42)), nullptr);
    EXPECT_THROW(driver.tap(Query::withTag(42)), DriverError);
}

} // namespace
