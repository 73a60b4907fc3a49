#pragma once
// One row of the messages tab: round picture, name, digest of the last message, its time and a red
// unread badge over the picture's upper right corner.

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

#include <string>

namespace kestro {

class ChatListCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "chatListCell";
    static constexpr double kRowHeight = 74;

    explicit ChatListCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
        std::string reuseIdentifier = kReuseIdentifier);

    std::string imageURL;
    ui::ImagePtr placeholderImage;
    std::string name;
    std::string detailMsg;
    std::string time;
    long long unreadCount = 0;

    // Shows the fields above (call after setting them).
    void refresh();
    void layoutSubviews() override;
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

    // The badge's text and font size for a count ("" and 0 when it is hidden).
    static std::string badgeText(long long count);
    static double badgeFontSize(long long count);

    const std::shared_ptr<ui::ImageView>& picture() const { return m_picture; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<ui::Label>& detailLabel() const { return m_detailLabel; }
    const std::shared_ptr<ui::Label>& timeLabel() const { return m_timeLabel; }
    const std::shared_ptr<ui::Label>& unreadLabel() const { return m_unreadLabel; }

private:
    std::shared_ptr<ui::ImageView> m_picture;
    std::shared_ptr<ui::Label> m_nameLabel;
    std::shared_ptr<ui::Label> m_detailLabel;
    std::shared_ptr<ui::Label> m_timeLabel;
    std::shared_ptr<ui::Label> m_unreadLabel;
    std::shared_ptr<ui::View> m_lineView;
};

} // namespace kestro
