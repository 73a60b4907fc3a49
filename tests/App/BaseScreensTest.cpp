// The base screen: bar, theme colours, overlays, toasts, empty state and the network flag; the
// loading indicator; the assistant button and its bubble column.

#include "ScreenTest.h"

#include "Message/ChatTestSupport.h"
#include "support/StillOnItsWay.h"
#include "support/HeldService.h"

#include "App/CPBaseViewController.h"
#include "App/CPBaseWebViewController.h"
#include "App/LoadingIndicator.h"
#include "App/ThemeManager.h"
#include "Service/CPHttpManager.h"
#include "Service/CiBeacons.h"
#include "Service/DeviceIDManager.h"
#include "Service/LessonStore.h"
#include "Service/UserDefaultsKeys.h"
#include "UI/Application/CPApplicationViewController.h"
#include "Service/CommunityModels.h"
#include "UI/Application/Community/PublishTopicController.h"
#include "UI/Login/ModifyPwdController.h"
#include "UI/Record/AskLeaveViewController.h"
#include "UI/Login/CPLoginViewController.h"
#include "UI/Login/CPRegistrationController.h"
#include "UI/Login/FrontCards.h"
#include "UI/Login/FrontView.h"
#include "UI/Message/CPHelperBtn.h"
#include "UI/Message/CPHelperContentView.h"
#include "UI/Message/LocationViewController.h"
#include "UI/Practice/CPMapManager.h"
#include "UI/Practice/PracticeDetailController.h"
#include "UI/Practice/PracticeLocationViewController.h"
#include "UI/Study/CrouseSignOutController.h"
#include "UI/Study/DJCameraViewController.h"
#include "Unreached/ContactsViewController.h"
#include "Unreached/GroupBansViewController.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Beacons.h"
#include "Platform/Device/Bluetooth.h"
#include "Platform/Device/Camera.h"
#include "Platform/Device/Environment.h"
#include "Platform/Device/Location.h"
#include "Platform/Device/PhotoLibrary.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/UI/PopupPresenter.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/Toast.h"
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

// A screen whose 提交 asks the server's time and whose 保存 leads deeper.
class OutOfSightScreen : public CPBaseViewController {
public:
    void layoutNavigationBar() override
    {
        titleLabel()->setText("询问");
        rightBarButton()->setTitle("保存");
        rightBarButton()->setHidden(false);
    }
    void viewDidLoad() override
    {
        CPBaseViewController::viewDidLoad();
        auto ask = ui::Button::create(ui::ButtonType::Custom);
        ask->setFrame({ 20, 200, 120, 44 });
        ask->setTitle("提交");
        ask->addTarget([this] {
            request<OutOfSightScreen>([](auto done) { CPHttpManager::getSystemDateTime(done); }, {}, { .failureText = "数据异常" });
        }, ui::TouchUpInside);
        view()->addSubview(ask);
    }
    void clickRightBarButton() override
    {
        auto deeper = std::make_shared<SampleScreen>();
        navigationController()->pushViewController(deeper, true);
    }
};

// What a screen tells while it is out of sight (the student went deeper while its request waited)
// is told as it is next seen, once and in order, never drawn where nobody looks.
TEST_F(BaseScreensTest, WhatEndsOutOfSightIsToldAsTheScreenIsNextSeen)
{
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto screen = std::make_shared<OutOfSightScreen>();
    auto nav = std::make_shared<ui::NavigationController>(screen);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    driver.settle();
    sandbox->setFault("System_DateTime", sandbox::Fault { 0, 500, nullptr, true });
    ASSERT_TRUE(driver.tap("提交"));
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    ASSERT_TRUE(driver.tap(screen->rightBarButton()));
    driver.settle();
    ASSERT_EQ(topScreenName(), "SampleScreen");
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settle();
    screen->showToast("再试一次", 1.5);
    EXPECT_TRUE(driver.toasts().empty()) << driver.toasts().front().text << " drawn out of sight";

    ASSERT_TRUE(driver.goBack());
    driver.settle();
    std::vector<std::string> told;
    for (const auto& t : driver.toasts())
        told.push_back(t.text + " on " + t.host);
    EXPECT_EQ(told, (std::vector<std::string> { "数据异常 on OutOfSightScreen", "再试一次 on OutOfSightScreen" }));
    ASSERT_TRUE(driver.tap(screen->rightBarButton()));
    driver.settle();
    ASSERT_TRUE(driver.goBack());
    driver.settle();
    EXPECT_EQ(driver.toasts().size(), 2u) << "told once";
}

// ---- A form left while what it sent is out ----------------------------------------------------

// The student sends a form and goes back while the server has not answered (held there, then
// answering as usual or failing as a request that timed out). The platform may take it: how it
// ended is told once, on the screen back led to, whether the answer comes while the form is still
// being taken away or after it has gone; the student does not send it again unknowing.
enum class Form { Leave, Topic, TopicWithAPicture, Password };
struct LeftFormCase {
    const char* name;
    Form form;
    const char* held;
    bool answered;
    bool goingBack; // the answer comes during the back's animation (else once the form has gone)
    const char* told; // a key of the table, or the text itself
    friend void PrintTo(const LeftFormCase& c, std::ostream* os) { *os << c.name; }
};

// The screen under the form.
class UnderTheForm : public CPBaseViewController { };

