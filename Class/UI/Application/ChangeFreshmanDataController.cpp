/*
 * Loads the freshman's stored data into the shared form and closes the screen after an accepted
 * change. The base class sets up its view before the data is asked for, because the reply goes
 * straight into setupData; the base form's formAccepted hook then starts the closing.
 */
#include "Class/UI/Application/ChangeFreshmanDataController.h"

#include "Class/App/ScreenRegistry.h"

#include "Class/App/Navigator.h"
#include "Class/Service/CPHttpManager.h"

#include "Platform/Core/Dispatch.h"
#include "Platform/UI/Action.h"
#include "Platform/UI/NavigationController.h"

namespace kestro {

void ChangeFreshmanDataController::viewDidLoad()
{
    FreshmanFormController::viewDidLoad();
    requestGetUserRookiePersonInfo();
}

void ChangeFreshmanDataController::viewWillAppear(bool animated)
{
    FreshmanFormController::viewWillAppear(animated);
    // Done at each appearance rather than once at load, so the assistant is hidden again after a
    // return from another screen.
    Navigator::current().hideAssistant();
}

void ChangeFreshmanDataController::layoutNavigationBar()
{
    titleLabel()->setText("资料修改");
    showBackButton();
    navBackgroundView()->setHidden(false);
    rightBarButton()->setHidden(false);
    rightBarButton()->setTitle("完成");
}

void ChangeFreshmanDataController::requestGetUserRookiePersonInfo()
{
    request<ChangeFreshmanDataController>([](auto done) { CPHttpManager::sendUserRookiePersonInfoShowInfo(done); },
        { .ok = [](ChangeFreshmanDataController& s, const Reply& reply) { s.setupData(reply.model<FreshManDetailIfo>()); } },
        { .loading = true, .failureText = "数据异常！", .otherState = OtherState::Ignored });
}

void ChangeFreshmanDataController::formAccepted()
{
    rightBarButton()->setTitle("修改");
    scrollView()->setContentOffset({ 0, 0 });
    // The screen is held weakly during the delay, so nothing is popped if it is gone by then.
    core::dispatch::after(0.3, ui::weakly(*this, [](ChangeFreshmanDataController& s) {
        if (auto* nav = s.navigationController())
            nav->popViewController(true);
    }));
}

KESTRO_REGISTER_SCREEN(ChangeFreshmanDataController)

} // namespace kestro
