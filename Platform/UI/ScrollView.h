#pragma once
// A scroll view: a window onto content larger than itself. The content offset is the bounds origin,
// so subviews are placed in content coordinates and hit testing and drawing follow the offset.
//
// Movements a person makes (drag, fling, page, pull, pinch) are verbs on the view; they tell the
// delegate what the platform tells it (will-begin-dragging, did-scroll, did-end-dragging with the
// decelerate flag, did-end-decelerating). A movement ends at once: its final offset is applied in
// the same call, so tests need no frames. An animated setContentOffset applies its offset at once
// and reports did-end-scrolling-animation when the clock passes its 0.3 s.
// The driver's pan reaches the view through its pan recogniser; a pan along an axis this view cannot
// scroll goes to the nearest enclosing scroll view that can (a table inside a sideways pager).

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class ScrollView;
class RefreshHeader;
class RefreshFooter;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) { }
    virtual void scrollViewWillBeginDragging(ScrollView&) { }
    virtual void scrollViewDidEndDragging(ScrollView&, bool decelerate) { (void)decelerate; }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
    // The view that pinching scales; nothing: the view does not zoom.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) { }
    virtual void scrollViewDidEndZooming(ScrollView&, View* view, double scale) { (void)view; (void)scale; }
};

enum class ScrollIndicatorStyle { Default, Black, White };

class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});
    ~ScrollView() override;

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return m_delegate.lock(); }

    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    // Any offset is accepted from code (as the platform does); movements a person makes stay in range.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const EdgeInsets& insets);
    EdgeInsets scrollIndicatorInsets;

    // The offsets a person can rest at: from -inset to content + inset - bounds (never below the start).
    Point minContentOffset() const;
    Point maxContentOffset() const;
    Point clampedOffset(Point offset) const;
    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    // Scrolls the least amount that shows `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    ScrollIndicatorStyle indicatorStyle = ScrollIndicatorStyle::Default;
    bool scrollsToTop = true;
    bool delaysContentTouches = true;
    bool directionalLockEnabled = false;
    bool keyboardDismissOnDrag = false;
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on);

    bool isDragging() const { return m_dragging; }
    bool isTracking() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    // Zooming of the delegate's zooming view (scaled about its top-left corner; the content size
    // follows the scaled view).
    double minimumZoomScale = 1;
    double maximumZoomScale = 1;
    double zoomScale() const { return m_zoomScale; }
    void setZoomScale(double scale, bool animated = false);
    void zoomToRect(const Rect& rect, bool animated);
    bool isZooming() const { return m_zooming; }

    // Pull-to-refresh controls (see Refresh.h); setting nothing removes the control.
    void setRefreshHeader(std::shared_ptr<RefreshHeader> header);
    std::shared_ptr<RefreshHeader> refreshHeader() const { return m_header; }
    void setRefreshFooter(std::shared_ptr<RefreshFooter> footer);
    std::shared_ptr<RefreshFooter> refreshFooter() const { return m_footer; }

    // A person's movements. `translation` is the finger's movement (up = negative y moves the content
    // up, showing what is below); `velocity` in points per second at release (0: no fling).
    // Each returns false when the view does not scroll (scrolling off or hidden).
    bool drag(Point translation, Point velocity = {});
    bool fling(Point translation);
    // One page further (+1) or back (-1) along the scrolling axis.
    bool page(int delta);
    // To the very top or bottom, as repeated drags would.
    bool scrollToTop();
    bool scrollToBottom();
    // Pulls past the edge far enough to trigger a pull-to-refresh control, then lets go.
    bool pullDown(double distance = 80);
    bool pullUp(double distance = 80);
    // Pinching by a factor.
    bool pinch(double factor);

    // Internal for subclasses and refresh controls.
    using ScrollObserver = std::function<void(ScrollView&)>;
    // Raw offset change without range checks or delegate calls beyond did-scroll.
    void applyContentOffset(Point offset);
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return m_pan; }

    std::string dumpKind() const override { return {}; }

protected:
    // Hooks for tables and collections: the visible region moved or resized.
    virtual void contentOffsetDidChange() { }
    virtual void contentSizeDidChange() { }
    void boundsSizeChanged() override;
    // A horizontal pan over this view that is not a scroll; true when handled (a table's swipe
    // to delete).
    virtual bool handleSidewaysPan(Point windowStart, Point translation) { (void)windowStart; (void)translation; return false; }

    // Delegate calls for subclasses.
    template<typename Fn>
    void tellDelegate(Fn&& fn)
    {
        if (auto d = m_delegate.lock())
            fn(*d);
    }

private:
    void onPan(GestureRecognizer& g);
    void beginDrag();
    void moveDrag(Point translation);
    void endDrag(Point velocity);
    Point pageTarget(Point releaseOffset, Point velocity) const;
    void layoutRefreshControls();
    ScrollView* enclosingScrollerFor(Point translation);

    std::weak_ptr<ScrollViewDelegate> m_delegate;
    Size m_contentSize;
    EdgeInsets m_contentInset;
    bool m_scrollEnabled = true;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_zooming = false;
    double m_zoomScale = 1;
    Size m_zoomBase;
    Point m_dragStartOffset;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    // A pan handed on to an enclosing scroll view, or taken as a sideways swipe.
    ScrollView* m_panTarget = nullptr;
    bool m_panSideways = false;
    Point m_panStartWindow;
    std::shared_ptr<RefreshHeader> m_header;
    std::shared_ptr<RefreshFooter> m_footer;
    int m_animationGeneration = 0;
};

class Window;

// The nearest scroll view that holds `view` (or the view itself), for driving a list from one of its rows.
std::shared_ptr<ScrollView> enclosingScrollView(const std::shared_ptr<View>& view);
// The scroll view a person would drag on the screen now: the visible one showing the most area
// (the list of a list screen). Nothing when none is shown.
std::shared_ptr<ScrollView> mainScrollView(Window& window);

} // namespace ui