class LeftFormTest : public ScreenTest, public ::testing::WithParamInterface<LeftFormCase> {
protected:
    void TearDown() override
    {
        sandbox->clearFaults();
        sandbox->releaseHeld();
        ScreenTest::TearDown();
    }
    // Opens the form over the screen under it and fills it as a person does.
    std::shared_ptr<CPBaseViewController> openFilled(Form form)
    {
        std::shared_ptr<CPBaseViewController> screen;
        switch (form) {
        case Form::Leave: {
            auto leave = std::make_shared<AskLeaveViewController>();
            push(leave);
            driver.type(leave->reasonView(), "发烧");
            std::ostringstream out;
            ui::ScriptRunner script(out);
            for (const char* line : { "tap id:leave.start", "pick \"2026-03-03 09:00\"", "tap id:leave.date.confirm", "tap id:leave.end",
                     "pick \"2026-03-03 18:00\"", "tap id:leave.date.confirm", "tap id:leave.type", "tap id:leave.type.confirm" })
                EXPECT_TRUE(script.runLine(line)) << line << ": " << script.lastError();
            screen = leave;
            break;
        }
        case Form::Topic:
        case Form::TopicWithAPicture: {
            auto topic = std::make_shared<PublishTopicController>();
            auto columns = CPHttpManager::requestFunctionSync("Activity_Find_UserTopicType", {}).model<TopicTypeInfoList>().list;
            EXPECT_FALSE(columns.empty());
            if (!columns.empty()) {
                topic->setPkType(columns.at(0).pk_type);
                topic->setPkName(columns.at(0).type_name);
            }
            push(topic);
            driver.type(topic->titleTV(), "周末一起打球");
            driver.type(topic->contentTV(), "周六下午三点体育馆见");
            if (form == Form::TopicWithAPicture) {
                driver.endEditing();
                std::vector<uint8_t> rgba(16 * 12 * 4, 200);
                device::PhotoLibrary::current().setPhotos(std::vector<ui::ImagePtr> { gfx::Image::fromPixels(16, 12, rgba) });
                EXPECT_TRUE(driver.tap(ui::Query::image("tianjiatupian")));
                driver.settle();
                EXPECT_TRUE(driver.tap(ui::Query::id("photo0")));
                EXPECT_TRUE(driver.tap(ui::Query::id("pickerDone")));
                driver.settle();
                EXPECT_EQ(topic->imgArr().size(), 1u);
            }
            screen = topic;
            break;
        }
        case Form::Password: {
            auto change = std::make_shared<ModifyPwdController>();
            push(change);
            driver.type(change->oldPwdT(), "abc123");
            driver.type(change->newPwdT(), "xyz789");
            driver.type(change->surePwdT(), "xyz789");
            screen = change;
            break;
        }
        }
        driver.endEditing();
        driver.settle();
        return screen;
    }
    void push(const std::shared_ptr<CPBaseViewController>& form)
    {
        nav->pushViewController(form, true);
        driver.settle();
    }
    // What sends the form: its bar's right button, or the password screen's own.
    void send(Form form, CPBaseViewController& screen)
    {
        if (form == Form::Password)
            EXPECT_TRUE(driver.tap(dynamic_cast<ModifyPwdController&>(screen).modifyBtn()));
        else
            EXPECT_TRUE(driver.tap(screen.rightBarButton()));
    }
};

TEST_P(LeftFormTest, HowItEndedIsToldOnceOnTheScreenBackLedTo)
{
    const auto& c = GetParam();
    signIn("20150101", "abc123");
    showAsRoot<UnderTheForm>();
    auto form = openFilled(c.form);
    std::weak_ptr<CPBaseViewController> weak = form;
    sandbox->setFault(c.held, sandbox::Fault { 0, c.answered ? 0 : 500, nullptr, true });
    ui::ToastLog::shared().clear();
    send(c.form, *form);
    form.reset();
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    // Back, in front of the overlay.
    ASSERT_TRUE(weak.lock() && driver.tap(weak.lock()->leftBarButton()));
    if (!c.goingBack) {
        driver.settle();
        // A picture's upload holds the form until the topic is sent; a request does not.
        if (c.form != Form::TopicWithAPicture) {
            ASSERT_TRUE(weak.expired()) << "the request holds the form";
        }
    }
    sandbox->clearFaults();
    sandbox->releaseHeld();
    // The answer is heard before the clock lets the animation end.
    settle();
    if (c.goingBack) {
        EXPECT_FALSE(weak.expired()) << "the form is still being taken away";
    }
    driver.settle();
    ASSERT_EQ(topScreenName(), "UnderTheForm");

    // A gateway's 5xx leaves a change that may still land: told when it will be known.
    std::string text = std::string_view(c.told).ends_with("_ONITSWAY") ? onItsWayText(c.told) : core::L(c.told);
    std::vector<std::string> told;
    for (const auto& t : driver.toasts())
        told.push_back(t.text + " on " + t.host);
    EXPECT_EQ(told, std::vector<std::string> { text + " on UnderTheForm" });
    EXPECT_TRUE(driver.sees(text));
    EXPECT_EQ(countOf(c.held), 1u);

    // Told once: the screen shown again tells nothing more.
    nav->pushViewController(std::make_shared<UnderTheForm>(), false);
    driver.settle();
    ASSERT_TRUE(driver.goBack());
    driver.wait(2);
    EXPECT_EQ(driver.toasts().size(), 1u);
}

// The student goes back while the topic's picture is uploading and the session ends before it is
// up (a logout replaces every screen of the account): the topic written in that session is not sent.
TEST_F(LeftFormTest, ATopicWhoseSessionEndedWhileItsPictureWentUpIsNotSent)
{
    signIn("20150101", "abc123");
    showAsRoot<UnderTheForm>();
    auto form = openFilled(Form::TopicWithAPicture);
    std::weak_ptr<CPBaseViewController> weak = form;
    sandbox->setFault("System_Up_Pic", sandbox::Fault { 0, 0, nullptr, true });
    send(Form::TopicWithAPicture, *form);
    form.reset();
    waitUntil([&] { return sandbox->heldRequests() == 1; });
    ASSERT_TRUE(weak.lock() && driver.tap(weak.lock()->leftBarButton()));
    driver.settle();
    ui::Window::keyWindow()->setRootViewController(std::make_shared<CPBaseViewController>());
    driver.settle();
    ui::ToastLog::shared().clear();
    sandbox->clearFaults();
    sandbox->releaseHeld();
    settle();
    EXPECT_EQ(countOf("System_Up_Pic"), 1u);
    EXPECT_EQ(countOf("Activity_Add_Topic"), 0u);
    EXPECT_TRUE(weak.expired()) << "nothing holds the form once its upload is answered";
}

