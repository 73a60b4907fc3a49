/*
 * Holds the one navigator the app's screens talk to, and turns route names into screens that the
 * installed navigator pushes or presents.
 */
#include "App/Navigator.h"

#include "App/ScreenRegistry.h"

namespace kestro {

namespace {

std::shared_ptr<Navigator>& installedNavigator()
{
    static std::shared_ptr<Navigator> navigator = std::make_shared<Navigator>();
    return navigator;
}

} // namespace

Navigator& Navigator::current()
{
    return *installedNavigator();
}

void Navigator::install(std::shared_ptr<Navigator> navigator)
{
    // A null navigator is ignored, which lets current() dereference without a check.
    if (navigator)
        installedNavigator() = std::move(navigator);
}

bool Navigator::pushRoute(const std::string& route)
{
    auto screen = ScreenRegistry::make(route);
    // An unknown route gives a null screen, and push() is then not called.
    return screen && push(std::move(screen));
}

bool Navigator::presentRoute(const std::string& route)
{
    auto screen = ScreenRegistry::make(route);
    return screen && present(std::move(screen));
}

} // namespace kestro
