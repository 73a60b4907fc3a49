#include "App/ScreenScriptCommands.h"

#include "App/ScreenRegistry.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <ostream>

namespace kestro {

namespace {

bool open(const std::string& args, std::ostream& out, std::string& error)
{
    auto words = ui::splitScriptWords(args);
    if (words.empty()) {
        for (const auto& name : ScreenRegistry::names())
            out << name << "\n";
        return true;
    }
    if (words.size() != 1) {
        error = "usage: open CLASSNAME";
        return false;
    }
    auto window = ui::Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    if (!top) {
        error = "no screen is showing";
        return false;
    }
    auto screen = ScreenRegistry::make(words[0]);
    if (!screen) {
        error = "no screen class " + words[0] + " (\"open\" lists them)";
        return false;
    }
    // Most screens draw their own bar; a screen that puts its title or buttons on the navigation bar
    // needs the bar shown, so it comes in a stack of its own with the bar visible.
    screen->view(); // the screen fills its navigation item as its view loads
    const auto& item = screen->navigationItem();
    const bool usesBar = item.titleView || !item.leftBarButtonItems.empty() || !item.rightBarButtonItems.empty();
    if (auto* nav = top->navigationController(); nav && (!usesBar || !nav->isNavigationBarHidden())) {
        nav->pushViewController(screen, true);
        return true;
    }
    auto nav = std::make_shared<ui::NavigationController>(screen);
    nav->setNavigationBarHidden(!usesBar);
    top->presentViewController(nav, true);
    return true;
}

} // namespace

void addScreenScriptCommands(ui::ScriptRunner& runner)
{
    runner.addCommand("open", open, "show a new screen of that class (developer mode); alone, list the classes",
        "open [CLASSNAME]");
}

} // namespace kestro
