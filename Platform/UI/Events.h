#pragma once
// Delivering a person's touches to a window, as the platform does: the touched view is found by hit
// testing; recognisers on it and its ancestors get the first say (the nearest one wins), except that
// a control's own action wins over a recogniser on one of its ancestors; what nobody recognises goes
// to the touched view's responder chain. Each call returns the view that took the touch.

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

namespace ui {

class Window;

namespace events {

std::shared_ptr<View> tap(Window& window, Point p, int taps = 1);
std::shared_ptr<View> longPress(Window& window, Point p, double seconds = 1.0);
std::shared_ptr<View> swipe(Window& window, Point p, SwipeDirection direction);
std::shared_ptr<View> pan(Window& window, Point from, Point to, int steps = 5);

} // namespace events
} // namespace ui
