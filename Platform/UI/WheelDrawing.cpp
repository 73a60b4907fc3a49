/*
 * Draws picker wheels from the middle outwards: wheelRowsEachSide gives how many neighbours fit,
 * and drawWheel asks each column for the titles at those offsets and paints them column by column.
 */
#include "Platform/UI/WheelDrawing.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

int wheelRowsEachSide(double height, double rowHeight)
{
    // A non-positive row height must stop here, before the division. Otherwise the space on one
    // side is counted in rows and rounded up: height 216 with rows of 44 leaves 86 a side, 1.95
    // rows, so 2.
    if (rowHeight <= 0 || height <= rowHeight)
        return 0;
    return static_cast<int>(std::ceil((height - rowHeight) / 2 / rowHeight));
}

void drawWheel(gfx::Painter& painter, const Rect& b, double rowH, const std::vector<WheelColumn>& columns, bool selectionIndicator)
{
    if (columns.empty())
        return;
    // The top edge of the chosen row, not its centre; every other row is placed from it by whole
    // row heights.
    double mid = b.midY() - rowH / 2;
    if (selectionIndicator) {
        painter.strokeLine({ b.x(), mid }, { b.maxX(), mid }, 0.5, Color::rgb(200, 199, 204));
        painter.strokeLine({ b.x(), mid + rowH }, { b.maxX(), mid + rowH }, 0.5, Color::rgb(200, 199, 204));
    }
    int each = wheelRowsEachSide(b.height(), rowH);
    painter.save();
    painter.clipRect(b);
    double x = b.x();
    for (const auto& column : columns) {
        for (int offset = -each; offset <= each; ++offset) {
            std::string title = column.title ? column.title(offset) : std::string();
            if (title.empty())
                continue;
            int away = std::abs(offset);
            // The chosen row black, its neighbours paler and smaller with each row away.
            int grey = std::min(160 + 25 * (away - 1), 210);
            Color color = away == 0 ? Color::black() : Color::rgb(grey, grey, grey);
            // Sizes run 17, 15, 13 and then stay at 12.
            double size = away == 0 ? 20 : std::max(17.0 - 2 * (away - 1), 12.0);
            Rect r { x, mid + offset * rowH, column.width, rowH };
            painter.drawText(title, r.insetBy(4, 6), Font::system(size), color, TextAlignment::Center);
        }
        x += column.width;
    }
    painter.restore();
}

} // namespace ui
