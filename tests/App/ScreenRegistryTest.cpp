// Screens by class name: every registered screen opens on a signed-in phone without fault and its
// back button goes back, and the developer's `open` command shows one (and refuses what it does not
// know).

#include "ScreenTest.h"

#include "UI/Login/ModifyPwdController.h"

#include "App/CPBaseViewController.h"
#include "App/ScreenRegistry.h"
#include "App/ScreenScriptCommands.h"
#include "Platform/Gfx/Image.h"
#include "Platform/UI/ScriptRunner.h"

#include <gmock/gmock.h>

#include <map>
#include <sstream>

using namespace kestro;
using namespace kestro::testing;

namespace {

class ScreenRegistryTest : public ScreenTest { };

// What pressing a screen's left bar button does when the screen is pushed on a stack.
enum class LeftButton {
    Pops,
    Stays,
};

TEST_F(ScreenRegistryTest, EveryRegisteredScreenOpensDrawsGoesBackAndGoesAway)
{
    // Every screen whose left bar button shows goes back one screen when it is pressed, but these.
    const std::map<std::string, LeftButton> otherwise {
        // An invisible tap area that only notes the tap.
        { "CPHomeViewController", LeftButton::Stays },
        { "CPMessageViewController", LeftButton::Stays },
        // Closes the page it was presented as; pushed, it stays.
        { "CPRegistrationController", LeftButton::Stays },
        // Opened as the first-run menu, it leads to a new home instead of back.
        { "FremanManagerListController", LeftButton::Stays },
    };
    auto names = ScreenRegistry::names();
    ASSERT_THAT(names, ::testing::IsSupersetOf({ "CPLoginViewController", "ModifyPwdController", "CPCourseViewController" }));
    signIn("20150201", "abc123");
    auto root = showAsRoot(std::make_shared<ui::ViewController>());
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

        auto base = std::dynamic_pointer_cast<CPBaseViewController>(screen);
        if (base && !base->leftBarButton()->isHidden()) {
            auto found = otherwise.find(name);
            auto expected = found == otherwise.end() ? LeftButton::Pops : found->second;
            bool reached = driver.tap(base->leftBarButton());
            settle();
            // Nothing, a loading overlay included, covers the bar while the screen waits.
            EXPECT_TRUE(reached) << "taken by " << driver.touchTakenBy();
            EXPECT_EQ(nav->topViewController(), expected == LeftButton::Pops ? root : screen);
        }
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
