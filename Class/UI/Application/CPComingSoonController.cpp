/*
 * Puts the title given at construction in the bar beside a back button and fills the page with the
 * localized coming-soon note, asking the server for nothing.
 */
#include "Class/UI/Application/CPComingSoonController.h"

#include "Class/App/ScreenRegistry.h"

#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void CPComingSoonController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    showNoDataWithContent(core::L("CP_COMINGSOON"));
}

void CPComingSoonController::layoutNavigationBar()
{
    titleLabel()->setText(m_title);
    showBackButton();
    navBackgroundView()->setHidden(false);
}

KESTRO_REGISTER_SCREEN(CPComingSoonController)

} // namespace kestro
