// The base screen: bar, theme colours, overlays, toasts, empty state and the network flag; the
// loading indicator; the assistant button and its bubble column.

#include "ScreenTest.h"

#include "App/CPBaseViewController.h"
#include "App/LoadingIndicator.h"
#include "App/ThemeManager.h"
#include "UI/Message/CPHelperBtn.h"
#include "UI/Message/CPHelperContentView.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/Environment.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <gmock/gmock.h>

using namespace kestro;
using namespace kestro::testing;

namespace {

class SampleScreen : public CPBaseViewController {
public:
    void layoutNavigationBar() override
    {
        titleLabel()->setText("样例");
        showBackButton();
        rightBarButton()->setTitle("保存");
        rightBarButton()->setHidden(false);
    }
    void viewDidLoad() override
    {
        CPBaseViewController::viewDidLoad();
        auto send = ui::Button::create(ui::ButtonType::Custom);
        send->setFrame({ 20, 200, 120, 44 });
        send->setTitle("提交");
        send->addTarget([this] { ++sends; }, ui::TouchUpInside);
        view()->addSubview(send);
    }
    void clickLeftBarButton() override { ++lefts; }
    void clickRightBarButton() override { ++rights; }
    int lefts = 0;
    int rights = 0;
    int sends = 0;
};

class BaseScreensTest : public ScreenTest {
protected:
    std::shared_ptr<SampleScreen> showScreen()
    {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        auto screen = std::make_shared<SampleScreen>();
        auto nav = std::make_shared<ui::NavigationController>(screen);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
        core::RunLoop::main().runUntilIdle();
        return screen;
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(BaseScreensTest, BarGeometryButtonsAndBackground)
{
    auto screen = showScreen();
    EXPECT_EQ(screen->view()->backgroundColor(), ui::Color::rgb(245, 245, 245));
    EXPECT_EQ(screen->navBackgroundView()->frame(), (ui::Rect { 0, 0, 375, 64 }));
    EXPECT_EQ(screen->titleLabel()->frame(), (ui::Rect { 35, 20, 305, 44 }));
    EXPECT_EQ(screen->titleLabel()->font.size, 18);
    EXPECT_TRUE(screen->titleLabel()->font.bold);
    EXPECT_EQ(screen->titleLabel()->textColor, ui::Color::white());
    EXPECT_EQ(screen->leftBarButton()->frame(), (ui::Rect { 0, 21, 80, 44 }));
    EXPECT_EQ(screen->rightBarButton()->frame(), (ui::Rect { 280, 21, 80, 44 }));
    EXPECT_EQ(screen->networkStatus(), 1);

    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    ASSERT_TRUE(driver.tap("保存"));
    EXPECT_EQ(screen->lefts, 1);
    EXPECT_EQ(screen->rights, 1);
}

TEST_F(BaseScreensTest, ButtonsStayHiddenUntilAScreenShowsThem)
{
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto plain = std::make_shared<CPBaseViewController>();
    window->setRootViewController(plain);
    EXPECT_TRUE(plain->leftBarButton()->isHidden());
    EXPECT_TRUE(plain->rightBarButton()->isHidden());
    EXPECT_EQ(plain->titleLabel()->text(), "");
}

TEST_F(BaseScreensTest, TheBackButtonGoesBackUnlessTheScreenAnswersIt)
{
    class PlainScreen : public CPBaseViewController {
    public:
        void layoutNavigationBar() override { showBackButton(); }
    };
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto root = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    nav->pushViewController(std::make_shared<PlainScreen>(), false);
    driver.settle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);

    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    driver.settle();
    EXPECT_EQ(nav->topViewController(), root);

    // A screen that answers the button itself stays.
    auto sample = std::make_shared<SampleScreen>();
    nav->pushViewController(sample, false);
    driver.settle();
    ASSERT_TRUE(driver.tap(ui::Query::image("left")));
    driver.settle();
    EXPECT_EQ(nav->topViewController(), sample);
    EXPECT_EQ(sample->lefts, 1);
}

TEST_F(BaseScreensTest, BarColourFollowsTheTheme)
{
    auto screen = showScreen();
    EXPECT_EQ(screen->navBackgroundView()->backgroundColor(), ui::Color::rgb(46, 46, 46));
    struct Case {
        const char* theme;
        ui::Color bar;
    };
    for (auto c : { Case { "red", ui::Color::red() }, Case { "blue", ui::Color::blue() }, Case { "black", ui::Color::black() },
             Case { "sunset", ui::Color::white() }, Case { "default", ui::Color::rgb(46, 46, 46) } }) {
        SCOPED_TRACE(c.theme);
        ThemeManager::sharedInstance().setTheme(c.theme);
        EXPECT_EQ(screen->navBackgroundView()->backgroundColor(), c.bar);
    }
}

// An overlay takes the touches of the screen's content, never those of its bar: a wait never takes
// the way back.
TEST_F(BaseScreensTest, EachHideRemovesTheLatestOverlayAndOverlaysTakeTouchesBelowTheBar)
{
    auto screen = showScreen();
    screen->showLoading();
    screen->showLoading();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 2);
    EXPECT_FALSE(driver.tap("提交")) << "the overlay takes the touch";
    EXPECT_EQ(screen->sends, 0);
    EXPECT_TRUE(driver.tap("保存")) << "taken by " << driver.touchTakenBy();
    EXPECT_TRUE(driver.tap(screen->leftBarButton())) << "taken by " << driver.touchTakenBy();
    EXPECT_EQ(screen->rights, 1);
    EXPECT_EQ(screen->lefts, 1);

