/*
 * Stacks message bubbles from the bottom of a fixed column upwards. A new message is measured
 * first, which stores its text height in the MessageInfo and its row height in a list parallel to
 * the messages; layout then rebuilds the bubbles from both. A bubble does not measure anything
 * itself, so a message must pass through heightForRow before it is shown.
 */
#include "UI/Message/CPHelperContentView.h"

#include "Platform/Device/Environment.h"

#include <algorithm>

namespace kestro {

namespace {

double halfScreenWidth()
{
    return device::Environment::current().screenSize().width / 2;
}

} // namespace

CPHelperCell::CPHelperCell(double cellWidth)
    : m_cellWidth(cellWidth)
{
    setBackgroundColor(ui::Color::clear());
    m_lineView = std::make_shared<ui::View>(ui::Rect { 0, 0, m_cellWidth, 0 });
    m_lineView->setBackgroundColor(ui::Color::rgb(20, 20, 20, 0.7));
    m_lineView->layer().cornerRadius = 2;
    m_lineView->setClipsToBounds(true);
    addSubview(m_lineView);
    m_commLabel = std::make_shared<ui::Label>(ui::Rect { 5, 2, m_cellWidth - 10, 0 });
    m_commLabel->font = ui::Font::system(13);
    m_commLabel->textColor = ui::Color::rgb(230, 230, 230, 0.6);
    m_commLabel->numberOfLines = 0;
    addSubview(m_commLabel);
}

void CPHelperCell::configCourseCellWithInfo(const MessageInfo& info)
{
    m_commLabel->setText(info.content);
    auto f = m_commLabel->frame();
    f.size.height = info.contentH;
    m_commLabel->setFrame(f);
    auto line = m_lineView->frame();
    // For a text 20 points high the label ends at 2 + 20 = 22 and the background is 24 high; in a
    // row of 28 that leaves a gap of 4 points before the next bubble.
    line.size.height = f.maxY() + 2;
    m_lineView->setFrame(line);
}

CPHelperContentView::CPHelperContentView(ui::Rect)
    : ui::View(ui::Rect { 0, 0, halfScreenWidth(), kHeight })
{
    setUserInteractionEnabled(false);
    setBackgroundColor(ui::Color::clear());
    setClipsToBounds(true);
    m_column = std::make_shared<ui::View>(bounds());
    m_column->setUserInteractionEnabled(false);
    addSubview(m_column);
}

double CPHelperContentView::heightForRow(MessageInfo& info)
{
    ui::Label probe;
    probe.font = ui::Font::system(13);
    probe.numberOfLines = 0;
    probe.setText(info.content);
    // The 10 points taken off match the 5-point margins of the bubble's label; the huge height
    // lets the text wrap freely. A text measured at 16 gets contentH 20 and row 28, one measured
    // at 260 gets 200 and 208.
    double measured = probe.sizeThatFits({ halfScreenWidth() - 10, 1e6 }).height;
    if (measured > kHeight) {
        info.contentH = kHeight;
        return kHeight + 8;
    }
    info.contentH = std::max(measured, 20.0);
    return info.contentH + 8;
}

void CPHelperContentView::refreshTableViewWithMsg(const std::shared_ptr<MessageInfo>& info)
{
    if (!info)
        return;
    // The size is tested before the append, so 200 messages still accept one more and the list is
    // emptied when it holds 201. Both lists must be cleared together, as layout uses one index for
    // the two.
    if (m_listArray.size() > kMaxMessages) {
        m_listArray.clear();
        m_rowHeights.clear();
    }
    m_listArray.push_back(info);
    m_rowHeights.push_back(heightForRow(*info));
    setNeedsLayout();
    // Lays out at once, so visibleCells already includes the new bubble when this method returns.
    layoutIfNeeded();
}

void CPHelperContentView::layoutSubviews()
{
    // The newest row stands at the bottom; older rows above it until the top cuts them off.
    m_column->removeAllSubviews();
    m_column->setFrame(bounds());
    double bottom = height();
    double width = halfScreenWidth();
    // Walks from the newest message back and stops once the column is full. With three rows of 28
    // the cells start at y 172, 144 and 116; the unsigned index is tested before it is
    // decremented, so an empty list is skipped.
    for (size_t i = m_listArray.size(); i-- > 0 && bottom > 0;) {
        double rowHeight = m_rowHeights[i];
        auto cell = std::make_shared<CPHelperCell>(width);
        cell->setFrame({ 0, bottom - rowHeight, width, rowHeight });
        cell->configCourseCellWithInfo(*m_listArray[i]);
        // Inserting at the back keeps the subviews in top-to-bottom order, which visibleCells
        // relies on.
        m_column->insertSubview(cell, 0);
        bottom -= rowHeight;
    }
}

std::vector<std::shared_ptr<CPHelperCell>> CPHelperContentView::visibleCells() const
{
    std::vector<std::shared_ptr<CPHelperCell>> out;
    for (auto& v : m_column->subviews())
        if (auto cell = std::dynamic_pointer_cast<CPHelperCell>(v))
            out.push_back(cell);
    return out;
}

} // namespace kestro
