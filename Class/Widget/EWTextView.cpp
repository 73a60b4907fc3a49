/*
 * Keeps a placeholder label in step with a text view. Every change of text, look or layout ends in
 * placePlaceholder(), which hides the label when there is text and otherwise copies the view's
 * font and alignment to it and fits it to the text area. A new setter that affects the look has to
 * end there too.
 */
#include "Class/Widget/EWTextView.h"

namespace kestro {

EWTextView::EWTextView(ui::Rect frame)
    : ui::TextView(frame)
{
}

std::shared_ptr<ui::Label> EWTextView::placeholderLabel() const
{
    // The const getters also come through here, hence the mutable pointer and the const_cast for
    // adding the subview.
    if (!m_placeholderLabel) {
        auto label = ui::make<ui::Label>();
        label->numberOfLines = 0;
        label->textColor = ui::Color::rgb(0, 0, 0.098 * 255, 0.22);
        label->setUserInteractionEnabled(false);
        label->font = font;
        m_placeholderLabel = label;
        const_cast<EWTextView*>(this)->insertSubview(label, 0);
    }
    return m_placeholderLabel;
}

void EWTextView::setPlaceholder(const std::string& text)
{
    placeholderLabel()->setText(text);
    placePlaceholder();
}

void EWTextView::setPlaceholderColor(const ui::Color& color)
{
    placeholderLabel()->textColor = color;
    placePlaceholder();
}

void EWTextView::setFont(const ui::Font& f)
{
    font = f;
    placePlaceholder();
}

void EWTextView::setTextAlignment(ui::TextAlignment alignment)
{
    textAlignment = alignment;
    placePlaceholder();
}

void EWTextView::setTextContainerInset(const ui::EdgeInsets& inset)
{
    textContainerInset = inset;
    placePlaceholder();
}

void EWTextView::setText(std::string text)
{
    ui::TextView::setText(std::move(text));
    placePlaceholder();
}

void EWTextView::layoutSubviews()
{
    ui::TextView::layoutSubviews();
    placePlaceholder();
}

void EWTextView::textChangedByUser()
{
    ui::TextView::textChangedByUser();
    placePlaceholder();
}

void EWTextView::placePlaceholder()
{
    auto label = placeholderLabel();
    if (!text().empty()) {
        label->setFrame({});
        label->setHidden(true);
        return;
    }
    label->font = font;
    label->textAlignment = textAlignment;
    label->setHidden(false);
    double x = lineFragmentPadding + textContainerInset.left;
    // Padding counts on both sides: a width of 200 with padding 5 and no insets gives x = 5 and w
    // = 190.
    double w = width() - x - lineFragmentPadding - textContainerInset.right;
    // A view narrower than its margins makes w negative, so the label is measured with a width of
    // at least 1.
    double h = label->text().empty() ? 0 : label->sizeThatFits({ std::max(w, 1.0), 0 }).height;
    label->setFrame({ x, textContainerInset.top, w, h });
}

} // namespace kestro