    screen->hideLoading();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 1);
    screen->hideLoading();
    EXPECT_EQ(ui::LoadingOverlay::countFor(*screen->view()), 0);
    EXPECT_TRUE(driver.tap("提交"));
    EXPECT_EQ(screen->sends, 1);
}

TEST_F(BaseScreensTest, LoadingIndicatorCyclesSixImagesAndStopsAfterAThousandCycles)
{
    auto screen = showScreen();
    screen->showLoading();
    auto overlay = ui::LoadingOverlay::topFor(*screen->view());
    ASSERT_TRUE(overlay);
    auto indicator = std::dynamic_pointer_cast<ui::ImageView>(overlay->indicator());
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->frame().size, (ui::Size { 72, 40 }));
    ASSERT_EQ(indicator->animationImages.size(), 6u);
    EXPECT_EQ(indicator->animationImages[0]->name(), "jz1");
    EXPECT_EQ(indicator->animationImages[5]->name(), "jz6");
    EXPECT_DOUBLE_EQ(indicator->animationDuration, 0.7);
    EXPECT_TRUE(indicator->isAnimating());

    core::RunLoop::main().advance(699);
    EXPECT_TRUE(indicator->isAnimating());
    core::RunLoop::main().advance(2);
    EXPECT_FALSE(indicator->isAnimating());
}

TEST_F(BaseScreensTest, ToastsShowTextsOnlyForTheirTime)
{
    auto screen = showScreen();
    screen->showToast(core::Value(42));
    screen->showToast(core::Value::object());
    EXPECT_TRUE(driver.toasts().empty());

    screen->showToast(core::Value("已保存"));
    ASSERT_EQ(driver.toasts().size(), 1u);
    EXPECT_EQ(driver.toasts()[0].duration, 1.5);
    EXPECT_TRUE(driver.sees("已保存"));
    driver.wait(1.6);
    EXPECT_FALSE(driver.sees("已保存"));

    screen->showToast("稍候", 3);
    EXPECT_EQ(driver.toasts().back().duration, 3);
}

TEST_F(BaseScreensTest, EmptyStateIsShownOnceAtAThirdOfTheScreen)
{
    auto screen = showScreen();
    screen->showNoDataWithContent("暂无数据");
    screen->showNoDataWithContent("暂无数据");
    EXPECT_EQ(driver.findAll(ui::Query::text("暂无数据")).size(), 1u);
    auto holder = screen->noDataView();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->frame(), (ui::Rect { 0, 64, 375, 667 - 64 }));
    EXPECT_FALSE(holder->isUserInteractionEnabled());
    auto label = std::dynamic_pointer_cast<ui::Label>(holder->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->center(), (ui::Point { 187.5, 667.0 / 3 }));
    EXPECT_EQ(label->textColor, ui::Color::rgb(102, 102, 102));
    EXPECT_EQ(label->font.size, 12);

    screen->hideNoDataView();
    EXPECT_FALSE(driver.sees("暂无数据"));
    EXPECT_FALSE(screen->noDataView());
}

