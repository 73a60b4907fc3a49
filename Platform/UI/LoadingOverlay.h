#pragma once
// The loading overlay: covers a host view, takes every touch so nothing beneath can be used, and
// shows an indicator (indeterminate, replaceable), a progress, a custom view or just a text.
// Overlays stack: each hide removes the most recently added overlay of that host.

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

#include <functional>

namespace ui {

enum class LoadingOverlayMode { Indeterminate, Determinate, AnnularDeterminate, DeterminateHorizontalBar, CustomView, Text };

class LoadingOverlay : public View {
public:
    static constexpr double kAnimationDuration = 0.3;

    explicit LoadingOverlay(Rect frame = {});

    // Adds a new overlay to `host` and shows it.
    static std::shared_ptr<LoadingOverlay> showAddedTo(const std::shared_ptr<View>& host, bool animated);
    // Hides the most recently added overlay of `host`; false when it has none.
    static bool hideFor(const std::shared_ptr<View>& host, bool animated);
    static int countFor(const View& host);
    static std::shared_ptr<LoadingOverlay> topFor(const View& host);

    // Builds the indicator of the indeterminate mode (the app puts its own image sequence here).
    static void setIndeterminateIndicatorFactory(std::function<std::shared_ptr<View>()> factory);

    void show(bool animated);
    // Removes the overlay (at once; an animated hide is recorded and completes on the clock).
    void hide(bool animated);
    void hideAfterDelay(bool animated, double delay);

    LoadingOverlayMode mode() const { return m_mode; }
    void setMode(LoadingOverlayMode mode);
    std::string labelText;
    std::string detailsLabelText;
    Font labelFont = Font::boldSystem(16);
    Font detailsLabelFont = Font::boldSystem(12);
    double progress = 0;
    std::shared_ptr<View> customView;
    bool dimBackground = false;
    Color boxColor = Color::rgb(0, 0, 0, 0.8);
    Point offset;          // of the box from the centre
    double margin = 20;
    bool removeFromSuperViewOnHide = true;
    std::function<void()> onHidden;

    std::shared_ptr<View> indicator() const { return m_indicator; }
    // The box drawn around the indicator and texts.
    Rect boxFrame() const;

    void layoutSubviews() override;
    void draw(gfx::Painter& painter, const Rect& bounds) const override;
    std::string dumpKind() const override { return "overlay"; }
    std::string textContent() const override { return labelText; }
    bool isInteractive() const override { return false; }

private:
    void rebuildIndicator();
    Size contentSize() const;
    LoadingOverlayMode m_mode = LoadingOverlayMode::Indeterminate;
    std::shared_ptr<View> m_indicator;
};

} // namespace ui
