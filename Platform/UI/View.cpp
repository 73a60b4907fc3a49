/*
 * Keeps the view tree and what depends on it: geometry, layout, hit testing, the responder chain
 * and animations. A superview holds shared references to its subviews while the pointer back up is
 * raw, so attaching, detaching and destruction must keep the two in step. A size change
 * autoresizes the subviews and marks the view for layout; the window is told, and layoutIfNeeded
 * later walks the tree downwards. Touches go the other way: hitTest finds the frontmost view, and
 * unhandled touches climb through nextResponder. The first responder is one static pointer shared
 * by every Responder.
 */
#include "Platform/UI/View.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <typeinfo>

namespace ui {

// ---- Responder ----

Point Touch::locationIn(const View* v) const
{
    // Window coordinates are written as a null view in the conversion methods.
    return v ? v->convertPointFrom(locationInWindow, nullptr) : locationInWindow;
}

// The static pointer is raw, so it must be cleared here or it would dangle. No resign hook runs on
// this path.
Responder::~Responder()
{
    if (s_first == this)
        s_first = nullptr;
}

// The current holder must agree to resign before the pointer moves; if it refuses, nothing changes
// and the result is false. The pointer is set before the hook runs, so the hook already sees this
// object as first responder.
bool Responder::becomeFirstResponder()
{
    if (!canBecomeFirstResponder())
        return false;
    if (s_first == this)
        return true;
    if (s_first && !s_first->resignFirstResponder())
        return false;
    s_first = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder()
{
    // Not being first responder counts as success, so a caller may ask without checking first.
    if (s_first != this)
        return true;
    if (!canResignFirstResponder())
        return false;
    s_first = nullptr;
    didResignFirstResponder();
    return true;
}

// The four touch methods pass the touch up the chain by default. It stops at the first override
// that does not forward it, or is dropped where the chain ends.
void Responder::touchesBegan(const Touch& t)
{
    if (auto* n = nextResponder())
        n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t)
{
    if (auto* n = nextResponder())
        n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t)
{
    if (auto* n = nextResponder())
        n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t)
{
    if (auto* n = nextResponder())
        n->touchesCancelled(t);
}

// Clears the pointer without asking the holder and without its resign hook; endEditing uses this
// when a forced resign is refused.
void resetFirstResponder() { Responder::s_first = nullptr; }

// ---- View ----

View::View(Rect frame)
    : m_frame(frame)
    , m_contentMode(ContentMode::ScaleToFill)
{
}

View::~View()
{
    // Others may still hold a child after this view is gone, so its raw back pointer has to be
    // cleared.
    for (auto& child : m_subviews)
        child->m_superview = nullptr;
    for (auto& [key, anim] : m_animations)
        if (anim->onStop)
            anim->onStop(false);
}

// Uses the dynamic type, so a subclass reports its own name. "ui::Label" becomes "Label"; if
// demangling fails, the mangled name is used.
std::string View::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // __cxa_demangle allocates its result with malloc, so the caller must free it.
    std::free(demangled);
    if (auto pos = name.rfind("::"); pos != std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

// A move only stores the frame and counts it. A new size also autoresizes the subviews, then
// requests layout, then calls the hook, which therefore sees the subviews already resized.
void View::setFrame(const Rect& frame)
{
    if (frame == m_frame)
        return;
    Size old = m_frame.size;
    m_frame = frame;
    ++m_frameChanges;
    if (!(old == frame.size)) {
        resizeSubviews(old);
        setNeedsLayout();
        boundsSizeChanged();
    }
}

// The origin shifts the content and never touches the frame. A new size is applied around the
// centre: frame (10, 10, 100, 40) given bounds of 60 by 20 becomes (30, 20, 60, 20).
void View::setBounds(const Rect& b)
{
    m_boundsOrigin = b.origin;
    if (!(b.size == m_frame.size)) {
        Point c = center();
        setFrame({ c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height() });
    }
}

void View::setCenter(Point c)
{
    setFrame({ c.x - m_frame.width() / 2, c.y - m_frame.height() / 2, m_frame.width(), m_frame.height() });
}

// Needs the size from before the change, because the child's right and bottom margins are measured
// against it. Each axis is handled on its own.
void View::resizeSubviews(Size old)
{
    double dw = m_frame.width() - old.width, dh = m_frame.height() - old.height;
    for (auto& child : m_subviews) {
        unsigned m = child->m_autoresizing;
        if (m == AutoresizingNone)
            continue;
        Rect f = child->m_frame;
        auto share = [](double delta, bool a, bool b, bool c, double va, double vb, double vc, double* outA, double* outB) {
            // Splits `delta` among the flexible parts in proportion to their current sizes.
            double total = (a ? va : 0) + (b ? vb : 0) + (c ? vc : 0);
            int n = int(a) + int(b) + int(c);
            if (n == 0)
                return;
            // Example: a width going from 100 to 130 with a child at x 10, width 60, right margin
            // 30, and flexible width and right margin. The total is 90, so the width gets 30 * 60
            // / 90 = 20 and the margin the other 10. When the flexible parts are all zero, they
            // share the delta equally.
            auto part = [&](bool on, double v) { return !on ? 0.0 : total > 0 ? delta * v / total : delta / n; };
            *outA = part(a, va);
            *outB = part(b, vb);
        };
        double dl = 0, dwid = 0;
        // Only the leading margin and the size are returned; the trailing margin follows from
        // them.
        share(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, f.x(), f.width(),
              old.width - f.maxX(), &dl, &dwid);
        double dt = 0, dhgt = 0;
        share(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, f.y(), f.height(),
              old.height - f.maxY(), &dt, &dhgt);
        child->setFrame({ f.x() + dl, f.y() + dt, f.width() + dwid, f.height() + dhgt });
    }
}

// Single entry point for adding, inserting and reordering. Passing null or the view itself does
// nothing, and an index beyond the end means the front.
void View::attach(const std::shared_ptr<View>& view, size_t index)
{
    if (!view || view.get() == this)
        return;
    // Read before the tree changes, to tell below whether the window really differs.
    Window* oldWindow = view->window();
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t cur = size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        // The index counts positions before the erase. Moving A to 2 in A, B, C leaves B, C after
        // the erase, so 2 becomes 1 and the result is B, A, C: A lands just behind C, as asked.
        if (index > cur)
            --index;
        m_subviews.insert(m_subviews.begin() + long(std::min(index, m_subviews.size())), view);
        return;
    }
    // Holds the object while the old superview gives up its reference.
    auto keep = view;
    if (view->m_superview)
        view->m_superview->detachChild(view.get());
    m_subviews.insert(m_subviews.begin() + long(std::min(index, m_subviews.size())), view);
    view->m_superview = this;
    // Requested after the superview is set, so that window() can find the window and schedule a
    // pass.
    view->setNeedsLayout();
    view->didMoveToSuperview();
    if (oldWindow != view->window())
        view->notifyWindowChange();
}

// Cuts both links and nothing more; calling the hooks is left to the caller.
void View::detachChild(const View* child)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == child; });
    if (it == m_subviews.end())
        return;
    (*it)->m_superview = nullptr;
    m_subviews.erase(it);
}

