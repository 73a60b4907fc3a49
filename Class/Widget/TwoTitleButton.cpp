/*
 * Stacks two small centred labels inside a thinly bordered button. The texts and the colour are
 * plain public fields, copied into the labels only by layoutSubviews(), so a change shows after
 * the next layout pass.
 */
#include "Class/Widget/TwoTitleButton.h"

namespace kestro {

namespace {

std::shared_ptr<ui::Label> smallCentredLabel()
{
    auto label = ui::make<ui::Label>();
    label->textAlignment = ui::TextAlignment::Center;
    label->font = ui::Font::system(10);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

} // namespace

TwoTitleButton::TwoTitleButton(ui::Rect frame)
    : ui::Button(frame)
    , m_rectTitleLabel(smallCentredLabel())
    , m_subTitileLabel(smallCentredLabel())
{
    layer().borderColor = ui::Color::rgb(32, 81, 148, 0.23);
    layer().borderWidth = static_cast<double>(0.3f);
    setClipsToBounds(true);
    setBackgroundColor(ui::Color::clear());
    addSubview(m_rectTitleLabel);
    addSubview(m_subTitileLabel);
}

void TwoTitleButton::layoutSubviews()
{
    ui::Button::layoutSubviews();
    double w = width(), h = height();
    // At a height of 44 this line covers 3 to 25 and the lower one 22 to 44; clear label
    // backgrounds keep the overlap invisible.
    m_rectTitleLabel->setFrame({ 0, 3, w, h / 2 });
    m_rectTitleLabel->setText(title);
    m_subTitileLabel->setFrame({ 0, h / 2, w, h / 2 });
    m_subTitileLabel->setText(subtitle);
    // A throwaway label supplies the default colour.
    ui::Label defaults;
    m_rectTitleLabel->textColor = textColor.value_or(defaults.textColor);
    m_subTitileLabel->setText(subtitle);
    m_subTitileLabel->textColor = textColor.value_or(defaults.textColor);
}

} // namespace kestro
