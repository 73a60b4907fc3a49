/*
 * Drives a wrapping banner through its scroll view, its timer and taps, and checks which page it
 * lands on. The banner keeps three content views, for the previous, current and next page, and
 * rests scrolled one width in. Moving the offset to either side changes the page, reloads the
 * three views and puts the offset back in the middle. One page source serves as data source and
 * delegate, so it supplies the labels and records the requests and selections the tests read.
 */
#include "UI/UITest.h"

#include "Class/Widget/EWFocusView.h"
#include "Platform/UI/ViewController.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

// Hands out one label per page, the same objects on every load, and counts what it is asked.
class BannerPages : public EWFocusViewDataSource, public EWFocusViewDelegate {
public:
    BannerPages(int count, double width, double height)
    {
        for (int i = 0; i < count; ++i) {
            auto l = ui::make<ui::Label>(ui::Rect { 0, 0, width, height });
            l->setText("page" + std::to_string(i));
            views.push_back(l);
        }
    }
    int numberOfPages(EWFocusView&) override { return static_cast<int>(views.size()); }
    std::shared_ptr<ui::View> focusViewPageAtIndex(EWFocusView&, int index) override
    {
        asked.push_back(index);
        // An index outside the list throws here, so a banner that fails to wrap an index fails the
        // test.
        auto& v = views.at(static_cast<size_t>(index));
        // The label is reused and may still sit in the slot of its last load, so its origin goes
        // back to zero while its size stays.
        v->setFrame({ 0, 0, v->width(), v->height() });
        return v;
    }
    std::string focusViewTitleForPageAtIndex(EWFocusView&, int index) override { return "title" + std::to_string(index); }
    void focusViewDidSelectAtIndex(EWFocusView&, int index) override { selected.push_back(index); }

    std::vector<std::shared_ptr<ui::Label>> views;
    std::vector<int> asked;
    std::vector<int> selected;
};

class FocusViewTest : public UITest {
protected:
    // Builds a banner of the given width inside the window and loads it. The source and delegate
    // are set before reloadData, which needs them to ask for pages. The fixture keeps the source,
    // and a second call replaces it.
    std::shared_ptr<EWFocusView> banner(int pages, double width = 320, bool dots = true)
    {
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        auto b = std::make_shared<EWFocusView>(ui::Rect { 0, 64, width, 160 }, dots);
        source = std::make_shared<BannerPages>(pages, width, 160);
        b->dataSource = source;
        b->delegate = source;
        vc->view()->addSubview(b);
        b->reloadData();
        driver.idle();
        return b;
    }
    static std::vector<std::string> shown(const EWFocusView& b)
    {
        std::vector<std::string> out;
        for (const auto& v : b.contentViews())
            out.push_back(v->textContent());
        return out;
    }
    std::shared_ptr<BannerPages> source;
};

TEST_F(FocusViewTest, WrapsAroundBothEnds)
{
    auto b = banner(3);
    // The page before page 0 is the last one, so three pages load as 2, 0, 1 from left to right.
    EXPECT_EQ(shown(*b), (std::vector<std::string> { "page2", "page0", "page1" }));
    EXPECT_DOUBLE_EQ(b->scrollView()->contentOffset().x, 320);
    EXPECT_DOUBLE_EQ(b->scrollView()->contentSize().width, 960);
    EXPECT_EQ(b->titleLabel()->text(), "title0");
    EXPECT_EQ(b->pageAtIndex(-1), 2);
    EXPECT_EQ(b->pageAtIndex(3), 0);
    EXPECT_EQ(b->pageAtIndex(1), 1);

    // Back from the first page to the last, then on from the last to the first.
    b->scrollView()->setContentOffset({ 0, 0 });
    EXPECT_EQ(b->currentPage(), 2);
    EXPECT_EQ(shown(*b), (std::vector<std::string> { "page1", "page2", "page0" }));
    EXPECT_EQ(b->titleLabel()->text(), "title2");
    EXPECT_EQ(b->pageControl()->currentPage(), 2);
    EXPECT_DOUBLE_EQ(b->scrollView()->contentOffset().x, 320);
    // The banner stands on page 2 again in the middle slot, so 640 is one width forward and wraps
    // to page 0.
    b->scrollView()->setContentOffset({ 640, 0 });
    EXPECT_EQ(b->currentPage(), 0);
    EXPECT_DOUBLE_EQ(b->contentViews()[2]->x(), 640);
}

