/*
 * Checks how a scroll view moves, settles, pages, animates and zooms, by comparing its offset and
 * the delegate calls it makes. A recording delegate turns those calls into short strings, which
 * makes their order easy to compare. The fixture puts one 300 by 400 scroll view in the window,
 * and each test sets the content size first or early, because the reachable offsets follow from
 * it. Gestures come either straight from the scroll view's own methods or through the driver as
 * touches.
 */
#include "TableFixture.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/Events.h"
#include "Platform/UI/ImageView.h"

using namespace kestro::testing;

namespace {

class Recorder : public ui::ScrollViewDelegate {
public:
    std::vector<std::string> events;
    // Null unless a test sets it, and then the delegate offers no view to zoom. It has to be set
    // before the zoom scale is changed.
    std::shared_ptr<ui::View> zoomView;
    void scrollViewDidScroll(ui::ScrollView&) override { note("scroll"); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { note("begin-drag"); }
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override { note(decelerate ? "end-drag+decelerate" : "end-drag"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { note("end-decelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { note("end-animation"); }
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ui::ScrollView&) override { note("zoom"); }

private:
    // Repeated did-scroll calls count once in a row.
    void note(const std::string& e)
    {
        // Scroll, scroll, end-drag, scroll is kept as scroll, end-drag, scroll: only neighbours
        // merge, so movement after the finger lifts still shows up as its own entry.
        if (!(e == "scroll" && !events.empty() && events.back() == "scroll"))
            events.push_back(e);
    }
};

class ScrollTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        scroll = std::make_shared<ui::ScrollView>(ui::Rect { 0, 0, 300, 400 });
        recorder = std::make_shared<Recorder>();
        scroll->setDelegate(recorder);
        window->addSubview(scroll);
    }
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<Recorder> recorder;
};

} // namespace

TEST_F(ScrollTest, DragsReportToTheDelegateAndSettleInsideTheContent)
{
    scroll->setContentSize({ 300, 1000 });
    // The vector is the finger's movement, so the offset changes the opposite way: 250 points up
    // takes it from 0 to 250.
    scroll->drag({ 0, -250 });
    EXPECT_EQ(scroll->contentOffset(), (ui::Point { 0, 250 }));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "begin-drag", "scroll", "end-drag" }));

    // Past the end it bounces back to the last offset.
    recorder->events.clear();
    scroll->drag({ 0, -2000 });
    // The last offset is the content height less the view height, 1000 - 400 = 600. The drag alone
    // would have asked for 2250.
    EXPECT_EQ(scroll->contentOffset(), (ui::Point { 0, 600 }));
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "begin-drag", "scroll", "end-drag+decelerate", "scroll", "end-decelerating" }));

    // A fling carries on beyond the finger.
    scroll->setContentOffset({ 0, 0 });
    scroll->fling({ 0, -50 });
    EXPECT_GT(scroll->contentOffset().y, 50);
    EXPECT_LE(scroll->contentOffset().y, 600);

    // Sideways nothing moves: the content is as wide as the view.
    scroll->drag({ -100, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 0);

    scroll->setScrollEnabled(false);
    // With scrolling off, drag reports by its result that it did nothing.
    EXPECT_FALSE(scroll->drag({ 0, 100 }));
}

TEST_F(ScrollTest, InsetsWidenTheRangeAndCodeMayGoAnywhere)
{
    scroll->setContentSize({ 300, 1000 });
    // The top inset of 64 moves the lowest offset to -64, and the bottom inset of 49 raises the
    // highest from 600 to 649.
    scroll->setContentInset({ 64, 0, 49, 0 });
    EXPECT_EQ(scroll->minContentOffset(), (ui::Point { 0, -64 }));
    EXPECT_EQ(scroll->maxContentOffset(), (ui::Point { 0, 649 }));
    // An offset set from code is not clamped to that range, unlike one reached by dragging.
    scroll->setContentOffset({ 0, 5000 });
    EXPECT_EQ(scroll->contentOffset().y, 5000);
    scroll->scrollToTop();
    // The top is the inset's edge at -64, not offset 0.
    EXPECT_EQ(scroll->contentOffset().y, -64);
}

