#pragma once
// The points list: the user's point total in a large head (the total the opener passes in), and
// below it the entries of "Member_Get_Integral", page by page (pull down for the first page again,
// pull up for the next), each named by its kind (attendance or headline) with its amount signed "+"
// (gained) or "-" (spent).

#include "Class/App/CPBaseTableViewController.h"

#include "Platform/UI/Label.h"

namespace kestro {

class PointDetailViewController : public CPBaseTableViewController {
public:
    // The total to show: a text or a number; anything else (or an empty text) shows "0".
    void setPointStr(const core::Value& pointStr);
    const std::string& pointStr() const { return m_pointStr; }

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // Asks for page "1" (which replaces the list) or the next page (appended).
    void requestUserGetUesrIntegral(const std::string& page);

    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }

    const std::shared_ptr<ui::View>& headV();
    const std::shared_ptr<ui::Label>& pointCountL() const { return m_pointCountL; }
    const std::shared_ptr<ui::Label>& pointL() const { return m_pointL; }

    // The caption and the signed amount of one entry.
    static std::string kindText(const core::Value& entry);
    static std::string amountText(const core::Value& entry);

private:
    std::string m_pointStr;
    std::shared_ptr<ui::View> m_headV;
    std::shared_ptr<ui::Label> m_pointZongL;
    std::shared_ptr<ui::Label> m_pointCountL;
    std::shared_ptr<ui::Label> m_pointL;
};

} // namespace kestro