INSTANTIATE_TEST_SUITE_P(SilentServer, LeftFormTest,
    ::testing::Values(LeftFormCase { "LeaveTakenWhileGoingBack", Form::Leave, "RollCall_LeaveApply", true, true, "请假申请已提交，等待老师审批" },
        LeftFormCase { "LeaveTakenAfterTheFormWent", Form::Leave, "RollCall_LeaveApply", true, false, "请假申请已提交，等待老师审批" },
        LeftFormCase { "LeaveMayStillLandAfterTheFormWent", Form::Leave, "RollCall_LeaveApply", false, false, "CP_LEAVE_ONITSWAY" },
        LeftFormCase { "TopicTakenWhileGoingBack", Form::Topic, "Activity_Add_Topic", true, true, "发布成功" },
        LeftFormCase { "TopicTakenAfterTheFormWent", Form::Topic, "Activity_Add_Topic", true, false, "发布成功" },
        LeftFormCase { "TopicMayStillLandWhileGoingBack", Form::Topic, "Activity_Add_Topic", false, true, "CP_TOPIC_ONITSWAY" },
        LeftFormCase { "TopicSentOnceItsPictureIsUpAfterTheFormWent", Form::TopicWithAPicture, "System_Up_Pic", true, false, "发布成功" },
        LeftFormCase { "TopicsPictureFailedAfterTheFormWent", Form::TopicWithAPicture, "System_Up_Pic", false, false, "CP_DATAEXCEPTION" },
        LeftFormCase { "PasswordChangedAfterTheFormWent", Form::Password, "Member_ChangePassWord", true, false, "密码修改成功" },
        LeftFormCase { "PasswordChangeMayStillLandWhileGoingBack", Form::Password, "Member_ChangePassWord", false, true, "CP_PWD_ONITSWAY" }),
    [](const auto& info) { return std::string(info.param.name); });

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

// ---- every wait ends ----------------------------------------------------------------------------

namespace {

// Every wait a student meets on a screen ends: while it lasts the way away from the screen (the bar's
// back button, the tab bar, the card's close button) still works, and once the failure is known (at
// once, or when the wait's bound has passed) the overlay is gone, the student is told why and the way
// back works. Each row is a screen reached by pressing what a person presses, the failure a phone
// meets there, and what the student is told.
enum class Waiting {
    PlacePicker,            // a chat's "location" entry: the map locates the phone
    ChatSend,               // a chat's text, typed and sent with return: the mark beside its bubble
    CoursesFromTheReminder, // the reminder's bubble asks the server for the lessons
    ChatRoom,               // a chat room's chat joins the room
    Picture,                // a picture's bubble downloads it
    Video,                  // a video's bubble downloads it
    ContactsBlock,          // contacts: a long press on a picture, then "block"
    GroupBans,              // a group's blacklist asks for its list
    GroupBanRemoval,        // the blacklist, edited: a name's delete control
    AppsTab,                // the apps tab asks for the student's apps
    LoginCard,              // the login card's "登录"
    LessonSignIn,           // the study tab's sign-in scans for the classroom's beacon
    FaceCheck,              // the sign-in's face check opens the camera
    PracticeMap,            // the internship's map: "刷新" takes one fix
    FaceVerify,             // the sign-in's face check: the photo's "验证" asks the face service
    PracticeDetail,         // an internship's attendance screen locates the phone as it opens
    CommunityPublish,       // a topic with a picture: "发布" uploads the picture first
    BannerPage,             // the apps tab's banner opens its web page
    AgreementPage,          // the login screen's service agreement, a page of the fixed web site
    LessonSignOut,          // the sign-out screen's "签退": the classroom's beacon, then the request
};
enum class Failure {
    NoPosition,
    LocationOff,
    LocationOffMidway,   // the location services are switched off during the wait
    PermissionWithdrawn, // the location permission is withdrawn during the wait
    FixFails,            // every fix fails, and no position is known
    ServerSilent,
    RelaySilent,
    NoNetwork,
    BluetoothOff,
    BluetoothDenied,
    CameraDenied,
    NoFrontCamera,
    LocationDenied,
    // A service beside the platform's server (the face service, a web site) takes the request and
    // never answers.
    ServiceSilent,
};
struct Wait {
    const char* name;
    Waiting screen;
    Failure failure;
    // What the student is told, in a toast or an alert: a key of the table (its text with "%@" filled
    // by `toldWith`, itself a key or a text), or a text of its own; "" where the screen shows it
    // itself (the waiter's `says`).
    const char* told;
    const char* toldWith = "";
    friend void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }
};

constexpr const char* kRoom = "room2015";
constexpr const char* kPeer = "imdemo2015";
constexpr const char* kGroup = "grp2015";

class WaitsEndTest : public ChatScreenTest, public ::testing::WithParamInterface<Wait> {
protected:
    // What the test watches of a screen that waits.
    struct Waiter {
        std::function<bool()> waiting;
        // Takes the way away from the screen: true when that worked.
        std::function<bool()> goBack;
        // The screen whose toast tells the student ("": any).
        std::string host;
        // What the screen itself shows once the wait failed, where no toast or alert tells it.
        std::function<bool()> says = {};
    };

    void TearDown() override
    {
        device::Environment::current().setNetworkReachable(true);
        if (m_front)
            m_front->release();
        sandbox->clearFaults();
        sandbox->releaseHeld();
        net::HttpClient::shared().setTimeout(60);
        im::HttpTransport::setRequestTimeout(0);
        CPBaseWebViewController::setLoadTimeout(0);
        // Its requests let go, once nothing asks it any more.
        m_held.reset();
        ChatScreenTest::TearDown();
    }

