#include "UI/Application/CPApplicationViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro {

void CPApplicationViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_APPLICA"));
}

} // namespace kestro
