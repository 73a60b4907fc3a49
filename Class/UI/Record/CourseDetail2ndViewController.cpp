#include "Class/UI/Record/CourseDetail2ndViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CourseDetail2ndViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_COURSE_DETAIL"));
    showBackButton();
}

void CourseDetail2ndViewController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace kestro
