#pragma once
// The frame accessors under their short names: x and y are the left and top edges.

#include "Class/Category/UIViewExtension.h"

namespace kestro {

inline double x(const ui::View& view) { return left(view); }
inline double y(const ui::View& view) { return top(view); }
inline void setX(ui::View& view, double value) { setLeft(view, value); }
inline void setY(ui::View& view, double value) { setTop(view, value); }
template<ViewHandle P> double x(const P& v) { return x(*v); }
template<ViewHandle P> double y(const P& v) { return y(*v); }
template<ViewHandle P> void setX(const P& v, double value) { setX(*v, value); }
template<ViewHandle P> void setY(const P& v, double value) { setY(*v, value); }

} // namespace kestro
