/*
 * Adapts the lesson row to the offline list: the constructor restyles the name and makes sure the
 * status views are in the row, and layoutSubviews moves them.
 */
#include "Class/UI/Study/OffLineSignListCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {

std::shared_ptr<OffLineSignListCell> OffLineSignListCell::cellWithTableView(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    // A cell already held for this row is used again; otherwise a new one is made.
    if (auto shown = std::dynamic_pointer_cast<OffLineSignListCell>(tableView.cellForRowAtIndexPath(indexPath)))
        return shown;
    auto cell = std::make_shared<OffLineSignListCell>();
    cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    return cell;
}

OffLineSignListCell::OffLineSignListCell()
    : CourseListCell(ui::TableViewCellStyle::Default, kReuseIdentifier)
{
    courseNameLabel()->font = ui::Font::system(14);
    courseNameLabel()->textColor = ui::Color::rgb(51, 51, 51);
    if (!statusPoint()->superview())
        contentView()->addSubview(statusPoint());
    if (!statusLabel()->superview())
        contentView()->addSubview(statusLabel());
}

void OffLineSignListCell::layoutSubviews()
{
    // The base layout runs first, so the frames set below are the ones that stay.
    CourseListCell::layoutSubviews();
    double w = device::Environment::current().screenSize().width;
    statusLabel()->setFrame(ui::Rect { w - 80, 15, 80, 20 });
    // The dot keeps its place left of the wider word.
    auto word = statusLabel()->frame();
    // At a width of 375 the word starts at 295 and the dot at 270.
    statusPoint()->setFrame(ui::Rect { word.x() - 25, word.y(), 20, 20 });
}

} // namespace kestro
