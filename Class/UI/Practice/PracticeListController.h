#pragma once
// The student's internship projects ("RollCall_Practice_List"); a running project opens the sign
// screen (n 1) or its daily logs (any other n).

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/PracticeModels.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class PracticeListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PracticeListCell";
    PracticeListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    // Fills the cell from a project; anything else leaves it as it is.
    void configCell(const core::Value& object);

    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::Label>& timeL() const { return m_timeL; }
    const std::shared_ptr<ui::Label>& statusL() const { return m_statusL; }
    std::string textContent() const override { return m_titleL->text(); }

private:
    std::shared_ptr<ui::Label> m_titleL, m_timeL, m_statusL;
};

class PracticeListController : public CPBaseTableViewController {
public:
    int n() const { return m_n; }
    void setN(int n) { m_n = n; }

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 88; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void loadProjects();
    int m_n = 1;
};

} // namespace kestro
