#pragma once
// A form row: a grey title on the left, a text field to the right edge, a hairline at its foot.

#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextField.h"

namespace kestro {

class PerfectInfoCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";

    explicit PerfectInfoCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             std::string reuseIdentifier = kReuseIdentifier);

    // A row of the identifier "cell" from the table's pool (when it holds a PerfectInfoCell), else a
    // new one.
    static std::shared_ptr<PerfectInfoCell> cellWithTableView(ui::TableView& tableView);

    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::TextField>& contentT() const { return m_contentT; }
    const std::shared_ptr<ui::View>& lineV() const { return m_lineV; }

private:
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::TextField> m_contentT;
    std::shared_ptr<ui::View> m_lineV;
};

} // namespace kestro
