/*
 * Turns a point in a window into a finished gesture on the view tree. Each gesture lays the window
 * out, hit-tests the point and walks from the hit view up through its superviews for a recogniser
 * that takes it; without one, an enabled control or the hit view's own touch methods get the
 * gesture. Queued work and layout are settled before returning, so callers see the outcome. The
 * result is the view that was hit, null when there was none, and does not tell whether anything
 * responded.
 */
#include "Platform/UI/Events.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Window.h"

namespace ui::events {

namespace {

std::vector<std::shared_ptr<View>> chainFrom(const std::shared_ptr<View>& hit)
{
    std::vector<std::shared_ptr<View>> chain;
    for (View* v = hit.get(); v; v = v->superview())
        chain.push_back(v->shared_from_this());
    return chain;
}

// A recogniser that refuses through shouldBegin is passed over for the next one on the same view.
// The accepts test comes first, so shouldBegin is not asked about a gesture that does not fit.
template<typename T>
std::shared_ptr<T> recognizerOn(View& v, const std::function<bool(T&)>& accepts)
{
    for (auto& g : v.gestureRecognizers()) {
        auto t = std::dynamic_pointer_cast<T>(g);
        if (!t || !t->isEnabled() || !accepts(*t))
            continue;
        if (t->shouldBegin && !t->shouldBegin(*t))
            continue;
        return t;
    }
    return nullptr;
}

// The nearest recogniser of type T up from the hit view, stopping at an enabled control (whose own
// action wins over recognisers above it).
template<typename T>
std::shared_ptr<T> findRecognizer(const std::vector<std::shared_ptr<View>>& chain, const std::function<bool(T&)>& accepts,
                                  std::shared_ptr<Control>* control)
{
    // A view's recognisers are tried before the control check, so one attached to a control beats
    // that control's own action. A disabled control does not end the search.
    for (auto& v : chain) {
        if (auto g = recognizerOn<T>(*v, accepts))
            return g;
        if (auto c = std::dynamic_pointer_cast<Control>(v); c && c->isEnabled()) {
            if (control)
                *control = c;
            return nullptr;
        }
    }
    return nullptr;
}

void deliverTouches(const std::shared_ptr<View>& hit, const Touch& t, bool cancelled)
{
    hit->touchesBegan(t);
    if (cancelled)
        hit->touchesCancelled(t);
    else
        hit->touchesEnded(t);
}

// Queued work runs first so that the layout pass covers what it changed.
void settle(Window& window)
{
    core::RunLoop::main().runUntilIdle();
    window.layoutPass();
}

} // namespace

std::shared_ptr<View> tap(Window& window, Point p, int taps)
{
    window.layoutPass();
    auto hit = window.hitTest(window.convertPointFrom(p, nullptr));
    if (!hit)
        return nullptr;
    auto chain = chainFrom(hit);
    Touch touch { p, hit.get(), taps };
    std::shared_ptr<Control> control;
    // The counts must be equal: a double tap skips a single-tap recogniser and goes on to the
    // control or the raw touches.
    auto g = findRecognizer<TapGestureRecognizer>(chain, [taps](TapGestureRecognizer& r) { return r.numberOfTapsRequired == taps; }, &control);
    if (g) {
        g->deliver(GestureState::Ended, p);
        if (!g->cancelsTouchesInView)
            deliverTouches(hit, touch, false);
    } else if (control) {
        // Two taps make two handleTap calls, each carrying a touch with a tap count of 2.
        for (int i = 0; i < taps; ++i)
            control->handleTap(touch);
    } else {
        deliverTouches(hit, touch, false);
    }
    settle(window);
    return hit;
}

std::shared_ptr<View> longPress(Window& window, Point p, double seconds)
{
    window.layoutPass();
    auto hit = window.hitTest(window.convertPointFrom(p, nullptr));
    if (!hit)
        return nullptr;
    auto chain = chainFrom(hit);
    std::shared_ptr<Control> control;
    auto g = findRecognizer<LongPressGestureRecognizer>(chain, [seconds](LongPressGestureRecognizer& r) {
        return seconds >= r.minimumPressDuration;
    }, &control);
    if (g) {
        g->deliver(GestureState::Began, p);
        // Lets work queued by Began run while the finger still counts as down.
        settle(window);
        g->deliver(GestureState::Ended, p);
    } else if (control) {
        // Held and let go inside: still a touch up inside.
        control->handleTap({ p, hit.get(), 1 });
    } else {
        deliverTouches(hit, { p, hit.get(), 1 }, false);
    }
    settle(window);
    return hit;
}

std::shared_ptr<View> swipe(Window& window, Point p, SwipeDirection direction)
{
    window.layoutPass();
    auto hit = window.hitTest(window.convertPointFrom(p, nullptr));
    if (!hit)
        return nullptr;
    auto chain = chainFrom(hit);
    // A swipe moves the finger, so controls do not claim it.
    for (auto& v : chain) {
        // Directions are bit flags, so a recogniser set to left and right takes either;
        // lastDirection tells its handler which one came.
        if (auto g = recognizerOn<SwipeGestureRecognizer>(*v, [direction](SwipeGestureRecognizer& r) { return (r.direction & direction) != 0; })) {
            g->lastDirection = direction;
            g->deliver(GestureState::Ended, p);
            settle(window);
            return hit;
        }
    }
    // Without a swipe recogniser the finger drags 100 points: right gives d = {100, 0} and a
    // release velocity of {kFlickSpeed, 0}.
    Point d { direction == SwipeRight ? 100.0 : direction == SwipeLeft ? -100.0 : 0.0,
              direction == SwipeDown ? 100.0 : direction == SwipeUp ? -100.0 : 0.0 };
    return pan(window, p, p + d, 3, { d.x / 100 * kFlickSpeed, d.y / 100 * kFlickSpeed });
}

std::shared_ptr<View> pan(Window& window, Point from, Point to, int steps, Point release)
{
    window.layoutPass();
    auto hit = window.hitTest(window.convertPointFrom(from, nullptr));
    if (!hit)
        return nullptr;
    auto chain = chainFrom(hit);
    std::shared_ptr<PanGestureRecognizer> g;
    for (auto& v : chain)
        if ((g = recognizerOn<PanGestureRecognizer>(*v, [](PanGestureRecognizer&) { return true; })))
            break;
    // Keeps the divisions by steps below valid and guarantees at least one move.
    steps = std::max(1, steps);
    if (g) {
        g->setPanStart(from);
        g->setVelocity({ (to.x - from.x) * 2, (to.y - from.y) * 2 });
        g->deliver(GestureState::Began, from);
        for (int i = 1; i <= steps; ++i) {
            Point p { from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps };
            g->deliver(GestureState::Changed, p);
        }
        // Replaces the drag velocity, twice the distance covered, so the Ended handler reads the
        // release speed.
        g->setVelocity(release);
        g->deliver(GestureState::Ended, to);
    } else {
        Touch t { from, hit.get(), 1 };
        hit->touchesBegan(t);
        // From x = 0 to 100 in 5 steps, the moves land on 20, 40, 60, 80 and 100, so the touch
        // ends exactly at the target.
        for (int i = 1; i <= steps; ++i) {
            t.locationInWindow = { from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps };
            hit->touchesMoved(t);
        }
        hit->touchesEnded(t);
    }
    settle(window);
    return hit;
}

} // namespace ui::events
