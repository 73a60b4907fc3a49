/*
 * Adds multi-line measuring and drawing to the shared text input, and forwards its editing hooks
 * to a weakly held delegate. With no delegate left, the hooks that ask a question answer yes.
 * Measuring and drawing take the same insets and padding off the width, so a change to one has to
 * be made in the other or lines will wrap differently.
 */
#include "Platform/UI/TextView.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace ui {

TextView::TextView(Rect frame)
    : TextInput(frame)
{
    font = Font::system(12);
    setBackgroundColor(Color::white());
}

// The base asks this before the should-begin hook, so a read-only view takes no focus and its
// delegate is not asked.
bool TextView::canBecomeFirstResponder() const { return editable && TextInput::canBecomeFirstResponder(); }

bool TextView::shouldBeginEditing()
{
    auto d = m_delegate.lock();
    return !d || d->textViewShouldBeginEditing(*this);
}

void TextView::didBeginEditing()
{
    if (auto d = m_delegate.lock())
        d->textViewDidBeginEditing(*this);
}

bool TextView::shouldEndEditing()
{
    auto d = m_delegate.lock();
    return !d || d->textViewShouldEndEditing(*this);
}

void TextView::didEndEditing()
{
    if (auto d = m_delegate.lock())
        d->textViewDidEndEditing(*this);
}

bool TextView::shouldChange(Range range, const std::string& replacement)
{
    auto d = m_delegate.lock();
    return !d || d->textViewShouldChangeText(*this, range, replacement);
}

void TextView::textChangedByUser()
{
    // A callback below may release the last owner of this view; the reference keeps it alive until
    // the notification is posted.
    auto keep = shared_from_this();
    if (auto d = m_delegate.lock())
        d->textViewDidChange(*this);
    if (onTextDidChange)
        onTextDidChange(*this);
    sendActionsForControlEvents(EditingChanged);
    core::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

// Goes the way of typed text, so it also replaces an open composition.
void TextView::pressReturn() { insertText("\n"); }

AttributedString TextView::attributedText(const std::string& shown) const
{
    auto attributes = TextAttributes::of(font, textColor);
    if (lineSpacing > 0) {
        gfx::ParagraphStyle paragraph;
        paragraph.lineSpacing = lineSpacing;
        attributes.paragraph = paragraph;
    }
    return AttributedString(shown, attributes);
}

Size TextView::sizeThatFits(Size size) const
{
    double w = (size.width > 0 ? size.width : width());
    // With the default insets and padding, a width of 320 leaves 310 for the text.
    double inner = w - textContainerInset.left - textContainerInset.right - 2 * lineFragmentPadding;
    // Empty text is measured as one line, or the view would shrink to its insets alone.
    Size s = text().empty() ? Size { 0, gfx::metricsOf(font).lineHeight } : gfx::boundingSize(attributedText(text()), inner);
    // Rounded up so that a fraction of a line is not cut off: 28.3 of text plus 16 of insets gives
    // 45.
    return { w, std::ceil(s.height + textContainerInset.top + textContainerInset.bottom) };
}

void TextView::draw(gfx::Painter& painter, const Rect& b) const
{
    Rect r = b.inset(textContainerInset).insetBy(lineFragmentPadding, 0);
    bool empty = text().empty();
    std::string shown = empty ? placeholder : displayText();
    if (shown.empty())
        return;
    Font f = empty && placeholderFont ? *placeholderFont : font;
    Color c = empty ? placeholderColor.value_or(Color::rgb(199, 199, 205)) : textColor;
    gfx::TextBox box;
    box.text = empty ? AttributedString(shown, TextAttributes::of(f, c)) : attributedText(shown);
    box.width = r.width();
    box.alignment = textAlignment;
    painter.save();
    // Clips to the whole bounds, not the inset box, so overlong text may run into the bottom inset
    // but not out of the view; restore lifts the clip again.
    painter.clipRect(b);
    painter.drawText(box, r.origin);
    painter.restore();
}

} // namespace ui
