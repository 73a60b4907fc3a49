// Screens by class name: every registered screen opens on a signed-in phone without fault, and the
// developer's `open` command shows one (and refuses what it does not know).

#include "ScreenTest.h"

#include "UI/Login/ModifyPwdController.h"

#include "App/ScreenRegistry.h"
#include "App/ScreenScriptCommands.h"
#include "Platform/Gfx/Image.h"
#include "Platform/UI/ScriptRunner.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace kestro;
using namespace kestro::testing;

namespace {

class ScreenRegistryTest : public ScreenTest { };

TEST_F(ScreenRegistryTest, EveryRegisteredScreenOpensDrawsAndGoesAway)
{
    auto names = ScreenRegistry::names();
    ASSERT_THAT(names, ::testing::IsSupersetOf({ "CPLoginViewController", "ModifyPwdController", "CPCourseViewController" }));
    signIn("20150201", "abc123");
    showAsRoot(std::make_shared<ui::ViewController>());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        gfx::Image::clearMissingNames();
        auto screen = ScreenRegistry::make(name);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->className(), name) << "the registered name is the class's own";
        nav->pushViewController(screen, false);
        settle();
        EXPECT_EQ(topScreenName(), name);
        EXPECT_THAT(driver.dump(), ::testing::HasSubstr(name));
        EXPECT_TRUE(driver.screenshot((m_home->path() / "screen.png").string()));
        // Every picture the screen names is drawn, none is the grey box of a missing file.
        EXPECT_THAT(gfx::Image::missingNames(), ::testing::IsEmpty());
        nav->popToRootViewController(false);
        settle();
    }
    EXPECT_FALSE(ScreenRegistry::make("NoSuchController"));
}

TEST_F(ScreenRegistryTest, OpenCommandPushesTheScreenOrSaysWhatItKnows)
{
    show<ModifyPwdController>();
    std::ostringstream out;
    ui::ScriptRunner runner(out);
    addScreenScriptCommands(runner);

    ASSERT_TRUE(runner.runLine("open CPCourseViewController")) << runner.lastError();
    settle();
    EXPECT_EQ(topScreenName(), "CPCourseViewController");
    EXPECT_EQ(nav->viewControllers().size(), 3u) << "pushed on the stack of the screen on top";

    EXPECT_FALSE(runner.runLine("open NoSuchController"));
    EXPECT_THAT(runner.lastError(), ::testing::HasSubstr("NoSuchController"));
    EXPECT_FALSE(runner.runLine("open A B"));

    ASSERT_TRUE(runner.runLine("open"));
    EXPECT_THAT(out.str(), ::testing::HasSubstr("ModifyPwdController\n"));

    // The timetable keeps its week title, term button and day/week switch on the navigation bar:
    // it comes with the bar shown, so all three can be reached.
    ASSERT_TRUE(runner.runLine("open CourseViewController")) << runner.lastError();
    settle();
    EXPECT_EQ(topScreenName(), "CourseViewController");
    auto timetable = window->topViewController();
    ASSERT_TRUE(timetable->navigationController());
    EXPECT_FALSE(timetable->navigationController()->isNavigationBarHidden());
    for (auto& item : { timetable->navigationItem().leftBarButtonItem(), timetable->navigationItem().rightBarButtonItem() }) {
        ASSERT_TRUE(item && item->customView);
        EXPECT_TRUE(driver.tap(item->customView));
        settle();
    }
}

} // namespace
