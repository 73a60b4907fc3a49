#include "UI/Message/CPServiceChatViewController.h"

#include "App/CPTabBarController.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

CPServiceChatViewController::CPServiceChatViewController(std::string chatter, int type)
    : m_chatter(std::move(chatter))
    , m_type(type)
{
}

void CPServiceChatViewController::setTitle(std::string title)
{
    CPBaseViewController::setTitle(title);
    if (titleLabel())
        titleLabel()->setText(std::move(title));
}

void CPServiceChatViewController::layoutNavigationBar()
{
    titleLabel()->setText(title());
    showBackButton();
}

void CPServiceChatViewController::clickLeftBarButton()
{
    if (auto nav = navigationController())
        nav->popViewController(true);
}

void CPServiceChatViewController::viewWillAppear(bool animated)
{
    CPBaseViewController::viewWillAppear(animated);
    if (auto tab = CPTabBarController::current())
        tab->hiddenHellper();
}

void CPServiceChatViewController::viewWillDisappear(bool animated)
{
    CPBaseViewController::viewWillDisappear(animated);
    if (auto tab = CPTabBarController::current())
        tab->showHelper();
}

} // namespace kestro
