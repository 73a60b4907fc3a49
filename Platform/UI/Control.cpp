/*
 * Keeps a control's enabled, selected and highlighted flags and runs the actions registered for
 * its events. The setters ignore an unchanged value, so stateChanged runs only on a real change.
 * Sending events runs the matching targets in the order they were added, then the matching
 * callbacks. A tap is played as touch down and then touch up inside, with the highlight already
 * off when the second is sent.
 */
#include "Platform/UI/Control.h"

namespace ui {

void Control::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    stateChanged();
}

void Control::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    stateChanged();
}

void Control::setHighlighted(bool on)
{
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    stateChanged();
}

unsigned Control::state() const
{
    // The flags combine as bits: a control both disabled and selected gives 2 | 4 = 6.
    unsigned s = StateNormal;
    if (m_highlighted)
        s |= StateHighlighted;
    if (!m_enabled)
        s |= StateDisabled;
    if (m_selected)
        s |= StateSelected;
    return s;
}

int Control::addTarget(Action action, unsigned events)
{
    // Tokens count up from 1 and are not reused after a removal, so an old token cannot remove a
    // newer target.
    int token = m_nextToken++;
    m_targets.push_back({ token, events, std::move(action) });
    return token;
}

int Control::addTarget(std::function<void()> action, unsigned events)
{
    // Wrapping in Action picks the other overload. An empty function is still registered and
    // counts in hasTargets, but does nothing when sent.
    return addTarget(Action([action = std::move(action)](Control&) {
        if (action)
            action();
    }), events);
}

void Control::removeTarget(int token)
{
    std::erase_if(m_targets, [token](auto& t) { return t.token == token; });
}

void Control::removeAllTargets() { m_targets.clear(); }

bool Control::hasTargets(unsigned events) const
{
    for (auto& t : m_targets)
        if (t.events & events)
            return true;
    return false;
}

void Control::sendActionsForControlEvents(unsigned events)
{
    // Actions may remove this control from the screen; keep it alive until they are done.
    auto keep = shared_from_this();
    // The loop walks a copy, so an action may add or remove targets; one removed midway still runs
    // this time.
    auto targets = m_targets;
    for (auto& t : targets)
        if ((t.events & events) && t.action)
            t.action(*this);
    if ((events & TouchUpInside) && onTouchUpInside) {
        // Called through a copy, since the callback may replace or clear the member while it runs.
        auto fn = onTouchUpInside;
        fn();
    }
    if ((events & ValueChanged) && onValueChanged) {
        auto fn = onValueChanged;
        fn();
    }
    if ((events & EditingChanged) && onEditingChanged) {
        auto fn = onEditingChanged;
        fn();
    }
}

void Control::handleTap(const Touch&)
{
    setHighlighted(true);
    sendActionsForControlEvents(TouchDown);
    setHighlighted(false);
    sendActionsForControlEvents(TouchUpInside);
}

std::string Control::dumpDetail() const
{
    std::string d;
    if (!m_enabled)
        d += " (disabled)";
    if (m_selected)
        d += " (selected)";
    return d;
}

} // namespace ui
