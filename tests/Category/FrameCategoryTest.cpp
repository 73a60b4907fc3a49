/*
 * Checks the geometry helpers, tree searches and enlarged touch areas for views. Simple geometry
 * is tested on detached views, while layout counts, controller lookup and taps need a view inside
 * the test window. For those, a controller is made the window's root first and the view is added
 * below it. Counters for frame changes, layout passes and taps are read before and after an
 * action, so only their difference matters.
 */
#include "UI/UITest.h"

#include "Class/Category/UIButtonEnlargeEdge.h"
#include "Class/Category/UIViewExtension.h"
#include "Platform/UI/TestHooks.h"
#include "Class/Category/UIViewFrame.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

// Adds a way to get a view whose first layout is already done. Each call installs a fresh root
// controller, so the cases of a loop do not share a view tree.
class FrameCategoryTest : public UITest {
protected:
    // A view in the window, laid out once so that later layout requests show up.
    std::shared_ptr<ui::View> placed(ui::Rect frame)
    {
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        auto v = ui::make<ui::View>(frame);
        vc->view()->addSubview(v);
        window->layoutPass();
        return v;
    }
};

TEST_F(FrameCategoryTest, GettersReadTheFrame)
{
    // Four different numbers make a mixed-up axis or side visible. Right is 10 + 30 = 40, bottom
    // 20 + 40 = 60, and the centre is 10 + 15 = 25 by 20 + 20 = 40. The helpers accept both a
    // pointer and a reference.
    auto v = ui::make<ui::Label>(ui::Rect { 10, 20, 30, 40 });
    EXPECT_EQ(left(v), 10);
    EXPECT_EQ(top(*v), 20);
    EXPECT_EQ(right(v), 40);
    EXPECT_EQ(bottom(v), 60);
    EXPECT_EQ(width(v), 30);
    EXPECT_EQ(height(v), 40);
    EXPECT_EQ(centerX(v), 25);
    EXPECT_EQ(centerY(v), 40);
    EXPECT_EQ(origin(v), (ui::Point { 10, 20 }));
    EXPECT_EQ(size(v), (ui::Size { 30, 40 }));
    EXPECT_EQ(x(v), 10);
    EXPECT_EQ(y(v), 20);
}

TEST_F(FrameCategoryTest, EachSetterChangesOneValueAndKeepsTheOthers)
{
    struct Case {
        const char* name;
        std::function<void(ui::View&)> set;
        ui::Rect expected;
    };
    // Setting the right, bottom or centre moves the view and never resizes it: right 100 with
    // width 30 gives x = 70, and centre 100 gives x = 85. Width and height grow from the fixed top
    // left corner.
    std::vector<Case> cases = {
        { "setLeft", [](ui::View& v) { setLeft(v, 5); }, { 5, 20, 30, 40 } },
        { "setX", [](ui::View& v) { setX(v, 5); }, { 5, 20, 30, 40 } },
        { "setTop", [](ui::View& v) { setTop(v, 7); }, { 10, 7, 30, 40 } },
        { "setY", [](ui::View& v) { setY(v, 7); }, { 10, 7, 30, 40 } },
        { "setRight moves", [](ui::View& v) { setRight(v, 100); }, { 70, 20, 30, 40 } },
        { "setBottom moves", [](ui::View& v) { setBottom(v, 100); }, { 10, 60, 30, 40 } },
        { "setWidth", [](ui::View& v) { setWidth(v, 50); }, { 10, 20, 50, 40 } },
        { "setHeight", [](ui::View& v) { setHeight(v, 50); }, { 10, 20, 30, 50 } },
        { "setCenterX", [](ui::View& v) { setCenterX(v, 100); }, { 85, 20, 30, 40 } },
        { "setCenterY", [](ui::View& v) { setCenterY(v, 100); }, { 10, 80, 30, 40 } },
        { "setOrigin", [](ui::View& v) { setOrigin(v, { 1, 2 }); }, { 1, 2, 30, 40 } },
        { "setSize", [](ui::View& v) { setSize(v, { 3, 4 }); }, { 10, 20, 3, 4 } },
    };
    for (auto& c : cases) {
        // A new view for each case keeps one setter's result from becoming the next one's starting
        // point.
        ui::View v(ui::Rect { 10, 20, 30, 40 });
        c.set(v);
        EXPECT_EQ(v.frame(), c.expected) << c.name;
    }
}

