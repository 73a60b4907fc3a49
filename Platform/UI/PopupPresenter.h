#pragma once
// Pop-up cards: a content view centred over a dimmed holder that covers the screen in front, with a
// drop-in / drop-out animation. A tap on the holder outside the card calls back. At most one card at
// a time: presenting another removes the shown one at once, without animation.

#include "Platform/UI/View.h"

#include <functional>

namespace ui {

enum class PopupShowType { None, FadeIn, GrowIn, ShrinkIn, SlideInFromTop, SlideInFromBottom, BounceIn, DropIn };
enum class PopupDismissType { None, FadeOut, GrowOut, ShrinkOut, SlideOutToTop, SlideOutToBottom, BounceOut, DropOut };

struct PopupOptions {
    PopupShowType showType = PopupShowType::DropIn;
    PopupDismissType dismissType = PopupDismissType::DropOut;
    bool dimmed = true;
    double dimAlpha = 0.5;
    // Tap outside the card dismisses it (as well as calling back).
    bool dismissOnBackgroundTouch = false;
    double duration = 0.35;
};

class PopupPresenter {
public:
    static PopupPresenter& shared();

    // Over `host` (the top screen's view of the key window when null).
    void present(const std::shared_ptr<View>& content, PopupOptions options = {},
                 std::function<void()> onBackgroundTap = {}, const std::shared_ptr<View>& host = nullptr);
    void dismiss(bool animated, std::function<void()> completion = {});
    bool isShowing() const;
    std::shared_ptr<View> content() const;
    std::shared_ptr<View> holder() const { return m_holder.lock(); }
    void reset();

private:
    PopupPresenter() = default;
    std::weak_ptr<View> m_holder;
    std::weak_ptr<View> m_content;
    PopupOptions m_options;
};

} // namespace ui
