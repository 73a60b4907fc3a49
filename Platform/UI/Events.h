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
// A flick: a swipe recogniser of the direction takes it; else a quick 100-point stroke released at
// kFlickSpeed, which turns a paged view one page and carries a list on past the stroke.
std::shared_ptr<View> swipe(Window& window, Point p, SwipeDirection direction);
// A drag from one point to another; the finger stops before it lifts unless `release` gives its
// speed then (points per second, along the stroke).
std::shared_ptr<View> pan(Window& window, Point from, Point to, int steps = 5, Point release = {});

// The speed a flick is released at, points per second: a 100-point stroke in a tenth of a second,
// well above what a paged view takes for a turn.
constexpr double kFlickSpeed = 1000;

} // namespace events
} // namespace ui
