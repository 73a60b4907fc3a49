/*
 * Builds the views of a contact row once, in the constructor, and refills them through showPerson,
 * so a reused row changes only its text and picture.
 */
#include "Widget/CPTableViewNorCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {

CPTableViewNorCell::CPTableViewNorCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double width = device::Environment::current().screenSize().width;
    m_iconImageView = std::make_shared<ui::ImageView>(ui::Rect { 15, 10, 30, 30 });
    // Half the 30-point side turns the square picture into a circle once it is clipped.
    m_iconImageView->layer().cornerRadius = 15;
    m_iconImageView->setClipsToBounds(true);
    contentView()->addSubview(m_iconImageView);

    // The width comes from the screen: 320 points leave 225 for the name, ending 40 before the
    // edge.
    m_nameLabel = std::make_shared<ui::Label>(ui::Rect { 55, 0, width - 55 - 40, kRowHeight });
    m_nameLabel->font = ui::Font::system(14);
    m_nameLabel->textColor = ui::Color::rgb(51, 51, 51);
    contentView()->addSubview(m_nameLabel);
}

void CPTableViewNorCell::showPerson(const std::string& name, const std::string& pictureUrl, ui::ImagePtr placeholder)
{
    m_nameLabel->setText(name);
    m_iconImageView->setImageWithURL(pictureUrl, std::move(placeholder));
}

} // namespace kestro
