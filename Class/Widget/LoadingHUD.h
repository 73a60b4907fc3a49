#pragma once
// The one loading overlay with a text that a screen shows over its own view while it loads: showing
// it again replaces the overlay that shows (a load that starts while another one shows), hiding it
// removes it, and hiding when none shows does nothing.

#include "Platform/UI/LoadingOverlay.h"

#include <memory>
#include <string>

namespace kestro {

class LoadingHUD {
public:
    void show(const std::shared_ptr<ui::View>& host, const std::string& text, bool dimBackground);
    void hide();

    // The overlay that shows, or null.
    const std::shared_ptr<ui::LoadingOverlay>& overlay() const { return m_overlay; }

private:
    std::shared_ptr<ui::LoadingOverlay> m_overlay;
};

} // namespace kestro
