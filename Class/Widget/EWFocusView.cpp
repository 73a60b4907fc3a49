/*
 * Pages endlessly with three views in a scroll view three widths wide, the current page resting in
 * the middle. reloadData asks the data source for the page count, and loadData fetches the
 * previous, current and next views and puts the offset back to one width. Swipes and the timer
 * only move the offset; scrolled() sees it reach either end, changes m_currentPage and calls
 * loadData again. The data source has to be set before reloadData, which otherwise does nothing.
 */
#include "Class/Widget/EWFocusView.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"

namespace kestro {

// The scroll view holds its delegate weakly; this forwarder lives as long as the banner.
class EWFocusView::ScrollEvents : public ui::ScrollViewDelegate {
public:
    explicit ScrollEvents(EWFocusView& owner) : m_owner(owner) { }
    void scrollViewDidScroll(ui::ScrollView&) override { m_owner.scrolled(); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { m_owner.resetTimer(); }
    void scrollViewDidEndDragging(ui::ScrollView&, bool) override { m_owner.resetTimer(); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { m_owner.endedDecelerating(); }

private:
    // A plain reference, so the banner's destructor detaches the forwarder from the scroll view,
    // which others may still hold through scrollView().
    EWFocusView& m_owner;
};

namespace {

// The banner's own tap recogniser on a page view, so a page handed out again is not given a second.
class FocusPageTap : public ui::TapGestureRecognizer {
public:
    FocusPageTap(const EWFocusView* owner, Action action) : ui::TapGestureRecognizer(std::move(action)), owner(owner) { }
    // Serves only to tell banners apart by address: a page already tapped through another banner
    // still gets a recogniser for this one.
    const EWFocusView* owner;
};

} // namespace

EWFocusView::EWFocusView(ui::Rect frame, bool showPageIndicator)
    : ui::View(frame)
    , m_showPageIndicator(showPageIndicator)
{
    // Has to exist before configScrollView, which hands it to the scroll view as its delegate.
    m_scrollEvents = std::make_shared<ScrollEvents>(*this);
    configScrollView();
    configTitleView();
}

EWFocusView::~EWFocusView()
{
    if (m_timer)
        m_timer->invalidate();
    m_scrollView->setDelegate({});
}

void EWFocusView::configScrollView()
{
    double w = bounds().width();
    double h = bounds().height();
    m_scrollView = ui::make<ui::ScrollView>(bounds());
    m_scrollView->pagingEnabled = true;
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->setDelegate(m_scrollEvents);
    m_scrollView->setContentSize({ 3 * w, h });
    // Starts on the middle slot: 320 of 960 points for a 320-point banner. m_pages is still 0, so
    // scrolled() ignores any event this causes.
    m_scrollView->applyContentOffset({ w, 0 });
    addSubview(m_scrollView);
}

void EWFocusView::configTitleView()
{
    double w = bounds().width();
    double h = bounds().height();
    m_titleBackgroundView = ui::make<ui::View>(ui::Rect { 0, h - 40, w, 40 });
    m_titleBackgroundView->setBackgroundColor(ui::Color::black());
    m_titleBackgroundView->setAlpha(0.6);
    addSubview(m_titleBackgroundView);

    m_titleLabel = ui::make<ui::Label>(ui::Rect { 5, 0, w - 10, 40 });
    m_titleLabel->textAlignment = ui::TextAlignment::Left;
    m_titleLabel->font = ui::Font::system(14);
    m_titleLabel->textColor = ui::Color::white();
    m_titleLabel->setBackgroundColor(ui::Color::clear());
    m_titleBackgroundView->addSubview(m_titleLabel);

    if (m_showPageIndicator) {
        // A fixed place in the bar, whatever the banner's width.
        m_pageControl = ui::make<ui::PageControl>(ui::Rect { 250, 15, 70, 10 });
        m_pageControl->pageIndicatorTintColor = ui::Color::gray();
        m_pageControl->currentPageIndicatorTintColor = ui::Color::white();
        m_titleBackgroundView->addSubview(m_pageControl);
    }
    // Hidden until showTitleBar(); loadData keeps the title and the dots current meanwhile.
    m_titleBackgroundView->setHidden(true);
}

// Handles one step past either end and returns other values unchanged. With 4 pages, -1 gives 3
// and 4 gives 0; with a single page both neighbours are page 0.
int EWFocusView::pageAtIndex(int index) const
{
    if (index == -1)
        index = m_pages - 1;
    if (index == m_pages)
        index = 0;
    return index;
}

void EWFocusView::reloadData()
{
    auto source = dataSource.lock();
    if (!source)
        return;
    m_pages = source->numberOfPages(*this);
    if (m_showPageIndicator)
        m_pageControl->numberOfPages = m_pages;
    if (m_pages > 0) {
        // A shorter list than before must not leave the banner past its end.
        if (m_currentPage >= m_pages)
            m_currentPage = 0;
        loadData();
    }
}

// Rebuilds all three slots after each turn. The order previous, current, next matters, because a
// view's place in m_contentViews decides its x position.
void EWFocusView::loadData()
{
    auto source = dataSource.lock();
    if (!source || m_pages <= 0)
        return;
    m_scrollView->removeAllSubviews();
    m_contentViews.clear();
    for (int page : { pageAtIndex(m_currentPage - 1), m_currentPage, pageAtIndex(m_currentPage + 1) })
        m_contentViews.push_back(source->focusViewPageAtIndex(*this, page));

    for (size_t i = 0; i < m_contentViews.size(); ++i) {
        const auto& v = m_contentViews[i];
        // A page without a view leaves its slot empty; the others keep their places, since x
        // follows from i.
        if (!v)
            continue;
        v->setUserInteractionEnabled(true);
        bool tapped = false;
        for (const auto& g : v->gestureRecognizers())
            if (auto mine = std::dynamic_pointer_cast<FocusPageTap>(g); mine && mine->owner == this)
                tapped = true;
        if (!tapped) {
            auto tap = ui::weakly(*this, [](EWFocusView& self, ui::GestureRecognizer&) { self.handleTap(); });
            v->addGestureRecognizer(std::make_shared<FocusPageTap>(this, std::move(tap)));
        }
        ui::Rect f = v->frame();
        // Set from the slot number, not added to the old x, so a view handed out again lands
        // correctly. The step is the view's own width, which therefore has to equal the banner's:
        // 0, 320, 640.
        f.origin.x = static_cast<double>(i) * f.width();
        v->setFrame(f);
        m_scrollView->addSubview(v);
    }
    // Jumps without animation, so the new middle view takes the place of the one just scrolled to.
    // At one width scrolled() finds neither end reached and turns no further page.
    m_scrollView->setContentOffset({ frame().width(), 0 }, false);
    m_titleLabel->setText(source->focusViewTitleForPageAtIndex(*this, m_currentPage));
    if (m_showPageIndicator)
        m_pageControl->setCurrentPage(m_currentPage);
}

void EWFocusView::scrolled()
{
    double w = bounds().width();
    // Nothing to turn before the pages are loaded, and a banner without width has no pages to turn to.
    if (m_pages <= 0 || w <= 0)
        return;
    // Read once, before loadData moves the offset, so one event turns at most one page. At a width
    // of 320, 640 turns forward and 0 back; the fraction is cut off, so 0.6 already counts as 0
    // while 639.9 is not yet 640.
    int x = static_cast<int>(m_scrollView->contentOffset().x);
    if (x >= 2 * w) {
        m_currentPage = pageAtIndex(m_currentPage + 1);
        loadData();
    }
    if (x <= 0) {
        m_currentPage = pageAtIndex(m_currentPage - 1);
        loadData();
    }
}

// Slides back to the middle slot if a swipe came to rest between two pages.
void EWFocusView::endedDecelerating()
{
    m_scrollView->setContentOffset({ frame().width(), 0 }, true);
}

// Calling this while the timer runs starts the period afresh. The interval is fixed when the timer
// is scheduled, so a new timeInterval needs another call.
void EWFocusView::startAutoRun()
{
    // A period of 0 or less would turn pages as fast as the loop runs.
    if (timeInterval <= 0)
        return;
    if (m_timer)
        m_timer->invalidate();
    // The view's destructor ends the timer.
    m_timer = core::RunLoop::main().scheduleTimer(timeInterval, true, ui::weakly(*this, [](EWFocusView& self, core::Timer&) {
        self.start();
    }));
}

// Only starts the slide to the third slot; the page changes in scrolled() once the offset gets
// there.
void EWFocusView::start()
{
    m_scrollView->setContentOffset({ 2 * frame().width(), 0 }, true);
}

void EWFocusView::stopAutoRun()
{
    if (m_timer && m_timer->isValid())
        m_timer->invalidate();
    m_timer.reset();
}

// Works as a switch: it ends a running timer and otherwise starts one. While the banner runs by
// itself, the start of a drag thus pauses it and the end of the drag begins a new full period.
void EWFocusView::resetTimer()
{
    if (m_timer && m_timer->isValid()) {
        m_timer->invalidate();
        m_timer.reset();
    } else {
        startAutoRun();
    }
}

void EWFocusView::handleTap()
{
    // Reports m_currentPage whichever slot's view was tapped, since the middle slot is the one on
    // show at rest.
    if (auto d = delegate.lock())
        d->focusViewDidSelectAtIndex(*this, m_currentPage);
}

} // namespace kestro
