/*
 * Checks the order in which screens load, appear, disappear and are released as they are pushed,
 * popped, switched by tab, presented or replaced at the root. The screens write each callback into
 * the fixture's one log, and take() empties it, so each comparison covers just the step before it.
 * Animated changes come in two halves: the will-callbacks at once, the did-callbacks after the
 * driver has let the clock run. Other tests look at the navigation bar, the tab bar, views
 * floating in the window and the pixels of a rendered window.
 */
#include "UITest.h"

#include "Platform/UI/Animation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TabBarItem.h"

#include <array>

using namespace ui;
using kestro::testing::UITest;

namespace {

// Records its life as "Name:event" lines into a shared log.
class Logged : public ViewController {
public:
    Logged(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(&log) { }
    void viewDidLoad() override { m_log->push_back(m_name + ":load"); }
    void viewWillAppear(bool) override { m_log->push_back(m_name + ":willAppear"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + ":didAppear"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + ":willDisappear"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + ":didDisappear"); }

private:
    std::string m_name;
    // Not owned: several screens share the fixture's log, which has to outlive their callbacks.
    std::vector<std::string>* m_log;
};

class ControllerTest : public UITest {
protected:
    std::shared_ptr<Logged> screen(const std::string& name) { return std::make_shared<Logged>(name, log); }
    // Returns what was logged since the last call and leaves the log empty. The clear() is needed
    // because a moved-from vector may hold anything. Calling it without using the result drops the
    // lines of the set-up.
    std::vector<std::string> take()
    {
        auto out = std::move(log);
        log.clear();
        return out;
    }
    std::vector<std::string> log;
};

using Lines = std::vector<std::string>;

// view() is what loads the view, on its first call; the second finds it there and logs nothing.
// Without a frame of its own the view takes the full 375 by 667.
TEST_F(ControllerTest, ViewLoadsLazilyAndOnce)
{
    auto a = screen("A");
    EXPECT_FALSE(a->isViewLoaded());
    a->view();
    a->view();
    EXPECT_EQ(take(), (Lines { "A:load" }));
    EXPECT_EQ(a->view()->frame(), (Rect { 0, 0, 375, 667 }));
    EXPECT_EQ(a->view()->owningController(), a.get());
}

TEST_F(ControllerTest, PushAndPopGiveEveryAppearanceItsCallbacks)
{
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    EXPECT_EQ(take(), (Lines { "A:load", "A:willAppear", "A:didAppear" }));

    nav->pushViewController(b, false);
    // The old screen hears that it will go before the new one is even loaded. On the way back
    // there is no "A:load", since A kept its view while it was covered.
    EXPECT_EQ(take(), (Lines { "A:willDisappear", "B:load", "B:willAppear", "A:didDisappear", "B:didAppear" }));
    EXPECT_EQ(driver.topController(), b);
    EXPECT_EQ(b->navigationController(), nav.get());

    nav->popViewController(false);
    EXPECT_EQ(take(), (Lines { "B:willDisappear", "A:willAppear", "B:didDisappear", "A:didAppear" }));
    EXPECT_EQ(b->navigationController(), nullptr);
    // Popping the last screen returns null and changes nothing.
    EXPECT_EQ(nav->popViewController(false), nullptr); // the root stays
}

TEST_F(ControllerTest, AnimatedPushFinishesOnTheClock)
{
    auto a = screen("A"), b = screen("B");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    take();
    nav->pushViewController(b, true);
    // In place at once; the did-callbacks wait for the animation.
    EXPECT_EQ(driver.topController(), b);
    EXPECT_EQ(take(), (Lines { "A:willDisappear", "B:load", "B:willAppear" }));
    // At 0.3 the animation of 0.35 seconds still runs; the 0.1 below takes the clock to 0.4, past
    // its end.
    driver.wait(0.3);
    EXPECT_TRUE(take().empty());
    driver.wait(0.1);
    EXPECT_EQ(take(), (Lines { "A:didDisappear", "B:didAppear" }));
    ASSERT_FALSE(AnimationLog::shared().recordsNamed("push").empty());
    EXPECT_DOUBLE_EQ(AnimationLog::shared().recordsNamed("push").back().duration, 0.35);
}

TEST_F(ControllerTest, PopToRootAndPoppedScreensAreReleased)
{
    auto a = screen("A");
    std::weak_ptr<ViewController> weakC;
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    {
        auto b = screen("B"), c = screen("C");
        weakC = c;
        nav->pushViewController(b, false);
        nav->pushViewController(c, false);
    }
    take();
    auto popped = nav->popToRootViewController(true);
    ASSERT_EQ(popped.size(), 2u);
    // The returned list holds strong pointers too; C could not expire at the end of the test while
    // it was full.
    popped.clear();
    EXPECT_EQ(take(), (Lines { "C:willDisappear", "A:willAppear" })); // B never showed
    driver.settle();
    EXPECT_EQ(take(), (Lines { "C:didDisappear", "A:didAppear" }));
    EXPECT_TRUE(weakC.expired());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ControllerTest, TabSwitchesMoveAppearanceBetweenStacks)
{
    auto a = screen("A"), b = screen("B");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({ std::make_shared<NavigationController>(a), std::make_shared<NavigationController>(b) });
    a->tabBarItem()->title = "one";
    b->tabBarItem()->title = "two";
    window->setRootViewController(tabs);
    // Only the tab in front is loaded: B has no line here and loads when its tab is first
    // selected.
    EXPECT_EQ(take(), (Lines { "A:load", "A:willAppear", "A:didAppear" }));
    driver.selectTab(1);
    EXPECT_EQ(take(), (Lines { "A:willDisappear", "B:load", "B:willAppear", "A:didDisappear", "B:didAppear" }));
    EXPECT_EQ(driver.selectedTab(), 1u);
    // A hidden push on the other tab sends nothing; coming back shows the pushed screen.
    auto c = screen("C");
    a->navigationController()->pushViewController(c, false);
    // The push loads C at once, though its tab is hidden. Its appearance callbacks follow when the
    // tab is selected, and go to C and not to A, which now lies under it.
    EXPECT_EQ(take(), (Lines { "C:load" }));
    driver.selectTab(0);
    EXPECT_EQ(take(), (Lines { "B:willDisappear", "C:willAppear", "B:didDisappear", "C:didAppear" }));
    // Tapping the selected tab pops its stack to the root.
    driver.selectTab(0);
    driver.settle();
    EXPECT_EQ(take(), (Lines { "C:willDisappear", "A:willAppear", "C:didDisappear", "A:didAppear" }));
}

TEST_F(ControllerTest, TabBarHidesForScreensThatAskAndShowsBadges)
{
    auto a = screen("A");
    auto tabs = std::make_shared<TabBarController>();
    auto nav = std::make_shared<NavigationController>(a);
    tabs->setViewControllers({ nav, std::make_shared<ViewController>() });
    window->setRootViewController(tabs);
    // The bar stands on the bottom edge: 667 - 49 = 618.
    EXPECT_EQ(tabs->tabBar()->frame(), (Rect { 0, 667 - 49, 375, 49 }));
    nav->tabBarItem()->badgeValue = "99+"; // the stack's item is the one on the bar
    EXPECT_EQ(driver.tabBadge(0), "99+");
    // A tab without a badge gives no value at all, which is different from an empty text.
    EXPECT_EQ(driver.tabBadge(1), std::nullopt);
    auto detail = screen("D");
    // Set before the push, since the bar is already hidden when the push returns. The pop brings
    // it back because the root screen does not ask for this.
    detail->hidesBottomBarWhenPushed = true;
    nav->pushViewController(detail, false);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    nav->popViewController(false);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
}

TEST_F(ControllerTest, ModalPresentationCoversAndUncoversThePresenter)
{
    auto a = screen("A"), m = screen("M");
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    take();
    bool presented = false, dismissed = false;
    a->presentViewController(m, true, [&] { presented = true; });
    // Here the new screen's willAppear comes before the old one's willDisappear, the other way
    // round from a push.
    EXPECT_EQ(take(), (Lines { "M:load", "M:willAppear", "A:willDisappear" }));
    EXPECT_EQ(driver.topController(), m);
    EXPECT_EQ(m->presentingViewController(), nav.get()); // the outermost container presents
    // The link differs by side: M names the navigation controller as its presenter, while A, which
    // made the call, still finds M as what it presents.
    EXPECT_EQ(a->presentedViewController(), m);
    // The completion waits for the end of the animation, like the did-callbacks; the same holds
    // for the dismissal below.
    EXPECT_FALSE(presented);
    driver.settle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Lines { "M:didAppear", "A:didDisappear" }));
    // A second presentation on the same context is refused.
    auto other = screen("O");
    a->presentViewController(other, false);
    EXPECT_EQ(driver.topController(), m);

