#pragma once
// Pieces the internship log cards share: their texts' colours and labels, the round head picture,
// and a cell of the table's pool.

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"

#include <memory>

namespace kestro::practice {

inline const ui::Color kCardText = ui::Color::rgb(51, 51, 51);
inline const ui::Color kCardGrey = ui::Color::rgb(85, 85, 85);

// A label in the system font of `size`.
std::shared_ptr<ui::Label> cardLabel(ui::Rect frame, double size, ui::Color colour);
// A head picture clipped to a circle.
std::shared_ptr<ui::ImageView> roundHead(ui::Rect frame);

// A pooled cell of the type's reuse identifier, else a new one.
template <class Cell>
std::shared_ptr<Cell> reusedCell(ui::TableView& tableView)
{
    if (auto cell = std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(Cell::kReuseIdentifier)))
        return cell;
    return std::make_shared<Cell>();
}

} // namespace kestro::practice