void View::notifyWindowChange()
{
    didMoveToWindow();
    // A hook may add or remove subviews, so the loop runs over a copy.
    auto children = m_subviews;
    for (auto& c : children)
        c->notifyWindowChange();
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, m_subviews.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) { attach(view, index); }

// An unknown sibling puts the view at the very back; in insertSubviewAbove it goes to the very
// front.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    attach(view, it == m_subviews.end() ? 0 : size_t(it - m_subviews.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    attach(view, it == m_subviews.end() ? m_subviews.size() : size_t(it - m_subviews.begin()) + 1);
}

void View::removeFromSuperview()
{
    if (!m_superview)
        return;
    // The superview may hold the last reference, and members are still used after the detach. This
    // requires that a shared_ptr owns the view.
    auto keep = shared_from_this();
    // Has to be read before the detach, which cuts the path to the window.
    bool hadWindow = window() != nullptr;
    // A field leaving the screen stops being edited.
    if (auto* first = dynamic_cast<View*>(Responder::firstResponder()); first && (first == this || first->isDescendantOf(this)))
        first->resignFirstResponder();
    m_superview->detachChild(this);
    didMoveToSuperview();
    if (hadWindow)
        notifyWindowChange();
}

void View::removeAllSubviews()
{
    // Each removal erases from m_subviews, so a copy is walked.
    auto children = m_subviews;
    for (auto& c : children)
        c->removeFromSuperview();
}

void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
}

bool View::isDescendantOf(const View* view) const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

// The window is found by climbing to the root each time, not stored. A tree whose root is not a
// Window gives null.
Window* View::window() const
{
    const View* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

ViewController* View::owningController() const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_viewController)
            return v->m_viewController;
    return nullptr;
}

// Tags start at 0, so a search for 0 matches the first view that was never tagged, often this one.
std::shared_ptr<View> View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return shared_from_this();
    for (auto& c : m_subviews)
        if (auto found = c->viewWithTag(tag))
            return found;
    return nullptr;
}

