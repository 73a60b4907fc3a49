/*
 * Builds the three views of a form row once, with frames fixed from the screen width, and lets a
 * table reuse such rows. A pooled row comes back with its earlier title and text, so the caller
 * must set both.
 */
#include "Class/UI/Login/PerfectInfoCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {

PerfectInfoCell::PerfectInfoCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    double width = device::Environment::current().screenSize().width;
    m_titleL = std::make_shared<ui::Label>(ui::Rect { 15, 0, 100, 44 });
    m_titleL->font = ui::Font::system(14);
    m_titleL->textColor = ui::Color::rgb(85, 85, 85);
    contentView()->addSubview(m_titleL);
    // Begins where the title ends, at x 15 + 100 = 115; on a screen 375 wide the field is 260
    // wide.
    m_contentT = std::make_shared<ui::TextField>(ui::Rect { m_titleL->maxX(), 0, width - m_titleL->maxX(), 44 });
    m_contentT->font = ui::Font::system(14);
    m_contentT->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(m_contentT);
    m_lineV = std::make_shared<ui::View>(ui::Rect { 0, 43, width, 0.5 });
    m_lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
    contentView()->addSubview(m_lineV);
}

std::shared_ptr<PerfectInfoCell> PerfectInfoCell::cellWithTableView(ui::TableView& tableView)
{
    // An empty pool and a pooled cell of another class both give null here, so either way a new
    // row is made.
    if (auto pooled = std::dynamic_pointer_cast<PerfectInfoCell>(tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier)))
        return pooled;
    return std::make_shared<PerfectInfoCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
}

} // namespace kestro
