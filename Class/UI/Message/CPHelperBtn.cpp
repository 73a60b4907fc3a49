/*
 * Builds the assistant button and its unread badge, a label that setUnreadCount fills and shows or
 * hides.
 */
#include "UI/Message/CPHelperBtn.h"

namespace kestro {

CPHelperBtn::CPHelperBtn(ui::Rect frame)
    : ui::Button(ui::Rect { frame.x(), frame.y(), kWidth, kHeight }, ui::ButtonType::Custom)
{
    setImages("bsmq");
    // The badge spans x 41 to 57 and y -4 to 12, so it sticks out of the 55-point button on the
    // right and at the top; clipping the button itself would cut it.
    m_unreadLabel = std::make_shared<ui::Label>(ui::Rect { kWidth - 14, -4, 16, 16 });
    m_unreadLabel->setBackgroundColor(ui::Color::red());
    m_unreadLabel->textColor = ui::Color::white();
    m_unreadLabel->font = ui::Font::system(10);
    m_unreadLabel->textAlignment = ui::TextAlignment::Center;
    // Half of the 16-point side, which makes the square label a circle.
    m_unreadLabel->layer().cornerRadius = 8;
    m_unreadLabel->setClipsToBounds(true);
    m_unreadLabel->setHidden(true);
    addSubview(m_unreadLabel);
}

void CPHelperBtn::setImages(const std::string& name)
{
    auto image = ui::Image::named(name);
    setImage(image, ui::StateNormal);
    setImage(image, ui::StateHighlighted);
}

void CPHelperBtn::setUnreadCount(int count)
{
    m_unreadLabel->setText(count > 0 ? std::to_string(count) : std::string());
    m_unreadLabel->setHidden(count <= 0);
}

} // namespace kestro
