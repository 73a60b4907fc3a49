/*
 * Sizes a new overlay to the host's bounds at each show, and lets go of the old pointer before
 * telling that overlay to hide.
 */
#include "Class/Widget/LoadingHUD.h"

namespace kestro {

void LoadingHUD::show(const std::shared_ptr<ui::View>& host, const std::string& text, bool dimBackground)
{
    hide();
    m_overlay = std::make_shared<ui::LoadingOverlay>(host->bounds());
    m_overlay->labelText = text;
    m_overlay->dimBackground = dimBackground;
    host->addSubview(m_overlay);
    m_overlay->show(true);
}

void LoadingHUD::hide()
{
    if (auto overlay = std::move(m_overlay)) {
        m_overlay = nullptr;
        overlay->hide(true);
    }
}

} // namespace kestro
