#pragma once
// A two-label row: a grey title on the left, a value on the right, and a hairline at its foot.
// Callers set the texts and may move, realign or hide the labels and add their own views.

#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <memory>

namespace kestro {

class PointDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";

    explicit PointDetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             std::string reuseIdentifier = kReuseIdentifier);

    // A row of the identifier "cell" from the table's pool (when it holds a PointDetailCell), else a
    // new one.
    static std::shared_ptr<PointDetailCell> cellWithTableView(ui::TableView& tableView);

    const std::shared_ptr<ui::Label>& nameL();
    const std::shared_ptr<ui::Label>& pointL();
    const std::shared_ptr<ui::View>& lineV();

private:
    std::shared_ptr<ui::Label> m_nameL;
    std::shared_ptr<ui::Label> m_pointL;
    std::shared_ptr<ui::View> m_lineV;
};

} // namespace kestro
