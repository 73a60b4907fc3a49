/*
 * Holds the text of an editable input as UTF-8 beside its length in UTF-16 units, and applies user
 * edits at its end. Typing, plain deleting and committing a composition go through replaceAtEnd,
 * which asks shouldChange before replaceEnd alters the text; the caller then reports through
 * textChangedByUser. The composing part is only a count of units at the tail, so whatever changes
 * the text must keep that count right. Gaining focus runs the begin hook, the event and the
 * keyboard in turn, and losing it runs their counterparts.
 */
#include "Platform/UI/TextInput.h"

#include "Platform/UI/Label.h"

#include "Platform/Core/Characters.h"
#include "Platform/Device/Environment.h"
#include "Platform/Core/Utf16.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Window.h"

namespace ui {

namespace {
// What a secure field shows for `count` characters.
std::string bullets(size_t count)
{
    std::string dots;
    dots.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        dots += "\u2022";
    return dots;
}
} // namespace

void TextInput::setText(std::string text)
{
    m_text = std::move(text);
    m_units = core::utf16Length(m_text);
    // The count is measured from the end, so a stale one would mark the tail of the new text as
    // composing.
    m_markedUnits = 0;
    setNeedsDisplay();
}

std::optional<Range> TextInput::markedTextRange() const
{
    if (m_markedUnits == 0)
        return std::nullopt;
    return Range { m_units - m_markedUnits, m_markedUnits };
}

std::string TextInput::markedText() const
{
    if (m_markedUnits == 0)
        return {};
    return m_text.substr(core::utf8OffsetOfLastUtf16(m_text, m_markedUnits));
}

// Leaves the mark count, the redraw and the change report to its callers.
void TextInput::replaceEnd(size_t replaceUnits, const std::string& replacement)
{
    // Edits happen at the end of the text, so only the replaced tail is walked and rewritten.
    m_text.erase(core::utf8OffsetOfLastUtf16(m_text, replaceUnits));
    m_text += replacement;
    // The min keeps the unsigned count from wrapping; 5 units with 2 replaced by 3 become 6.
    m_units = m_units - std::min(m_units, replaceUnits) + core::utf16Length(replacement);
}

bool TextInput::replaceAtEnd(size_t replaceUnits, const std::string& replacement, bool ask)
{
    replaceUnits = std::min(replaceUnits, m_units);
    Range range { m_units - replaceUnits, replaceUnits };
    if (ask && !shouldChange(range, replacement))
        return false;
    replaceEnd(replaceUnits, replacement);
    setNeedsDisplay();
    return true;
}

bool TextInput::insertText(const std::string& text)
{
    if (!isEnabled())
        return false;
    // Typing while composing replaces the composition.
    size_t marked = m_markedUnits;
    // Zeroed before the question, while the composed units are still in the text: "ab" plus 2
    // composing units gives shouldChange a range at 2, length 2.
    m_markedUnits = 0;
    if (!replaceAtEnd(marked, text, true)) {
        // A refused insertion still ends the composition: its text is taken out unasked and that
        // change is reported.
        if (marked) {
            replaceAtEnd(marked, "", false);
            textChangedByUser();
        }
        return false;
    }
    textChangedByUser();
    return true;
}

bool TextInput::deleteBackward()
{
    if (!isEnabled())
        return false;
    if (m_markedUnits > 0) {
        std::string marked = markedText();
        // Shortens the composition without asking shouldChange; dropping its last character leaves
        // a count of zero, which ends it.
        setMarkedText(core::dropLastCharacter(marked));
        return true;
    }
    if (m_text.empty())
        return false;
    // The last character as a person sees it, whole: a flag, an emoji with its skin tone, a family
    // joined by zero-width joiners, a letter with its accent.
    size_t units = core::utf16Length(std::string_view(m_text).substr(core::previousCharacterBoundary(m_text, m_text.size())));
    // The boundary is a byte offset, but ranges count UTF-16 units: a flag of two code points is 8
    // bytes and 4 units.
    if (!replaceAtEnd(units, "", true))
        return false;
    textChangedByUser();
    return true;
}

void TextInput::setMarkedText(const std::string& text)
{
    if (!isEnabled())
        return;
    replaceEnd(m_markedUnits, text);
    // Set after replaceEnd, which needs the old count to know how much of the tail to replace.
    m_markedUnits = core::utf16Length(text);
    setNeedsDisplay();
    textChangedByUser();
}

bool TextInput::unmarkText()
{
    if (m_markedUnits == 0)
        return false;
    std::string composed = markedText();
    size_t marked = m_markedUnits;
    // The composition leaves the text first, then comes back as one insertion the delegate may refuse.
    m_markedUnits = 0;
    replaceEnd(marked, "");
    // Asked with an empty range at the end, like typed text. On refusal the composition is already
    // out, so the change is still reported.
    if (!replaceAtEnd(0, composed, true)) {
        textChangedByUser();
        return false;
    }
    textChangedByUser();
    return true;
}

bool TextInput::canBecomeFirstResponder() const { return isEnabled(); }

bool TextInput::canResignFirstResponder() const
{
    return const_cast<TextInput*>(this)->shouldEndEditing();
}

bool TextInput::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    // A disabled input is turned down before the should-begin hook is asked.
    if (!canBecomeFirstResponder() || !shouldBeginEditing())
        return false;
    return Control::becomeFirstResponder();
}