TEST_F(FrameCategoryTest, SettingTheCurrentValueCausesNoFrameChangeAndNoLayoutPass)
{
    std::vector<std::pair<const char*, std::function<void(ui::View&)>>> unchanged = {
        { "setRight", [](ui::View& v) { setRight(v, right(v)); } },
        { "setBottom", [](ui::View& v) { setBottom(v, bottom(v)); } },
        { "setHeight", [](ui::View& v) { setHeight(v, height(v)); } },
        { "setWidth", [](ui::View& v) { setWidth(v, width(v)); } },
        { "setLeft", [](ui::View& v) { setLeft(v, left(v)); } },
        { "setTop", [](ui::View& v) { setTop(v, top(v)); } },
        { "setCenterX", [](ui::View& v) { setCenterX(v, centerX(v)); } },
        { "setCenterY", [](ui::View& v) { setCenterY(v, centerY(v)); } },
        { "setSize", [](ui::View& v) { setSize(v, size(v)); } },
    };
    for (auto& [name, set] : unchanged) {
        // The fractions are deliberate. Adding 10.3 and 33.1 and subtracting 33.1 again can differ
        // from 10.3 in the last bits, so a setter that always recomputes the origin could report a
        // change where there is none.
        auto v = placed({ 10.3, 20.7, 33.1, 41.9 });
        // Read after placed() has done its layout, so that only the setter under test can raise
        // these counts.
        int changes = ui::TestHooks::frameChangeCount(*v), passes = ui::TestHooks::layoutPassCount(*v);
        set(*v);
        window->layoutPass();
        EXPECT_EQ(ui::TestHooks::frameChangeCount(*v), changes) << name;
        EXPECT_EQ(ui::TestHooks::layoutPassCount(*v), passes) << name;
        EXPECT_FALSE(v->needsLayout()) << name;
    }
    // A real change of size lays the view out again.
    auto v = placed({ 0, 0, 10, 10 });
    // This guards the opposite case: skipping equal values must not also skip real ones. One
    // change followed by one window pass adds exactly one layout.
    int passes = ui::TestHooks::layoutPassCount(*v);
    setHeight(v, 20);
    window->layoutPass();
    EXPECT_EQ(ui::TestHooks::layoutPassCount(*v), passes + 1);
}

TEST_F(FrameCategoryTest, SubviewSearches)
{
    auto root = ui::make<ui::View>();
    auto plain = ui::make<ui::View>();
    auto deepLabel = ui::make<ui::Label>();
    auto laterLabel = ui::make<ui::Label>();
    // The first label sits a level deeper but in an earlier branch. A search level by level would
    // find laterLabel first, so this tree tells the two orders apart.
    plain->addSubview(deepLabel);
    root->addSubview(plain);
    root->addSubview(laterLabel);
    // Depth first, in subview order.
    EXPECT_EQ(descendantOrSelfWithClass<ui::Label>(*root), deepLabel);
    EXPECT_EQ(descendantOrSelfWithClass<ui::Button>(*root), nullptr);
    // The view itself wins over a matching subview.
    auto outer = ui::make<ui::Label>();
    outer->addSubview(ui::make<ui::Label>());
    EXPECT_EQ(descendantOrSelfWithClass<ui::Label>(*outer), outer);
    // A subclass counts as a match, so asking for the base view type returns the label itself.
    EXPECT_EQ(descendantOrSelfWithClass<ui::View>(*outer), outer);

    deepLabel->setTag(7);
    // Both labels share tag 7 on purpose: the deeper one comes first in tree order but must be
    // passed over.
    laterLabel->setTag(7);
    plain->setTag(3);
    EXPECT_EQ(subviewWithTag(*root, 7), laterLabel); // direct subviews only
    EXPECT_EQ(subviewWithTag(*root, 3), plain);
    EXPECT_EQ(subviewWithTag(*root, 9), nullptr);
    removeAllSubViews(*root);
    EXPECT_TRUE(root->subviews().empty());
    // The local pointer keeps the view alive after removal, so its cleared parent link can be
    // checked.
    EXPECT_EQ(plain->superview(), nullptr);
}