TEST_F(ScrollTest, PagingSnapsToWholePagesAndTellsWhenItStops)
{
    // Content of 900 points in a view 300 wide makes three pages, at offsets 0, 300 and 600.
    scroll->setContentSize({ 900, 400 });
    scroll->pagingEnabled = true;
    ASSERT_TRUE(scroll->page(1));
    EXPECT_EQ(scroll->contentOffset(), (ui::Point { 300, 0 }));
    EXPECT_EQ(recorder->events.back(), "end-decelerating");
    scroll->page(1);
    scroll->page(1); // no fourth page
    EXPECT_EQ(scroll->contentOffset().x, 600);
    scroll->page(-1);
    EXPECT_EQ(scroll->contentOffset().x, 300);
    // A short slow drag falls back to the page it started on; a quick one turns the page.
    scroll->drag({ -60, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 300);
    // The same 60 points as before; only the release velocity in the second argument makes the
    // page turn.
    scroll->drag({ -60, 0 }, { -800, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 600);
}

// The driver's swipe is a flick: released at speed, it turns a page that a 100-point drag of the same
// length, the finger stopping before it lifts, leaves where it was; on a list it carries on past the
// stroke.
TEST_F(ScrollTest, ASwipeIsAFlickAndAPanIsADragThatStops)
{
    scroll->setContentSize({ 900, 400 });
    scroll->pagingEnabled = true;
    driver.pan(scroll, { -100, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 0);
    driver.swipe(scroll, ui::SwipeLeft);
    EXPECT_EQ(scroll->contentOffset().x, 300);
    driver.swipe(scroll, ui::SwipeLeft);
    driver.swipe(scroll, ui::SwipeLeft); // no fourth page
    EXPECT_EQ(scroll->contentOffset().x, 600);
    driver.swipe(scroll, ui::SwipeRight);
    EXPECT_EQ(scroll->contentOffset().x, 300);

    scroll->setContentOffset({ 0, 0 });
    // Paging has to be off here, or the offsets would snap to pages instead of showing how far the
    // flick carries.
    scroll->pagingEnabled = false;
    scroll->setContentSize({ 300, 4000 });
    driver.pan(scroll, { 0, -100 });
    EXPECT_EQ(scroll->contentOffset().y, 100);
    driver.swipe(scroll, ui::SwipeUp);
    // The pan left the offset at 100, the swipe's own stroke adds 100 more, and the rest is the
    // distance it glides on. The content is 4000 points tall, so the end at 3600 must lie beyond
    // this sum for it to hold.
    EXPECT_EQ(scroll->contentOffset().y, 100 + 100 + ui::events::kFlickSpeed / 2);
}

TEST_F(ScrollTest, AnimatedOffsetEndsOnTheClock)
{
    scroll->setContentSize({ 300, 1000 });
    scroll->setContentOffset({ 0, 100 }, true);
    // The offset already reads as its final value when the animation starts. Only the
    // end-animation call waits for the clock.
    EXPECT_EQ(scroll->contentOffset().y, 100);
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "end-animation"), 0);
    driver.wait(0.3);
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "end-animation"), 1);
}

TEST_F(ScrollTest, ZoomScalesTheDelegatesViewWithinItsLimits)
{
    auto image = ui::make<ui::View>(ui::Rect { 0, 0, 300, 200 });
    scroll->addSubview(image);
    recorder->zoomView = image;
    scroll->setContentSize({ 300, 200 });
    scroll->minimumZoomScale = 1;
    scroll->maximumZoomScale = 3;
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 2);
    // The content size grows with the scale, from 300 by 200 to 600 by 400 at scale 2.
    EXPECT_EQ(scroll->contentSize(), (ui::Size { 600, 400 }));
    EXPECT_EQ(image->frameInWindow(), (ui::Rect { 0, 0, 600, 400 }));
    // Pinching far beyond the limit stops at maximumZoomScale.
    scroll->pinch(10);
    EXPECT_EQ(scroll->zoomScale(), 3);
    scroll->zoomToRect({ 100, 50, 150, 100 }, false);
    // A rect of 150 by 100 would fit the width at 300 / 150 = 2 and the height at 400 / 100 = 4.
    // The smaller scale wins, so that the whole rect stays visible.
    EXPECT_EQ(scroll->zoomScale(), 2);
    // The rect's corner (100, 50) lies at (200, 100) at scale 2, but the content is then exactly
    // as tall as the view, so y stays at 0.
    EXPECT_EQ(scroll->contentOffset(), (ui::Point { 200, 0 })); // no lower than the content allows
    EXPECT_NE(std::find(recorder->events.begin(), recorder->events.end(), "zoom"), recorder->events.end());
}

TEST_F(ScrollTest, ContentFollowsTheOffsetForTouchesAndASidewaysPanGoesToTheEnclosingPager)
{
    // A pager of two pages, each holding a vertical table.
    scroll->setContentSize({ 600, 400 });
    scroll->pagingEnabled = true;
    auto rows = std::make_shared<TextRows>();
    rows->sections = { TextRows::numbered(50) };
    auto table = std::make_shared<ui::TableView>(ui::Rect { 0, 0, 300, 400 });
    table->setDataSource(rows);
    table->setDelegate(rows);
    scroll->addSubview(table);
    // Lays the table out so that the cell looked up next exists.
    window->layoutPass();

    auto cell = table->cellForRowAtIndexPath({ 0, 2 });
    ASSERT_TRUE(cell);
    // The touch begins on a row of the inner table, yet the sideways movement turns the outer page
    // and leaves the table's offset alone.
    driver.pan(cell, { -200, 0 });
    EXPECT_EQ(scroll->contentOffset().x, 300);
    EXPECT_EQ(table->contentOffset().y, 0);

    // Back to the first page, so that the table is under the finger again.
    scroll->setContentOffset({ 0, 0 });
    // 132 points are three rows of 44, which brings row 3 to the top edge. The tap at y 10 then
    // falls at 142 in the content, inside row 3 (132 to 176). Without the offset it would have hit
    // row 0.
    driver.pan(cell, { 0, -132 });
    EXPECT_EQ(table->contentOffset().y, 132);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    // A tap lands on the row now under the finger.
    driver.tapAt({ 150, 10 });
    EXPECT_EQ(rows->selected, (std::vector<ui::IndexPath> { { 0, 3 } }));
}
