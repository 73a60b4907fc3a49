#include "UI/Message/MessageRoutes.h"

#include "UI/Application/GoHeadLineViewController.h"
#include "UI/Message/CPGroupChatController.h"
#include "UI/Message/FindUserViewController.h"
#include "UI/Message/MyFriendDetailController.h"
#include "UI/Mine/ViewControllers/PersonDetailController.h"
#include "UI/Message/QunDetailListController.h"
#include "UI/Record/CourseAllStatisticController.h"
#include "UI/Record/CourseTruantApplicationController.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dates.h"
#include "Platform/Core/Localization.h"
#include "Platform/UI/NavigationController.h"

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
    if (m_onLoad)
        m_onLoad();
}

void MessageStandInController::layoutNavigationBar()
{
    titleLabel()->setText(m_title);
    showBackButton();
}

namespace message_routes {

std::shared_ptr<ui::ViewController> appealInbox()
{
    return std::make_shared<CourseTruantApplicationController>();
}

std::shared_ptr<ui::ViewController> myCourses(const std::string& userCode, const Reply& totals)
{
    auto screen = std::make_shared<CourseAllStatisticController>();
    screen->fromType = 1;
    screen->userCode = userCode;
    screen->signInfo = totals.model<PersonTotalSignInfo>();
    screen->startTime = "";
    screen->endTime = "";
    return screen;
}

std::shared_ptr<ui::ViewController> composeHeadline(const std::string& name, const std::string& account)
{
    auto screen = std::make_shared<GoHeadLineViewController>();
    screen->hidesBottomBarWhenPushed = true;
    screen->setName(name);
    screen->setAccount(account);
    return screen;
}

std::shared_ptr<ui::ViewController> findUser()
{
    return std::make_shared<FindUserViewController>();
}

std::shared_ptr<ui::ViewController> personDetail(const core::Value& detail)
{
    auto screen = std::make_shared<PersonDetailController>();
    screen->setDetailInfo(detail);
    return screen;
}

std::shared_ptr<ui::ViewController> classGroups()
{
    return std::make_shared<CPGroupChatController>();
}

std::shared_ptr<ui::ViewController> friendDetail(const std::string& imId, const std::string& userPk)
{
    auto screen = std::make_shared<MyFriendDetailController>();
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
