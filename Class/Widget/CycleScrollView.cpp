/*
 * Runs a picture carousel with a single image view whose content is replaced, so no page views are
 * scrolled. A new address list resets the index, draws the page and restarts the timer. Swipes and
 * timer ticks both end in scrollToIndex, which wraps the index and redraws through showPage. The
 * index, the addresses and the captions are shared by all these paths, and showPage relies on the
 * index lying within the address list.
 */
#include "Class/Widget/CycleScrollView.h"

#include "Platform/UI/Action.h"
#include "Platform/UI/GestureRecognizer.h"

namespace kestro {

CycleScrollView::CycleScrollView(ui::Rect frame, ui::ImagePtr placeholder)
    : ui::View(frame)
    , m_placeholder(std::move(placeholder))
{
    setClipsToBounds(true);
    m_imageView = std::make_shared<ui::ImageView>(bounds());
    m_imageView->setImage(m_placeholder);
    m_imageView->setClipsToBounds(true);
    addSubview(m_imageView);

    m_captionBand = std::make_shared<ui::View>(ui::Rect { 0, frame.size.height - kCaptionHeight, frame.size.width, kCaptionHeight });
    m_captionBand->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.5));
    m_captionBand->setHidden(true);
    m_captionBand->setUserInteractionEnabled(false);
    m_titleLabel = std::make_shared<ui::Label>(ui::Rect { 15, 0, frame.size.width - 30, kCaptionHeight });
    m_titleLabel->font = ui::Font::system(14);
    m_titleLabel->textColor = ui::Color::white();
    m_captionBand->addSubview(m_titleLabel);
    addSubview(m_captionBand);

    m_pageControl = std::make_shared<ui::PageControl>();
    m_pageControl->hidesForSinglePage = true;
    m_pageControl->pageIndicatorTintColor = ui::Color::rgb(211, 211, 211);
    m_pageControl->setUserInteractionEnabled(false);
    addSubview(m_pageControl);
    // The dots have no frame yet; layoutSubviews places them, because their width depends on the
    // page count.
    setNeedsLayout();
}

CycleScrollView::~CycleScrollView()
{
    // The timer repeats, so it has to be ended here or it could outlive the view.
    if (m_timer)
        m_timer->invalidate();
}

void CycleScrollView::setCurrentPageDotColor(ui::Color color)
{
    m_pageControl->currentPageIndicatorTintColor = color;
}

void CycleScrollView::setImageURLStringsGroup(std::vector<std::string> urls)
{
    m_urls = std::move(urls);
    // Reset before showPage runs: an index of 4 kept from a five-page list would read past the end
    // of a two-page one.
    m_index = 0;
    m_pageControl->numberOfPages = numberOfPages();
    attachGestures();
    showPage();
    restartTimer();
    setNeedsLayout();
}

// Captions may arrive before or after the addresses, since showPage matches them by index each
// time.
void CycleScrollView::setTitlesGroup(std::vector<std::string> titles)
{
    m_titles = std::move(titles);
    showPage();
}

void CycleScrollView::scrollToIndex(int index)
{
    int count = numberOfPages();
    if (count == 0)
        return;
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second remainder. With 3 pages, -1 becomes -1 + 3 = 2, the last page, and 3 becomes 0.
    m_index = ((index % count) + count) % count;
    showPage();
}

void CycleScrollView::showPage()
{
    if (m_urls.empty()) {
        m_imageView->setImage(m_placeholder);
        m_captionBand->setHidden(true);
        return;
    }
    m_imageView->setImageWithURL(m_urls[m_index], m_placeholder);
    // There may be fewer captions than pages: with two captions the third page gets an empty one,
    // which hides the band.
    std::string caption = m_index < static_cast<int>(m_titles.size()) ? m_titles[m_index] : "";
    m_titleLabel->setText(caption);
    m_captionBand->setHidden(caption.empty());
    m_pageControl->setCurrentPage(m_index);
}

// Ends the old timer before checking whether a new one is due, so leaving the window or emptying
// the list also stops the turning. The interval is read here, so a changed autoScrollTimeInterval
// counts from the next restart.
void CycleScrollView::restartTimer()
{
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    // The carousel moves on by itself only while it is on screen with more than one page.
    if (numberOfPages() < 2 || !window() || autoScrollTimeInterval <= 0)
        return;
    m_timer = core::RunLoop::main().scheduleTimer(autoScrollTimeInterval, true, ui::weakly(*this, [](CycleScrollView& self, core::Timer&) {
        self.showNextPage();
    }));
}

void CycleScrollView::attachGestures()
{
    // Each new address list calls this again; a second pair of swipe recognisers would move two
    // pages per swipe.
    if (m_gesturesAttached)
        return;
    m_gesturesAttached = true;
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::weakly(*this, [](CycleScrollView& s, ui::GestureRecognizer&) {
        if (s.numberOfPages() > 0 && s.clickItemOperationBlock)
            s.clickItemOperationBlock(s.m_index);
    }));
    addGestureRecognizer(tap);
    for (unsigned direction : { unsigned(ui::SwipeLeft), unsigned(ui::SwipeRight) }) {
        auto swipe = std::make_shared<ui::SwipeGestureRecognizer>(ui::weakly(*this, [direction](CycleScrollView& s, ui::GestureRecognizer&) {
            // The step may leave the range, as scrollToIndex wraps it: a right swipe on the first
            // of 4 pages asks for -1 and shows page 3.
            s.scrollToIndex(s.m_index + (direction == ui::SwipeLeft ? 1 : -1));
            // A page a person chose stays its full interval.
            s.restartTimer();
        }));
        swipe->direction = direction;
        addGestureRecognizer(swipe);
    }
}

void CycleScrollView::didMoveToWindow()
{
    restartTimer();
}

void CycleScrollView::layoutSubviews()
{
    auto size = bounds().size;
    m_imageView->setFrame({ 0, 0, size.width, size.height });
    m_captionBand->setFrame({ 0, size.height - kCaptionHeight, size.width, kCaptionHeight });
    auto dots = m_pageControl->sizeForNumberOfPages(numberOfPages());
    dots.height = 10;
    double x = pageControlAliment == PageControlAlignment::Right ? size.width - dots.width - pageControlRightOffset.width
                                                                 : (size.width - dots.width) / 2;
    // The height of pageControlRightOffset counts for both alignments, its width only for Right.
    // In a 320-point view, dots 60 wide start at 250 when right-aligned, and the caption is then
    // 230 wide and ends at 245.
    double y = size.height - dots.height - pageControlRightOffset.height;
    m_pageControl->setFrame({ x, y, dots.width, dots.height });
    // The caption leaves room for the dots on its right.
    m_titleLabel->setFrame({ 15, 0, std::max(0.0, x - 20), kCaptionHeight });
}

} // namespace kestro
