#pragma once
// One daily log with its pictures and the teacher's comment; "修改" opens the editing screen, and
// the log is fetched again when the screen comes back after a saved change (n = 3).

#include "Class/App/CPBaseTableViewController.h"
#include "Class/Service/PracticeModels.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <optional>

namespace kestro {

class PracticeLogDetailCellDelegate {
public:
    virtual ~PracticeLogDetailCellDelegate() = default;
    virtual void browserPhoto(std::vector<ui::ImagePtr> images, int index) = 0;
};

class PracticeLogDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PracticeLogDetailCell";
    static std::shared_ptr<PracticeLogDetailCell> cellWithTableView(ui::TableView& tableView);
    PracticeLogDetailCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);

    // Fills the cell from the log and its pictures (one per address, in order; a picture that could
    // not be loaded is a placeholder, so tiles and previews stay in step) and sets its height.
    void configData(const std::optional<PracticeVoteDetailInfo>& log, const std::vector<ui::ImagePtr>& pictures);
    double cellHeight() const { return m_height; }
    const std::vector<ui::ImagePtr>& imgArray() const { return m_imgArray; }
    std::weak_ptr<PracticeLogDetailCellDelegate> delegate;
    void btnClick(int tag);

    const std::shared_ptr<ui::ImageView>& headImg() const { return m_headImg; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }
    const std::shared_ptr<ui::View>& imgV() const { return m_imgV; }
    const std::shared_ptr<ui::View>& lineV() const { return m_lineV; }

private:
    std::shared_ptr<ui::ImageView> m_headImg;
    std::shared_ptr<ui::Label> m_nameL, m_unitNameL, m_timeL, m_titleL, m_addressL;
    std::shared_ptr<ui::View> m_imgV, m_lineV;
    std::vector<ui::ImagePtr> m_imgArray;
    double m_height = 0;
};

class LogCommentCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "LogCommentCell";
    static std::shared_ptr<LogCommentCell> cellWithTableView(ui::TableView& tableView);
    LogCommentCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, std::string reuseIdentifier = kReuseIdentifier);
    void configData(const std::optional<PracticeVoteDetailInfo>& log);
    double cellHeight() const { return m_height; }
    const std::shared_ptr<ui::Label>& timeL() const { return m_timeL; }
    const std::shared_ptr<ui::Label>& titleL() const { return m_titleL; }

private:
    std::shared_ptr<ui::Label> m_commenL, m_timeL, m_titleL;
    std::shared_ptr<ui::View> m_lineV;
    double m_height = 0;
};

class PracticeLogDetailController : public CPBaseTableViewController, public PracticeLogDetailCellDelegate {
public:
    std::string pkexer;
    // 3: the log was changed and is fetched again when the screen appears.
    int n = 0;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutNavigationBar() override;
    // Opens the editing screen.
    void clickRightBarButton() override;

    void browserPhoto(std::vector<ui::ImagePtr> images, int index) override;

    const std::optional<PracticeVoteDetailInfo>& detailInfo() const { return m_detailInfo; }
    const std::vector<ui::ImagePtr>& imgArr() const { return m_imgArr; }
    // The picture addresses of the log, in order (web addresses only).
    const std::vector<std::string>& pictureAddresses() const { return m_addresses; }
    // Which pictures could not be loaded (their tiles show a placeholder).
    const std::vector<bool>& pictureFailed() const { return m_failed; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void requestUserPracticeVoteItemInfo(const std::string& pk);
    void loadPictures();

    std::optional<PracticeVoteDetailInfo> m_detailInfo;
    std::vector<ui::ImagePtr> m_imgArr;
    std::vector<std::string> m_addresses;
    std::vector<ui::ImagePtr> m_pictures;
    std::vector<bool> m_failed;
    unsigned m_round = 0;
};

} // namespace kestro
