#include "UITest.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Toast.h"

#include <fstream>
#include <sstream>

using namespace ui;
using kestro::testing::UITest;

namespace {

class ScriptTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        home = std::make_shared<ViewController>();
        auto field = make<TextField>(Rect { 20, 100, 200, 40 });
        field->placeholder = "学号";
        home->view()->addSubview(field);
        auto go = make<Button>(Rect { 20, 200, 100, 40 });
        go->setTitle("登录");
        std::weak_ptr<TextField> weakField = field;
        go->onTouchUpInside = [this, weakField] {
            auto f = weakField.lock();
            if (f->text().empty()) {
                auto alert = std::make_shared<AlertView>("提示", "请输入学号", "确定");
                alert->show();
                return;
            }
            Toast::show(home->view(), "欢迎 " + f->text());
            auto next = std::make_shared<ViewController>();
            next->setTitle("首页");
            nav->pushViewController(next, true);
        };
        home->view()->addSubview(go);
        nav = std::make_shared<NavigationController>(home);
        nav->setNavigationBarHidden(true);
        window->setRootViewController(nav);
    }
    std::shared_ptr<ViewController> home;
    std::shared_ptr<NavigationController> nav;
    std::ostringstream out;
};

TEST_F(ScriptTest, RunsASessionLineByLine)
{
    ScriptRunner runner(out);
    std::istringstream script(R"(# empty number first
tap 登录
expect alert 提示
alert 确定
type 20160001 into 学号
done
tap 登录
expect toast "欢迎 20160001"
settle
expect screen ViewController
back
settle
screen
)");
    EXPECT_TRUE(runner.run(script)) << runner.lastError() << "\n" << out.str();
    EXPECT_NE(out.str().find("field \"20160001\""), std::string::npos) << out.str();
    EXPECT_EQ(driver.topController(), home);
}

TEST_F(ScriptTest, StopsAtTheFirstFailureWithItsLineNumber)
{
    ScriptRunner runner(out);
    std::istringstream script("tap 登录\ntap 登录\nwait 1\n");
    EXPECT_FALSE(runner.run(script));
    EXPECT_EQ(runner.lineNumber(), 2);
    EXPECT_NE(runner.lastError().find("in front"), std::string::npos) << runner.lastError();
    EXPECT_NE(out.str().find("line 2:"), std::string::npos);
}

TEST_F(ScriptTest, ReportsUnknownCommandsAndBadArguments)
{
    ScriptRunner runner(out);
    struct Case {
        const char* line;
        const char* error;
    };
    for (auto c : std::vector<Case> { { "jump", "unknown command" }, { "wait soon", "seconds" },
                                      { "tap 没有这个", "nothing visible" }, { "alert 确定", "no alert" },
                                      { "device network maybe", "" }, { "device json {\"bogus\":1}", "bogus" } }) {
        bool ok = runner.runLine(c.line);
        if (std::string(c.error).empty())
            continue;
        EXPECT_FALSE(ok) << c.line;
        EXPECT_NE(runner.lastError().find(c.error), std::string::npos) << c.line << ": " << runner.lastError();
    }
    EXPECT_TRUE(runner.runLine("   "));
    EXPECT_TRUE(runner.runLine("# comment"));
}

TEST_F(ScriptTest, DeviceSettingsAndClockAndNumberedTaps)
{
    ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("device network off"));
    EXPECT_FALSE(device::Environment::current().networkReachable());
    ASSERT_TRUE(runner.runLine("device background"));
    EXPECT_EQ(device::Environment::current().appState(), device::AppState::Background);
    ASSERT_TRUE(runner.runLine("device foreground"));
    EXPECT_EQ(device::Environment::current().appState(), device::AppState::Active);
    ASSERT_TRUE(runner.runLine("now 2026-03-02 09:00:00"));
    EXPECT_EQ(core::Clock::current().now(), kestro::testing::shanghai("2026-03-02 09:00:00"));
    ASSERT_TRUE(runner.runLine("screen"));
    ASSERT_TRUE(runner.runLine("tap #1")); // the field
    ASSERT_TRUE(runner.runLine("type \"a b\""));
    ASSERT_TRUE(runner.runLine("compose zh"));
    ASSERT_TRUE(runner.runLine("screen"));
    EXPECT_NE(out.str().find("composing=\"zh\""), std::string::npos) << out.str();
    ASSERT_TRUE(runner.runLine("commit"));
    ASSERT_TRUE(runner.runLine("expect \"a bzh\""));
}

TEST_F(ScriptTest, ShotWritesAPng)
{
    kestro::testing::TempDir dir;
    ScriptRunner runner(out);
    runner.screenshotDirectory = dir.path().string();
    ASSERT_TRUE(runner.runLine("shot screen.png")) << runner.lastError();
    auto img = Image::fromFile((dir.path() / "screen.png").string());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 750);
}

TEST(ScriptWords, SplitsQuotedWords)
{
    EXPECT_EQ(splitScriptWords("a \"b c\" d"), (std::vector<std::string> { "a", "b c", "d" }));
    EXPECT_EQ(splitScriptWords("\"say \\\"hi\\\"\\n\""), (std::vector<std::string> { "say \"hi\"\n" }));
}

} // namespace
