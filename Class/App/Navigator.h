#pragma once
// What a screen asks of the app around it: show the login root or the signed-in home, switch the
// home's tab, hide the assistant's floating button while a full-screen screen is up, and open a
// screen on top of the one shown. The app root installs its navigator at launch; until then (a
// screen shown on its own) every request does nothing and homeRoot() is empty.

#include <cstddef>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

namespace kestro {

class Navigator {
public:
    virtual ~Navigator() = default;

    // The installed navigator, else one that does nothing.
    static Navigator& current();
    // Replaces the installed navigator; nothing puts back the one that does nothing.
    static void install(std::shared_ptr<Navigator> navigator);

    // The window's root becomes the login screen (after logout) or the signed-in tabs.
    virtual void showLoginRoot() {}
    virtual void showHomeRoot() {}
    // The signed-in tabs while they are the window's root.
    virtual std::shared_ptr<ui::ViewController> homeRoot() { return nullptr; }
    // Selects a tab of the signed-in tabs (messages 0, study 1, apps 2, mine 3).
    virtual void switchTab(std::size_t) {}
    // The assistant's floating button and panel, hidden while a full-screen screen is up.
    virtual void hideAssistant() {}
    virtual void showAssistant() {}
    // Puts a screen on top of the shown one: onto its navigation stack, or presented over it.
    // False when there is nothing to put it on.
    virtual bool push(std::shared_ptr<ui::ViewController>) { return false; }
    virtual bool present(std::shared_ptr<ui::ViewController>) { return false; }

    // The same for a registered screen by its route (its class name); false for an unknown route.
    bool pushRoute(const std::string& route);
    bool presentRoute(const std::string& route);
};

} // namespace kestro
