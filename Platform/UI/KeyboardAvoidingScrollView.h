#pragma once
// A scroll view for forms: while the keyboard is up it adds the keyboard's overlap to the bottom
// inset and scrolls the field being edited above the keyboard; when the keyboard goes the inset
// comes back. A tap on the background (not on a control) ends editing.

#include "Platform/UI/ScrollView.h"

#include <cstdint>

namespace ui {

class KeyboardAvoidingScrollView : public ScrollView {
public:
    explicit KeyboardAvoidingScrollView(Rect frame = {});
    ~KeyboardAvoidingScrollView() override;

    // Room kept between the field and the keyboard.
    double keyboardSpacing = 10;
    // The content size that encloses every subview (plus the bottom padding).
    void contentSizeToFit();
    // Scrolls the field being edited into view above the keyboard (the keyboard's own notifications
    // call this).
    void scrollToActiveTextField();
    // Moves editing to the next text field below the current one; false when none follows.
    bool focusNextTextField();
    // The part of the keyboard over this view.
    double keyboardOverlap() const { return m_overlap; }

    void didMoveToWindow() override;
    void touchesEnded(const Touch& touch) override;

private:
    void keyboardWillShow(const Rect& keyboardFrame);
    void keyboardWillHide();

    bool m_observing = false;
    double m_overlap = 0;
    double m_baseBottomInset = 0;
    bool m_keyboardShown = false;
};

} // namespace ui
