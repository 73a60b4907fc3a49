#pragma once
// The responder chain: views pass touches they do not handle to their superview, a controller's
// root view to its controller, a controller to the view it sits in. One first responder at a time
// (the field being edited) receives typed text.

#include "Platform/UI/Geometry.h"

namespace ui {

class View;

struct Touch {
    Point locationInWindow;
    View* view = nullptr; // the view the touch landed on
    int tapCount = 1;
    Point locationIn(const View* view) const;
};

class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return s_first == this; }
    static Responder* firstResponder() { return s_first; }

    // Default: pass to the next responder.
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);

protected:
    // Called when this responder gains or loses first-responder status.
    virtual void didBecomeFirstResponder() { }
    virtual void didResignFirstResponder() { }

private:
    static inline Responder* s_first = nullptr;
    friend void resetFirstResponder();
};

// Forgets the first responder without telling it (a fresh window in tests).
void resetFirstResponder();

} // namespace ui
