/*
 * Declares a table screen for daily logs and the card it uses for a row. The controller keeps the
 * internship's key and feeds each card one log from its list through configData(); the card holds
 * views only and keeps no copy of the log. Layout is fixed, so the card's frames and the
 * controller's row height have to agree.
 */
#pragma once
// The student's daily logs of one internship, one card each; a card opens the log's detail.

#include "Class/App/CPBaseTableViewController.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

class PracticeLogListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PracticeLogListCell";
    static std::shared_ptr<PracticeLogListCell> cellWithTableView(ui::TableView& tableView);
    PracticeLogListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    // Fills the card from one log; anything else is ignored.
    void configData(const core::Value& log);

    const std::shared_ptr<ui::Label>& mmddL() const { return m_mmddL; }
    const std::shared_ptr<ui::Label>& sunL() const { return m_sunL; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::Label>& unitNameL() const { return m_unitNameL; }
    const std::shared_ptr<ui::ImageView>& headImg() const { return m_headImg; }
    // The card's text is the log itself, without date, name or company.
    std::string textContent() const override { return m_titleL->text(); }

private:
    std::shared_ptr<ui::View> m_band;
    std::shared_ptr<ui::Label> m_mmddL, m_sunL, m_nameL, m_timeL, m_titleL, m_unitNameL;
    std::shared_ptr<ui::ImageView> m_headImg;
    std::shared_ptr<ui::View> m_lineV;
};

class PracticeLogListController : public CPBaseTableViewController {
public:
    const std::string& practicepk() const { return m_practicepk; }
    // Call this before the view loads: viewDidLoad() reads the key once for its request, and
    // setting it later fetches nothing.
    void setPracticepk(std::string pk) { m_practicepk = std::move(pk); }

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // Fits the card's frames, whose lowest label ends at y = 192. The log text is held to three
    // lines, so no card needs more; change this together with the cell's constructor.
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 200; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void requestUserPracticeVoteListInfo(const std::string& pk, const std::string& exerDate, const std::string& userPk);
    std::string m_practicepk;
};

} // namespace kestro
