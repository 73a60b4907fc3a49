#pragma once
// How an image fills the rectangle it is drawn in.

namespace gfx {

enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center,
    Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight,
};

} // namespace gfx
