/*
 * Draws a one-line text input with its border, placeholder and side views, and passes editing
 * events to a weakly held delegate. Without a delegate the yes-or-no questions are answered yes.
 * User edits go through textChangedByUser, which tells the control's targets first and the
 * notification centre second. The same visibility rule serves layoutSubviews and textRect, so a
 * side view takes room from the text only while its mode shows it.
 */
#include "Platform/UI/TextField.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Gfx/Painter.h"

#include <cmath>

namespace ui {

namespace {
bool shows(ViewMode mode, bool editing)
{
    switch (mode) {
    case ViewMode::Never: return false;
    case ViewMode::Always: return true;
    case ViewMode::WhileEditing: return editing;
    case ViewMode::UnlessEditing: return !editing;
    }
    return false;
}
} // namespace

TextField::TextField(Rect frame)
    : TextInput(frame)
{
    contentVerticalAlignment = ContentVerticalAlignment::Center;
}

bool TextField::shouldBeginEditing()
{
    auto d = m_delegate.lock();
    return !d || d->textFieldShouldBeginEditing(*this);
}

void TextField::didBeginEditing()
{
    if (auto d = m_delegate.lock())
        d->textFieldDidBeginEditing(*this);
}

bool TextField::shouldEndEditing()
{
    auto d = m_delegate.lock();
    return !d || d->textFieldShouldEndEditing(*this);
}

void TextField::didEndEditing()
{
    if (auto d = m_delegate.lock())
        d->textFieldDidEndEditing(*this);
}

bool TextField::shouldChange(Range range, const std::string& replacement)
{
    auto d = m_delegate.lock();
    return !d || d->textFieldShouldChangeCharacters(*this, range, replacement);
}

void TextField::textChangedByUser()
{
    // A handler may release the last other reference to the field; this one keeps it alive until
    // the notification, which carries this, has been posted.
    auto keep = shared_from_this();
    sendActionsForControlEvents(EditingChanged);
    core::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

void TextField::pressReturn()
{
    auto keep = shared_from_this();
    if (auto d = m_delegate.lock())
        d->textFieldShouldReturn(*this);
    // Return ends editing here only when someone listens for this event; otherwise that is left to
    // the delegate.
    if (hasTargets(EditingDidEndOnExit)) {
        sendActionsForControlEvents(EditingDidEndOnExit);
        resignFirstResponder();
    }
}

void TextField::clear()
{
    auto d = m_delegate.lock();
    if (d && !d->textFieldShouldClear(*this))
        return;
    // The delegate is asked even when the field is empty, but then nothing changes and no change
    // event goes out.
    if (text().empty())
        return;
    setText({});
    textChangedByUser();
}

Rect TextField::textRect() const
{
    Rect r = bounds();
    if (borderStyle == TextBorderStyle::RoundedRect || borderStyle == TextBorderStyle::Bezel)
        r = r.insetBy(7, 0);
    // Uses the left view's right edge, not its width, so it relies on the frame set in
    // layoutSubviews. A 200 wide rounded field with a 20 point left view gives text from x 27, 166
    // wide.
    if (leftView && shows(leftViewMode, isEditing()))
        r = r.inset({ 0, leftView->frame().maxX(), 0, 0 });
    if (rightView && shows(rightViewMode, isEditing()))
        r = r.inset({ 0, 0, 0, rightView->width() });
    return r;
}

void TextField::layoutSubviews()
{
    // The side views sit at the field's edges, vertically centred.
    if (leftView) {
        bool on = shows(leftViewMode, isEditing());
        // Added the first time it should show; after that it is only hidden and shown, and the
        // superview check avoids adding it on every layout.
        if (on && leftView->superview() != this)
            addSubview(leftView);
        leftView->setHidden(!on);
        leftView->setFrame({ 0, (height() - leftView->height()) / 2, leftView->width(), leftView->height() });
    }
    if (rightView) {
        bool on = shows(rightViewMode, isEditing());
        if (on && rightView->superview() != this)
            addSubview(rightView);
        rightView->setHidden(!on);
        rightView->setFrame({ width() - rightView->width(), (height() - rightView->height()) / 2, rightView->width(),
                              rightView->height() });
    }
}

Size TextField::sizeThatFits(Size) const
{
    // The offered size is ignored: the width stays as it is and a line height of 20.3 gives 23.
    auto m = gfx::metricsOf(font);
    return { width(), std::ceil(m.lineHeight) + 2 };
}

void TextField::draw(gfx::Painter& painter, const Rect& b) const
{
    if (borderStyle == TextBorderStyle::RoundedRect) {
        painter.fillRoundedRect(b, 5, Color::white());
        // Insetting by half the stroke's width keeps the whole line inside the field.
        painter.strokeRoundedRect(b.insetBy(0.25, 0.25), 5, 0.5, Color::rgb(204, 204, 204));
    } else if (borderStyle == TextBorderStyle::Line || borderStyle == TextBorderStyle::Bezel) {
        painter.strokeRoundedRect(b.insetBy(0.5, 0.5), 0, 1, Color::black());
    }
    Rect r = textRect();
    bool empty = text().empty();
    std::string shown = empty ? placeholder : displayText();
    if (shown.empty())
        return;
    Font f = empty && placeholderFont ? *placeholderFont : font;
    Color c = empty ? placeholderColor.value_or(Color::rgb(199, 199, 205)) : (isEnabled() ? textColor : textColor.withAlpha(0.5));
    gfx::TextBox box;
    box.text = AttributedString(shown, TextAttributes::of(f, c));
    box.width = r.width();
    box.maxLines = 1;
    // A long placeholder ends in an ellipsis, while typed text is simply cut off.
    box.lineBreakMode = empty ? LineBreakMode::TruncateTail : LineBreakMode::Clip;
    box.alignment = textAlignment;
    Size s = gfx::measure(box);
    // The half point of slack lets text that is over by a rounding error be drawn without a clip:
    // in a width of 166, 166.4 passes and 167 does not.
    if (s.width <= r.width() + 0.5) {
        painter.drawText(box, { r.x(), r.midY() - s.height / 2 });
        return;
    }
    // Save and restore confine the clip to this text, so later drawing is not cut to it.
    painter.save();
    painter.clipRect(r);
    painter.drawText(box, { r.x(), r.midY() - s.height / 2 });
    painter.restore();
}

} // namespace ui