void TextInput::handleTap(const Touch&)
{
    becomeFirstResponder();
}

void TextInput::didBecomeFirstResponder()
{
    // Comes before the begin hook, which then sees an empty text; setText reports no change.
    if (clearsOnBeginEditing)
        setText({});
    didBeginEditing();
    sendActionsForControlEvents(EditingDidBegin);
    double accessoryHeight = 0;
    if (inputAccessoryView) {
        if (auto window = Window::keyWindow()) {
            accessoryHeight = inputAccessoryView->height();
            auto screen = device::Environment::current().screenSize();
            // Sits on the keyboard's top edge: on a screen 568 high, a keyboard of 216 and an
            // accessory of 44 would give y = 308.
            inputAccessoryView->setFrame({ 0, screen.height - Keyboard::kHeight - accessoryHeight, screen.width, accessoryHeight });
            window->addSubview(inputAccessoryView);
        }
    }
    Keyboard::inputBegan(accessoryHeight);
}

// Unlike unmarkText, this only drops the mark: the text stays the same, so there is no question
// and no change event.
void TextInput::didResignFirstResponder()
{
    // A composition still open is committed as it stands.
    if (m_markedUnits > 0)
        m_markedUnits = 0;
    didEndEditing();
    sendActionsForControlEvents(EditingDidEnd);
    if (inputAccessoryView)
        inputAccessoryView->removeFromSuperview();
    Keyboard::inputEnded();
}

std::string TextInput::displayText() const
{
    if (!secureTextEntry)
        return m_text;
    // One bullet per code point, so a letter with a separate combining accent shows two.
    return bullets(core::codePointCount(m_text));
}

std::string TextInput::textContent() const
{
    return displayText();
}

const Label* TextInput::placeholderLabelShown() const
{
    if (!m_text.empty() || !placeholder.empty())
        return nullptr;
    auto shown = [](const View& v) {
        auto* label = dynamic_cast<const Label*>(&v);
        return label && !label->isHidden() && label->alpha() >= 0.01 && !label->textContent().empty() ? label : nullptr;
    };
    for (auto& v : subviews())
        if (auto* label = shown(*v))
            return label;
    // A label over the input, laid there by what holds both.
    View* holder = superview();
    if (!holder)
        return nullptr;
    // Only siblings that come after this input in the holder's list count as laid over it.
    bool above = false;
    for (auto& v : holder->subviews()) {
        if (v.get() == this) {
            above = true;
            continue;
        }
        auto* label = above ? shown(*v) : nullptr;
        // Both frames are in the holder's coordinates, so the label's centre can be tested
        // directly; a label that takes touches itself is passed over.
        if (label && !label->isUserInteractionEnabled() && frame().contains(label->frame().center()))
            return label;
    }
    return nullptr;
}

std::string TextInput::shownPlaceholder() const
{
    if (!m_text.empty())
        return {};
    if (!placeholder.empty())
        return placeholder;
    auto* label = placeholderLabelShown();
    return label ? label->textContent() : std::string();
}

std::string TextInput::dumpDetail() const
{
    std::string d = Control::dumpDetail();
    if (std::string shown = shownPlaceholder(); !shown.empty())
        d += " placeholder=\"" + shown + "\"";
    if (m_markedUnits) {
        std::string composing = markedText();
        // Keeps the composing part of a secure field out of the dump as well.
        if (secureTextEntry)
            composing = bullets(core::codePointCount(composing));
        d += " composing=\"" + composing + "\"";
    }
    if (isFirstResponder())
        d += " (editing)";
    return d;
}

} // namespace ui
