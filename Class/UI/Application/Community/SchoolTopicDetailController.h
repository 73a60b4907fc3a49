#pragma once
// A community topic in full with the first page of its comments: like it, comment on it, delete one's
// own comment with a long press, browse its pictures and report it. Three classes carry it, one per
// list it is opened from; they differ only in the report button, the table's height and the toast
// after the topic reply.

#include "Class/App/CPBaseViewController.h"
#include "Class/Service/CommunityModels.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/KeyboardAvoidingScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextView.h"

#include <optional>
#include <vector>

namespace kestro {

class TopicDetailCellDelegate {
public:
    virtual ~TopicDetailCellDelegate() = default;
    virtual void giveGood() = 0;
    virtual void browserPhoto(int slot) = 0;
    virtual void refreshTableView() = 0;
};

// The topic itself: author, time, "title#text", organisation, the pictures as they arrive (each at
// the full width in its own proportions), the like button and count and the view count.
class TopicDetailCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TopicDetailCell";
    TopicDetailCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Lays the cell out for a topic; nothing for none. Slots for `imgCount` pictures are made once.
    void configData(const TopicInfo* topic, int imgCount);
    // An arrived picture for a slot (ignored for a slot that does not exist).
    void configImage(const ui::ImagePtr& image, int index);

    double cellHeight = 0;
    bool goodIsShow = false;
    std::weak_ptr<TopicDetailCellDelegate> delegate;

    std::shared_ptr<ui::ImageView> headImg;
    std::shared_ptr<ui::Label> nameL, timeL, titleL, classNameL, goodNum, lookCountL;
    std::shared_ptr<ui::Button> goodBtn, lookBtn;
    std::shared_ptr<ui::View> imgV;
    const std::vector<std::shared_ptr<ui::ImageView>>& slots() const { return m_slots; }

private:
    void placeLowerRow();
    std::vector<std::shared_ptr<ui::ImageView>> m_slots;
    double m_imgTotalHeight = 0;
    double m_textHeight = 0;
    bool m_hasPictures = false;
};

// One comment: avatar, name, relative time and the text.
class LeaveWordCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TextFieldCell";
    LeaveWordCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    void configData(const TopicCommInfo& comment);
    static double heightFor(const TopicCommInfo& comment);

    double cellHeight = 64;
    std::shared_ptr<ui::View> lineV;
    std::shared_ptr<ui::ImageView> headImg;
    std::shared_ptr<ui::Label> nameL, timeL, titleL;
};

class SchoolTopicDetailController : public CPBaseViewController,
                                    public TopicDetailCellDelegate,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::TextViewDelegate {
public:
    static constexpr size_t kMaxCommentUnits = 100;

    void viewDidLoad() override;
    void layoutNavigationBar() override;
    void clickRightBarButton() override;

    std::string pkType;

    // Requests.
    void requestUserActivityFindTopicItemInfo(const std::string& pkTopic);
    void requestUserActivityFindTopicCommListInfo(const std::string& pkTopic, const std::string& pageNum);
    void requestUserActivityChangeTopicGoodInfo(const std::string& pkTopic);
    void requestUserActivityAddTopicCommInfo(const std::string& pkTopic, const std::string& commValue);
    void requestUserActivityDelTopicCommInfo(const std::string& pkTopicComm);

    // TopicDetailCellDelegate
    void giveGood() override;
    void browserPhoto(int slot) override;
    void refreshTableView() override;

    void sendBtnClick();
    // A long press at a point of the table (what the recognizer reports once it begins).
    void longPressAt(ui::Point inTable);

    const TopicInfo& dataInfo() const { return m_dataInfo; }
    const std::vector<TopicCommInfo>& commentDataArray() const { return m_comments; }
    const std::vector<ui::ImagePtr>& browserPhotos() const { return m_browserPhotos; }
    int imgArrayCount() const { return m_imgArrayCount; }
    const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ui::TextView>& leaveWordTV() const { return m_leaveWordTV; }
    const std::shared_ptr<ui::Label>& placeholderL() const { return m_placeholderL; }
    const std::shared_ptr<ui::Button>& sendBtn() const { return m_sendBtn; }
    const std::shared_ptr<ui::View>& bottomV() const { return m_bottomV; }
    const std::shared_ptr<TopicDetailCell>& topCell() const { return m_topCell; }

    // Table
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    double tableViewHeightForHeaderInSection(ui::TableView&, int section) override { return section == 0 ? 10 : 40; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Text view
    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;
    void textViewDidChange(ui::TextView&) override;

protected:
    virtual bool showsReport() const { return true; }
    virtual double listHeightLess() const { return 108; }
    virtual bool toastsTopicInfo() const { return true; }

private:
    void fetchPictures();
    void applyLike(const Reply& reply);
    // Shows the like count and mark the platform holds.
    void showLike(const std::string& goodNum, int goodCheck);

    TopicInfo m_dataInfo;
    bool m_hasTopic = false;
    std::vector<TopicCommInfo> m_comments;
    std::vector<ui::ImagePtr> m_browserPhotos;
    int m_imgArrayCount = 0;
    int m_imgIndex = 0;
    int m_focusSection = 0, m_focusRow = 0;
    bool m_commenting = false;
    std::shared_ptr<TopicDetailCell> m_topCell;
    std::shared_ptr<ui::KeyboardAvoidingScrollView> m_scrollView;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::View> m_bottomV;
    std::shared_ptr<ui::TextView> m_leaveWordTV;
    std::shared_ptr<ui::Label> m_placeholderL;
    std::shared_ptr<ui::Button> m_sendBtn;
};

class MyPublishDetailController : public SchoolTopicDetailController {
protected:
    bool showsReport() const override { return false; }
    double listHeightLess() const override { return 64; }
    bool toastsTopicInfo() const override { return false; }
};

class MyJoinDetailControler : public SchoolTopicDetailController {
protected:
    double listHeightLess() const override { return 64; }
    bool toastsTopicInfo() const override { return false; }
};

} // namespace kestro
