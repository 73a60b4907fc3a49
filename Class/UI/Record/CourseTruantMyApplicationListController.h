#pragma once
// My appeal: the witnesses of the user's appeal for one lesson, each with the state of their answer
// (waiting, agreed, may be sent again), reloaded each time the screen comes into view. A witness's
// button sends the appeal to that witness again ("RollCall_Explain_Replay"); once the server accepts,
// the screen goes back a second later.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/LessonModels.h"

#include "Platform/UI/TableViewCell.h"

namespace kestro {

class CourseTruantMyApplicationListCellDelegate {
public:
    virtual ~CourseTruantMyApplicationListCellDelegate() = default;
    virtual void CourseTruantMyApplicationListCellDidClickReSend(const std::string& explainItemCode) = 0;
};

class CourseTruantMyApplicationListCell : public ui::TableViewCell {
public:
    CourseTruantMyApplicationListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void configWith(const MyAbsentAppealInfo& info);
    void cellBtnClick();

    const std::shared_ptr<ui::ImageView>& iconImageView() const { return m_icon; }
    const std::shared_ptr<ui::Label>& nameL() const { return m_name; }
    const std::shared_ptr<ui::Button>& cellBtn() const { return m_button; }

    MyAbsentAppealInfo info;
    std::weak_ptr<CourseTruantMyApplicationListCellDelegate> delegate;

private:
    std::shared_ptr<ui::ImageView> m_icon;
    std::shared_ptr<ui::Label> m_name;
    std::shared_ptr<ui::Button> m_button;
};

class CourseTruantMyApplicationListController : public CPBaseTableViewController,
                                                public CourseTruantMyApplicationListCellDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;

    // The appealed lesson's sign record ("pk_kestro_syllabus_user"), set by the opener.
    std::string record_id;

    void requestList();
    void reAppealWith(const std::string& explainItemCode);
    void CourseTruantMyApplicationListCellDidClickReSend(const std::string& explainItemCode) override;

    const std::vector<MyAbsentAppealInfo>& listData() const { return m_listData; }

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 46; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::vector<MyAbsentAppealInfo> m_listData;
    bool m_resending = false;
};

} // namespace kestro
