/*
 * Keeps a bar of title buttons and a sideways paged scroll view showing the same tab. Children
 * queue up through addPage, and reloadTitles then builds the buttons and makes the first
 * selection. Title taps arrive through selectTab and swipes through scrollViewDidEndDecelerating.
 * Both end in select(), which moves the marks, puts the child's view in on first use and sends the
 * appearance calls. m_selected is the one record of the current tab, and appearanceChildren reads
 * it so that the screen's own appearance reaches that child.
 */
#include "Class/UI/Application/Community/SegmentedPagesController.h"

#include "Platform/Core/SharedFrom.h"
#include "Platform/UI/Action.h"

#include <algorithm>
#include <cmath>

namespace kestro {

void SegmentedPagesController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    const double W = screenWidth(), H = screenHeight();
    m_titleBar = ui::make<ui::ScrollView>(ui::Rect { 0, kBarHeight, W, kTitleBarHeight });
    m_titleBar->setBackgroundColor(ui::Color::white());
    m_titleBar->showsHorizontalScrollIndicator = false;
    m_titleBar->showsVerticalScrollIndicator = false;
    view()->addSubview(m_titleBar);
    m_pagesView = ui::make<ui::ScrollView>(ui::Rect { 0, kBarHeight + kTitleBarHeight, W, H - kBarHeight - kTitleBarHeight });
    m_pagesView->pagingEnabled = true;
    m_pagesView->showsHorizontalScrollIndicator = false;
    m_pagesView->setDelegate(core::sharedFrom(*this));
    view()->addSubview(m_pagesView);
}

// Only records the child: the buttons and the scrollable width stay as they were until
// reloadTitles runs, so call that after the last page is added.
void SegmentedPagesController::addPage(std::shared_ptr<ui::ViewController> child, std::string title)
{
    addChildViewController(child);
    m_pages.push_back({ std::move(child), std::move(title), false });
}

std::shared_ptr<ui::ViewController> SegmentedPagesController::page(int index) const
{
    return index >= 0 && index < pageCount() ? m_pages[size_t(index)].child : nullptr;
}

bool SegmentedPagesController::isPlaced(int index) const
{
    return index >= 0 && index < pageCount() && m_pages[size_t(index)].placed;
}

void SegmentedPagesController::reloadTitles()
{
    // Asking for the view makes sure viewDidLoad has run; m_titleBar and m_pagesView are null
    // before it.
    view();
    for (auto& b : m_titleButtons)
        b->removeFromSuperview();
    m_titleButtons.clear();
    if (m_underline)
        m_underline->removeFromSuperview();
    m_underline = nullptr;
    const double W = screenWidth();
    // The width counts pages that are not placed yet, so a swipe can reach a tab whose view has
    // still to load.
    m_pagesView->setContentSize({ W * pageCount(), m_pagesView->frame().height() });
    if (m_pages.empty())
        return;
    // Titles share the width equally when each fits its share with the margin; else each takes its
    // text and an equal part of what is left, when at least half the margin is left for each; else
    // each takes its text and the margin, and the bar scrolls. A title is never cut.
    std::vector<double> texts;
    // With W = 320, texts of 30, 30, 30 and 60 at margin 20 need 80 * 4 = 320, so each gets 80.
    // With 30, 30, 30 and 70 the equal share fails, but 160 + 40 fits, so each text gains 160 / 4
    // = 40. Five texts of 70 fail both tests and take 90 each, 450 in all, which scrolls.
    double textTotal = 0, widest = 0;
    for (const auto& p : m_pages) {
        ui::Label probe;
        probe.font = titleFont;
        probe.setText(p.title);
        texts.push_back(std::ceil(probe.sizeThatFits({ 10000, kTitleBarHeight }).width));
        textTotal += texts.back();
        widest = std::max(widest, texts.back());
    }
    const double n = pageCount();
    std::vector<double> widths;
    for (double text : texts) {
        if ((widest + titleMargin) * n <= W)
            widths.push_back(W / n);
        else if (textTotal + n * titleMargin / 2 <= W)
            widths.push_back(text + (W - textTotal) / n);
        else
            widths.push_back(text + titleMargin);
    }
    double x = 0;
    for (int i = 0; i < pageCount(); ++i) {
        double w = widths[size_t(i)];
        auto b = ui::Button::create();
        b->setFrame({ x, 0, w, kTitleBarHeight });
        b->setTitle(m_pages[size_t(i)].title);
        b->titleLabel()->font = titleFont;
        b->setTitleColor(titleColor);
        b->setTitleColor(selectedTitleColor, ui::StateSelected);
        b->accessibilityIdentifier = "tab" + std::to_string(i);
        // Each button carries the index it was built with, which is also its page's position in
        // m_pages.
        b->addTarget(ui::weakly(*this, [i](SegmentedPagesController& s) { s.selectTab(i); }), ui::TouchUpInside);
        m_titleBar->addSubview(b);
        m_titleButtons.push_back(b);
        x += w;
    }
    m_titleBar->setContentSize({ std::max(x, W), kTitleBarHeight });
    m_titleBar->setContentOffset({ 0, 0 });
    if (showUnderline) {
        m_underline = ui::make<ui::View>(ui::Rect { 0, kTitleBarHeight - underlineHeight, underlineWidth, underlineHeight });
        m_underline->setBackgroundColor(underlineColor);
        m_titleBar->addSubview(m_underline);
    }
    if (m_selected >= pageCount())
        m_selected = 0;
    // Selecting the kept index again marks the new buttons and places the underline. It does not
    // call selectedIndexChanged, so a subclass hears nothing from a rebuild.
    select(m_selected, true);
}

