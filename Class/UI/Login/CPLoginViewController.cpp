#include "UI/Login/CPLoginViewController.h"

#include "Platform/Core/Localization.h"

namespace kestro {

void CPLoginViewController::layoutNavigationBar()
{
    titleLabel()->setText(core::L("CP_TITLE_LOGIN"));
}

void CPLoginViewController::viewDidAppear(bool animated)
{
    CPBaseViewController::viewDidAppear(animated);
    if (isShow) {
        isShow = false;
        showToast(core::L("CP_REPEATLOGIN"));
    }
}

} // namespace kestro