// Each alpha is tested by itself and not multiplied: a view at 0.05 inside another at 0.05 still
// counts as visible.
bool View::isVisibleInTree() const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_hidden || v->m_alpha < 0.01)
            return false;
    return true;
}

// Outside a window only the flag is set; attach asks again for the view it adds.
void View::setNeedsLayout()
{
    m_needsLayout = true;
    if (auto* w = window())
        w->scheduleLayoutPass();
}

void View::layoutIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the callbacks, so a request made during layout survives for another pass.
        m_needsLayout = false;
        ++m_layoutPasses;
        auto* vc = m_viewController;
        if (vc)
            vc->viewWillLayoutSubviews();
        layoutSubviews();
        // The layout code may have given the view to another controller, or to none; then the
        // second callback is skipped.
        if (vc && vc == m_viewController)
            vc->viewDidLayoutSubviews();
    }
    // Subviews are visited even when this view needed no layout, since one deeper down may be
    // flagged. Going from parent to child also lets frames set above take effect in the same pass.
    auto children = m_subviews;
    for (auto& c : children)
        c->layoutIfNeeded();
}

void View::sizeToFit()
{
    Size s = sizeThatFits({ 0, 0 });
    setFrame({ m_frame.x(), m_frame.y(), s.width, s.height });
}

bool View::pointInside(Point p) const
{
    Rect area = bounds().inset(hitAreaInsets);
    return area.contains(p);
}

std::shared_ptr<View> View::hitTest(Point p)
{
    if (m_hidden || m_alpha < 0.01 || !m_interaction)
        return nullptr;
    if (!pointInside(p))
        return nullptr;
    // The last subview is drawn on top, so it is asked first. A child reaching outside this view
    // gets no touches there, because the point was already tested against this view.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& child = *it;
        Point local = child->convertPointFrom(p, this);
        if (auto hit = child->hitTest(local))
            return hit;
    }
    return shared_from_this();
}

namespace {

// One step up: a point in `v`'s coordinates into its superview's coordinates.
Point toParent(const View* v, Point p)
{
    Rect b = v->bounds();
    Point d { p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2 };
    Point t = v->transform().apply(d);
    return { v->center().x + t.x, v->center().y + t.y };
}

// Undoes toParent step by step in reverse order.
Point fromParent(const View* v, Point p)
{
    Rect b = v->bounds();
    Point d { p.x - v->center().x, p.y - v->center().y };
    Point t = v->transform().applyInverse(d);
    return { t.x + b.width() / 2 + b.x(), t.y + b.height() / 2 + b.y() };
}

Point toRoot(const View* v, Point p)
{
    for (; v && v->superview(); v = v->superview())
        p = toParent(v, p);
    // The root (a window) places its own coordinates at its frame origin.
    if (v)
        p = toParent(v, p);
    return p;
}

Point fromRoot(const View* v, Point p)
{
    if (!v)
        return p;
    std::vector<const View*> chain;
    // Collected from the view upwards but applied from the root downwards, since each step needs
    // its superview's coordinates.
    for (const View* u = v; u; u = u->superview())
        chain.push_back(u);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = fromParent(*it, p);
    return p;
}

} // namespace

// Goes through root coordinates, so both views must share a root; a null view stands for the
// root's own outer space.
Point View::convertPointTo(Point p, const View* to) const
{
    Point root = toRoot(this, p);
    return fromRoot(to, root);
}

Point View::convertPointFrom(Point p, const View* from) const
{
    Point root = from ? toRoot(from, p) : p;
    return fromRoot(this, root);
}

Rect View::convertRectTo(const Rect& r, const View* to) const
{
    Point a = convertPointTo(r.origin, to);
    Point b = convertPointTo({ r.maxX(), r.maxY() }, to);
    // A transform may swap the two corners; min and abs keep the origin at the top left and the
    // size from going negative.
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y) };
}

std::shared_ptr<View> View::findFirstResponder()
{
    auto* first = dynamic_cast<View*>(Responder::firstResponder());
    if (first && (first == this || first->isDescendantOf(this)))
        return first->shared_from_this();
    return nullptr;
}

bool View::endEditing(bool force)
{
    auto first = findFirstResponder();
    if (!first)
        return true;
    // Forced: if the responder refuses, the pointer is dropped anyway, in which case its resign
    // hook does not run.
    if (force) {
        first->resignFirstResponder();
        if (Responder::firstResponder() == first.get())
            resetFirstResponder();
        return true;
    }
    return first->resignFirstResponder();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g)
{
    if (!g)
        return;
    // A recogniser belongs to one view at a time, so it leaves its old one first. Adding it twice
    // to the same view keeps one entry.
    if (auto* old = g->view(); old && old != this)
        old->removeGestureRecognizer(g.get());
    g->m_view = this;
    if (std::find(m_gestures.begin(), m_gestures.end(), g) == m_gestures.end())
        m_gestures.push_back(g);
}