void SegmentedPagesController::selectTab(int index)
{
    if (index < 0 || index >= pageCount())
        return;
    select(index, true);
    selectedIndexChanged(index);
}

// Expects an index within the pages; the callers check or clamp it. moveContent is false after a
// swipe, when the pages already rest at the right offset.
void SegmentedPagesController::select(int index, bool moveContent)
{
    int old = m_selected;
    m_selected = index;
    for (size_t i = 0; i < m_titleButtons.size(); ++i)
        m_titleButtons[i]->setSelected(int(i) == index);
    if (m_underline && size_t(index) < m_titleButtons.size()) {
        auto f = m_titleButtons[size_t(index)]->frame();
        double w = underlineWidth > 0 ? underlineWidth : f.width();
        m_underline->setFrame({ f.x() + (f.width() - w) / 2, kTitleBarHeight - underlineHeight, w, underlineHeight });
    }
    // A bar that scrolls shows the selected title whole.
    if (size_t(index) < m_titleButtons.size())
        m_titleBar->scrollRectToVisible(m_titleButtons[size_t(index)]->frame(), false);
    if (moveContent)
        m_pagesView->setContentOffset({ index * screenWidth(), 0 }, false);
    // Read before place() sets the flag: the first selection of tab 0 has old == index, and only
    // this tells it from a repeated tap, so the page still gets its appearance.
    bool wasPlaced = isPlaced(index);
    place(index);
    // The tab that leaves view disappears and the one that comes into view appears, so a page can
    // ask again each time it is shown.
    if (!isVisible() || (old == index && wasPlaced))
        return;
    if (old != index && isPlaced(old)) {
        m_pages[size_t(old)].child->beginAppearanceTransition(false, false);
        m_pages[size_t(old)].child->endAppearanceTransition();
    }
    m_pages[size_t(index)].child->beginAppearanceTransition(true, false);
    m_pages[size_t(index)].child->endAppearanceTransition();
}

void SegmentedPagesController::place(int index)
{
    auto& p = m_pages[size_t(index)];
    if (p.placed)
        return;
    // Set once and not cleared here, so a child's view is loaded and added a single time and keeps
    // its state between visits.
    p.placed = true;
    auto f = m_pagesView->frame();
    p.child->view()->setFrame({ index * f.width(), 0, f.width(), f.height() });
    m_pagesView->addSubview(p.child->view());
}

void SegmentedPagesController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    if (&scrollView != m_pagesView.get() || pageCount() == 0)
        return;
    // Rounds to the nearest page: at width 320 an offset of 480 gives 1.5 + 0.5 = 2, and 470 gives
    // 1.
    int index = static_cast<int>(scrollView.contentOffset().x / screenWidth() + 0.5);
    index = std::max(0, std::min(index, pageCount() - 1));
    select(index, false);
    // Also runs when the swipe settles back on the same tab, so overrides have to bear a repeated
    // index.
    selectedIndexChanged(index);
}

std::vector<std::shared_ptr<ui::ViewController>> SegmentedPagesController::appearanceChildren() const
{
    // Only the tab on show follows the screen's appearance (and asks again when it shows again).
    if (isPlaced(m_selected))
        return { m_pages[size_t(m_selected)].child };
    return {};
}

} // namespace kestro
