#include "Class/UI/Record/CourseAttendanceStatisticController.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CourseAttendanceStatisticController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_COURSEATTEND_STATISTICS"));
    showBackButton();
}

void CourseAttendanceStatisticController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void CourseAttendanceStatisticNoGroupController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_CLASSATTEND_STATISTICS"));
    showBackButton();
}

void CourseAttendanceStatisticNoGroupController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace kestro