    m->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_EQ(take(), (Lines { "M:willDisappear", "A:willAppear" }));
    driver.settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Lines { "M:didDisappear", "A:didAppear" }));
    EXPECT_EQ(driver.topController(), a);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST_F(ControllerTest, ReplacingTheRootRemovesTheOldScreensAndWhatTheyPresent)
{
    auto a = screen("A"), m = screen("M"), b = screen("B");
    window->setRootViewController(a);
    a->presentViewController(m, false);
    driver.idle();
    take();
    std::weak_ptr<ViewController> weakA = a;
    // Gives up the test's own pointer, so that weakA tells whether the window and the presentation
    // have let go of the screen.
    a.reset();
    window->setRootViewController(b);
    auto lines = take();
    // Looks only for the two lines that matter here and leaves their order open.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "M:didDisappear"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "B:didAppear"), lines.end());
    EXPECT_EQ(driver.topController(), b);
    // M was still held by the test; it is let go before checking that A has gone.
    m.reset();
    driver.settle();
    EXPECT_TRUE(weakA.expired());
    // Only B's view is left, so the views of both the old root and the screen it presented have
    // been taken out.
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(ControllerTest, FloatingWindowViewsStayAboveScreens)
{
    auto a = screen("A");
    window->setRootViewController(a);
    auto floating = make<Button>(Rect { 10, 500, 55, 30 });
    floating->setTitle("help");
    int taps = 0;
    floating->onTouchUpInside = [&] { ++taps; };
    // Added before the presentation and the change of root, both of which put new views into the
    // window. Being last in the list afterwards means it is drawn on top and gets the tap first.
    window->addSubview(floating);
    auto m = screen("M");
    a->presentViewController(m, false);
    window->setRootViewController(screen("C"));
    EXPECT_EQ(window->subviews().back(), floating);
    EXPECT_TRUE(driver.tap("help"));
    EXPECT_EQ(taps, 1);
}

TEST_F(ControllerTest, SystemBarShowsTitleAndBackButtonThatPops)
{
    auto a = screen("A"), b = screen("B");
    a->setTitle("Home");
    b->setTitle("Detail");
    int saved = 0;
    b->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("Save", [&] { ++saved; }));
    auto nav = std::make_shared<NavigationController>(a);
    window->setRootViewController(nav);
    nav->pushViewController(b, false);
    EXPECT_TRUE(driver.sees("Detail"));
    EXPECT_TRUE(driver.tap("Save"));
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(driver.tap("Home")); // the back button carries the previous title
    driver.settle();
    EXPECT_EQ(driver.topController(), a);
    nav->setNavigationBarHidden(true);
    // The title was shown by the bar alone, so hiding the bar takes the text off the screen.
    EXPECT_FALSE(driver.sees("Home"));
}