void View::removeGestureRecognizer(const GestureRecognizer* g)
{
    auto it = std::find_if(m_gestures.begin(), m_gestures.end(), [&](auto& x) { return x.get() == g; });
    if (it != m_gestures.end()) {
        (*it)->m_view = nullptr;
        m_gestures.erase(it);
    }
}

bool View::isInteractive() const
{
    for (auto& g : m_gestures)
        if (g->isEnabled())
            return true;
    return false;
}

// A controller sits between its root view and that view's superview, so it sees touches its view
// did not handle.
Responder* View::nextResponder() const
{
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

void View::draw(gfx::Painter&, const Rect&) const { }

// ---- animations ----

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion)
{
    animate(duration, 0, CurveEaseInOut, changes, std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                   std::function<void(bool)> completion)
{
    AnimationLog::shared().record({ "animate", duration, delay, curveName(options), {}, {} });
    // Changes are applied before this returns; only the completion waits, and it receives true.
    if (changes)
        changes();
    runAfterAnimation(delay + duration, [completion = std::move(completion)] {
        if (completion)
            completion(true);
    });
}

void View::addAnimation(const KeyAnimation& animation, const std::string& key)
{
    // Keeps keys unique: the animation replaced under this key gets onStop(false) first.
    removeAnimation(key);
    auto anim = std::make_shared<KeyAnimation>(animation);
    if (!anim->removedOnCompletion) {
        // Animations have no frames in between, so the layer takes the value a still frame would
        // show: the end value of a one-way animation, the start value of one that comes back
        // (autoreversing) or never ends (a breathing hint stays visible, not faded to nothing).
        const bool returns = anim->autoreverses || std::isinf(anim->totalDuration());
        // A one-way opacity animation from 0.2 to 1 leaves alpha at 1; the same one autoreversing
        // leaves it at 0.2.
        const double value = returns ? anim->from : anim->to;
        const auto& k = anim->keyPath;
        if (k == "opacity")
            setAlpha(value);
        else if (k == "strokeEnd")
            m_layer.strokeEnd = value;
        else if (k == "strokeStart")
            m_layer.strokeStart = value;
        else if (k == "transform.rotation.z" || k == "transform.rotation")
            m_layer.rotation = value;
        else if (k == "transform.scale")
            m_transform.sx = m_transform.sy = value;
    }
    AnimationRecord rec;
    rec.name = anim->transition.empty() ? "key:" + anim->keyPath : anim->transition + ":" + anim->subtype;
    rec.duration = anim->duration;
    rec.key = key;
    rec.viewClass = className();
    AnimationLog::shared().record(rec);
    m_animations.emplace_back(key, anim);
    double total = anim->totalDuration();
    // An endless animation gets no timer and stays listed until it is removed.
    if (std::isinf(total))
        return;
    // The timer must not keep the view or the animation alive. Once an animation is removed or
    // replaced, its weak pointer no longer locks, so a late timer does not report it as finished.
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<KeyAnimation> weakAnim = anim;
    runAfterAnimation(total, [weak, weakAnim] {
        auto self = weak.lock();
        auto a = weakAnim.lock();
        if (!self || !a)
            return;
        if (a->removedOnCompletion) {
            auto& list = self->m_animations;
            list.erase(std::remove_if(list.begin(), list.end(), [&](auto& e) { return e.second == a; }), list.end());
        }
        if (a->onStop)
            a->onStop(true);
    });
}

void View::removeAnimation(const std::string& key)
{
    auto it = std::find_if(m_animations.begin(), m_animations.end(), [&](auto& e) { return e.first == key; });
    if (it == m_animations.end())
        return;
    auto anim = it->second;
    // Erased before the callback, so that onStop can add an animation under the same key.
    m_animations.erase(it);
    if (anim->onStop)
        anim->onStop(false);
}

void View::removeAllAnimations()
{
    // The list is moved out first, so callbacks that add animations do not disturb the loop.
    auto all = std::move(m_animations);
    m_animations.clear();
    for (auto& [k, a] : all)
        if (a->onStop)
            a->onStop(false);
}

std::vector<std::string> View::animationKeys() const
{
    std::vector<std::string> keys;
    for (auto& [k, a] : m_animations)
        keys.push_back(k);
    return keys;
}

const KeyAnimation* View::animationForKey(const std::string& key) const
{
    for (auto& [k, a] : m_animations)
        if (k == key)
            return a.get();
    return nullptr;
}

} // namespace ui
