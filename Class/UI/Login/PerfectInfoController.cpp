/*
 * Titles the personal-data form and, once it has been accepted, presents the admission menu after
 * a short delay.
 */
#include "Class/UI/Login/PerfectInfoController.h"
#include "Class/App/ScreenRegistry.h"

#include "Class/UI/Application/ApplicationRoutes.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void PerfectInfoController::layoutNavigationBar()
{
    titleLabel()->setText("完善信息");
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setHidden(false);
    rightBarButton()->setTitle("完成");
}

void PerfectInfoController::formAccepted()
{
    // Bound weakly, so nothing is presented if the screen is gone when the 0.3 seconds are up.
    core::dispatch::after(0.3, ui::weakly(*this, &PerfectInfoController::presentAdmissionMenu));
}

void PerfectInfoController::presentAdmissionMenu()
{
    // The menu is the root of a navigation controller of its own, so screens it pushes stay within
    // the presented stack, apart from this form's.
    auto nav = std::make_shared<ui::NavigationController>(application_routes::firstRunAdmissionMenu());
    nav->setNavigationBarHidden(true);
    presentViewController(nav, true);
}

KESTRO_REGISTER_SCREEN(PerfectInfoController)

} // namespace kestro
