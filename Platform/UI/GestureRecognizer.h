#pragma once
// Gestures delivered as recognised events: tap (with a tap count), long press, swipe and pan.
// The driver decides which recogniser gets a touch: the nearest one up from the touched view; a
// control's own action wins over a recogniser on one of its ancestors.

#include "Platform/UI/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {}) : onAction(std::move(action)) { }
    virtual ~GestureRecognizer() = default;

    View* view() const { return m_view; }
    GestureState state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    // When set, the touched view gets touchesCancelled instead of touchesEnded.
    bool cancelsTouchesInView = true;
    // Asked before the gesture begins (the delegate's should-begin); true when unset.
    std::function<bool(GestureRecognizer&)> shouldBegin;
    // Called for every state change the gesture reports.
    Action onAction;
    // More actions (target-action); use ui::weakly to bind a screen.
    void addTarget(Action action) { m_targets.push_back(std::move(action)); }

    Point locationInView(const View* view) const;
    Point locationInWindow() const { return m_location; }

    // Internal: the driver reports a state at a window location.
    void deliver(GestureState state, Point windowLocation);

private:
    friend class View;
    View* m_view = nullptr;
    GestureState m_state = GestureState::Possible;
    bool m_enabled = true;
    Point m_location;
    std::vector<Action> m_targets;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeRight;
    // The direction of the swipe being reported.
    unsigned lastDirection = SwipeRight;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    Point translationInView(const View* view) const;
    void setTranslation(Point t, const View* view);
    Point velocityInView(const View*) const { return m_velocity; }

    // Internal.
    void setPanStart(Point windowStart) { m_start = windowStart; }
    void setVelocity(Point v) { m_velocity = v; }

private:
    Point m_start;
    Point m_velocity;
};

} // namespace ui
