/*
 * Gives other parts of the app a few plain functions for reaching these screens, so callers need
 * not include the screen classes. Screens come back configured but not shown; presenting them is
 * left to the caller.
 */
#include "Class/UI/Application/ApplicationRoutes.h"

#include "Class/UI/Application/CPHeadLineController.h"
#include "Class/UI/Application/Community/SchoolTopicListController.h"
#include "Class/UI/Application/FremanManagerListController.h"
#include "Class/UI/Application/GoHeadLineViewController.h"

namespace kestro::application_routes {

std::shared_ptr<ui::ViewController> firstRunAdmissionMenu()
{
    auto menu = std::make_shared<FremanManagerListController>();
    // The index tells the menu it was opened from the first run, and is set before the caller can
    // show it.
    menu->setIndex(FremanManagerListController::kFromFirstRun);
    return menu;
}

std::shared_ptr<ui::ViewController> composeHeadline(const std::string& name, const std::string& account)
{
    auto screen = std::make_shared<GoHeadLineViewController>();
    screen->setName(name);
    screen->setAccount(account);
    return screen;
}

std::shared_ptr<ui::ViewController> myTopics()
{
    return std::make_shared<MineTopicListController>();
}

bool headlineDueToday()
{
    return CPHeadLineController::shouldAskToday();
}

// The given tab is passed on to the headline screen's static request, so no headline screen is
// created here.
void showTodaysHeadline(CPBaseViewController& tab)
{
    CPHeadLineController::requestUserHeadMessageInfo(tab);
}

} // namespace kestro::application_routes
