#pragma once
// A multi-line text input with a placeholder label that shows, in the view's font and alignment,
// while the text is empty and hides as soon as there is text.

#include "Platform/UI/Label.h"
#include "Platform/UI/TextView.h"

namespace kestro {

class EWTextView : public ui::TextView {
public:
    explicit EWTextView(ui::Rect frame = {});

    // The placeholder text and colour (kept in the label).
    std::string placeholder() const { return placeholderLabel()->text(); }
    void setPlaceholder(const std::string& text);
    ui::Color placeholderColor() const { return placeholderLabel()->textColor; }
    void setPlaceholderColor(const ui::Color& color);
    // The label, made on first use and kept as the lowest subview.
    std::shared_ptr<ui::Label> placeholderLabel() const;

    // Changing the look moves and resizes the placeholder at once.
    void setFont(const ui::Font& font);
    void setTextAlignment(ui::TextAlignment alignment);
    void setTextContainerInset(const ui::EdgeInsets& inset);
    void setText(std::string text) override;

    void layoutSubviews() override;

protected:
    void textChangedByUser() override;

private:
    void placePlaceholder();
    mutable std::shared_ptr<ui::Label> m_placeholderLabel;
};

} // namespace kestro
