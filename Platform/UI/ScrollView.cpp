/*
 * Scrolls by moving the bounds origin: code calls, drags, paging and pinches all end in
 * applyContentOffset, which re-places the refresh controls, runs the subclass hook and then tells
 * the delegate. A drag runs beginDrag, moveDrag and endDrag in that order, whether it comes from
 * drag() or from the pan recogniser, because moveDrag measures from the offset beginDrag stored.
 * The content size, the insets and the view's own size together give the resting range, which
 * endDrag and the zoom calls clamp to. Two free functions find the scroll view around a given
 * view, or the largest one showing in a window.
 */
#include "Platform/UI/ScrollView.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Refresh.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/Window.h"

#include <cmath>

namespace ui {

namespace {

constexpr double kScrollAnimationDuration = 0.3;
// How far a fling carries past the release point, per point/second of release velocity.
constexpr double kFlingCarry = 0.5;
// Velocity (points/second) above which a paging fling goes to the neighbouring page.
constexpr double kPagingFlingVelocity = 300;

} // namespace

ScrollView::ScrollView(Rect frame)
    : View(frame)
{
    setClipsToBounds(true);
    m_pan = std::make_shared<PanGestureRecognizer>();
    m_pan->cancelsTouchesInView = true;
    // The recogniser lives as long as this view; a raw back pointer is safe.
    m_pan->onAction = [this](GestureRecognizer& g) { onPan(g); };
    addGestureRecognizer(m_pan);
}

ScrollView::~ScrollView() = default;

void ScrollView::setContentSize(Size size)
{
    // Only a real change re-places the refresh controls and runs the hook. The offset is not
    // clamped here, so a caller that shrinks the content does that itself, as setZoomScale does.
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    layoutRefreshControls();
    contentSizeDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    if (insets == m_contentInset)
        return;
    m_contentInset = insets;
    layoutRefreshControls();
}

void ScrollView::setScrollEnabled(bool on)
{
    m_scrollEnabled = on;
    // Disabling the recogniser stops the driver's pans; the flag above stops drag() and makes
    // enclosingScrollerFor pass this view by. Offsets set from code still apply.
    m_pan->setEnabled(on);
}

Point ScrollView::minContentOffset() const
{
    return { -m_contentInset.left, -m_contentInset.top };
}

Point ScrollView::maxContentOffset() const
{
    Point lo = minContentOffset();
    double x = m_contentSize.width + m_contentInset.right - width();
    double y = m_contentSize.height + m_contentInset.bottom - height();
    // Content shorter than the view would put the maximum below the minimum, which std::clamp does
    // not allow. With height 500, content 300 and a top inset of 64, y is -200 and is raised to
    // -64, so there is nothing to scroll. With content 1200 and a bottom inset of 50 it is 750.
    return { std::max(lo.x, x), std::max(lo.y, y) };
}

Point ScrollView::clampedOffset(Point p) const
{
    Point lo = minContentOffset(), hi = maxContentOffset();
    return { std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y) };
}

bool ScrollView::canScrollVertically() const
{
    return maxContentOffset().y > minContentOffset().y;
}

bool ScrollView::canScrollHorizontally() const
{
    return maxContentOffset().x > minContentOffset().x;
}

