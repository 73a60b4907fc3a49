#include "UI/Mine/ViewControllers/CPMineViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro {

void CPMineViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_MINE"));
}

} // namespace kestro
