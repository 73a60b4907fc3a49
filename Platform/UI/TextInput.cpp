#include "Platform/UI/TextInput.h"

#include "Platform/Gfx/Utf16.h"
#include "Platform/UI/Keyboard.h"

namespace ui {

void TextInput::setText(std::string text)
{
    m_text = std::move(text);
    m_markedUnits = 0;
    setNeedsDisplay();
}

std::optional<Range> TextInput::markedTextRange() const
{
    if (m_markedUnits == 0)
        return std::nullopt;
    size_t len = gfx::utf16Length(m_text);
    return Range { len - m_markedUnits, m_markedUnits };
}

std::string TextInput::markedText() const
{
    if (m_markedUnits == 0)
        return {};
    size_t len = gfx::utf16Length(m_text);
    return m_text.substr(gfx::utf8OffsetOfUtf16(m_text, len - m_markedUnits));
}

bool TextInput::replaceAtEnd(size_t replaceUnits, const std::string& replacement, bool ask)
{
    size_t len = gfx::utf16Length(m_text);
    Range range { len - replaceUnits, replaceUnits };
    if (ask && !shouldChange(range, replacement))
        return false;
    m_text = gfx::utf16Replace(m_text, range.location, range.length, replacement);
    setNeedsDisplay();
    return true;
}

bool TextInput::insertText(const std::string& text)
{
    if (!isEnabled())
        return false;
    // Typing while composing replaces the composition.
    size_t marked = m_markedUnits;
    m_markedUnits = 0;
    if (!replaceAtEnd(marked, text, true)) {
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
        setMarkedText(gfx::dropLastCodePoint(marked));
        return true;
    }
    if (m_text.empty())
        return false;
    std::string shorter = gfx::dropLastCodePoint(m_text);
    size_t units = gfx::utf16Length(m_text) - gfx::utf16Length(shorter);
    if (!replaceAtEnd(units, "", true))
        return false;
    textChangedByUser();
    return true;
}

void TextInput::setMarkedText(const std::string& text)
{
    if (!isEnabled())
        return;
    size_t len = gfx::utf16Length(m_text);
    m_text = gfx::utf16Replace(m_text, len - m_markedUnits, m_markedUnits, text);
    m_markedUnits = gfx::utf16Length(text);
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
    m_text = gfx::utf16Replace(m_text, gfx::utf16Length(m_text) - marked, marked, "");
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
    if (clearsOnBeginEditing)
        setText({});
    didBeginEditing();
    sendActionsForControlEvents(EditingDidBegin);
    Keyboard::inputBegan();
}

void TextInput::didResignFirstResponder()
{
    // A composition still open is committed as it stands.
    if (m_markedUnits > 0)
        m_markedUnits = 0;
    didEndEditing();
    sendActionsForControlEvents(EditingDidEnd);
    Keyboard::inputEnded();
}

std::string TextInput::displayText() const
{
    if (!secureTextEntry)
        return m_text;
    std::string dots;
    for (size_t i = 0, n = gfx::codePointCount(m_text); i < n; ++i)
        dots += "\u2022";
    return dots;
}

std::string TextInput::textContent() const
{
    return displayText();
}

std::string TextInput::dumpDetail() const
{
    std::string d = Control::dumpDetail();
    if (m_text.empty() && !placeholder.empty())
        d += " placeholder=\"" + placeholder + "\"";
    if (m_markedUnits)
        d += " composing=\"" + markedText() + "\"";
    if (isFirstResponder())
        d += " (editing)";
    return d;
}

} // namespace ui