void ScrollView::applyContentOffset(Point offset)
{
    // An unchanged offset tells nobody, so a did-scroll handler that sets the same offset again
    // does not recurse.
    if (offset == contentOffset())
        return;
    // The bounds change first, so the refresh controls, the hook and the delegate all read the new
    // offset.
    setBounds({ offset, bounds().size });
    layoutRefreshControls();
    contentOffsetDidChange();
    tellDelegate([this](ScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    applyContentOffset(offset);
    if (!animated)
        return;
    AnimationLog::shared().record({ "scroll", kScrollAnimationDuration, 0, toString(offset), className(), {} });
    // Each animated call takes a new number, and a pending callback with an older number stays
    // silent, so two quick calls report one end. The weak pointer lets the view go away while the
    // callback waits.
    int generation = ++m_animationGeneration;
    std::weak_ptr<View> weak = weak_from_this();
    runAfterAnimation(kScrollAnimationDuration, [weak, generation] {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self || self->m_animationGeneration != generation)
            return;
        self->tellDelegate([&](ScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*self); });
    });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    Point o = contentOffset();
    Size s = bounds().size;
    // The far edge is handled before the near one, so a rect larger than the view ends up showing
    // its start. With height 100, offset 0 and a rect from 150 to 350, y becomes 250 and then 150.
    if (rect.maxY() > o.y + s.height)
        o.y = rect.maxY() - s.height;
    if (rect.minY() < o.y)
        o.y = rect.minY();
    if (rect.maxX() > o.x + s.width)
        o.x = rect.maxX() - s.width;
    if (rect.minX() < o.x)
        o.x = rect.minX();
    setContentOffset(clampedOffset(o), animated);
}

void ScrollView::boundsSizeChanged()
{
    layoutRefreshControls();
    // The offset is the same, but a new size shows a different part of the content, so subclasses
    // are told as if it had moved.
    contentOffsetDidChange();
}

// Zooming ---------------------------------------------------------------------------------------

void ScrollView::setZoomScale(double scale, bool animated)
{
    // The inner max keeps the clamp's bounds in order; when the maximum is set below the minimum,
    // the minimum wins.
    scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view) {
        m_zoomScale = scale;
        return;
    }
    // The unscaled size is taken once and later scales multiply it, so scale 2 followed by scale 3
    // gives three times the base, not six.
    if (m_zoomBase.isEmpty())
        m_zoomBase = view->frame().size;
    m_zoomScale = scale;
    view->setTransform(Transform::scale(scale, scale));
    // Half the scaled size as centre keeps the top-left corner at the content origin. A 100 x 200
    // base at scale 2 gets centre (100, 200) and content size 200 x 400.
    view->setCenter({ m_zoomBase.width * scale / 2, m_zoomBase.height * scale / 2 });
    setContentSize({ m_zoomBase.width * scale, m_zoomBase.height * scale });
    if (animated)
        AnimationLog::shared().record({ "zoom", kScrollAnimationDuration, 0, std::to_string(scale), className(), {} });
    // Zooming out can leave the offset beyond the smaller content. This must follow
    // setContentSize, since the range is worked out from it.
    applyContentOffset(clampedOffset(contentOffset()));
    tellDelegate([this](ScrollViewDelegate& dd) { dd.scrollViewDidZoom(*this); });
}

void ScrollView::zoomToRect(const Rect& rect, bool animated)
{
    if (rect.isEmpty())
        return;
    // `rect` is in the zooming view's own (unscaled) coordinates.
    double scale = std::min(width() / rect.width(), height() / rect.height());
    setZoomScale(scale, animated);
    // Read back because setZoomScale may have limited the scale; the offset has to match the scale
    // in force.
    double s = m_zoomScale;
    setContentOffset(clampedOffset({ rect.x() * s, rect.y() * s }), animated);
}

bool ScrollView::pinch(double factor)
{
    if (isHidden() || factor <= 0)
        return false;
    auto d = delegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view)
        return false;
    // isZooming() is true during the did-zoom call and false again by did-end-zooming.
    m_zooming = true;
    setZoomScale(m_zoomScale * factor);
    m_zooming = false;
    tellDelegate([&](ScrollViewDelegate& dd) { dd.scrollViewDidEndZooming(*this, view.get(), m_zoomScale); });
    return true;
}

// A person's movements ----------------------------------------------------------------------------

void ScrollView::beginDrag()
{
    m_dragging = true;
    m_dragStartOffset = contentOffset();
    if (keyboardDismissOnDrag)
        endEditing(true);
    tellDelegate([this](ScrollViewDelegate& d) { d.scrollViewWillBeginDragging(*this); });
}

