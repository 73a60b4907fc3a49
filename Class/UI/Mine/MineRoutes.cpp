/*
 * Builds two profile-tab screens and returns them as plain view controllers, so callers need no
 * concrete type; the editor gets its record before anyone can show it.
 */
#include "Class/UI/Mine/MineRoutes.h"

#include "Class/UI/Mine/ViewControllers/AboutUsViewController.h"
#include "Class/UI/Mine/ViewControllers/PersonDetailController.h"

namespace kestro::mine_routes {

std::shared_ptr<ui::ViewController> aboutUs()
{
    return std::make_shared<AboutUsViewController>();
}

std::shared_ptr<ui::ViewController> personDetail(const core::Value& detail)
{
    auto screen = std::make_shared<PersonDetailController>();
    screen->setDetailInfo(detail);
    return screen;
}

} // namespace kestro::mine_routes
