#pragma once
// Segments side by side; a tap selects one and sends value-changed (setting it in code does not).

#include "Platform/UI/Control.h"
#include "Platform/UI/Font.h"

#include <vector>

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    explicit SegmentedControl(std::vector<std::string> items = {});

    int numberOfSegments() const { return int(m_items.size()); }
    std::string titleForSegment(int i) const { return i >= 0 && i < numberOfSegments() ? m_items[size_t(i)] : ""; }
    void setTitle(const std::string& title, int segment);
    void insertSegment(const std::string& title, int at);
    void removeSegment(int at);
    int selectedSegmentIndex() const { return m_selected; }
    // In code: no value-changed.
    void setSelectedSegmentIndex(int i);
    std::optional<Color> tintColor;
    Font font = Font::system(13);

    // The segment under a point in the control's coordinates.
    int segmentAt(Point p) const;
    Rect segmentFrame(int i) const;
    void handleTap(const Touch& touch) override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "segments"; }
    std::string textContent() const override;

private:
    std::vector<std::string> m_items;
    int m_selected = kNoSegment;
};

} // namespace ui
