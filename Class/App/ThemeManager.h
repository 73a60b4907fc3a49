#pragma once
// The app's theme: a name that decides the colour of the screens' bars and of the tab bar's
// background. Changing it posts ThemeDidChangeNotification, on which every base screen and the tab
// root recolour themselves.

#include "Class/Service/Notifications.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"

#include <string>

namespace kestro {

class ThemeManager {
public:
    static ThemeManager& sharedInstance();

    // "default" while none is set.
    const std::string& theme() const { return m_theme; }
    // Keeps the name and posts kThemeDidChangeNotification (userInfo: 1).
    void setTheme(const std::string& theme);
    // The image "resource/<theme>/<name>.png" of the resources.
    ui::ImagePtr imageWithImageName(const std::string& name) const;

    // The colour of a screen's bar: "default" dark grey, "red", "blue", "black", anything else white.
    ui::Color navigationBarColor() const;
    // The colour of the tab bar's background: white for "default", "red", "blue", "black", else white.
    ui::Color tabBarBackgroundColor() const;

    // Back to "default" without a notification (a new launch).
    void reset() { m_theme = "default"; }

private:
    ThemeManager() = default;
    std::string m_theme { "default" };
};

} // namespace kestro
