#pragma once
// A banner that pages endlessly through views a data source supplies: one page on show, swipes to
// the next or previous page (after the last comes the first), advancing by itself on a timer,
// taps on a page reported to a delegate, and an optional translucent title bar with page dots.
// Only three page views are held at a time: previous, current and next.

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PageControl.h"
#include "Platform/UI/ScrollView.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro {

class EWFocusView;

class EWFocusViewDataSource {
public:
    virtual ~EWFocusViewDataSource() = default;
    virtual int numberOfPages(EWFocusView& focusView) = 0;
    // The page's view, framed at x = 0 with the banner's size.
    virtual std::shared_ptr<ui::View> focusViewPageAtIndex(EWFocusView& focusView, int index) = 0;
    virtual std::string focusViewTitleForPageAtIndex(EWFocusView& focusView, int index) = 0;
};

class EWFocusViewDelegate {
public:
    virtual ~EWFocusViewDelegate() = default;
    virtual void focusViewDidSelectAtIndex(EWFocusView& focusView, int index) { (void)focusView; (void)index; }
};

class EWFocusView : public ui::View {
public:
    EWFocusView(ui::Rect frame, bool showPageIndicator);
    ~EWFocusView() override;

    // Seconds between automatic page turns; automatic advancing does not run while it is 0 or less.
    double timeInterval = 0;
    std::weak_ptr<EWFocusViewDataSource> dataSource;
    std::weak_ptr<EWFocusViewDelegate> delegate;

    void reloadData();
    void startAutoRun();
    void stopAutoRun();
    bool isAutoRunning() const { return m_timer && m_timer->isValid(); }
    void showTitleBar() { m_titleBackgroundView->setHidden(false); }
    void hideTitleBar() { m_titleBackgroundView->setHidden(true); }

    int currentPage() const { return m_currentPage; }
    int pages() const { return m_pages; }
    // Wraps -1 to the last page and `pages` to the first.
    int pageAtIndex(int index) const;

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::vector<std::shared_ptr<ui::View>>& contentViews() const { return m_contentViews; }
    const std::shared_ptr<ui::View>& titleBackgroundView() const { return m_titleBackgroundView; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }
    // Only with page dots asked for at creation.
    const std::shared_ptr<ui::PageControl>& pageControl() const { return m_pageControl; }

private:
    class ScrollEvents;
    void configScrollView();
    void configTitleView();
    void loadData();
    void handleTap();
    void start();
    void resetTimer();
    void scrolled();
    void endedDecelerating();

    std::shared_ptr<ScrollEvents> m_scrollEvents;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::vector<std::shared_ptr<ui::View>> m_contentViews;
    core::TimerRef m_timer;
    std::shared_ptr<ui::View> m_titleBackgroundView;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::PageControl> m_pageControl;
    int m_pages = 0;
    int m_currentPage = 0;
    bool m_showPageIndicator = false;
};

} // namespace kestro