    const Wait& row() const { return GetParam(); }
    bool onRelay() const
    {
        switch (row().screen) {
        case Waiting::ChatSend:
        case Waiting::ChatRoom:
        case Waiting::Picture:
        case Waiting::Video:
        case Waiting::ContactsBlock:
        case Waiting::GroupBans:
        case Waiting::GroupBanRemoval:
            return true;
        default:
            return false;
        }
    }
    // The failure is known as the wait starts: there is no time to go back meanwhile.
    bool atOnce() const
    {
        switch (row().failure) {
        case Failure::LocationOff:
        case Failure::FixFails:
        case Failure::NoNetwork:
        case Failure::BluetoothOff:
        case Failure::CameraDenied:
        case Failure::NoFrontCamera:
        case Failure::LocationDenied:
            return true;
        default:
            return false;
        }
    }
    // A web page says on itself that it failed.
    bool onThePage() const { return row().screen == Waiting::BannerPage || row().screen == Waiting::AgreementPage; }
    // The relay's operation that a row's wait asks for.
    std::string relayOperation() const
    {
        switch (row().screen) {
        case Waiting::ChatSend: return "send";
        case Waiting::ChatRoom: return "chatroom/join";
        case Waiting::Picture:
        case Waiting::Video: return "file";
        case Waiting::ContactsBlock: return "block";
        case Waiting::GroupBans: return "group/bans";
        default: return "group/ban";
        }
    }
    std::string toldText() const
    {
        // The face screen's alert gives the client's error code before the reason.
        if (row().screen == Waiting::FaceVerify)
            return core::LF("CP_ERRORCODE_DESCRI",
                { static_cast<long long>(row().failure == Failure::NoNetwork ? net::kNotConnected : net::kTimedOut), core::L(row().told) });
        std::string text = core::L(row().told);
        if (auto at = text.find("%@"); at != std::string::npos)
            text.replace(at, 2, core::L(row().toldWith));
        return text;
    }
    bool told(const Waiter& w) const
    {
        if (w.says)
            return w.says();
        std::string text = toldText();
        auto toasts = driver.toasts();
        return std::any_of(toasts.begin(), toasts.end(), [&](const auto& t) { return t.text == text && (w.host.empty() || t.host == w.host); })
            || (alert() && alert()->message == text) || (onThePage() && driver.sees(text));
    }

    void launch()
    {
        switch (row().screen) {
        case Waiting::LoginCard:
        case Waiting::AgreementPage:
            // The login screen's store, as the app creates it at launch.
            LessonStore::createTable(LessonStore::kDatabaseFileName);
            m_login = showAsRoot<CPLoginViewController>();
            return;
        case Waiting::LessonSignIn:
        case Waiting::FaceCheck:
        case Waiting::FaceVerify:
        case Waiting::LessonSignOut:
            // Monday 07:55, the maths lesson open for sign-in (09:41, for sign-out), on the device the
            // student is bound to. The session and the student's details as the login leaves them.
            setNow(row().screen == Waiting::LessonSignOut ? "2026-03-02 09:41:00" : "2026-03-02 07:55:00");
            signIn("20150101", "abc123");
            core::UserDefaults::standard().setString("2026-03-01", kTodayCourseKey);
            core::UserDefaults::standard().setString("2026-03-01", kTodayRecordKey);
            signedInAs("20150101", "abc123");
            launchApp();
            LoginUserInfo::setValue("client_id", DeviceIDManager::getSSID());
            EXPECT_TRUE(driver.selectTab(1));
            settleUntilIdle();
            device::BeaconService::current().add(device::Beacon { lessonBeacon(), 1, 1 });
            if (row().screen == Waiting::FaceCheck || row().screen == Waiting::FaceVerify)
                core::UserDefaults::standard().setInteger(1, kCheckFaceKey);
            // A face enrolled to compare the photo with.
            if (row().screen == Waiting::FaceVerify)
                core::UserDefaults::standard().setString("enrolled-face", kCheckFaceIdKey);
            return;
        case Waiting::CoursesFromTheReminder:
            im::Hub::shared().registerAccount(kReminderAccount, kReminderAccount);
            launchAs("20150101");
            peerSendsText(kReminderAccount, "请按时上课", msAt("2026-03-02 07:00:00"));
            return;
        default:
            break;
        }
        if (onRelay()) {
            m_front = std::make_unique<FrontRelay>(*sandbox->relay());
            useRelay(m_front->url());
            // The blacklist the relay cannot make itself: a group of the student's with one name banned.
            m_front->rewrite("group/bans", [](core::Value& answer) { answer = core::Value { { "members", { "b1" } } }; });
        }
        launchAs("20150101");
        if (row().screen == Waiting::Picture || row().screen == Waiting::Video)
            peerSends(kPeer, attachment());
    }

    // A picture or a short video (its bytes are not looked at before it plays) with its thumbnail.
    im::MessageBody attachment()
    {
        auto picture = (m_home->path() / "peer.png").string();
        EXPECT_TRUE(gfx::Image::blank({ 64, 48 }, 1, gfx::Color::rgb(30, 120, 200))->writePNG(picture));
        if (row().screen == Waiting::Picture)
            return im::MessageBody::makeImage(picture, "image.jpg", { 64, 48 });
        auto clip = m_home->path() / "clip.mp4";
        EXPECT_TRUE(core::files::writeAtomically(clip, std::string(2048, 'v')));
        return im::MessageBody::makeVideo(clip.string(), "clip.mp4", 3, { 64, 48 }, picture);
    }

    static std::string lessonBeacon()
    {
        for (const auto& row : LessonStore::getCourseInfo("2026-03-02", false))
            if (core::textAt(row, "lesson_name") == "高等数学") {
                auto full = LessonStore::selectData(LessonStore::createSelectSql(
                    core::Value { { "key", "pk_kestro_syllabus_user" }, { "value", core::textAt(row, "pk_kestro_syllabus_user") } },
                    LessonStore::kRecordTable));
                std::string list = full.empty() ? std::string() : core::textAt(full[0], "uuid");
                return list.substr(0, list.find(','));
            }
        return {};
    }

