/*
 * Declares a view that takes its size from its style at construction and stays hidden until
 * startAnimating shows it.
 */
#pragma once
// The spinning activity indicator (drawn as a ring of bars).

#include "Platform/UI/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ActivityIndicatorStyle style() const { return m_style; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // Consulted by stopAnimating, so changing it afterwards does not itself hide the view.
    bool hidesWhenStopped = true;
    // When unset, the style picks gray or white.
    std::optional<Color> color;

    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return m_animating ? "spinner" : ""; }

private:
    ActivityIndicatorStyle m_style;
    bool m_animating = false;
};

} // namespace ui
