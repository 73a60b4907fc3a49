#pragma once
// Frame accessors and subview helpers every screen lays itself out with. Each getter reads the
// view's frame or centre; each setter changes one value and keeps the others. Setting a value the
// view already has changes nothing (no frame change, no layout pass). All take the view first, as a
// reference or any pointer to a view.

#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

#include <concepts>
#include <memory>

namespace ui {
class Label;
}

namespace kestro {

template<typename P>
concept ViewHandle = requires(const P& p) {
    { *p } -> std::convertible_to<const ui::View&>;
};

double left(const ui::View& view);
double top(const ui::View& view);
double right(const ui::View& view);
double bottom(const ui::View& view);
double width(const ui::View& view);
double height(const ui::View& view);
double centerX(const ui::View& view);
double centerY(const ui::View& view);
ui::Point origin(const ui::View& view);
ui::Size size(const ui::View& view);

void setLeft(ui::View& view, double x);
void setTop(ui::View& view, double y);
// Moves the view so that its right edge is at `right`.
void setRight(ui::View& view, double right);
// Moves the view so that its bottom edge is at `bottom`.
void setBottom(ui::View& view, double bottom);
void setWidth(ui::View& view, double width);
void setHeight(ui::View& view, double height);
void setCenterX(ui::View& view, double x);
void setCenterY(ui::View& view, double y);
void setOrigin(ui::View& view, ui::Point origin);
void setSize(ui::View& view, ui::Size size);

template<ViewHandle P> double left(const P& v) { return left(*v); }
template<ViewHandle P> double top(const P& v) { return top(*v); }
template<ViewHandle P> double right(const P& v) { return right(*v); }
template<ViewHandle P> double bottom(const P& v) { return bottom(*v); }
template<ViewHandle P> double width(const P& v) { return width(*v); }
template<ViewHandle P> double height(const P& v) { return height(*v); }
template<ViewHandle P> double centerX(const P& v) { return centerX(*v); }
template<ViewHandle P> double centerY(const P& v) { return centerY(*v); }
template<ViewHandle P> ui::Point origin(const P& v) { return origin(*v); }
template<ViewHandle P> ui::Size size(const P& v) { return size(*v); }
template<ViewHandle P> void setLeft(const P& v, double x) { setLeft(*v, x); }
template<ViewHandle P> void setTop(const P& v, double y) { setTop(*v, y); }
template<ViewHandle P> void setRight(const P& v, double r) { setRight(*v, r); }
template<ViewHandle P> void setBottom(const P& v, double b) { setBottom(*v, b); }
template<ViewHandle P> void setWidth(const P& v, double w) { setWidth(*v, w); }
template<ViewHandle P> void setHeight(const P& v, double h) { setHeight(*v, h); }
template<ViewHandle P> void setCenterX(const P& v, double x) { setCenterX(*v, x); }
template<ViewHandle P> void setCenterY(const P& v, double y) { setCenterY(*v, y); }
template<ViewHandle P> void setOrigin(const P& v, ui::Point o) { setOrigin(*v, o); }
template<ViewHandle P> void setSize(const P& v, ui::Size s) { setSize(*v, s); }

// The view itself when it is a T, else the first T in a depth-first search of its subviews in order.
template<typename T>
std::shared_ptr<T> descendantOrSelfWithClass(ui::View& view)
{
    if (auto self = std::dynamic_pointer_cast<T>(view.shared_from_this()))
        return self;
    for (auto& child : view.subviews())
        if (auto found = descendantOrSelfWithClass<T>(*child))
            return found;
    return nullptr;
}

// The first direct subview with the tag (not recursive), or nothing.
std::shared_ptr<ui::View> subviewWithTag(const ui::View& view, int tag);
void removeAllSubViews(ui::View& view);
// A new label added to `parent` at `frame`, in the system font of `fontSize` and in `color`.
std::shared_ptr<ui::Label> addLabel(ui::View& parent, ui::Rect frame, double fontSize, ui::Color color);
// The controller of the nearest ancestor (starting at the superview) that is a controller's root
// view; the view's own controller is not looked at.
ui::ViewController* viewController(const ui::View& view);

} // namespace kestro
