/*
 * Checks how views are ordered, hit, converted between coordinate spaces, laid out and resized,
 * and who gets a touch. Each test builds a small tree with known frames, then either asks the tree
 * directly or sends taps through the driver and compares counters. Tests that need the window hang
 * their views under a fresh controller's view; ordering and autoresizing are checked on a tree
 * standing alone. Layout is checked only after the driver has gone idle, since that is when
 * pending passes have run.
 */
#include "UITest.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/TestHooks.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LoadingOverlay.h"
#include "Platform/UI/ViewController.h"

using namespace ui;
using kestro::testing::UITest;

namespace {

class ViewTest : public UITest {
protected:
    // Each call installs a new controller in the window, so a test calls it once and keeps the
    // view it returns.
    std::shared_ptr<View> root()
    {
        auto vc = std::make_shared<ViewController>();
        window->setRootViewController(vc);
        return vc->view();
    }
};

TEST_F(ViewTest, HierarchyOrderingAndTags)
{
    auto parent = make<View>(Rect { 0, 0, 100, 100 });
    auto a = make<View>(), b = make<View>(), c = make<View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    parent->addSubview(a);
    parent->addSubview(b);
    // Subviews are listed from back to front, so c, placed below a, comes first.
    parent->insertSubviewBelow(c, a.get());
    EXPECT_EQ(parent->subviews(), (std::vector<ViewPtr> { c, a, b }));
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(parent->subviews().back(), c);
    // a leaves its old place before it goes in above b: a, b, c becomes b, a, c.
    parent->insertSubviewAbove(a, b.get()); // moving within the same parent
    EXPECT_EQ(parent->subviews(), (std::vector<ViewPtr> { b, a, c }));
    auto grand = make<View>();
    grand->setTag(7);
    b->addSubview(grand);
    // The search goes below the direct children: the match is a child of b.
    EXPECT_EQ(parent->viewWithTag(7), grand);
    EXPECT_EQ(parent->viewWithTag(99), nullptr);
    // Moving a view to another parent takes it out of the first.
    a->addSubview(c);
    EXPECT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(c->superview(), a.get());
    parent->removeAllSubviews();
    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_EQ(b->superview(), nullptr);
}

TEST_F(ViewTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews)
{
    auto r = root();
    auto back = make<View>(Rect { 0, 0, 200, 200 });
    auto front = make<View>(Rect { 50, 50, 100, 100 });
    r->addSubview(back);
    r->addSubview(front);
    struct Case {
        const char* name;
        std::function<void()> setup;
        View* expected;
    };
    // front and back are siblings that both contain the tested point (100, 100). Whatever rules
    // out front lets back take the hit, and the last row hides both, which leaves the root.
    std::vector<Case> cases = {
        { "front on top", [] {}, front.get() },
        { "hidden", [&] { front->setHidden(true); }, back.get() },
        { "alpha 0", [&] { front->setAlpha(0); }, back.get() },
        { "interaction off", [&] { front->setUserInteractionEnabled(false); }, back.get() },
        { "transparent parent keeps child out", [&] { back->setHidden(true); front->setHidden(true); }, r.get() },
    };
    for (auto& c : cases) {
        // Undoes what the row before changed, so that each row tests one condition alone.
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        back->setHidden(false);
        c.setup();
        auto hit = window->hitTest({ 100, 100 });
        EXPECT_EQ(hit.get(), c.expected) << c.name;
    }
}

TEST_F(ViewTest, HitAreaCanBeEnlargedAndChildrenOutsideBoundsAreNotHit)
{
    auto r = root();
    auto box = make<View>(Rect { 100, 100, 20, 20 });
    r->addSubview(box);
    auto outside = make<View>(Rect { 30, 0, 10, 10 }); // beyond box's bounds
    box->addSubview(outside);
    // Five units to the left of the box, whose edge is at x 100.
    EXPECT_EQ(window->hitTest({ 95, 110 }).get(), r.get());
    // Negative insets grow the area: it now runs from x 90 to 130 and takes in 95.
    box->hitAreaInsets = { -10, -10, -10, -10 };
    EXPECT_EQ(window->hitTest({ 95, 110 }).get(), box.get());
    // This point is inside the child, which spans x 130 to 140 in the window, but outside even the
    // enlarged box, so the child is never reached.
    EXPECT_EQ(window->hitTest({ 135, 105 }).get(), r.get());
}

TEST_F(ViewTest, ConvertsPointsThroughBoundsOriginsAndTransforms)
{
    auto r = root();
    auto a = make<View>(Rect { 10, 20, 100, 100 });
    auto b = make<View>(Rect { 5, 5, 50, 50 });
    r->addSubview(a);
    a->addSubview(b);
    // A null view stands for window coordinates: 10 + 5 and 20 + 5.
    EXPECT_EQ(b->convertPointTo({ 0, 0 }, nullptr), (Point { 15, 25 }));
    // The bounds origin is subtracted from where children appear, so y is 20 + 5 - 10 = 15.
    a->setBounds({ 0, 10, 100, 100 }); // scrolled down by 10
    EXPECT_EQ(b->convertPointTo({ 0, 0 }, nullptr), (Point { 15, 15 }));
    EXPECT_EQ(b->convertPointFrom({ 15, 15 }, nullptr), (Point { 0, 0 }));
    a->setBounds({ 0, 0, 100, 100 });
    a->setTransform(Transform::translation(30, 0));
    // The shift puts b at x 45 to 95. 50 falls inside it, while 18, which was inside before, is
    // now left of a.
    EXPECT_EQ(window->hitTest({ 50, 30 }).get(), b.get());
    EXPECT_EQ(window->hitTest({ 18, 30 }).get(), r.get());
    a->setTransform(Transform::scale(2, 2)); // about the centre (60, 70)
    Point p = b->convertPointTo({ 0, 0 }, nullptr);
    // b's corner is 5 from a's edge, and a's edge is 50 from the centre; both distances double.
    // That gives x -30 and y -20, and shows that the scale replaced the earlier translation.
    EXPECT_DOUBLE_EQ(p.x, 60 - 50 * 2 + 5 * 2);
    EXPECT_DOUBLE_EQ(p.y, 70 - 50 * 2 + 5 * 2);
}

TEST_F(ViewTest, LayoutRunsOncePerPassAndCountsFrameChanges)
{
    struct Counting : View {
        using View::View;
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto r = root();
    auto v = make<Counting>(Rect { 0, 0, 10, 10 });
    r->addSubview(v);
    driver.idle();
    EXPECT_EQ(v->layouts, 1);
    // Two requests before the next pass are met by a single layout.
    v->setNeedsLayout();
    v->setNeedsLayout();
    driver.idle();
    EXPECT_EQ(v->layouts, 2);
    // Building the view may already have counted, so the check below compares with this value.
    int frames = ui::TestHooks::frameChangeCount(*v);
    v->setFrame({ 0, 0, 10, 10 }); // same frame: no change
    v->setFrame({ 5, 0, 10, 10 }); // moved only: no layout
    driver.idle();
    // Only the move counts; setting an equal frame adds nothing.
    EXPECT_EQ(ui::TestHooks::frameChangeCount(*v), frames + 1);
    EXPECT_EQ(v->layouts, 2);
    v->setFrame({ 5, 0, 20, 10 }); // resized: layout
    driver.idle();
    EXPECT_EQ(v->layouts, 3);
    EXPECT_EQ(ui::TestHooks::layoutPassCount(*v), 3);
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperview)
{
    auto parent = make<View>(Rect { 0, 0, 100, 100 });
    auto fill = make<View>(Rect { 10, 10, 80, 80 });
    fill->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto pinnedRight = make<View>(Rect { 80, 0, 20, 20 });
    pinnedRight->setAutoresizingMask(FlexibleLeftMargin);
    parent->addSubview(fill);
    parent->addSubview(pinnedRight);
    // The parent grows by 100 and 50. fill keeps its margins of 10 and takes up all the growth in
    // its size; pinnedRight keeps its size and takes it up in the left margin, 80 + 100 = 180.
    parent->setFrame({ 0, 0, 200, 150 });
    EXPECT_EQ(fill->frame(), (Rect { 10, 10, 180, 130 }));
    EXPECT_EQ(pinnedRight->frame(), (Rect { 180, 0, 20, 20 }));
}

TEST_F(ViewTest, ControlActionWinsOverParentTapButParentTapGetsTheRest)
{
    auto r = root();
    auto card = make<View>(Rect { 0, 100, 300, 200 });
    r->addSubview(card);
    int parentTaps = 0, buttonTaps = 0;
    // Sits on the card, so it sees touches on the card's children unless one of them claims the
    // touch first.
    card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++parentTaps; }));
    auto button = make<Button>(Rect { 10, 10, 100, 40 });
    button->setTitle("OK");
    button->onTouchUpInside = [&] { ++buttonTaps; };
    card->addSubview(button);
    auto label = make<Label>(Rect { 10, 100, 100, 20 });
    label->setText("text");
    card->addSubview(label);

    EXPECT_TRUE(driver.tap("OK"));
    EXPECT_EQ(buttonTaps, 1);
    // The button's action used up the touch, so the recogniser on the card did not fire.
    EXPECT_EQ(parentTaps, 0);
    // A label takes no touches: the card's recogniser gets it.
    driver.tap(label);
    EXPECT_EQ(parentTaps, 1);
    // A disabled button does nothing; the touch goes to the recogniser above it.
    button->setEnabled(false);
    driver.tap(button);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(parentTaps, 2);
    // A double-tap recogniser does not fire for a single tap.
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { parentTaps += 10; });
    dbl->numberOfTapsRequired = 2;
    // Without this the label is passed over by touches and its own recogniser would get none.
    label->setUserInteractionEnabled(true);
    label->addGestureRecognizer(dbl);
    driver.tap(label);
    // The double tap is not met, so the card's recogniser takes this one: 2 + 1.
    EXPECT_EQ(parentTaps, 3);
    driver.tap(label, 2);
    // Exactly 10 more: the double tap fired once and the card's recogniser stayed quiet.
    EXPECT_EQ(parentTaps, 13);
}

