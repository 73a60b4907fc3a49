/*
 * Lays out the whole row once, in the constructor, from fixed offsets and the screen's width. A
 * tap on the link ends in lookBtnClick, which hands it on to the delegate. The switch has no
 * handler here, so its state is there to be read through witch().
 */
#include "Class/UI/Login/BookPhoneCell.h"

#include "Platform/Device/Environment.h"

namespace kestro {

BookPhoneCell::BookPhoneCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    selectionStyle = ui::TableViewCellSelectionStyle::None;
    // The width is the screen's and not the cell's, so the frames do not follow a later change of
    // the cell's size.
    double width = device::Environment::current().screenSize().width;

    m_titleL = std::make_shared<ui::Label>(ui::Rect { 15, 12, width - 100, 22 });
    m_titleL->font = ui::Font::system(14);
    m_titleL->textColor = ui::Color::rgb(85, 85, 85);
    m_titleL->setText("需要办理新的手机号码");
    contentView()->addSubview(m_titleL);

    m_noteL = std::make_shared<ui::Label>(ui::Rect { 15, 40, 150, 22 });
    m_noteL->font = ui::Font::system(12);
    m_noteL->textColor = ui::Color::rgb(153, 153, 153);
    m_noteL->setText("到校后可直接领取");
    contentView()->addSubview(m_noteL);

    m_lookDetail = ui::Button::create();
    m_lookDetail->setFrame({ 165, 40, 70, 22 });
    m_lookDetail->setTitle("查看详情");
    m_lookDetail->setTitleColor(ui::Color::rgb(0, 122, 255));
    m_lookDetail->titleLabel()->font = ui::Font::system(12);
    contentView()->addSubview(m_lookDetail);

    // A clear tap area over the link takes its touches.
    m_lookArea = ui::Button::create();
    m_lookArea->setFrame(m_lookDetail->frame());
    m_lookArea->setBackgroundColor(ui::Color::clear());
    m_lookArea->accessibilityLabel = "查看详情";
    m_lookArea->accessibilityIdentifier = "lookDetailButton";
    m_lookArea->onTouchUpInside = [this] { lookBtnClick(); };
    contentView()->addSubview(m_lookArea);

    // On a screen 375 wide the switch starts at 300 and its frame ends at 360, which leaves the
    // same margin of 15 as on the left.
    m_witch = std::make_shared<ui::Switch>(ui::Rect { width - 75, 22, 60, 40 });
    m_witch->setOn(false);
    contentView()->addSubview(m_witch);
}

void BookPhoneCell::lookBtnClick()
{
    // The delegate is held weakly: once it is gone, a tap does nothing.
    if (auto d = delegate.lock())
        d->lookClick();
}

} // namespace kestro
