#pragma once
// The attendance record of one internship: a page listing its days with each day's status and a
// page with a pie chart of the five status counts and its legend; swipes switch pages.

#include "Class/App/CPBaseViewController.h"
#include "Class/Widget/PieChartView.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <optional>

namespace kestro {

class PracticeAttendDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PracticeAttendDetailCell";
    PracticeAttendDetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    // Fills the row from one day; a day without any flag shows no status.
    void configCell(const core::Value& day);

    const std::shared_ptr<ui::Label>& rqL() const { return m_rqL; }
    const std::shared_ptr<ui::Label>& weekL() const { return m_weekL; }
    const std::shared_ptr<ui::Label>& statusL() const { return m_statusL; }
    const std::shared_ptr<ui::Button>& statusBtn() const { return m_statusBtn; }
    std::string textContent() const override { return m_rqL->text() + " " + m_weekL->text() + " " + m_statusL->text(); }

private:
    std::shared_ptr<ui::Label> m_rqL, m_weekL, m_statusL;
    std::shared_ptr<ui::Button> m_statusBtn;
    std::shared_ptr<ui::View> m_lineV;
};

// The five statuses: key, text key, colour.
struct PracticeStatus {
    const char* key;
    const char* textKey;
    ui::Color colour;
};
// In the order a day row tests them (late, left early, absent, on leave, normal).
const std::vector<PracticeStatus>& practiceStatuses();
// The status a day shows: the first flag set in that order.
std::optional<PracticeStatus> practiceDayStatus(const core::Value& day);

class PracticeRecordController : public CPBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    std::string practicepk;
    std::string startT;
    std::string endT;

    void viewDidLoad() override;
    void layoutNavigationBar() override;

    // The chart's colour of slice i in chart order (absent, normal, late, on leave, left early).
    static std::optional<ui::Color> getPieColor(int index);
    // Switches pages (0 list, 1 chart) as the swipes do.
    void showPage(int page);
    int whitchBottomView() const { return m_page; }

    const core::Value& pieDict() const { return m_pieDict; }
    const core::Value& listArray() const { return m_listArray; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::Label>& headerLabel() const { return m_headerL; }
    const std::vector<std::shared_ptr<ui::Label>>& legendCounts() const { return m_legendCounts; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_listArray.size()); }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }

private:
    void requestUserPracticeDetailDataInfoForStu(const std::string& pk);
    void requestUserPracticeCountDataInfoForStu(const std::string& pk);
    void refreshPieData();
    void refreshMidView(int page);

    core::Value m_pieDict = core::Value::object();
    core::Value m_listArray = core::Value::array();
    int m_page = 0;
    std::shared_ptr<ui::Label> m_headerL, m_listL, m_chartL;
    std::shared_ptr<ui::ImageView> m_listDot, m_chartDot;
    std::shared_ptr<ui::View> m_listPage, m_chartPage;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<PieChartView> m_pie;
    std::vector<std::shared_ptr<ui::Label>> m_legendCounts;
};

} // namespace kestro