    void arrange()
    {
        switch (row().failure) {
        case Failure::NoPosition:
            device::LocationService::current().setFix(std::nullopt);
            break;
        case Failure::LocationOff:
            device::LocationService::current().setServicesEnabled(false);
            break;
        case Failure::LocationOffMidway:
        case Failure::PermissionWithdrawn:
            // No position comes until the switch (untilTheBound).
            device::LocationService::current().setFix(std::nullopt);
            break;
        case Failure::FixFails:
            device::LocationService::current().setFix(std::nullopt);
            device::LocationService::current().setFixFailure(device::LocationError { device::kLocationErrorLocateFailed, "failed" });
            break;
        case Failure::ServerSilent:
            // Held until released, then answered with a server error (a login let through would
            // leave the login screen).
            sandbox->setFault(row().screen == Waiting::AppsTab ? "Organization_Get_User_Apps"
                    : row().screen == Waiting::LoginCard       ? "Member_Login"
                    : row().screen == Waiting::CommunityPublish ? "System_Up_Pic"
                    : row().screen == Waiting::LessonSignOut   ? "RollCall_SignOutSource"
                                                               : "RollCall_PersonTotalSign",
                sandbox::Fault { 0, 500, nullptr, true });
            break;
        case Failure::RelaySilent:
            m_front->holdNext(relayOperation(), false);
            break;
        case Failure::NoNetwork:
            device::Environment::current().setNetworkReachable(false);
            break;
        case Failure::BluetoothOff:
            device::BluetoothRadio::current().setState(device::BluetoothState::PoweredOff);
            break;
        case Failure::BluetoothDenied:
            device::BluetoothRadio::current().setState(device::BluetoothState::Unauthorized);
            break;
        case Failure::CameraDenied:
            device::Camera::current().setAccessGranted(false);
            break;
        case Failure::NoFrontCamera:
            device::Camera::current().setDevices({ device::CameraPosition::Back });
            break;
        case Failure::LocationDenied:
            device::LocationService::current().setAuthorizationStatus(device::AuthorizationStatus::Denied);
            break;
        case Failure::ServiceSilent:
            silenceService();
            break;
        }
    }
    // Points what the row's screen asks at a service that holds every request.
    void silenceService()
    {
        if (!m_held)
            m_held = std::make_unique<HeldService>();
        AppConfig silent = *AppConfig::current();
        switch (row().screen) {
        case Waiting::FaceVerify:
            silent.faceServiceURL = m_held->url("/face");
            break;
        case Waiting::AgreementPage:
            silent.webSiteURL = m_held->url("/campus");
            break;
        case Waiting::BannerPage:
            // The banner as the server gives it, its page on the silent site.
            sandbox->setFault("Organization_Banner_By_AppList",
                sandbox::Fault::answer({ { "state", 1 }, { "info", "" },
                    { "list", core::Value::array({ { { "pic_url", "" }, { "show_text", "运动会" }, { "link_url", m_held->url("/campus/") } } }) } }));
            break;
        default:
            ADD_FAILURE() << "no service to silence for this row";
        }
        AppConfig::setCurrent(silent);
    }

    // Until the failure's request is held, or the wait has begun.
    void untilHeld()
    {
        if (row().failure == Failure::ServerSilent)
            waitUntil([&] { return sandbox->heldRequests() == 1; });
        else if (row().failure == Failure::RelaySilent)
            waitUntil([&] { return m_front->held() == 1; });
        else if (row().failure == Failure::ServiceSilent)
            waitUntil([&] { return m_held->held() == 1; });
        else
            driver.settle();
    }
    // Lets the held request go (or a scan, which nothing holds, run out), and everything that follows
    // from it settle.
    void release()
    {
        if (row().failure == Failure::BluetoothDenied)
            driver.wait(CiBeacons::kScanSeconds);
        if (m_front) {
            m_front->release();
            waitUntil([&] { return m_front->held() == 0 && core::dispatch::pendingJobs() == 0; });
        }
        if (m_held) {
            m_held->release();
            waitUntil([&] { return m_held->held() == 0; });
        }
        sandbox->releaseHeld();
        settle();
    }

    // Until the wait's bound has passed: the app's own on the manual clock; a transport's, shortened
    // before the wait began, in real time.
    void untilTheBound(const Waiter& w)
    {
        switch (row().failure) {
        case Failure::NoPosition:
            driver.wait(row().screen == Waiting::PlacePicker ? LocationViewController::kLocatingTimeout
                    : row().screen == Waiting::PracticeDetail ? CPMapManager::kSingleFixTimeout
                                                             : PracticeLocationViewController::kFixTimeout);
            break;
        // Known at once: no time passes.
        case Failure::LocationOffMidway:
            device::LocationService::current().setServicesEnabled(false);
            break;
        case Failure::PermissionWithdrawn:
            device::LocationService::current().setAuthorizationStatus(device::AuthorizationStatus::Denied);
            break;
        case Failure::FixFails:
            break;
        case Failure::BluetoothOff:
        case Failure::BluetoothDenied:
            driver.wait(CiBeacons::kScanSeconds);
            break;
        default:
            waitUntil([&] { return !w.waiting(); });
        }
        driver.settle();
    }