// `translation` is the total since beginDrag, not a step, so repeated calls do not add up. From
// offset 100, a finger 30 up (-30) gives 130. An axis that neither scrolls nor always bounces
// keeps its starting offset.
void ScrollView::moveDrag(Point translation)
{
    bool vertical = canScrollVertically() || alwaysBounceVertical;
    bool horizontal = canScrollHorizontally() || alwaysBounceHorizontal;
    Point target = m_dragStartOffset;
    if (vertical)
        target.y -= translation.y;
    if (horizontal)
        target.x -= translation.x;
    // Past the edges the content follows the finger only when the view bounces.
    if (!bounces)
        target = clampedOffset(target);
    applyContentOffset(target);
    if (m_header)
        m_header->scrollViewDidMove(*this);
    if (m_footer)
        m_footer->scrollViewDidMove(*this);
}

// `velocity` is the offset's, already turned round by endDrag. With width 320 and a release at 400
// (1.25 pages), a slow release goes to 320, a velocity of 500 to 640 and one of -500 to 320. The
// result is then clamped to the resting range.
Point ScrollView::pageTarget(Point release, Point velocity) const
{
    Point out = release;
    auto snap = [](double offset, double v, double size, double lo, double hi) {
        if (size <= 0)
            return std::clamp(offset, lo, hi);
        double start = std::round(offset / size);
        // A fling moves at most one page from where the drag started; a slow release snaps to the nearest.
        if (v > kPagingFlingVelocity)
            start = std::ceil(offset / size);
        else if (v < -kPagingFlingVelocity)
            start = std::floor(offset / size);
        return std::clamp(start * size, lo, hi);
    };
    Point lo = minContentOffset(), hi = maxContentOffset();
    out.x = snap(release.x, velocity.x, width(), lo.x, hi.x);
    out.y = snap(release.y, velocity.y, height(), lo.y, hi.y);
    return out;
}

