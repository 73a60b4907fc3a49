#pragma once
// A one-line text field with a placeholder, a delegate, and editing events: editing-changed is
// sent for user edits only (typing, deleting, pasting, composing), never for text set in code.

#include "Platform/UI/TextInput.h"

#include <memory>

namespace ui {

inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // range: UTF-16 units of the current text to be replaced by `replacement`.
    virtual bool textFieldShouldChangeCharacters(TextField&, Range, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextField : public TextInput {
public:
    explicit TextField(Rect frame = {});

    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    TextBorderStyle borderStyle = TextBorderStyle::None;
    ViewMode clearButtonMode = ViewMode::Never;
    std::shared_ptr<View> leftView;
    ViewMode leftViewMode = ViewMode::Never;
    std::shared_ptr<View> rightView;
    ViewMode rightViewMode = ViewMode::Never;

    // Where the text is drawn.
    Rect textRect() const;

    void pressReturn() override;
    // The clear button.
    void clear();

    Size sizeThatFits(Size) const override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    void layoutSubviews() override;
    std::string dumpKind() const override { return "field"; }

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChange(Range range, const std::string& replacement) override;
    void textChangedByUser() override;

private:
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

} // namespace ui
