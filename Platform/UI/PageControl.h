#pragma once
// Page dots: the number of pages and the current one; a tap on the left or right half moves one
// page and sends value-changed.

#include "Platform/UI/Control.h"

namespace ui {

class PageControl : public Control {
public:
    using Control::Control;
    int numberOfPages = 0;
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage = false;
    Color pageIndicatorTintColor = Color::rgb(255, 255, 255, 0.5);
    Color currentPageIndicatorTintColor = Color::white();

    Size sizeForNumberOfPages(int pages) const { return { pages * 16.0, 37 }; }
    void handleTap(const Touch& touch) override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "pages"; }
    std::string textContent() const override;

private:
    int m_current = 0;
};

} // namespace ui
