#include "Class/UI/Study/OffLineSignViewController.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void OffLineSignViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_ATTENDCHECK"));
    showBackButton();
}

void OffLineSignViewController::clickLeftBarButton()
{
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

} // namespace kestro
