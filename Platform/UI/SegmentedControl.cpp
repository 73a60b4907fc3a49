/*
 * Keeps a list of titles and one selected index, and works out positions, hit testing and drawing
 * from them on demand. segmentFrame() is the one source of positions: segmentAt() and draw() both
 * go through it. m_selected is either kNoSegment or a valid index, and inserting, removing and
 * selecting keep it so.
 */
#include "Platform/UI/SegmentedControl.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/UI/AttributedString.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> items)
    : m_items(std::move(items))
{
}

void SegmentedControl::setTitle(const std::string& title, int segment)
{
    if (segment >= 0 && segment < numberOfSegments())
        m_items[size_t(segment)] = title;
}

void SegmentedControl::insertSegment(const std::string& title, int at)
{
    // A position past either end becomes the nearest end. The selection follows its title: with
    // segment 1 selected, an insert at 0 or 1 makes it 2, while kNoSegment (-1) stays as it is.
    at = std::clamp(at, 0, numberOfSegments());
    m_items.insert(m_items.begin() + at, title);
    if (m_selected >= at)
        ++m_selected;
}

void SegmentedControl::removeSegment(int at)
{
    if (at < 0 || at >= numberOfSegments())
        return;
    m_items.erase(m_items.begin() + at);
    // Removing the selected segment clears the selection and sends no event.
    if (m_selected == at)
        m_selected = kNoSegment;
    else if (m_selected > at)
        --m_selected;
}

void SegmentedControl::setSelectedSegmentIndex(int i)
{
    m_selected = i >= 0 && i < numberOfSegments() ? i : kNoSegment;
}

Rect SegmentedControl::segmentFrame(int i) const
{
    if (m_items.empty())
        return {};
    double w = width() / numberOfSegments();
    return { i * w, 0, w, height() };
}

int SegmentedControl::segmentAt(Point p) const
{
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentFrame(i).contains(p))
            return i;
    return kNoSegment;
}

void SegmentedControl::handleTap(const Touch& touch)
{
    int i = segmentAt(touch.locationIn(this));
    // A tap on the selected segment is not a change, so nothing is sent.
    if (i == kNoSegment || i == m_selected)
        return;
    m_selected = i;
    // Sent after m_selected changes, so a handler reads the new index.
    sendActionsForControlEvents(ValueChanged);
}

void SegmentedControl::draw(gfx::Painter& p, const Rect& b) const
{
    Color tint = tintColor.value_or(Color::rgb(0, 122, 255));
    p.strokeRoundedRect(b.insetBy(0.5, 0.5), 4, 1, tint);
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect f = segmentFrame(i);
        if (i == m_selected)
            p.fillRect(f, tint);
        if (i > 0)
            p.fillRect({ f.x(), f.y(), 1, f.height() }, tint);
        Size s = gfx::sizeOfText(m_items[size_t(i)], font);
        gfx::TextBox box;
        box.text = AttributedString(m_items[size_t(i)], TextAttributes::of(font, i == m_selected ? Color::white() : tint));
        p.drawText(box, { f.midX() - s.width / 2, f.midY() - s.height / 2 });
    }
}

std::string SegmentedControl::textContent() const
{
    std::string out;
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (i)
            out += " | ";
        out += i == m_selected ? "[" + m_items[size_t(i)] + "]" : m_items[size_t(i)];
    }
    return out;
}

} // namespace ui