// The system bar colours the status bar above it: the top 64 points are one band of the bar's colour,
// whatever the screen behind shows (a white screen under the bar, or one that starts below it).
TEST_F(ControllerTest, SystemBarFillsTheStatusBarStripWithItsOwnColour)
{
    struct Case {
        const char* name;
        bool underBar;
        // Without a value the bar keeps its default colour, expected as 247 for each part.
        std::optional<Color> tint;
        std::array<int, 3> expected;
    };
    const Case cases[] {
        { "tinted, screen under the bar", true, Color::rgb(46, 46, 46), { 46, 46, 46 } },
        { "tinted, screen below the bar", false, Color::rgb(34, 34, 34), { 34, 34, 34 } },
        { "untinted", true, std::nullopt, { 247, 247, 247 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = screen("A");
        a->setTitle("Terms");
        a->extendsUnderNavigationBar = c.underBar;
        // White behind the bar gives a see-through or missing bar away: the pixels would come out
        // lighter than the expected 46, 34 or 247.
        a->view()->setBackgroundColor(Color::white());
        auto nav = std::make_shared<NavigationController>(a);
        nav->navigationBar()->barTintColor = c.tint;
        window->setRootViewController(nav);
        driver.settle();
        // At scale 1 a pixel is a point, so the coordinates below are those of the layout.
        auto shot = renderWindow(*window, 1);
        ASSERT_TRUE(shot);
        // The rows 0 to 19 lie in the status bar and 20 to 62 in the navigation bar; 19 and 20 sit
        // on both sides of the seam. The columns 0 and 374 are the outer edges of the 375 points.
        for (int y : { 0, 10, 19, 20, 40, 62 })
            for (int x : { 0, 100, 374 }) { // beside the title
                auto p = shot->pixel(x, y);
                EXPECT_EQ((std::array<int, 3> { p.r, p.g, p.b }), c.expected) << "at " << x << "," << y;
            }
        // Below the bar, the screen.
        auto below = shot->pixel(187, 100);
        EXPECT_EQ((std::array<int, 3> { below.r, below.g, below.b }), (std::array<int, 3> { 255, 255, 255 }));
    }
}

TEST_F(ControllerTest, DestructionHooksRunWhenTheScreenGoes)
{
    // Declared outside the block because the hook writes to it while the screen is being
    // destroyed. The screen was never shown, so the hook depends on its end alone and not on any
    // appearance.
    bool ran = false;
    {
        auto a = screen("A");
        a->addDestructionHook([&] { ran = true; });
    }
    EXPECT_TRUE(ran);
}

} // namespace