TEST_F(FocusViewTest, OnePageIsShownOnBothSides)
{
    auto b = banner(1);
    // Previous, current and next all wrap to index 0, so the single page is asked for three times.
    EXPECT_EQ(source->asked, (std::vector<int> { 0, 0, 0 }));
    b->scrollView()->setContentOffset({ 640, 0 });
    EXPECT_EQ(b->currentPage(), 0);
}

TEST_F(FocusViewTest, AdvancesOnTheClockOnlyWithAPositiveInterval)
{
    auto b = banner(3);
    b->timeInterval = 0;
    b->startAutoRun();
    EXPECT_FALSE(b->isAutoRunning());
    driver.wait(5);
    EXPECT_EQ(b->currentPage(), 0);

    b->timeInterval = 2;
    b->startAutoRun();
    std::vector<int> pages;
    for (int i = 0; i < 4; ++i) {
        driver.wait(2);
        pages.push_back(b->currentPage());
    }
    // Each wait equals the interval and gives one step: from 0 to 1, 2, round to 0, then 1.
    EXPECT_EQ(pages, (std::vector<int> { 1, 2, 0, 1 }));
    b->stopAutoRun();
    driver.wait(10);
    EXPECT_EQ(b->currentPage(), 1);
}

TEST_F(FocusViewTest, DraggingPausesARunningBannerAndTogglesAStoppedOne)
{
    auto b = banner(3);
    b->timeInterval = 3;
    // The drag events are sent to the delegate by hand, which tests its handling without a real
    // touch.
    ui::ScrollViewDelegate* events = b->scrollView()->delegate().get();
    ASSERT_TRUE(events);
    b->startAutoRun();
    events->scrollViewWillBeginDragging(*b->scrollView());
    EXPECT_FALSE(b->isAutoRunning());
    events->scrollViewDidEndDragging(*b->scrollView(), false);
    EXPECT_TRUE(b->isAutoRunning());
    b->stopAutoRun();
    // Nothing is running now, so the start of a drag turns the timer on and its end turns it off,
    // the reverse of the case above.
    events->scrollViewWillBeginDragging(*b->scrollView());
    EXPECT_TRUE(b->isAutoRunning());
    events->scrollViewDidEndDragging(*b->scrollView(), false);
    EXPECT_FALSE(b->isAutoRunning());
}

TEST_F(FocusViewTest, ATapReportsTheCurrentPageOnceHoweverOftenItsViewWasLoaded)
{
    auto b = banner(3);
    for (int i = 0; i < 4; ++i)
        b->scrollView()->setContentOffset({ 640, 0 }); // every page view handed out again
    // Four steps forward from page 0 pass 1, 2 and 0 and end on 1.
    EXPECT_EQ(b->currentPage(), 1);
    // A recogniser added on each load would pile up on the reused labels and report one tap
    // several times.
    for (const auto& v : source->views)
        EXPECT_EQ(v->gestureRecognizers().size(), 1u);
    driver.idle();
    ASSERT_TRUE(driver.tap(b->contentViews()[1]));
    EXPECT_EQ(source->selected, (std::vector<int> { 1 }));
}

TEST_F(FocusViewTest, EmptyReloadKeepsThePagesAndTitleBarKeepsItsDots)
{
    auto b = banner(3, 200);
    EXPECT_TRUE(b->titleBackgroundView()->isHidden());
    // The title bar is 40 high at the foot of a 160-high banner, hence y 120.
    EXPECT_EQ(b->titleBackgroundView()->frame(), (ui::Rect { 0, 120, 200, 40 }));
    EXPECT_EQ(b->pageControl()->frame(), (ui::Rect { 250, 15, 70, 10 }));
    b->showTitleBar();
    EXPECT_FALSE(b->titleBackgroundView()->isHidden());

    source->views.clear();
    b->reloadData();
    EXPECT_EQ(b->pageControl()->numberOfPages, 0);
    EXPECT_EQ(shown(*b), (std::vector<std::string> { "page2", "page0", "page1" }));
    // Scrolling with no pages asks for nothing.
    b->scrollView()->setContentOffset({ 400, 0 });
    // The source's list is empty, so a request for a page would have thrown.
    EXPECT_EQ(b->currentPage(), 0);

    auto noDots = banner(2, 320, false);
    EXPECT_FALSE(noDots->pageControl());
}

} // namespace
