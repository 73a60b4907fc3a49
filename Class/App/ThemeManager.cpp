/*
 * Holds the current theme name and works out colours and image paths from it on each call, so
 * nothing has to be refreshed here when the name changes.
 */
#include "App/ThemeManager.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"

namespace kestro {

ThemeManager& ThemeManager::sharedInstance()
{
    static ThemeManager instance;
    return instance;
}

void ThemeManager::setTheme(const std::string& theme)
{
    // Stored before the post, so an observer that asks for a colour in answer gets the new
    // theme's.
    m_theme = theme;
    core::NotificationCenter::defaultCenter().post(kThemeDidChangeNotification, nullptr, 1);
}

ui::ImagePtr ThemeManager::imageWithImageName(const std::string& name) const
{
    // With theme "red" and name "tab" the path ends in "/resource/red/tab.png".
    std::string path = core::Bundle::resourceDirectory() + "/" + core::formatString("%@/%@", { "resource", m_theme })
        + "/" + name + ".png";
    return ui::Image::fromFile(path);
}

ui::Color ThemeManager::navigationBarColor() const
{
    // Dark grey in the default theme; otherwise the bar takes the tab bar's colour.
    if (m_theme == "default")
        return ui::Color::rgb(46, 46, 46);
    return tabBarBackgroundColor();
}

ui::Color ThemeManager::tabBarBackgroundColor() const
{
    // A name not listed here, "default" included, falls through to white.
    if (m_theme == "red")
        return ui::Color::red();
    if (m_theme == "blue")
        return ui::Color::blue();
    if (m_theme == "black")
        return ui::Color::black();
    return ui::Color::white();
}

} // namespace kestro
