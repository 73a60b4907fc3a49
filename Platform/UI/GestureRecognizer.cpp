/*
 * Keeps a gesture's positions in window coordinates and converts them to a view's own only when
 * asked. deliver stores the state and location first, then runs the targets and after them
 * onAction.
 */
#include "Platform/UI/GestureRecognizer.h"

#include "Platform/UI/View.h"

namespace ui {

Point GestureRecognizer::locationInView(const View* view) const
{
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

void GestureRecognizer::deliver(GestureState state, Point windowLocation)
{
    m_state = state;
    m_location = windowLocation;
    // Copies are called, so an action may add targets or replace onAction meanwhile.
    auto targets = m_targets;
    auto action = onAction;
    for (auto& t : targets)
        if (t)
            t(*this);
    if (action)
        action(*this);
}

Point PanGestureRecognizer::translationInView(const View* view) const
{
    Point a = view ? view->convertPointFrom(m_start, nullptr) : m_start;
    Point b = locationInView(view);
    return { b.x - a.x, b.y - a.y };
}

void PanGestureRecognizer::setTranslation(Point t, const View* view)
{
    // Moves the start so that the current translation reads `t`.
    Point cur = locationInView(view);
    Point startLocal { cur.x - t.x, cur.y - t.y };
    m_start = view ? view->convertPointTo(startLocal, nullptr) : startLocal;
}

} // namespace ui
