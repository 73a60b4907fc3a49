#include "Root/AppNavigator.h"

#include "Root/AppDelegate.h"
#include "Root/CPTabBarController.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

namespace kestro {

void AppNavigator::install()
{
    Navigator::install(std::make_shared<AppNavigator>());
}

void AppNavigator::showLoginRoot()
{
    if (auto app = AppDelegate::shared())
        app->goToLoginView();
}

void AppNavigator::showHomeRoot()
{
    if (auto app = AppDelegate::shared())
        app->goToHomeView();
}

std::shared_ptr<ui::ViewController> AppNavigator::homeRoot()
{
    return CPTabBarController::current();
}

void AppNavigator::switchTab(std::size_t index)
{
    auto tab = CPTabBarController::current();
    if (tab && index < tab->viewControllers().size())
        tab->setSelectedIndex(index);
}

void AppNavigator::hideAssistant()
{
    if (auto tab = CPTabBarController::current())
        tab->hiddenHellper();
}

void AppNavigator::showAssistant()
{
    if (auto tab = CPTabBarController::current())
        tab->showHelper();
}

bool AppNavigator::push(std::shared_ptr<ui::ViewController> screen)
{
    auto window = ui::Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    if (!screen || !top)
        return false;
    if (auto* nav = top->navigationController()) {
        nav->pushViewController(screen, true);
        return true;
    }
    top->presentViewController(screen, true);
    return true;
}

bool AppNavigator::present(std::shared_ptr<ui::ViewController> screen)
{
    auto window = ui::Window::keyWindow();
    auto top = window ? window->topViewController() : nullptr;
    if (!screen || !top)
        return false;
    top->presentViewController(screen, true);
    return true;
}

} // namespace kestro
