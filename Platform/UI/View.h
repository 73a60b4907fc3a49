#pragma once
// The view: a rectangle in its superview with ordered subviews, drawn from back to front and hit
// tested from front to back. Views are shared; a superview owns its subviews.

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Responder.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Gfx/ContentMode.h"

namespace gfx {
class Painter;
}

namespace ui {

class GestureRecognizer;
class ViewController;
class Window;
struct KeyAnimation;

using ContentMode = gfx::ContentMode;

// Which edges and sizes follow the superview when its size changes.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The class name without namespaces ("Label", "FrontView").
    std::string className() const;

    // Geometry. The frame is in the superview's coordinates and ignores the transform.
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return { m_boundsOrigin, m_frame.size }; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_frame.center(); }
    void setCenter(Point c);
    const Transform& transform() const { return m_transform; }
    void setTransform(const Transform& t) { m_transform = t; }
    // Frame accessors the screens compute layouts with.
    double x() const { return m_frame.x(); }
    double y() const { return m_frame.y(); }
    double width() const { return m_frame.width(); }
    double height() const { return m_frame.height(); }
    double maxX() const { return m_frame.maxX(); }
    double maxY() const { return m_frame.maxY(); }

    // Hierarchy.
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void removeAllSubviews();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // The window this view is in, if any.
    Window* window() const;
    // The controller whose root view this is (not an ancestor's).
    ViewController* viewController() const { return m_viewController; }
    // The nearest controller up the chain.
    ViewController* owningController() const;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);
    std::string accessibilityIdentifier;
    std::string accessibilityLabel;

    // Appearance.
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    double alpha() const { return m_alpha; }
    void setAlpha(double a) { m_alpha = std::clamp(a, 0.0, 1.0); }
    bool isUserInteractionEnabled() const { return m_interaction; }
    void setUserInteractionEnabled(bool on) { m_interaction = on; }
    bool clipsToBounds() const { return m_layer.masksToBounds; }
    void setClipsToBounds(bool on) { m_layer.masksToBounds = on; }
    std::optional<Color> backgroundColor() const { return m_background; }
    void setBackgroundColor(std::optional<Color> c) { m_background = c; }
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m) { m_contentMode = m; }
    unsigned autoresizingMask() const { return m_autoresizing; }
    void setAutoresizingMask(unsigned mask) { m_autoresizing = mask; }
    // Shown: not hidden, visibly opaque, and every ancestor likewise.
    bool isVisibleInTree() const;

    // Layout.
    virtual void layoutSubviews() { }
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return m_needsLayout; }
    virtual Size sizeThatFits(Size size) const { return size.isEmpty() ? m_frame.size : size; }
    void sizeToFit();
    void setNeedsDisplay() { ++m_displayRequests; }

    // Hit testing in this view's coordinates. Hidden, fully transparent and non-interactive views
    // (and their subviews) take no touches.
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // Negative insets enlarge the touch area beyond the bounds.
    EdgeInsets hitAreaInsets;

    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    // The frame in window coordinates.
    Rect frameInWindow() const { return convertRectTo(bounds(), nullptr); }

    // Resigns the first responder when it is this view or inside it; true when none is left inside.
    bool endEditing(bool force = true);
    std::shared_ptr<View> findFirstResponder();

    // Gestures.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_gestures; }

    // Layer animations running on this view, by key.
    void addAnimation(const KeyAnimation& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    const KeyAnimation* animationForKey(const std::string& key) const;

    // Block animations: changes apply at once; the completion runs after delay + duration on the
    // main loop's clock. Each call is recorded (see Animation.h).
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                        std::function<void(bool)> completion = {});

    // Drawing: the renderer draws the background and border, then draw(), then the subviews.
    virtual void draw(gfx::Painter& painter, const Rect& bounds) const;

    // What the text dump and the driver read from a view.
    virtual std::string dumpKind() const { return {}; } // "label", "button"...; empty: not listed
    virtual std::string textContent() const { return {}; }
    virtual bool isInteractive() const;
    virtual std::string dumpDetail() const { return {}; }
    // Image names shown by the view (for finding by image).
    virtual std::vector<std::string> imageNames() const { return {}; }

    Responder* nextResponder() const override;

    // Called after the view moved into or out of a superview / window.
    virtual void didMoveToSuperview() { }
    virtual void didMoveToWindow() { }

protected:
    // Called when the bounds size changed (after autoresizing the subviews).
    virtual void boundsSizeChanged() { }

private:
    friend class ViewController;
    friend struct TestHooks;
    void attach(const std::shared_ptr<View>& view, size_t index);
    void detachChild(const View* child);
    void notifyWindowChange();
    void resizeSubviews(Size old);

    Rect m_frame;
    Point m_boundsOrigin;
    Transform m_transform;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> m_gestures;
    std::vector<std::pair<std::string, std::shared_ptr<KeyAnimation>>> m_animations;
    ViewController* m_viewController = nullptr;
    int m_tag = 0;
    bool m_hidden = false;
    double m_alpha = 1;
    bool m_interaction = true;
    std::optional<Color> m_background;
    Layer m_layer;
    ContentMode m_contentMode;
    unsigned m_autoresizing = AutoresizingNone;
    bool m_needsLayout = true;
    int m_frameChanges = 0;
    int m_layoutPasses = 0;
    int m_displayRequests = 0;
};

using ViewPtr = std::shared_ptr<View>;

// Creates a view of type T: ui::make<Label>(Rect{...}).
template<typename T, typename... Args>
std::shared_ptr<T> make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace ui