    // The way away from a pushed screen: its bar's back button.
    Waiter pushed(const std::shared_ptr<CPBaseViewController>& screen)
    {
        if (!screen)
            return { [] { return false; }, [] { return false; }, {} };
        std::weak_ptr<CPBaseViewController> weak = screen;
        auto* nav = screen->navigationController();
        return {
            [weak] { auto s = weak.lock(); return s && ui::LoadingOverlay::countFor(*s->view()) > 0; },
            [this, weak, nav] {
                auto s = weak.lock();
                if (!s || !driver.tap(s->leftBarButton())) {
                    ADD_FAILURE() << "the back button's touch was taken by " << driver.touchTakenBy();
                    return false;
                }
                driver.settle();
                return nav && nav->topViewController() != s;
            },
            screen->className(),
        };
    }
    // A chat's newest message on its way: the mark beside its bubble, a resend button once it failed.
    Waiter sending(const std::shared_ptr<ChatViewController>& chat)
    {
        Waiter w = pushed(chat);
        std::weak_ptr<ChatViewController> weak = chat;
        auto marked = [this, weak](bool failed) {
            auto c = weak.lock();
            if (!c)
                return false;
            // The chat draws its rows on its own queue.
            settleChat(*c);
            auto cell = lastCell(*c);
            return cell && !cell->activityView()->isHidden()
                && !(failed ? cell->retryButton()->isHidden() : cell->activtiy()->isHidden());
        };
        w.waiting = [marked] { return marked(false); };
        w.says = [marked] { return marked(true); };
        return w;
    }
    // The way away from a tab's screen: another tab.
    Waiter tab(const std::shared_ptr<ui::ViewController>& screen, size_t index)
    {
        std::weak_ptr<ui::ViewController> weak = screen;
        return {
            [weak] { auto s = weak.lock(); return s && ui::LoadingOverlay::countFor(*s->view()) > 0; },
            [this, index] {
                if (!driver.selectTab(0)) {
                    ADD_FAILURE() << "the tab bar's touch was taken by " << driver.touchTakenBy();
                    return false;
                }
                driver.settle();
                bool away = tabRoot()->selectedIndex() == 0;
                // Back to the tab for the next step.
                driver.selectTab(index);
                driver.settle();
                return away;
            },
            "",
        };
    }
    // The study tab's floating menu, opened by its head: its sign-in entry.
    void pressSignIn()
    {
        EXPECT_TRUE(driver.tap(ui::Query::id("menuHead")));
        settleUntilIdle();
        EXPECT_TRUE(driver.tap(core::L("CP_SIGNIN")));
        settleUntilIdle();
    }
    std::shared_ptr<CPBaseViewController> top() const
    {
        return std::dynamic_pointer_cast<CPBaseViewController>(driver.topController());
    }
    // The way away from a presented screen: its bar's back button, which dismisses it.
    Waiter presented(const std::shared_ptr<CPBaseViewController>& screen)
    {
        if (!screen)
            return { [] { return false; }, [] { return false; }, {} };
        std::weak_ptr<CPBaseViewController> weak = screen;
        return {
            [weak] { auto s = weak.lock(); return s && ui::LoadingOverlay::countFor(*s->view()) > 0; },
            [this, weak] {
                auto s = weak.lock();
                if (!s || !driver.tap(s->leftBarButton())) {
                    ADD_FAILURE() << "the back button's touch was taken by " << driver.touchTakenBy();
                    return false;
                }
                driver.settle();
                auto shown = driver.presentedControllers();
                return std::find(shown.begin(), shown.end(), s) == shown.end();
            },
            screen->className(),
        };
    }
    // The study tab's floating menu: its sign-out entry, then the comment the sign-out needs.
    std::shared_ptr<CPBaseViewController> openSignOut()
    {
        EXPECT_TRUE(driver.tap(ui::Query::id("menuHead")));
        settleUntilIdle();
        EXPECT_TRUE(driver.tap(core::L("CP_SIGNOUT")));
        settleUntilIdle();
        auto screen = std::dynamic_pointer_cast<CrouseSignOutController>(top());
        EXPECT_TRUE(screen);
        typeInto("signOutComment", "讲得清楚");
        driver.endEditing();
        return screen;
    }
    // The apps tab at its first screen (the screen shown first goes back to its own, where the tab
    // bar shows).
    void openAppsTab()
    {
        if (auto* stack = driver.topController()->navigationController())
            stack->popToRootViewController(false);
        driver.settle();
        EXPECT_TRUE(driver.selectTab(2));
        settle();
    }