TEST_F(ViewTest, OverlayBlocksTouchesBeneathUntilHidden)
{
    auto r = root();
    int taps = 0;
    auto button = make<Button>(Rect { 10, 100, 100, 40 });
    button->setTitle("Go");
    button->onTouchUpInside = [&] { ++taps; };
    r->addSubview(button);
    auto overlay = LoadingOverlay::showAddedTo(r, true);
    // The button is still in the tree, but the overlay lies over it, so the tap reports failure
    // and no action runs.
    EXPECT_FALSE(driver.tap("Go"));
    EXPECT_EQ(taps, 0);
    EXPECT_NE(driver.dump().find("(covered)"), std::string::npos);
    LoadingOverlay::hideFor(r, true);
    EXPECT_TRUE(driver.tap("Go"));
    EXPECT_EQ(taps, 1);
}

TEST_F(ViewTest, OverlaysStackAndEachHideRemovesTheMostRecent)
{
    auto r = root();
    auto first = LoadingOverlay::showAddedTo(r, true);
    auto second = LoadingOverlay::showAddedTo(r, true);
    second->labelText = "second";
    EXPECT_EQ(LoadingOverlay::countFor(*r), 2);
    // Takes away second, the newer one; first stays in place until another hide.
    EXPECT_TRUE(LoadingOverlay::hideFor(r, true));
    EXPECT_EQ(LoadingOverlay::countFor(*r), 1);
    EXPECT_EQ(LoadingOverlay::topFor(*r), first);
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_TRUE(LoadingOverlay::hideFor(r, false));
    // With no overlay left, hiding reports false and the count stays at 0.
    EXPECT_FALSE(LoadingOverlay::hideFor(r, false));
    EXPECT_EQ(LoadingOverlay::countFor(*r), 0);
}

TEST_F(ViewTest, TouchesNobodyRecognisesTravelUpToTheController)
{
    // Counts the touches that reach the controller after no view or recogniser took them.
    struct Screen : ViewController {
        int began = 0;
        void touchesBegan(const Touch&) override { ++began; }
    };
    auto vc = std::make_shared<Screen>();
    window->setRootViewController(vc);
    auto plain = make<View>(Rect { 0, 0, 50, 50 });
    vc->view()->addSubview(plain);
    // The first point is inside plain, the second only on the controller's own view; both end up
    // at the controller.
    driver.tapAt({ 20, 20 });
    driver.tapAt({ 200, 300 });
    EXPECT_EQ(vc->began, 2);
}

} // namespace
