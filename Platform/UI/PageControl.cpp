/*
 * Keeps the current page within the page count, steps it on taps and paints one dot per page; set
 * numberOfPages before the page, since clamping uses the count at that moment.
 */
#include "Platform/UI/PageControl.h"

#include "Platform/Gfx/Painter.h"

namespace ui {

void PageControl::setCurrentPage(int page) { m_current = std::clamp(page, 0, std::max(0, numberOfPages - 1)); }

void PageControl::handleTap(const Touch& touch)
{
    Point p = touch.locationIn(this);
    int before = m_current;
    setCurrentPage(p.x < bounds().midX() ? m_current - 1 : m_current + 1);
    // A tap that would pass either end is clamped back to the same page and sends no event.
    if (m_current != before)
        sendActionsForControlEvents(ValueChanged);
}

void PageControl::draw(gfx::Painter& p, const Rect& b) const
{
    if (numberOfPages <= 0 || (hidesForSinglePage && numberOfPages == 1))
        return;
    double w = numberOfPages * 16.0;
    // Each dot is 7 wide in a 16-point slot, so (16 - 7) / 2 = 4.5 centres it; three pages take 48
    // points around the middle.
    double x = b.midX() - w / 2 + 4.5;
    for (int i = 0; i < numberOfPages; ++i) {
        p.fillEllipse({ x + i * 16.0, b.midY() - 3.5, 7, 7 }, i == m_current ? currentPageIndicatorTintColor : pageIndicatorTintColor);
    }
}

std::string PageControl::textContent() const
{
    return std::to_string(m_current + 1) + "/" + std::to_string(numberOfPages);
}

} // namespace ui
