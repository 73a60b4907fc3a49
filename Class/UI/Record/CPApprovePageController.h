#pragma once
// The leave records: two pages, the records waiting for a decision and those decided, switched by two
// title buttons in the bar or by swiping. Each page is a list that asks the server each time it comes
// into view (first when its page is first shown) and opens a record's detail on a tap. Students also
// get a button that opens a new leave application.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

// A leave record row: the applicant's picture and name, the reason, the leave's type and the date.
class CPApproveCell : public ui::TableViewCell {
public:
    CPApproveCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void configWith(const RecordInfo& record);
    void setStatus(int status);

    std::shared_ptr<ui::ImageView> iconImageView;
    std::shared_ptr<ui::Label> titleL, detailL, reasonL, timeL, statusL;
    int status = 0;
};

// One page of leave records ("RollCall_LeaveRecord" of its type: "1" pending, "2" handled).
class CPLeaveRecordListController : public CPBaseTableViewController {
public:
    explicit CPLeaveRecordListController(int statusType) : m_statusType(statusType) { }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setupNavigationBar() override { } // the pager's bar serves

    void requestUserLeaveRecordInfo(const std::string& date, const std::string& type);
    // 0 the pending list, 1 the handled list.
    int statusType() const { return m_statusType; }
    const std::vector<RecordInfo>& records() const { return m_records; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 90; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    int m_statusType;
    std::vector<RecordInfo> m_records;
};

class CPToApproveController : public CPLeaveRecordListController {
public:
    CPToApproveController() : CPLeaveRecordListController(0) { }
};

class CPApprovedController : public CPLeaveRecordListController {
public:
    CPApprovedController() : CPLeaveRecordListController(1) { }
};

class CPApprovePageController : public CPBaseViewController, public ui::ScrollViewDelegate {
public:
    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Students: a new leave application.
    void clickRightBarButton() override;

    // A title button tapped (0 pending, 1 handled).
    void didTouchTitleBtn(int tag);
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

    std::vector<std::shared_ptr<ui::ViewController>> appearanceChildren() const override;

    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::vector<std::shared_ptr<ui::Button>>& naviBtnArray() const { return m_naviBtns; }
    const std::shared_ptr<ui::View>& naviLine() const { return m_naviLine; }
    int selectedTag() const { return m_selected; }
    std::shared_ptr<CPLeaveRecordListController> list(int page) const;
    bool isPlaced(int page) const { return page >= 0 && page < 2 && m_placed[page]; }

private:
    void placePage();

    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::View> m_naviView, m_naviLine;
    std::vector<std::shared_ptr<ui::Button>> m_naviBtns;
    std::shared_ptr<CPLeaveRecordListController> m_lists[2];
    bool m_placed[2] = { false, false };
    int m_selected = -1;
};

} // namespace kestro