    // Opens what the wait starts from and presses what starts it.
    Waiter startWait()
    {
        switch (row().screen) {
        case Waiting::PlacePicker: {
            auto chat = openChat(kPeer);
            arrange();
            driver.tap(chat->chatToolBar()->moreButton());
            EXPECT_TRUE(driver.tap(ui::Query::id("moreLocation")));
            driver.settle();
            return pushed(top());
        }
        case Waiting::ChatSend: {
            auto chat = openChat(kPeer);
            arrange();
            typeInto("chatInputText", "明天见");
            driver.pressReturn();
            return sending(chat);
        }
        case Waiting::CoursesFromTheReminder: {
            auto chat = ChatViewController::initWithChatter(kReminderAccount, 0);
            chat->hideToolBar = true;
            messagesStack().pushViewController(chat, false);
            driver.settle();
            settleChat(*chat);
            arrange();
            EXPECT_TRUE(driver.tap(lastCell(*chat)->bubbleView()));
            return pushed(chat);
        }
        case Waiting::ChatRoom: {
            // A chat room's chat joins the room as it opens.
            arrange();
            auto chat = ChatViewController::initWithChatter(kRoom, 2);
            messagesStack().pushViewController(chat, false);
            driver.settle();
            return pushed(chat);
        }
        case Waiting::Picture:
        case Waiting::Video: {
            auto chat = openChat(kPeer);
            waitUntil([&] { return !chat->messages().empty() && chat->messages().back()->firstBody()->thumbnailDownloadState == im::DownloadState::Succeeded; });
            settleChat(*chat);
            arrange();
            EXPECT_TRUE(driver.tap(lastCell(*chat)->bubbleView()));
            return pushed(chat);
        }
        case Waiting::ContactsBlock: {
            auto contacts = std::make_shared<ContactsViewController>();
            messagesStack().pushViewController(contacts, false);
            driver.settle();
            waitUntil([&] { return contacts->contactsSource().size() > 1; });
            auto& table = *contacts->tableView();
            int section = contacts->tableViewSectionForSectionIndexTitle(table, "I", 0);
            const auto& names = contacts->dataSource().at(static_cast<size_t>(section - 1));
            auto at = std::find(names.begin(), names.end(), kPeer);
            EXPECT_NE(at, names.end());
            ui::IndexPath peerRow { section, static_cast<int>(at - names.begin()) };
            table.scrollToRowAtIndexPath(peerRow, ui::TableViewScrollPosition::Middle, false);
            driver.settle();
            auto cell = table.cellForRowAtIndexPath(peerRow);
            EXPECT_TRUE(cell && driver.longPress(cell->imageView()));
            arrange();
            EXPECT_TRUE(driver.pressAlertButton(core::L("friend.block")));
            return pushed(contacts);
        }
        case Waiting::GroupBans:
        case Waiting::GroupBanRemoval: {
            if (row().screen == Waiting::GroupBans)
                arrange();
            auto bans = GroupBansViewController::initWithGroup(im::Group { kGroup, "二班", false, "im20150101", {} });
            messagesStack().pushViewController(bans, false);
            driver.settle();
            if (row().screen == Waiting::GroupBanRemoval) {
                waitUntil([&] { return bans->contactViews().size() == 1; });
                EXPECT_TRUE(driver.longPress(bans->scrollView()));
                arrange();
                EXPECT_TRUE(driver.tap(bans->contactViews().at(0)->deleteButton()));
            }
            return pushed(bans);
        }
        case Waiting::AppsTab: {
            arrange();
            EXPECT_TRUE(driver.selectTab(2));
            driver.settle();
            return tab(top(), 2);
        }
        case Waiting::LoginCard: {
            EXPECT_TRUE(driver.tap(m_login->loginBtn()));
            typeInto("phoneField2", "20150101");
            typeInto("pwdField", "abc123");
            driver.endEditing();
            auto card = m_login->card(FrontStyle::Login);
            arrange();
            EXPECT_TRUE(driver.tap(card->as<LoginCard>()->loginBtn()));
            std::weak_ptr<FrontView> weak = card;
            return {
                [weak] { auto c = weak.lock(); return c && c->isWaiting(); },
                [this, weak] {
                    auto c = weak.lock();
                    if (!c || !driver.tap(c->littleBtn())) {
                        ADD_FAILURE() << "the card's close button's touch was taken by " << driver.touchTakenBy();
                        return false;
                    }
                    driver.settle();
                    return !ui::PopupPresenter::shared().isShowing();
                },
                "",
            };
        }
        case Waiting::LessonSignIn: {
            auto course = top();
            arrange();
            pressSignIn();
            return tab(course, 1);
        }
        case Waiting::FaceCheck: {
            arrange();
            pressSignIn();
            driver.settle();
            auto face = std::dynamic_pointer_cast<DJCameraViewController>(top());
            EXPECT_TRUE(face);
            return pushed(face);
        }
        case Waiting::PracticeMap: {
            // The sign screen finds the phone as it opens; the map's own fix is the one that fails.
            device::LocationService::current().reset();
            device::LocationService::current().setAuthorizationStatus(device::AuthorizationStatus::Always);
            device::LocationService::current().setCoordinate(30.27, 120.15);
            messagesStack().popToRootViewController(false);
            auto detail = std::make_shared<PracticeDetailController>();
            detail->setPracticepk(core::md5Hex("kestro-sandbox|practice|project|circle"));
            detail->hidesBottomBarWhenPushed = true;
            messagesStack().pushViewController(detail, false);
            waitForReplies("RollCall_Practice_Detail");
            settle();
            EXPECT_TRUE(driver.tap(ui::Query::id("positionBtn")));
            driver.wait(1); // the push ends: the map has appeared
            auto map = top();
            arrange();
            EXPECT_TRUE(map && driver.tap(map->rightBarButton()));
            return pushed(map);
        }
        case Waiting::FaceVerify: {
            pressSignIn();
            auto face = std::dynamic_pointer_cast<DJCameraViewController>(top());
            EXPECT_TRUE(face && driver.tap(ui::Query::id("shutter")));
            driver.settle();
            arrange();
            EXPECT_TRUE(face && driver.tap(face->rightBtn()));
            driver.settle();
            return pushed(face);
        }
        case Waiting::PracticeDetail: {
            // The screen locates the phone once the server has given the internship's detail.
            device::LocationService::current().reset();
            device::LocationService::current().setAuthorizationStatus(device::AuthorizationStatus::Always);
            device::LocationService::current().setCoordinate(30.27, 120.15);
            arrange();
            messagesStack().popToRootViewController(false);
            auto detail = std::make_shared<PracticeDetailController>();
            detail->setPracticepk(core::md5Hex("kestro-sandbox|practice|project|circle"));
            detail->hidesBottomBarWhenPushed = true;
            messagesStack().pushViewController(detail, false);
            settle();
            return pushed(detail);
        }
        case Waiting::CommunityPublish: {
            openAppsTab();
            EXPECT_TRUE(driver.tap("校园社区"));
            settleUntilIdle();
            EXPECT_TRUE(driver.tap(ui::Query::id("publishTopic")));
            driver.settle();
            auto publish = std::dynamic_pointer_cast<PublishTopicController>(top());
            EXPECT_TRUE(publish);
            driver.type(ui::Query::text("请输入话题"), "周末一起打球");
            driver.type(ui::Query::text("请输入话题详情"), "周六下午三点体育馆见");
            driver.endEditing();
            EXPECT_TRUE(driver.tap(ui::Query::image("tianjiatupian")));
            driver.settle();
            EXPECT_TRUE(driver.tap(ui::Query::id("photo0")));
            EXPECT_TRUE(driver.tap(ui::Query::id("pickerDone")));
            driver.settle();
            arrange();
            EXPECT_TRUE(driver.tap(ui::Query::id("publish")));
            driver.settle();
            return pushed(publish);
        }
        case Waiting::BannerPage: {
            arrange();
            openAppsTab();
            EXPECT_TRUE(driver.tap(ui::Query::id("banner")));
            driver.settle();
            auto page = std::dynamic_pointer_cast<CPBaseWebViewController>(top());
            EXPECT_TRUE(page);
            return pushed(page);
        }
        case Waiting::AgreementPage: {
            arrange();
            EXPECT_TRUE(driver.tap(ui::Query::id("serviceBtn")));
            driver.settle();
            auto shown = driver.presentedControllers();
            auto page = shown.empty() ? nullptr : std::dynamic_pointer_cast<CPRegistrationController>(shown.back());
            EXPECT_TRUE(page);
            return presented(page);
        }
        case Waiting::LessonSignOut: {
            auto screen = openSignOut();
            arrange();
            EXPECT_TRUE(driver.tap(ui::Query::id("signOutButton")));
            // The server's time comes first, then the scan, which hears the beacon within a second.
            settle();
            if (row().failure == Failure::ServerSilent)
                driver.wait(1);
            return pushed(screen);
        }
        }
        return {};
    }

    std::shared_ptr<CPLoginViewController> m_login;
    std::unique_ptr<HeldService> m_held;
};

TEST_P(WaitsEndTest, TheWaitEndsSaysWhyAndLeavesTheWayBack)
{
    launch();
    if (!atOnce()) {
        // While the wait lasts, the way back is in front of its overlay.
        auto w = startWait();
        untilHeld();
        ASSERT_TRUE(w.waiting());
        EXPECT_TRUE(w.goBack());
        release();
        // The apps tab asks once, as it first opens: a new launch asks again.
        if (row().screen == Waiting::AppsTab)
            relaunchApp();
    }

    // A server, relay or site that never answers: the transport's or the page's time-out, shortened
    // here, ends the request.
    net::HttpClient::shared().setTimeout(1);
    im::HttpTransport::setRequestTimeout(1);
    CPBaseWebViewController::setLoadTimeout(1);
    ui::ToastLog::shared().clear();
    auto w = startWait();
    untilTheBound(w);
    EXPECT_FALSE(w.waiting());
    EXPECT_TRUE(told(w)) << "expected: " << toldText() << ", toast: " << lastToast() << ", alert: " << (alert() ? alert()->message : "none");
    while (alert())
        ASSERT_TRUE(driver.pressAlertButton(alert()->buttons.at(0)));
    EXPECT_TRUE(w.goBack());
}

