/*
 * Drives the shared Application as a phone would: launching it, sending it to the background and
 * back, moving the clock and the time zone, and opening addresses. Each test then compares what
 * the delegate, the device or the screen recorded with an exact list, so an extra or missing event
 * fails as surely as a wrong one. Further tests check the driver's text dump and images that
 * arrive late. The application, the device's time zone and the image service are shared by the
 * whole program, so the tests that change the last two put them back.
 */
#include "UITest.h"

#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TextDump.h"
#include "Platform/UI/TextField.h"

using namespace ui;
using kestro::testing::UITest;

namespace {

// Adds one entry per callback to a single list, so one comparison checks both which callbacks came
// and in what order. The token and the error text are joined to the word, which checks the
// argument as well.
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
    // The single "resign", "background" pair shows that the second enterBackground() added
    // nothing. Going back gives "active" once more, but no second "launch".
    EXPECT_EQ(d->calls, (std::vector<std::string> { "launch", "active", "resign", "background", "foreground", "active",
                                                    "token abc", "fail no network", "terminate" }));
}

// A phone's day becomes another as the clock passes midnight, as the date or the zone is set, and, for
// an app in the background, is told as it comes back to the front: once each time, and never for a
// change that leaves the day as it was. Each way as a script sets it (the clock starts on Monday
// 23:00 in Shanghai, where the app was launched).
TEST_F(ApplicationTest, AnotherDayIsToldOnceHoweverItComes)
{
    // The script lines run in order; `told` holds the date the delegate must see at each call, so
    // an empty list means it must not be called at all.
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> told;
    };
    // From 23:00, 1800 seconds reach only 23:30. The first 3600 reach midnight and are told, the
    // next 3600 reach 01:00 on the same day and are not. Auckland then Shanghai goes forward to
    // the 3rd and back to the 2nd, so both are told. In the Tokyo row it is already the 3rd, but
    // the app never comes to the front, so nothing is told.
    const std::vector<Case> cases {
        { { "wait 1800" }, {} },
        { { "wait 3600", "wait 3600" }, { "2026-03-03" } },
        { { "now 2026-03-03 08:00:00", "now 2026-03-03 09:00:00" }, { "2026-03-03" } },
        { { "now 2026-03-01 08:00:00" }, { "2026-03-01" } },
        // 15:00 in London, the same Monday; then Tuesday 04:00 in Auckland.
        { { "device timezone Europe/London" }, {} },
        { { "device timezone Pacific/Auckland" }, { "2026-03-03" } },
        { { "device json {\"timeZone\":\"Pacific/Auckland\"}" }, { "2026-03-03" } },
        { { "device timezone Pacific/Auckland", "device timezone Asia/Shanghai" }, { "2026-03-03", "2026-03-02" } },
        { { "device background", "wait 7200", "device timezone Asia/Tokyo" }, {} },
        { { "device background", "wait 7200", "device foreground" }, { "2026-03-03" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lines));
        // Every case starts from a fresh application, with the zone and the clock set before
        // launch, since later changes are measured from the day at launch.
        ui::Application::shared().reset();
        device::Environment::current().setTimeZone("Asia/Shanghai");
        setNow("2026-03-02 23:00:00");
        std::vector<std::string> told;
        class DayDelegate : public ApplicationDelegate {
        public:
            explicit DayDelegate(std::vector<std::string>& told) : m_told(told) { }
            void significantTimeChange(Application&) override
            {
                // The date is read from the clock inside the callback, so the entry also shows
                // that the new day is already in force when the delegate hears of it.
                m_told.push_back(core::DateFormatter::format(core::Clock::current().now(), "yyyy-MM-dd"));
            }

        private:
            std::vector<std::string>& m_told;
        };
        // The notification has to go out exactly as often as the delegate is called.
        int posted = 0;
        // Stands only for the observer's lifetime; the number in it is not used by the test.
        auto observer = std::make_shared<int>();
        core::NotificationCenter::defaultCenter().addObserver(observer, kApplicationSignificantTimeChangeNotification,
            [&](const core::Notification&) { ++posted; });
        Application::shared().launch(std::make_shared<DayDelegate>(told));
        std::ostringstream out;
        ScriptRunner runner(out);
        for (const auto& line : c.lines)
            ASSERT_TRUE(runner.runLine(line)) << line << ": " << runner.lastError();
        // The handler writes to `posted` by reference, so the observer is let go before this pass
        // of the loop ends.
        observer.reset();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(posted, static_cast<int>(c.told.size()));
    }
    device::Environment::current().setTimeZone("Asia/Shanghai");
}

TEST_F(ApplicationTest, OpenURLGoesThroughTheDevice)
{
    auto& app = Application::shared();
    EXPECT_TRUE(app.canOpenURL("tel://10086"));
    EXPECT_FALSE(app.canOpenURL("mqqapi://card"));
    EXPECT_TRUE(app.openURL("tel://10086"));
    EXPECT_FALSE(app.openURL("mqqapi://card"));
    // The refused address leaves no trace: openURL() returned false for it and the device recorded
    // only the call that was accepted.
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
    // Its top is 102 and the button's is 100, yet the dump lists it first: the two overlap in
    // height, count as one row, and are ordered from left to right.
    auto left = make<Label>(Rect { 10, 102, 80, 20 });
    left->setText("左");
    auto hidden = make<Label>(Rect { 10, 400, 80, 20 });
    hidden->setText("看不见");
    hidden->setHidden(true);
    auto offscreen = make<Label>(Rect { 500, 10, 80, 20 });
    offscreen->setText("屏幕外");
    // Added out of reading order on purpose, so the order in the dump can only come from the
    // frames.
    for (auto& x : std::vector<ViewPtr> { below, right, left, hidden, offscreen })
        v->addSubview(x);
    auto text = driver.dump();
    EXPECT_EQ(text, "Screen: ViewController title=\"登录\"\n"
                    "    label \"左\"\n"
                    "[1] button \"右\"\n"
                    "    label \"下面\"\n");
    EXPECT_TRUE(driver.tapNumber(1));
    // The labels got no number, so 2 names nothing, and the driver throws instead of returning
    // false.
    EXPECT_THROW(driver.tapNumber(2), DriverError);
}

// Keeps each callback instead of answering, which lets the test choose when and in what order the
// requests complete.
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
    // Stops the test here if a request is missing, because the next lines index into `pending`.
    ASSERT_EQ(service->pending.size(), 2u);
    service->pending[0].second(Image::placeholder("a")); // a late answer for the old address
    EXPECT_EQ(iv->image()->name(), "default_head");
    service->pending[1].second(Image::placeholder("b"));
    EXPECT_EQ(iv->image()->name(), "b");
    // The service is installed for the whole program, so the fake would otherwise stay in place
    // after this test.
    ImageService::install(nullptr);
}

} // namespace