TEST_F(BaseScreensTest, NetworkStatusFollowsEveryReachabilityReport)
{
    auto screen = showScreen();
    auto& env = device::Environment::current();
    env.setNetworkReachable(false);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(screen->networkStatus(), 0);
    env.setNetworkReachable(true);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(screen->networkStatus(), 1);
}

TEST_F(BaseScreensTest, NoConnectionAlert)
{
    auto screen = showScreen();
    screen->showLoadingNoInteraction();
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "无法连接网络,请重试");
    EXPECT_THAT(alert->buttons, ::testing::ElementsAre("确定"));
}

TEST_F(BaseScreensTest, AScreenGoneBeforeAReportIsLeftAlone)
{
    auto screen = showScreen();
    std::weak_ptr<SampleScreen> weak = screen;
    window->setRootViewController(nullptr);
    screen.reset();
    EXPECT_TRUE(weak.expired());
    device::Environment::current().setNetworkReachable(false);
    ThemeManager::sharedInstance().setTheme("red");
    core::RunLoop::main().runUntilIdle();
}

// The assistant's views on their own.

TEST_F(BaseScreensTest, HelperButtonIsAlwaysFiftyFiveByThirty)
{
    auto button = std::make_shared<CPHelperBtn>(ui::Rect { 10, 20, 300, 300 });
    EXPECT_EQ(button->frame(), (ui::Rect { 10, 20, 55, 30 }));
    EXPECT_THAT(button->imageNames(), ::testing::Contains("bsmq"));
    EXPECT_EQ(button->image(ui::StateHighlighted)->name(), "bsmq");
    EXPECT_TRUE(button->unreadLabel()->isHidden());
    button->setUnreadCount(3);
    EXPECT_FALSE(button->unreadLabel()->isHidden());
    EXPECT_EQ(button->unreadLabel()->text(), "3");
}

TEST_F(BaseScreensTest, BubbleRowHeightsAreClampedBetweenTwentyAndTwoHundred)
{
    MessageInfo shortText { "", "", "好", 0 };
    EXPECT_EQ(CPHelperContentView::heightForRow(shortText), 28);
    EXPECT_EQ(shortText.contentH, 20);
    MessageInfo longText { "", "", std::string(3000, 'x'), 0 };
    EXPECT_EQ(CPHelperContentView::heightForRow(longText), 208);
    EXPECT_EQ(longText.contentH, 200);
}

TEST_F(BaseScreensTest, BubbleColumnKeepsAtMostTwoHundredAndOneMessages)
{
    auto panelPtr = std::make_shared<CPHelperContentView>(ui::Rect { 50, 50, 10, 10 });
    auto& panel = *panelPtr;
    EXPECT_EQ(panel.frame(), (ui::Rect { 0, 0, 187.5, 200 }));
    EXPECT_FALSE(panel.isUserInteractionEnabled());
    panel.refreshTableViewWithMsg(nullptr);
    EXPECT_TRUE(panel.listArray().empty());
    for (int i = 1; i <= 201; ++i)
        panel.refreshTableViewWithMsg(std::make_shared<MessageInfo>(MessageInfo { "", "", "m" + std::to_string(i), 0 }));
    EXPECT_EQ(panel.listArray().size(), 201u);
    // Newest at the bottom; 28-point rows up to the top, the eighth cut by it.
    auto cells = panel.visibleCells();
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells.back()->commLabel()->text(), "m201");
    EXPECT_EQ(cells.back()->frame().maxY(), 200);

    panel.refreshTableViewWithMsg(std::make_shared<MessageInfo>(MessageInfo { "", "", "m202", 0 }));
    ASSERT_EQ(panel.listArray().size(), 1u);
    cells = panel.visibleCells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]->commLabel()->text(), "m202");
    EXPECT_EQ(cells[0]->frame(), (ui::Rect { 0, 172, 187.5, 28 }));
    EXPECT_EQ(cells[0]->lineView()->frame().height(), 24);
}

TEST_F(BaseScreensTest, TouchesPassThroughTheBubbleColumn)
{
    auto screen = showScreen();
    auto panel = std::make_shared<CPHelperContentView>();
    panel->setFrame({ 0, 0, 187.5, 200 });
    window->addSubview(panel);
    panel->refreshTableViewWithMsg(std::make_shared<MessageInfo>(MessageInfo { "", "", "挡不住", 0 }));
    // The back button lies under the column.
    ASSERT_TRUE(driver.tapAt({ 20, 40 }));
    EXPECT_EQ(screen->lefts, 1);
}

} // namespace
