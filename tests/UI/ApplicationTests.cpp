#include "UITest.h"

#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/TextField.h"

using namespace ui;
using kestro::testing::UITest;

namespace {

class RecordingDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    bool didFinishLaunching(Application&, const core::Value&) override
    {
        calls.push_back("launch");
        return true;
    }
    void willResignActive(Application&) override { calls.push_back("resign"); }
    void didBecomeActive(Application&) override { calls.push_back("active"); }
    void didEnterBackground(Application&) override { calls.push_back("background"); }
    void willEnterForeground(Application&) override { calls.push_back("foreground"); }
    void willTerminate(Application&) override { calls.push_back("terminate"); }
    void didRegisterForRemoteNotifications(Application&, const std::string& token) override { calls.push_back("token " + token); }
    void didFailToRegisterForRemoteNotifications(Application&, const std::string& e) override { calls.push_back("fail " + e); }
};

using ApplicationTest = UITest;

TEST_F(ApplicationTest, LifeCycleReachesTheDelegateInOrder)
{
    auto d = std::make_shared<RecordingDelegate>();
    auto& app = Application::shared();
    app.launch(d);
    app.enterBackground();
    app.enterBackground(); // already there
    EXPECT_EQ(app.applicationState(), device::AppState::Background);
    app.enterForeground();
    app.registerForRemoteNotifications();
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());
    app.deliverDeviceToken("abc");
    app.failRemoteNotificationRegistration("no network");
    app.terminate();
    EXPECT_EQ(d->calls, (std::vector<std::string> { "launch", "active", "resign", "background", "foreground", "active",
                                                    "token abc", "fail no network", "terminate" }));
}

TEST_F(ApplicationTest, OpenURLGoesThroughTheDevice)
{
    auto& app = Application::shared();
    EXPECT_TRUE(app.canOpenURL("tel://10086"));
    EXPECT_FALSE(app.canOpenURL("mqqapi://card"));
    EXPECT_TRUE(app.openURL("tel://10086"));
    EXPECT_FALSE(app.openURL("mqqapi://card"));
    EXPECT_EQ(driver.openedURLs(), (std::vector<std::string> { "tel://10086" }));
    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
}

TEST_F(ApplicationTest, DumpListsWhatIsVisibleInReadingOrderAndNumbersControls)
{
    auto vc = std::make_shared<ViewController>();
    vc->setTitle("登录");
    window->setRootViewController(vc);
    auto v = vc->view();
    auto below = make<Label>(Rect { 10, 300, 100, 20 });
    below->setText("下面");
    auto right = make<Button>(Rect { 200, 100, 80, 30 });
    right->setTitle("右");
    auto left = make<Label>(Rect { 10, 102, 80, 20 });
    left->setText("左");
    auto hidden = make<Label>(Rect { 10, 400, 80, 20 });
    hidden->setText("看不见");
    hidden->setHidden(true);
    auto offscreen = make<Label>(Rect { 500, 10, 80, 20 });
    offscreen->setText("屏幕外");
    for (auto& x : std::vector<ViewPtr> { below, right, left, hidden, offscreen })
        v->addSubview(x);
    auto text = driver.dump();
    EXPECT_EQ(text, "Screen: ViewController title=\"登录\"\n"
                    "    label \"左\"\n"
                    "[1] button \"右\"\n"
                    "    label \"下面\"\n");
    EXPECT_TRUE(driver.tapNumber(1));
    EXPECT_THROW(driver.tapNumber(2), DriverError);
}

class FakeImageService : public ImageService {
public:
    std::vector<std::pair<std::string, std::function<void(ImagePtr)>>> pending;
    void loadImage(const std::string& url, std::function<void(ImagePtr)> done) override { pending.emplace_back(url, std::move(done)); }
};

TEST_F(ApplicationTest, RemoteImagesShowThePlaceholderUntilTheServiceAnswers)
{
    auto service = std::make_shared<FakeImageService>();
    ImageService::install(service);
    auto iv = make<ImageView>(Rect { 0, 0, 40, 40 });
    iv->setImageWithURL("http://127.0.0.1/a.png", Image::named("default_head"));
    EXPECT_EQ(iv->image()->name(), "default_head");
    iv->setImageWithURL("http://127.0.0.1/b.png", Image::named("default_head"));
    ASSERT_EQ(service->pending.size(), 2u);
    service->pending[0].second(Image::placeholder("a")); // a late answer for the old address
    EXPECT_EQ(iv->image()->name(), "default_head");
    service->pending[1].second(Image::placeholder("b"));
    EXPECT_EQ(iv->image()->name(), "b");
    ImageService::install(nullptr);
}

} // namespace
