/*
 * Builds a row's title, value label and hairline on demand: each accessor creates its view on the
 * first call, adds it to the content view and returns that same view afterwards. The constructor
 * only turns off the selection style, so cellWithTableView calls all three accessors to complete a
 * pooled or new row. Widths come from the screen, not from the cell, and are worked out once, when
 * the view is created.
 */
#include "Class/Widget/PointDetailCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {
namespace {

double pointDetailScreenWidth()
{
    return device::Environment::current().screenSize().width;
}

} // namespace

PointDetailCell::PointDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
}

std::shared_ptr<PointDetailCell> PointDetailCell::cellWithTableView(ui::TableView& tableView)
{
    std::shared_ptr<PointDetailCell> cell;
    // The cast gives null for a pooled cell of another class under this identifier; a new cell is
    // then made instead.
    if (auto pooled = tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier))
        cell = std::dynamic_pointer_cast<PointDetailCell>(pooled);
    if (!cell)
        cell = std::make_shared<PointDetailCell>(ui::TableViewCellStyle::Default, kReuseIdentifier);
    // The labels and the hairline are part of every row, whether or not a caller touches them.
    cell->nameL();
    cell->pointL();
    cell->lineV();
    return cell;
}

const std::shared_ptr<ui::Label>& PointDetailCell::nameL()
{
    if (!m_nameL) {
        m_nameL = std::make_shared<ui::Label>(ui::Rect { 15, 0, 80, 44 });
        m_nameL->font = ui::Font::system(14);
        m_nameL->textColor = ui::Color::rgb(85, 85, 85);
        contentView()->addSubview(m_nameL);
    }
    return m_nameL;
}

const std::shared_ptr<ui::Label>& PointDetailCell::pointL()
{
    if (!m_pointL) {
        // On a 375-wide screen this is 225 wide and ends at 355, 20 short of the edge.
        m_pointL = std::make_shared<ui::Label>(ui::Rect { 130, 0, pointDetailScreenWidth() - 150, 44 });
        m_pointL->font = ui::Font::system(14);
        m_pointL->textColor = ui::Color::black();
        m_pointL->textAlignment = ui::TextAlignment::Right;
        contentView()->addSubview(m_pointL);
    }
    return m_pointL;
}

const std::shared_ptr<ui::View>& PointDetailCell::lineV()
{
    if (!m_lineV) {
        m_lineV = std::make_shared<ui::View>(ui::Rect { 15, 43, pointDetailScreenWidth() - 15, 0.5 });
        m_lineV->setBackgroundColor(ui::Color::rgb(210, 210, 210));
        contentView()->addSubview(m_lineV);
    }
    return m_lineV;
}

} // namespace kestro
