// The admission menu's entry: title, rows, the guide address and the back button by entry mode.

#include "ScreenTest.h"

#include "Class/Service/CPHttpManager.h"
#include "Class/Service/LoginCredentials.h"
#include "Class/Service/LoginUserDetail.h"
#include "Class/Service/LoginUserInfo.h"

#include "Platform/Core/Localization.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Toast.h"

#include "Class/UI/Application/FremanManagerListController.h"

namespace kestro::testing {
namespace {

class AdmissionMenuTest : public ScreenTest { };

TEST_F(AdmissionMenuTest, LoadsTheGuideAddressAndListsFourRows)
{
    signIn("20160101", "new123");
    auto menu = std::make_shared<FremanManagerListController>();
    menu->setIndex(FremanManagerListController::kFromAppsTab);
    show(menu);
    waitForReplies("Member_Rookie_Guide");
    EXPECT_EQ(menu->titleLabel()->text(), "新生入学");
    auto reply = requestsOf("Member_Rookie_Guide").at(0).reply;
    ASSERT_EQ(core::intAt(reply, "state"), 1);
    EXPECT_EQ(lastToast(), core::textAt(reply, "info")) << "an accepted guide reply still shows its info";
    EXPECT_EQ(menu->url(), core::textAt(reply, "url"));
    EXPECT_FALSE(menu->url().empty());
    ASSERT_EQ(menu->tableView()->numberOfRowsInSection(0), 4);
    for (const char* title : { "入学指南", "资料修改", "入学导航", "入学详情" })
        EXPECT_TRUE(driver.sees(title)) << title;
    EXPECT_EQ(menu->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 72);

    driver.tap(menu->leftBarButton());
    driver.settle();
    EXPECT_NE(nav->topViewController(), menu) << "opened from the apps tab, back pops it";
}

TEST_F(AdmissionMenuTest, FailedGuideRequestLeavesNoAddress)
{
    signIn("20160101", "new123");
    device::Environment::current().setNetworkReachable(false);
    auto menu = show<FremanManagerListController>();
    waitUntil([&] { return lastToast() == "数据异常"; });
    EXPECT_TRUE(menu->url().empty());
    EXPECT_FALSE(driver.find(ui::Query::className("LoadingOverlay")));
}

} // namespace
} // namespace kestro::testing
