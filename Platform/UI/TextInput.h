#pragma once
// What text fields and text views share: the text, its look, the placeholder, the keyboard traits,
// and editing the way a person edits: typing, deleting, pasting and input-method composition
// (marked text). Setting the text in code sends no change events; only user edits do.
// The insertion point is always at the end of the text.

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Font.h"

#include <optional>

namespace ui {

class Label;

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

class TextInput : public Control {
public:
    using Control::Control;

    const std::string& text() const { return m_text; }
    // In code: no delegate questions, no change events; any composition is dropped.
    virtual void setText(std::string text);

    Font font = Font::system(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    std::string placeholder;
    std::optional<Color> placeholderColor; // default light grey
    std::optional<Font> placeholderFont;   // default: the text font
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool clearsOnBeginEditing = false;
    // Shown just above the keyboard while this input is being edited (a toolbar with "Done", say).
    // Its height is the one it was given; it spans the screen's width.
    std::shared_ptr<View> inputAccessoryView;

    bool isEditing() const { return isFirstResponder(); }

    // The composing part at the end of the text (UTF-16 range), while an input method composes.
    std::optional<Range> markedTextRange() const;
    std::string markedText() const;

    // User edits (the driver and scripts call these on the field being edited).
    // Each is offered to the delegate's should-change first; true when the text changed.
    bool insertText(const std::string& text);
    // Deletes the last character as a person sees it (core/Characters.h), never a part of one.
    bool deleteBackward();
    bool paste(const std::string& text) { return insertText(text); }
    // Replaces the composing part (empty: composition cancelled). Sends a change event.
    void setMarkedText(const std::string& text);
    // Commits the composing part as typed (offered to should-change as an insertion).
    bool unmarkText();
    // The return key.
    virtual void pressReturn() = 0;

    bool canBecomeFirstResponder() const override;
    // Asks the delegate's should-begin first.
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    void handleTap(const Touch& touch) override;
    std::string textContent() const override;
    std::string dumpDetail() const override;

    // What a person sees as the placeholder while the text is empty: `placeholder`, else the label a
    // screen shows for one instead: a label inside the input, or one laid over it by what holds it
    // (letting touches through to it), shown now. Empty while there is text. The screen dump and
    // script targets know an empty input by it.
    std::string shownPlaceholder() const;
    // That label; null when the input draws its own placeholder or shows none.
    const Label* placeholderLabelShown() const;

protected:
    // Hooks for the concrete field.
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() { }
    virtual bool shouldEndEditing() { return true; }
    virtual void didEndEditing() { }
    virtual bool shouldChange(Range range, const std::string& replacement) { (void)range; (void)replacement; return true; }
    // A user edit changed the text (also composition changes).
    virtual void textChangedByUser() { }

    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    // Drawn text (bullets for secure entry).
    std::string displayText() const;

private:
    bool replaceAtEnd(size_t replaceUnits, const std::string& replacement, bool ask);
    void replaceEnd(size_t replaceUnits, const std::string& replacement);

    std::string m_text;
    size_t m_units = 0;       // UTF-16 length of m_text, kept so each key costs only its own length
    size_t m_markedUnits = 0; // UTF-16 units at the end that are being composed
    bool m_checkingResign = false;
};

} // namespace ui
