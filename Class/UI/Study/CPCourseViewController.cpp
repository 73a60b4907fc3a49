#include "UI/Study/CPCourseViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro {

void CPCourseViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_STUDY"));
}

} // namespace kestro
