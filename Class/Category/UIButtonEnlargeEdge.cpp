#include "Class/Category/UIButtonEnlargeEdge.h"

namespace kestro {

// Views answer touches inside their bounds inset by hitAreaInsets; negative insets enlarge.
void setEnlargeEdge(ui::Button& button, double margin) { setEnlargeEdgeWithTop(button, margin, margin, margin, margin); }

void setEnlargeEdgeWithTop(ui::Button& button, double top, double right, double bottom, double left)
{
    button.hitAreaInsets = { -top, -left, -bottom, -right };
}

ui::Rect enlargedRect(const ui::Button& button) { return button.bounds().inset(button.hitAreaInsets); }

} // namespace kestro
