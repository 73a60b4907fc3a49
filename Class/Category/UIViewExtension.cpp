/*
 * Reads and changes a view's place and size through its frame, and finds or adds related views. A
 * setter copies the frame, changes one part and hands the whole back through setFrame, so each
 * call builds on the result of the one before. Order matters when size and edges are both set: the
 * size setters hold the origin still, while the right, bottom and centre setters compute the
 * origin from the current size.
 */
#include "Class/Category/UIViewExtension.h"

#include "Platform/UI/Label.h"

namespace kestro {

double left(const ui::View& view) { return view.frame().x(); }
double top(const ui::View& view) { return view.frame().y(); }
double right(const ui::View& view) { return view.frame().maxX(); }
double bottom(const ui::View& view) { return view.frame().maxY(); }
double width(const ui::View& view) { return view.frame().width(); }
double height(const ui::View& view) { return view.frame().height(); }
double centerX(const ui::View& view) { return view.center().x; }
double centerY(const ui::View& view) { return view.center().y; }
ui::Point origin(const ui::View& view) { return view.frame().origin; }
ui::Size size(const ui::View& view) { return view.frame().size; }

// The view ignores a frame equal to its own, so an unchanged value never starts a layout pass.
void setLeft(ui::View& view, double x)
{
    auto f = view.frame();
    f.origin.x = x;
    view.setFrame(f);
}

void setTop(ui::View& view, double y)
{
    auto f = view.frame();
    f.origin.y = y;
    view.setFrame(f);
}

void setRight(ui::View& view, double r)
{
    auto f = view.frame();
    // Working x out again as r minus the width can differ by a rounding error, which would count
    // as a new frame; this test prevents that.
    if (f.maxX() == r)
        return;
    // With a width of 50, a right edge of 100 puts x at 50. A later setWidth would move that edge
    // again.
    f.origin.x = r - f.width();
    view.setFrame(f);
}

void setBottom(ui::View& view, double b)
{
    auto f = view.frame();
    // Guards against the same rounding error as in setRight.
    if (f.maxY() == b)
        return;
    f.origin.y = b - f.height();
    view.setFrame(f);
}

void setWidth(ui::View& view, double w)
{
    auto f = view.frame();
    f.size.width = w;
    view.setFrame(f);
}

void setHeight(ui::View& view, double h)
{
    auto f = view.frame();
    if (f.height() == h)
        return;
    f.size.height = h;
    view.setFrame(f);
}

void setCenterX(ui::View& view, double x)
{
    auto f = view.frame();
    // A width of 50 centred on 100 starts at 75.
    f.origin.x = x - f.width() / 2;
    view.setFrame(f);
}

void setCenterY(ui::View& view, double y)
{
    auto f = view.frame();
    f.origin.y = y - f.height() / 2;
    view.setFrame(f);
}

void setOrigin(ui::View& view, ui::Point o)
{
    auto f = view.frame();
    f.origin = o;
    view.setFrame(f);
}

void setSize(ui::View& view, ui::Size s)
{
    auto f = view.frame();
    f.size = s;
    view.setFrame(f);
}

std::shared_ptr<ui::View> subviewWithTag(const ui::View& view, int tag)
{
    for (auto& child : view.subviews())
        if (child->tag() == tag)
            return child;
    return nullptr;
}

void removeAllSubViews(ui::View& view) { view.removeAllSubviews(); }

ui::ViewController* viewController(const ui::View& view)
{
    // Climbs until an ancestor reports a controller; a view without a superview gives null at
    // once. The pointer returned carries no ownership.
    for (const ui::View* v = view.superview(); v; v = v->superview())
        if (auto* vc = v->viewController())
            return vc;
    return nullptr;
}

std::shared_ptr<ui::Label> addLabel(ui::View& parent, ui::Rect frame, double fontSize, ui::Color color)
{
    // The label starts without a text, which is left to the caller to set through the returned
    // pointer.
    auto label = ui::make<ui::Label>(frame);
    label->font = ui::Font::system(fontSize);
    label->textColor = color;
    parent.addSubview(label);
    return label;
}

} // namespace kestro
