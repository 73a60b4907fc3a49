/*
 * Builds an announcement card once in the constructor and lets configCell fill and resize it for
 * each announcement. The height runs from the measured title to the card and on to the cell's own
 * frame, which CPAppAnnouncementController reads as the row height. Widths come from the device's
 * screen and not from the cell's bounds, so a cell can be sized before a table has laid it out.
 */
#include "Class/UI/Application/CPAnnouncementCell.h"

#include "Class/UI/Application/AppResourceName.h"
#include "Class/Widget/LetterAvatarHelper.h"

#include "Platform/Gfx/Text.h"
#include "Platform/Device/Environment.h"

namespace kestro {
namespace {
double announcementScreenWidth()
{
    return device::Environment::current().screenSize().width;
}
} // namespace

CPAnnouncementCell::CPAnnouncementCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    double width = announcementScreenWidth();
    setBackgroundColor(ui::Color::rgb(245, 245, 245));
    contentView()->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    selectionStyle = ui::TableViewCellSelectionStyle::None;

    // A provisional height of 80; configCell replaces it once the title is known.
    m_bgV = std::make_shared<ui::View>(ui::Rect { 10, 0, width - 20, kTitleTop + 30 });
    m_bgV->setBackgroundColor(ui::Color::white());
    m_bgV->layer().borderWidth = 1;
    m_bgV->layer().borderColor = ui::Color::rgb(210, 210, 210);
    m_bgV->layer().cornerRadius = 4;
    m_bgV->setClipsToBounds(true);
    contentView()->addSubview(m_bgV);

    m_photoImg = std::make_shared<ui::ImageView>(ui::Rect { 12, 10, 30, 30 });
    m_photoImg->layer().cornerRadius = 15;
    m_photoImg->setClipsToBounds(true);
    m_bgV->addSubview(m_photoImg);

    m_nameL = std::make_shared<ui::Label>(ui::Rect { 50, 9, width - 90, 16 });
    m_nameL->font = ui::Font::system(13);
    m_nameL->textColor = ui::Color::rgb(85, 85, 85);
    m_bgV->addSubview(m_nameL);

    m_timeL = std::make_shared<ui::Label>(ui::Rect { 50, 26, width - 90, 14 });
    m_timeL->font = ui::Font::system(11);
    m_timeL->textColor = ui::Color::rgb(153, 153, 153);
    m_bgV->addSubview(m_timeL);

    m_titleL = std::make_shared<ui::Label>(ui::Rect { 37, kTitleTop, width - 69, 17 });
    m_titleL->font = ui::Font::system(14);
    m_titleL->textColor = ui::Color::rgb(51, 51, 51);
    m_titleL->numberOfLines = 0;
    m_bgV->addSubview(m_titleL);
}

// The 69 is made of the card's side margins (20), the title's left inset (37) and 12 points on the
// right; a screen 375 wide leaves 306. The title's frames use the same figure and have to change
// with it.
double CPAnnouncementCell::titleHeight(const std::string& title, double screenWidth)
{
    return gfx::boundingSize(title, ui::Font::system(14), screenWidth - 69).height;
}

void CPAnnouncementCell::configCell(const NoticeInfo& info)
{
    double width = announcementScreenWidth();
    m_titleL->setText(info.notice_title);
    m_timeL->setText(info.notice_time);
    m_nameL->setText(info.notice_user_name);
    setHeadImage(*m_photoImg, isWebAddress(info.notice_pic) ? info.notice_pic : std::string(), info.notice_user_name, "mrtx_s");

    double height = titleHeight(info.notice_title, width);
    m_titleL->setFrame({ 37, kTitleTop, width - 69, height });
    // A title 34 points high gives a card of 34 + 50 + 10 = 94.
    double cardHeight = height + kTitleTop + 10;
    m_bgV->setFrame({ 10, 0, width - 20, cardHeight });
    // The cell takes the card's height with nothing added, so the gap between cards has to come
    // from the table.
    setFrame({ 0, 0, width, cardHeight });
}

} // namespace kestro
