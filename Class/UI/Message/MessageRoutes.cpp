/*
 * Builds the screens that the rest of the app opens, so that callers need just the routes header
 * and handle the result as a plain view controller. Each route function returns a new screen and
 * leaves the pushing to its caller.
 */
#include "UI/Message/MessageRoutes.h"

#include "UI/Message/AlumniListViewController.h"
#include "UI/Message/CPGroupChatController.h"
#include "UI/Message/FindUserViewController.h"
#include "UI/Message/MyFriendDetailController.h"
#include "UI/Message/QunDetailListController.h"

namespace kestro {

MessageStandInController::MessageStandInController(std::string title, std::function<void()> onLoad)
    : m_title(std::move(title))
    , m_onLoad(std::move(onLoad))
{
    hidesBottomBarWhenPushed = true;
}

void MessageStandInController::viewDidLoad()
{
    CPBaseViewController::viewDidLoad();
    // The default hook is an empty function, and calling an empty std::function throws, hence the
    // test.
    if (m_onLoad)
        m_onLoad();
}

void MessageStandInController::layoutNavigationBar()
{
    titleLabel()->setText(m_title);
    showBackButton();
}

namespace message_routes {

std::shared_ptr<ui::ViewController> alumni()
{
    return std::make_shared<AlumniListViewController>();
}

std::shared_ptr<ui::ViewController> findUser()
{
    return std::make_shared<FindUserViewController>();
}

std::shared_ptr<ui::ViewController> classGroups()
{
    return std::make_shared<CPGroupChatController>();
}

std::shared_ptr<ui::ViewController> friendDetail(const std::string& imId, const std::string& userPk)
{
    auto screen = std::make_shared<MyFriendDetailController>();
    // Both keys are set before the screen is handed out, because its viewDidLoad reads them to
    // decide whether to ask the server.
    screen->userImId = imId;
    screen->userPK = userPk;
    return screen;
}

std::shared_ptr<ui::ViewController> groupMembers(const std::string& groupId, const std::string& groupName)
{
    auto screen = std::make_shared<QunDetailListController>();
    screen->groupId = groupId;
    screen->groupName = groupName;
    return screen;
}

} // namespace message_routes

} // namespace kestro