void ScrollView::endDrag(Point velocity)
{
    m_dragging = false;
    // A refresh control pulled far enough starts refreshing (and moves the insets) before the
    // content settles.
    if (m_header)
        m_header->scrollViewDidEndDragging(*this);
    if (m_footer)
        m_footer->scrollViewDidEndDragging(*this);
    Point release = contentOffset();
    // The finger moves content the opposite way of the offset: velocity here is the offset's.
    Point v { -velocity.x, -velocity.y };
    // Without paging, a finger velocity of -200 carries the offset 100 points further, as far as
    // the range allows.
    Point target;
    if (pagingEnabled)
        target = pageTarget(release, v);
    else
        target = clampedOffset({ release.x + v.x * kFlingCarry, release.y + v.y * kFlingCarry });
    // An axis that cannot scroll ignores fling and paging and only returns into range.
    if (!canScrollHorizontally() && !alwaysBounceHorizontal)
        target.x = clampedOffset(release).x;
    if (!canScrollVertically() && !alwaysBounceVertical)
        target.y = clampedOffset(release).y;
    // Settling back from past an edge also counts as decelerating, even with no velocity. A
    // release already at rest gets no deceleration calls.
    bool decelerate = !(target == release);
    tellDelegate([&](ScrollViewDelegate& d) { d.scrollViewDidEndDragging(*this, decelerate); });
    if (!decelerate)
        return;
    m_decelerating = true;
    tellDelegate([this](ScrollViewDelegate& d) { d.scrollViewWillBeginDecelerating(*this); });
    applyContentOffset(target);
    m_decelerating = false;
    tellDelegate([this](ScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
}

bool ScrollView::drag(Point translation, Point velocity)
{
    if (!m_scrollEnabled || !isVisibleInTree())
        return false;
    // A delegate call may drop the last other owner of this view; this keeps it alive until the
    // drag is over. The view must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    beginDrag();
    // Moves in steps of at most half the visible size, so a long drag passes every row on the way
    // as a finger would over several frames.
    double distance = std::max(std::abs(translation.x), std::abs(translation.y));
    // A 300 x 400 view steps by 150, so a drag of 1000 takes 7 moves. The floor of 1 avoids
    // dividing by zero for an empty view, and at least one move is made even for no translation.
    double step = std::max(1.0, std::min(width(), height()) / 2);
    int steps = std::clamp(static_cast<int>(std::ceil(distance / step)), 1, 100000);
    for (int i = 1; i <= steps; ++i)
        moveDrag({ translation.x * i / steps, translation.y * i / steps });
    endDrag(velocity);
    return true;
}

bool ScrollView::fling(Point translation)
{
    // A 100-point fling has velocity 500 and so carries 250 further, 350 in all before clamping.
    // With paging on, anything over 60 points passes the paging velocity.
    return drag(translation, { translation.x * 5, translation.y * 5 });
}

bool ScrollView::page(int delta)
{
    if (delta == 0)
        return false;
    // Vertical is used when both axes scroll, and also when neither does.
    bool horizontal = canScrollHorizontally() && !canScrollVertically();
    double size = horizontal ? width() : height();
    if (pagingEnabled) {
        // Each page: past the middle of the page, then released.
        bool moved = false;
        for (int i = 0; i < std::abs(delta); ++i) {
            // Released at 0.6 of a page with no velocity, the offset rounds to the next one: with
            // size 300, 180 settles at 300. drag() stands before `||` so that it runs for every
            // page, even once `moved` is true.
            double d = (delta > 0 ? -1 : 1) * (size * 0.6);
            moved = drag(horizontal ? Point { d, 0 } : Point { 0, d }) || moved;
        }
        return moved;
    }
    double d = -delta * size;
    return drag(horizontal ? Point { d, 0 } : Point { 0, d });
}

// From offset 500 with a minimum of -64 the finger moves down 564. The result is true even when
// already at the top, since drag() reports that the view took the movement, not that it moved.
bool ScrollView::scrollToTop()
{
    double dy = contentOffset().y - minContentOffset().y;
    return drag({ 0, dy });
}

bool ScrollView::scrollToBottom()
{
    double dy = maxContentOffset().y - contentOffset().y;
    return drag({ 0, -dy });
}

bool ScrollView::pullDown(double distance)
{
    // Measured from the current offset, so it works from anywhere in the list: at 200 with a
    // minimum of 0 and distance 80 the finger moves 280. With `bounces` off, moveDrag stops at the
    // edge.
    double dy = contentOffset().y - (minContentOffset().y - distance);
    return drag({ 0, std::max(0.0, dy) });
}

bool ScrollView::pullUp(double distance)
{
    double dy = (maxContentOffset().y + distance) - contentOffset().y;
    return drag({ 0, -std::max(0.0, dy) });
}

// The pan recogniser -----------------------------------------------------------------------------

ScrollView* ScrollView::enclosingScrollerFor(Point translation)
{
    // The larger component decides the axis, and a tie counts as vertical, as in onPan.
    bool vertical = std::abs(translation.y) >= std::abs(translation.x);
    for (View* v = superview(); v; v = v->superview()) {
        auto* s = dynamic_cast<ScrollView*>(v);
        if (!s || !s->isScrollEnabled())
            continue;
        if (vertical ? (s->canScrollVertically() || s->alwaysBounceVertical)
                     : (s->canScrollHorizontally() || s->alwaysBounceHorizontal))
            return s;
    }
    return nullptr;
}

void ScrollView::onPan(GestureRecognizer& g)
{
    auto& pan = static_cast<PanGestureRecognizer&>(g);
    Point translation = pan.translationInView(nullptr);
    switch (g.state()) {
    case GestureState::Began: {
        // The driver reports the whole movement as the velocity before the first step.
        Point v = pan.velocityInView(nullptr);
        bool vertical = std::abs(v.y) >= std::abs(v.x);
        bool mine = vertical ? (canScrollVertically() || alwaysBounceVertical)
                             : (canScrollHorizontally() || alwaysBounceHorizontal);
        m_panSideways = false;
        m_panTarget = this;
        m_panStartWindow = g.locationInWindow();
        // A sideways pan this view cannot scroll is offered to handleSidewaysPan first, with no
        // translation yet, and only then to an enclosing scroller, so a row swipe wins over a
        // surrounding pager. If nobody takes it, this view stays the target.
        if (!mine) {
            if (!vertical && handleSidewaysPan(m_panStartWindow, { 0, 0 })) {
                m_panSideways = true;
                m_panTarget = nullptr;
                break;
            }
            if (auto* other = enclosingScrollerFor(v))
                m_panTarget = other;
        }
        m_panTarget->beginDrag();
        break;
    }
    case GestureState::Changed:
        if (m_panTarget)
            m_panTarget->moveDrag(translation);
        break;
    case GestureState::Ended:
    case GestureState::Cancelled:
        if (m_panSideways) {
            // The swipe handler gets the full translation only here; nothing is sent to it while
            // the finger moves.
            handleSidewaysPan(m_panStartWindow, translation);
        } else if (m_panTarget) {
            // The finger's speed as it lifts: none after a drag that stopped, a flick's otherwise.
            m_panTarget->endDrag(g.state() == GestureState::Ended ? pan.velocityInView(nullptr) : Point {});
        }
        m_panTarget = nullptr;
        m_panSideways = false;
        break;
    default:
        break;
    }
}

// Refresh controls -------------------------------------------------------------------------------

void ScrollView::setRefreshHeader(std::shared_ptr<RefreshHeader> header)
{
    // Setting the same control again must not detach and re-attach it.
    if (m_header == header)
        return;
    if (m_header) {
        m_header->detach(*this);
        m_header->removeFromSuperview();
    }
    m_header = std::move(header);
    if (m_header) {
        // Lets the header be pulled even when the content is too short to scroll.
        alwaysBounceVertical = true;
        insertSubview(m_header, 0);
        m_header->attach(*this);
    }
    layoutRefreshControls();
}

// Follows the same order as the header: the old control is detached and removed before the new one
// is inserted and attached.
void ScrollView::setRefreshFooter(std::shared_ptr<RefreshFooter> footer)
{
    if (m_footer == footer)
        return;
    if (m_footer) {
        m_footer->detach(*this);
        m_footer->removeFromSuperview();
    }
    m_footer = std::move(footer);
    if (m_footer) {
        alwaysBounceVertical = true;
        insertSubview(m_footer, 0);
        m_footer->attach(*this);
    }
    layoutRefreshControls();
}

// Runs after each change here of content size, insets, offset, view size or control, as the
// controls are placed relative to these.
void ScrollView::layoutRefreshControls()
{
    if (m_header)
        m_header->placeIn(*this);
    if (m_footer)
        m_footer->placeIn(*this);
}

std::shared_ptr<ScrollView> enclosingScrollView(const std::shared_ptr<View>& view)
{
    // The search starts at the view itself, so a scroll view finds itself; a null `view` gives
    // nothing.
    for (View* v = view.get(); v; v = v->superview())
        if (auto* s = dynamic_cast<ScrollView*>(v))
            return core::sharedFrom(*s);
    return nullptr;
}

std::shared_ptr<ScrollView> mainScrollView(Window& window)
{
    std::shared_ptr<ScrollView> best;
    double bestArea = 0;
    for (auto& v : visibleViewsOf(window)) {
        auto s = std::dynamic_pointer_cast<ScrollView>(v);
        if (!s)
            continue;
        // Only the part inside the window counts, so a large list mostly off screen can lose to a
        // smaller one in full view. On equal areas the first found stays, and one with no area
        // showing is not chosen.
        Rect shown = s->frameInWindow().intersection(window.frame());
        double area = shown.width() * shown.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

} // namespace ui
