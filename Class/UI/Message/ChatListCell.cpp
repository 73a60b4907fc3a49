/*
 * Lays out one row of the chat list: round picture, name, last message, time and an unread badge.
 * The owner fills the public fields and calls refresh(), which copies the texts, starts the
 * picture and asks for a layout. The badge is worked out from unreadCount during that layout,
 * because its width also decides how much room the message line gets.
 */
#include "UI/Message/ChatListCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {

ChatListCell::ChatListCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    m_picture = std::make_shared<ui::ImageView>(ui::Rect { 15, 15, 44, 44 });
    // Half of 44, which makes the picture a circle; clipping is needed for the image to follow the
    // rounded corners.
    m_picture->layer().cornerRadius = 22;
    m_picture->setClipsToBounds(true);
    contentView()->addSubview(m_picture);

    m_nameLabel = std::make_shared<ui::Label>(ui::Rect { 68, 18, 175, 14 });
    m_nameLabel->font = ui::Font::system(14);
    m_nameLabel->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(m_nameLabel);

    m_detailLabel = std::make_shared<ui::Label>();
    m_detailLabel->font = ui::Font::system(12);
    m_detailLabel->textColor = ui::Color::rgb(85, 85, 85);
    contentView()->addSubview(m_detailLabel);

    m_timeLabel = std::make_shared<ui::Label>();
    m_timeLabel->font = ui::Font::system(12);
    m_timeLabel->textColor = ui::Color::rgb(153, 153, 153);
    m_timeLabel->textAlignment = ui::TextAlignment::Right;
    contentView()->addSubview(m_timeLabel);

    m_unreadLabel = std::make_shared<ui::Label>(ui::Rect { 42, 6, 20, 20 });
    m_unreadLabel->textColor = ui::Color::white();
    m_unreadLabel->textAlignment = ui::TextAlignment::Center;
    m_unreadLabel->setBackgroundColor(ui::Color::rgb(255, 0, 0));
    m_unreadLabel->layer().cornerRadius = 10;
    m_unreadLabel->setClipsToBounds(true);
    m_unreadLabel->setHidden(true);
    contentView()->addSubview(m_unreadLabel);

    m_lineView = std::make_shared<ui::View>();
    m_lineView->setBackgroundColor(ui::Color::rgb(207, 210, 213, 0.7));
    contentView()->addSubview(m_lineView);
}

// Counts from 100 up share one text: 99 gives "99", 100 gives "99+". Below 1 the text is empty.
std::string ChatListCell::badgeText(long long count)
{
    if (count < 1)
        return "";
    return count >= 100 ? "99+" : std::to_string(count);
}

// Longer texts get smaller type to fit the badge: 5 gives 13, 50 gives 12, and 99 or more gives
// 10, as does exactly 9.
double ChatListCell::badgeFontSize(long long count)
{
    if (count < 1)
        return 0;
    if (count == 9 || count >= 99)
        return 10;
    return count < 9 ? 13 : 12;
}

void ChatListCell::refresh()
{
    m_nameLabel->setText(name);
    m_detailLabel->setText(detailMsg);
    m_timeLabel->setText(time);
    // Also without an address: that drops the download a reused cell was still waiting for, which
    // would otherwise put another row's picture on this one when it lands.
    m_picture->setImageWithURL(imageURL, placeholderImage);
    setNeedsLayout();
}

void ChatListCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    double w = device::Environment::current().screenSize().width;
    m_nameLabel->setFrame({ m_picture->maxX() + 9, m_picture->y() + 3, 175, 14 });
    // The label is fitted to its text first, since that width is what places it 10 points from the
    // cell's right edge.
    m_timeLabel->sizeToFit();
    double timeW = m_timeLabel->width();
    m_timeLabel->setFrame({ width() - 10 - timeW, m_nameLabel->y(), timeW, m_nameLabel->height() });

    if (unreadCount < 1) {
        m_unreadLabel->setHidden(true);
    } else {
        m_unreadLabel->setHidden(false);
        contentView()->bringSubviewToFront(m_unreadLabel.get());
        m_unreadLabel->font = ui::Font::system(badgeFontSize(unreadCount));
        m_unreadLabel->setText(badgeText(unreadCount));
        m_unreadLabel->setFrame({ 42, 6, unreadCount >= 100 ? 25.0 : 20.0, 20 });
    }
    // A hidden badge keeps the width it last had, so it must count as 0. On a screen 320 wide the
    // message line gets 235 points without a badge, 215 with one of 20 and 210 with "99+".
    double unreadW = m_unreadLabel->isHidden() ? 0 : m_unreadLabel->width();
    m_detailLabel->setFrame({ m_nameLabel->x(), m_nameLabel->maxY() + 9, w - 65 - unreadW - 20, 14 });
    m_lineView->setFrame({ 10, contentView()->height() - 1, w - 10, 1 });
}

void ChatListCell::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    // The selection highlight must not take the badge's red away.
    m_unreadLabel->setBackgroundColor(ui::Color::rgb(255, 0, 0));
}

// As with selection, the base class goes first and the red is set again after it; the other order
// would let the base class have the last word on the colour.
void ChatListCell::setHighlighted(bool highlighted, bool animated)
{
    ui::TableViewCell::setHighlighted(highlighted, animated);
    m_unreadLabel->setBackgroundColor(ui::Color::rgb(255, 0, 0));
}

} // namespace kestro
