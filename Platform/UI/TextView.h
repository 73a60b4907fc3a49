#pragma once
// A multi-line editable text with insets, a delegate and the text-did-change notification (sent,
// like textViewDidChange, for user edits only). The return key inserts a line break (offered to
// should-change, where screens often catch "\n").

#include "Platform/UI/TextInput.h"

#include <memory>

namespace ui {

inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) { }
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) { }
    virtual bool textViewShouldChangeText(TextView&, Range, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) { }
};

class TextView : public TextInput {
public:
    explicit TextView(Rect frame = {});

    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    EdgeInsets textContainerInset { 8, 0, 8, 0 };
    double lineFragmentPadding = 5;
    // Extra points between the lines of the text (not the placeholder's).
    double lineSpacing = 0;
    bool editable = true;
    bool selectable = true;
    bool scrollEnabled = true;
    // Called after each user edit, with the delegate's textViewDidChange.
    std::function<void(TextView&)> onTextDidChange;

    void pressReturn() override;
    bool canBecomeFirstResponder() const override;
    // Height the text needs at the current width (with insets).
    Size sizeThatFits(Size size) const override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "textview"; }

protected:
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    bool shouldEndEditing() override;
    void didEndEditing() override;
    bool shouldChange(Range range, const std::string& replacement) override;
    void textChangedByUser() override;

private:
    // The text (or what a secure view shows of it) in the view's font, colour and line spacing.
    AttributedString attributedText(const std::string& shown) const;

private:
    std::weak_ptr<TextViewDelegate> m_delegate;
};

} // namespace ui