INSTANTIATE_TEST_SUITE_P(Screens, WaitsEndTest,
    ::testing::Values(Wait { "PlacePickerWithoutAPosition", Waiting::PlacePicker, Failure::NoPosition, "CP_LOCATION_TIMEOUT" },
        Wait { "PlacePickerWithLocationOff", Waiting::PlacePicker, Failure::LocationOff, "CP_LOCATION_OFF" },
        Wait { "PlacePickerWithLocationSwitchedOffMidway", Waiting::PlacePicker, Failure::LocationOffMidway, "CP_LOCATION_OFF" },
        Wait { "PlacePickerWithPermissionWithdrawnMidway", Waiting::PlacePicker, Failure::PermissionWithdrawn, "CP_OPENGPS" },
        Wait { "PlacePickerWithEveryFixFailing", Waiting::PlacePicker, Failure::FixFails, "CP_LACATION_FAIL" },
        Wait { "ChatSendToASilentRelay", Waiting::ChatSend, Failure::RelaySilent, "" },
        Wait { "BaseScreenRequestToASilentServer", Waiting::CoursesFromTheReminder, Failure::ServerSilent, "CP_DATAEXCEPTION" },
        Wait { "BaseScreenRequestWithoutNetwork", Waiting::CoursesFromTheReminder, Failure::NoNetwork, "CP_DATAEXCEPTION" },
        Wait { "ChatRoomJoinToASilentRelay", Waiting::ChatRoom, Failure::RelaySilent, "chatroom.joinFailed", kRoom },
        Wait { "ChatRoomJoinWithoutNetwork", Waiting::ChatRoom, Failure::NoNetwork, "chatroom.joinFailed", kRoom },
        Wait { "PictureFromASilentRelay", Waiting::Picture, Failure::RelaySilent, "message.imageFail" },
        Wait { "VideoFromASilentRelay", Waiting::Video, Failure::RelaySilent, "message.videoFail" },
        Wait { "BlockingAtASilentRelay", Waiting::ContactsBlock, Failure::RelaySilent, "CP_IM_UNREACHABLE" },
        Wait { "BlacklistFromASilentRelay", Waiting::GroupBans, Failure::RelaySilent, "group.ban.fetchFail", "CP_IM_UNREACHABLE" },
        Wait { "BlacklistRemovalAtASilentRelay", Waiting::GroupBanRemoval, Failure::RelaySilent, "CP_IM_UNREACHABLE" },
        Wait { "AppsTabToASilentServer", Waiting::AppsTab, Failure::ServerSilent, "CP_DATAEXCEPTION" },
        Wait { "AppsTabWithoutNetwork", Waiting::AppsTab, Failure::NoNetwork, "CP_DATAEXCEPTION" },
        Wait { "LoginCardToASilentServer", Waiting::LoginCard, Failure::ServerSilent, "CP_DATAEXCEPTION" },
        Wait { "LoginCardWithoutNetwork", Waiting::LoginCard, Failure::NoNetwork, "CP_DATAEXCEPTION" },
        Wait { "LessonSignInWithBluetoothOff", Waiting::LessonSignIn, Failure::BluetoothOff, "CP_NOSEARCH_CALLGOD" },
        Wait { "LessonSignInWithBluetoothDenied", Waiting::LessonSignIn, Failure::BluetoothDenied, "CP_NOSEARCH_CALLGOD" },
        Wait { "FaceCheckWithTheCameraDenied", Waiting::FaceCheck, Failure::CameraDenied, "未获得摄像头权限，请到设置里打开此权限" },
        Wait { "FaceCheckWithoutAFrontCamera", Waiting::FaceCheck, Failure::NoFrontCamera, "未获得摄像头权限，请到设置里打开此权限" },
        Wait { "PracticeMapWithoutAPosition", Waiting::PracticeMap, Failure::NoPosition, "CP_LACATION_FAIL" },
        Wait { "FaceVerifyAtASilentFaceService", Waiting::FaceVerify, Failure::ServiceSilent, "CP_FACE_NOANSWER" },
        Wait { "FaceVerifyWithoutNetwork", Waiting::FaceVerify, Failure::NoNetwork, "CP_FACE_NONETWORK" },
        Wait { "PracticeDetailWithLocationOff", Waiting::PracticeDetail, Failure::LocationOff, "CP_OPENGPS" },
        Wait { "PracticeDetailWithLocationDenied", Waiting::PracticeDetail, Failure::LocationDenied, "CP_OPENGPS" },
        Wait { "PracticeDetailWithoutAPosition", Waiting::PracticeDetail, Failure::NoPosition, "CP_LACATION_FAIL" },
        Wait { "CommunityPublishWithAPictureToASilentServer", Waiting::CommunityPublish, Failure::ServerSilent, "CP_DATAEXCEPTION" },
        Wait { "BannerPageFromASilentSite", Waiting::BannerPage, Failure::ServiceSilent, "加载失败,点击重试" },
        Wait { "AgreementFromASilentSite", Waiting::AgreementPage, Failure::ServiceSilent, "加载失败,点击重试" },
        Wait { "LessonSignOutToASilentServer", Waiting::LessonSignOut, Failure::ServerSilent, "CP_DATAEXCEPTION" },
        Wait { "LessonSignOutWithBluetoothOff", Waiting::LessonSignOut, Failure::BluetoothOff, "CP_SCAN_FAIL" },
        Wait { "LessonSignOutWithBluetoothDenied", Waiting::LessonSignOut, Failure::BluetoothDenied, "CP_NOSCAN_DEVICE" }),
    [](const ::testing::TestParamInfo<Wait>& info) { return std::string(info.param.name); });

} // namespace
