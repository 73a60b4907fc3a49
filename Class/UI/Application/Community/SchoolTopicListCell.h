#pragma once
// The row of one community topic in every topic list: the author's avatar, name and how long ago the
// topic was sent, the title (at most three lines), the first picture when there is one, the author's
// organisation, the comment and like counts with the like button, and a select mark for the select
// mode of the user's own topics. The row computes the height it needs (cellH) when configured.

#include "Class/Service/CommunityModels.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

namespace kestro {

// The owner of the rows: told when a row's like button or select mark is tapped.
class SchoolTopicListCellDelegate {
public:
    virtual ~SchoolTopicListCellDelegate() = default;
    virtual void goodClick(const std::string& pkTopic, const ui::IndexPath& path) = 0;
    virtual void SelectState(const std::string& pkTopic, const ui::IndexPath& path) { (void)pkTopic, (void)path; }
    virtual void noSelectState(const std::string& pkTopic, const ui::IndexPath& path) { (void)pkTopic, (void)path; }
};

class SchoolTopicListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TextFieldCell";
    // The height a row takes before its cell was laid out.
    static constexpr double kDefaultHeight = 220;

    SchoolTopicListCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<SchoolTopicListCell> cellWithTableView(ui::TableView& tableView, const ui::IndexPath& path);

    // Fills and lays out the row for the topic and sets cellH.
    void configData(const TopicInfo& topic, const ui::IndexPath& path);
    // The height a row needs for a topic (laid out as configData does).
    static double heightFor(const TopicInfo& topic);

    // The select mark: shown only in select mode; on or off as the owner's selection says.
    void setSelectMark(bool shown, bool on);
    bool selectMarkOn() const { return m_selectOn; }

    void goodBtnClick();
    void changeBtnImg();

    std::string pkS;
    ui::IndexPath path;
    std::weak_ptr<SchoolTopicListCellDelegate> delegate;
    double cellH = kDefaultHeight;

    std::shared_ptr<ui::ImageView> headImg, photoImg;
    std::shared_ptr<ui::Label> nameL, timeL, titleL, classNameL, goodCountL, commentCountL;
    std::shared_ptr<ui::Button> goodBtn, commentBtn, rightSelectBtn;
    std::shared_ptr<ui::View> lineV, bottomV;

private:
    bool m_selectOn = false;
};

// The relative time of a server time "yyyy-MM-dd HH:mm:ss" ("" when it does not parse).
std::string communityTimeText(const std::string& serverTime);
// Title text with the row's line spacing.
ui::AttributedString communitySpacedText(const std::string& text, double size, double lineSpacing);

} // namespace kestro
