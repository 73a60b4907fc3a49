#pragma once
// How a wheel looks, shared by the picker and the date picker: its columns side by side, the chosen
// row of each in the middle between two thin lines, and above and below it the rows before and
// after, smaller and paler the farther they are from the middle, as far as the wheel's height shows
// them (the outermost cut at its edges). A column without a row there leaves the place empty.

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

#include <functional>
#include <string>
#include <vector>

namespace gfx {
class Painter;
}

namespace ui {

struct WheelColumn {
    double width = 0;
    // The title of the row `offset` rows after the chosen one (negative: before); "" for none.
    std::function<std::string(int offset)> title;
};

// Rows a wheel of this height shows on each side of the chosen one, those cut at its edges counted.
int wheelRowsEachSide(double height, double rowHeight);

void drawWheel(gfx::Painter& painter, const Rect& bounds, double rowHeight, const std::vector<WheelColumn>& columns,
    bool selectionIndicator = true);

} // namespace ui
