#pragma once
// An on/off switch: a tap flips it and sends value-changed; setting it in code sends nothing.

#include "Platform/UI/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor;
    std::optional<Color> thumbTintColor;

    void handleTap(const Touch& touch) override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "switch"; }
    std::string textContent() const override { return m_on ? "on" : "off"; }

private:
    bool m_on = false;
};

} // namespace ui