TEST_F(FrameCategoryTest, ViewControllerWalksUpFromTheSuperview)
{
    auto vc = std::make_shared<ui::ViewController>();
    window->setRootViewController(vc);
    auto child = ui::make<ui::View>();
    auto grandChild = ui::make<ui::View>();
    child->addSubview(grandChild);
    vc->view()->addSubview(child);
    // The walk goes through the parent view to the controller's root view and stops at its owner.
    // The result is a raw pointer that does not own the controller.
    EXPECT_EQ(viewController(*grandChild), vc.get());
    EXPECT_EQ(viewController(*child), vc.get());
    // The root view's own controller is not looked at; above it there is only the window.
    EXPECT_EQ(viewController(*vc->view()), nullptr);
    // This controller is in no window, so its view has no superview from which to start.
    auto lone = std::make_shared<ui::ViewController>();
    EXPECT_EQ(viewController(*lone->view()), nullptr);
}

TEST_F(FrameCategoryTest, EnlargedEdgesWidenOrNarrowTheTouchArea)
{
    auto vc = std::make_shared<ui::ViewController>();
    window->setRootViewController(vc);
    auto button = ui::make<ui::Button>(ui::Rect { 100, 100, 40, 40 });
    int taps = 0;
    button->onTouchUpInside = [&] { ++taps; };
    vc->view()->addSubview(button);

    EXPECT_EQ(enlargedRect(*button), button->bounds());
    // The point lies 5 left of the button and must miss while no margin is set.
    EXPECT_FALSE(driver.tapAt({ 95, 120 }) && taps == 1);
    EXPECT_EQ(taps, 0);

    setEnlargeEdge(*button, 10);
    // The rectangle is in the button's own coordinates: the origin moves by -10 and each side
    // grows by 2 * 10. In the window it covers 90 to 150 on both axes, which the points below test
    // from just inside and just outside.
    EXPECT_EQ(enlargedRect(*button), (ui::Rect { -10, -10, 60, 60 }));
    struct Case {
        ui::Point p;
        bool hits;
    };
    for (auto c : std::vector<Case> { { { 95, 120 }, true }, { { 91, 91 }, true }, { { 149, 149 }, true },
                                      { { 89, 120 }, false }, { { 120, 151 }, false } }) {
        // Taps add up over the loop, so each case compares with the count just before it.
        int before = taps;
        driver.tapAt(c.p);
        EXPECT_EQ(taps - before, c.hits ? 1 : 0) << ui::toString(c.p);
    }

    // The margins come in the order top, right, bottom, left, and replace the earlier 10 instead
    // of adding to it. Now x runs from 100 to 160, so 155 hits and 95 no longer does.
    setEnlargeEdgeWithTop(*button, 0, 20, 0, 0);
    EXPECT_EQ(enlargedRect(*button), (ui::Rect { 0, 0, 60, 40 }));
    int before = taps;
    driver.tapAt({ 155, 120 });
    driver.tapAt({ 95, 120 });
    EXPECT_EQ(taps - before, 1);

    // Negative margins shrink the area.
    setEnlargeEdge(*button, -10);
    before = taps;
    // The active area is now 110 to 130, so this point misses although it lies on the visible
    // button.
    driver.tapAt({ 105, 105 });
    EXPECT_EQ(taps, before);
    driver.tapAt({ 120, 120 });
    EXPECT_EQ(taps, before + 1);
}

} // namespace
