#pragma once
// A control: a view with enabled/selected/highlighted states that sends actions for events
// (touch-up-inside, value-changed, editing events) to its targets.

#include "Platform/UI/View.h"

#include <functional>
#include <vector>

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x0fffu,
    AllEditingEvents = 0xf0000u,
    AllEvents = 0xffffffffu,
};

enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1u << 0,
    StateDisabled = 1u << 1,
    StateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using View::View;
    using Action = std::function<void(Control&)>;

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool on);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool on);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool on);
    unsigned state() const;

    ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

    // Target-action: runs `action` for any of `events`. Bind screens with ui::weakly.
    int addTarget(Action action, unsigned events);
    int addTarget(std::function<void()> action, unsigned events);
    void removeTarget(int token);
    void removeAllTargets();
    bool hasTargets(unsigned events) const;
    // Runs the targets of the events, then the matching on... callbacks below.
    void sendActionsForControlEvents(unsigned events);

    // Convenience callbacks, called after the targets.
    std::function<void()> onTouchUpInside;
    std::function<void()> onValueChanged;
    std::function<void()> onEditingChanged;

    // Internal: a tap the driver delivered to this control. Default: touch down, touch up inside.
    virtual void handleTap(const Touch& touch);

    bool isInteractive() const override { return true; }
    std::string dumpDetail() const override;

protected:
    virtual void stateChanged() { }

private:
    struct Target {
        int token;
        unsigned events;
        Action action;
    };
    std::vector<Target> m_targets;
    int m_nextToken = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
};

} // namespace ui
