#pragma once
// The recipient classes of an announcement: the user's classes, each ticked or not; "submit" sends
// the announcement to the ticked classes (in the order they were ticked) and, once the server took
// it, returns to the announcement list, which reloads. "全选" ticks every class, a second tap clears
// the ticks. In view mode (type 0) the rows carry no ticks and nothing is sent.

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/UserModels.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <vector>

namespace kestro {

class CPAnnounceRangeCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CPAnnounceRangeCell";

    explicit CPAnnounceRangeCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    // Not 0: the tick takes 30 points; 0: it takes no room.
    void setType(int type);
    void setTicked(bool ticked);
    bool isTicked() const { return m_ticked; }

    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::ImageView>& selectImageV() const { return m_selectImageV; }

    void layoutSubviews() override;

private:
    double m_iconSide = 30;
    bool m_ticked = false;
    std::shared_ptr<ui::Label> m_titleL;
    std::shared_ptr<ui::ImageView> m_selectImageV;
};

class CPAnnounceRangeController : public CPBaseTableViewController {
public:
    static constexpr int kView = 0;
    static constexpr int kChoose = 1;

    void setType(int type) { m_type = type; }
    int type() const { return m_type; }
    void setTitleInfo(std::string title) { m_titleInfo = std::move(title); }
    void setContentInfo(std::string content) { m_contentInfo = std::move(content); }

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    // Submit.
    void clickRightBarButton() override;
    void selectAllBtnClick();

    void requestUserGetClassInfo();
    void requestUserPublicNotices(const std::string& type, const std::string& classes, const std::string& title,
        const std::string& content, const std::string& url);

    const std::vector<ClassInfo>& classes() const { return m_classes; }
    // The ticked classes' ids, in the order they were ticked.
    const std::vector<std::string>& selectedArray() const { return m_selectedArray; }
    const std::shared_ptr<ui::View>& bottomView();
    const std::shared_ptr<ui::Button>& bottomBtn();

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_classes.size()); }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    bool isTicked(const std::string& classId) const;
    void updateSelectAllButton();

    int m_type = kView;
    std::string m_titleInfo;
    std::string m_contentInfo;
    std::vector<ClassInfo> m_classes;
    std::vector<std::string> m_selectedArray;
    // A publish is out, or was accepted: submit does nothing more.
    bool m_requesting = false;
    bool m_published = false;
    std::shared_ptr<ui::View> m_bottomView;
    std::shared_ptr<ui::Button> m_bottomBtn;
};

} // namespace kestro
