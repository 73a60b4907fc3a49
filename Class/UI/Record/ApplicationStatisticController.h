#pragma once
// The attendance statistics query form: a start and an end day, a class and a student, each chosen on
// a bottom panel or a picker screen; the bar's confirm runs the query. A student always asks for
// their own totals (then their courses open); a teacher asks for the whole class (the class
// statistics open) or for one member picked from the class.
//
// Who is asked for is a tagged choice (own totals, the whole class, one member) decided by the tag and
// the role, never by comparing display names.

#include "Class/App/CPBaseTableViewController.h"

#include "Platform/UI/DatePicker.h"
#include "Platform/UI/PickerView.h"
#include "Platform/UI/TableViewCell.h"

#include <optional>
#include <vector>

namespace kestro {

class ApplicationStatisticCell : public ui::TableViewCell {
public:
    ApplicationStatisticCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    std::shared_ptr<ui::View> line;
    std::shared_ptr<ui::Label> titleL, contentL;
};

class ApplicationStatisticController : public CPBaseTableViewController,
                                       public ui::PickerViewDataSource,
                                       public ui::PickerViewDelegate {
public:
    enum class Who { None, Own, WholeClass, Member };
    struct Student {
        Who who = Who::None;
        core::Value member; // the picked member's dictionary (Who::Member)
    };

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // Runs the query.
    void clickRightBarButton() override;

    // A row tapped (0 start, 1 end, 2 class, 3 student).
    void selectRow(int row);
    // Date panel / class panel buttons (0 cancel, 1 confirm).
    void btnSelect(int tag);
    void btnClassSelect(int tag);

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override;
    std::optional<std::string> pickerViewTitleForRow(ui::PickerView&, int row, int) override;
    void pickerViewDidSelectRow(ui::PickerView&, int row, int) override;

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 4; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 50; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // 1 when day a is earlier than day b, 0 the same day or a unreadable, -1 later ("yyyy-MM-dd").
    static int compareDate(const std::string& a, const std::string& b);

    bool hasValues() const { return m_hasValues; }
    const std::string& startTime() const { return m_startTime; }
    const std::string& endTime() const { return m_endTime; }
    const std::optional<core::Value>& classInfo() const { return m_classInfo; }
    const Student& student() const { return m_student; }
    // What row `row` shows as its value.
    std::string rowValue(int row) const;
    const std::shared_ptr<ui::DatePicker>& datePicker() const { return m_datePicker; }
    const std::shared_ptr<ui::PickerView>& classPicker() const { return m_classPicker; }
    bool isDateViewShow() const { return m_dateShown; }
    bool isClassViewShow() const { return m_classShown; }
    // Stores the choice of the picker screen: a member, or the whole class.
    void setPickedMember(const core::Value& member);

private:
    std::shared_ptr<ui::View> makePanel(bool datePanel);
    void showPanel(const std::shared_ptr<ui::View>& panel);
    void hidePanel(const std::shared_ptr<ui::View>& panel);
    void requestClassData();
    void initDefaultContent();
    void requestDataWithUserCode(const std::string& user, const std::string& start, const std::string& end);
    std::string classId() const;

    core::Value m_detailInfo = core::Value::object();
    core::Value m_classListInfo = core::Value::array();
    std::optional<core::Value> m_wheelClass;
    bool m_hasValues = false;
    std::string m_startTime, m_endTime;
    std::optional<core::Value> m_classInfo;
    Student m_student;
    int m_row = 0;
    bool m_dateShown = false, m_classShown = false, m_asking = false;
    std::shared_ptr<ui::View> m_dateView, m_classView;
    std::shared_ptr<ui::DatePicker> m_datePicker;
    std::shared_ptr<ui::PickerView> m_classPicker;
};

// The student picker of a class group: the group's members filed by the first letter of the pinyin
// of their names, with a side index. A member, or the bar's whole-class button, is handed back
// through `back` (a member's dictionary, or the text of "CP_ALL") and the picker closes; the back
// button closes it without a choice.
class ApplicationStatisticSelectStuController : public CPBaseTableViewController {
public:
    ApplicationStatisticSelectStuController();

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // The whole class.
    void clickRightBarButton() override;

    std::string gorupId;
    std::function<void(const core::Value& member)> back;

    // Asks the server for the group's members.
    void requestData();
    // The members in one list per section title (refills sectionTitles).
    std::vector<std::vector<core::Value>> sortDataArray(const core::Value& members);

    const core::Value& listData() const { return m_listData; }
    const std::vector<std::string>& sectionTitles() const { return m_sectionTitles; }
    const std::vector<std::vector<core::Value>>& sortChatContacts() const { return m_sortChatContacts; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView& tableView, int section) override;
    double tableViewHeightForHeaderInSection(ui::TableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int tableViewSectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void choose(const core::Value& choice);

    core::Value m_listData = core::Value::array();
    std::vector<std::string> m_sectionTitles;
    std::vector<std::vector<core::Value>> m_sortChatContacts;
};

} // namespace kestro
