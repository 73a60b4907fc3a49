#pragma once
// A larger (or, with negative margins, smaller) touch area for a button: the margins extend the
// area the button answers touches in beyond its bounds on each side.

#include "Platform/UI/Button.h"

namespace kestro {

void setEnlargeEdge(ui::Button& button, double margin);
void setEnlargeEdgeWithTop(ui::Button& button, double top, double right, double bottom, double left);
// The bounds grown by the margins; the bounds when none are set.
ui::Rect enlargedRect(const ui::Button& button);

} // namespace kestro
