/*
 * Drives a set of screens through a simulated user and checks layout, texts and navigation against
 * worked-out numbers. The usual path is show(), then driver.idle() so that layout has run, then
 * reads of subview frames through the controller. Navigation checks tap something, call
 * driver.settle() so the transition ends, and then compare the top controller's class name and the
 * stack depth with a depth noted before the tap. Expected frames are for a 375 by 667 screen,
 * apart from the news test, which sets its own widths.
 */
#include "UI/UITest.h"

#include "Class/App/ScreenRegistry.h"
#include "Class/Unreached/CPLeftMenuViewController.h"
#include "Class/Unreached/CampusEntryMenus.h"
#include "Class/Unreached/CardViewController.h"
#include "Class/Unreached/MineViewController.h"
#include "Class/Unreached/SchoolNewsController.h"
#include "Class/Unreached/SideDrawerController.h"
#include "Class/Unreached/StubScreens.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/NavigationController.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

// Both helpers read the live navigation stack, so a test has to store stackSize() before it acts
// if it wants to compare afterwards.
class UnreachedScreensTest : public UITest {
protected:
    size_t stackSize() const { return driver.navigationStack().size(); }
    // With no controller on the stack this yields an empty string, so a name comparison fails
    // normally instead of dereferencing null.
    std::string topName() const { return driver.topController() ? driver.topController()->className() : ""; }
};

TEST_F(UnreachedScreensTest, DrawerMenuLaysOutItsStripAndProfileCard)
{
    auto menu = show<CPLeftMenuViewController>();
    driver.idle();
    // The menu strip is five sixths of the screen width, 312.5 of 375, and the frames below are
    // fractions of it. For example setBtn starts at D / 10 = 31.25 and setBtn2 sits 35 further
    // right, at 66.25.
    const double D = 375.0 / 6 * 5, H = 667;
    EXPECT_EQ(menu->lMenuView()->frame(), (ui::Rect { 0, 0, D, H }));
    EXPECT_EQ(menu->botomV()->frame(), (ui::Rect { 0, H - 80, D, 80 }));
    EXPECT_EQ(menu->setBtn()->frame(), (ui::Rect { D / 10, 30, 30, 30 }));
    EXPECT_EQ(menu->setBtn2()->frame(), (ui::Rect { D / 10 + 35, 35, 40, 20 }));
    EXPECT_EQ(menu->logoutBtn()->frame(), (ui::Rect { D / 10 + 75 + D / 3, 30, 30, 30 }));
    EXPECT_EQ(menu->logoutBtn2()->frame(), (ui::Rect { D / 10 + 110 + D / 3, 35, 40, 20 }));
    EXPECT_EQ(menu->setBtn2()->currentTitle(), "设置");
    EXPECT_TRUE(menu->navBackgroundView()->isHidden());

    // Row 0 has its own cell class. The checked cast gives null for any other class, and the
    // ASSERT then ends the test before card is used.
    auto card = std::dynamic_pointer_cast<CPlMenuCell>(menu->lMenuView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(menu->lMenuView()->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 220);
    // Row 0 is 220 high and row 3 ends at 460, so the three rows after the card share 240.
    EXPECT_DOUBLE_EQ(menu->lMenuView()->rectForRowAtIndexPath(ui::IndexPath::forRow(3, 0)).maxY(), 460);
    // Forces the pending layout now, so the subview frames read below are current.
    card->layoutIfNeeded();
    // Four buttons share a line: 65 on the left, three gaps of 10 and 30 on the right make 125,
    // leaving (312.5 - 125) / 4 = 46.875 for each. The second line repeats the same columns 45
    // lower.
    const double B = (D - 125) / 4;
    struct Expect {
        std::shared_ptr<ui::View> view;
        ui::Rect frame;
    } table[] = {
        { card->photo, { 10, 10, 80, 80 } },
        { card->nameLabel, { 100, 10, D - 110, 35 } },
        { card->hemuLabel, { 100, 55, 60, 35 } },
        { card->hemuPhoneLabel, { 170, 55, D - 180, 35 } },
        { card->badgeLabel, { 15, 120, 40, 35 } },
        { card->buttons[0], { 65, 115, B, 35 } },
        { card->buttons[3], { 65 + 3 * (B + 10), 115, B, 35 } },
        { card->buttons[4], { 65, 160, B, 35 } },
        { card->buttons[7], { 65 + 3 * (B + 10), 160, B, 35 } },
    };
    // The index is streamed so that a failure tells which table entry is off.
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(table[i].view->frame(), table[i].frame) << i;
    // Cross-checks the column sum: 65 + 3 * 56.875 + 46.875 = 282.5, which is D - 30.
    EXPECT_DOUBLE_EQ(card->buttons[3]->maxX(), D - 30);
    auto row = std::dynamic_pointer_cast<IMenuCell2>(menu->lMenuView()->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0)));
    ASSERT_TRUE(row);
    row->layoutIfNeeded();
    EXPECT_EQ(row->titleLabel->frame(), (ui::Rect { 100, 10, D - 120, 60 }));
    EXPECT_EQ(row->titleLabel->text(), "我的发帖");
}

TEST_F(UnreachedScreensTest, DrawerRowsOpenNewPostListsAndTestOpensTheMineMockUp)
{
    auto menu = show<CPLeftMenuViewController>();
    driver.idle();
    // Each visit below must go one level deeper than this and come back, or the next pass starts
    // from the wrong depth.
    size_t base = stackSize();
    for (int row : { 0, 2 }) {
        ASSERT_TRUE(driver.tapRow(*menu->lMenuView(), ui::IndexPath::forRow(row, 0)));
        driver.settle();
        EXPECT_EQ(topName(), "CardViewController");
        EXPECT_EQ(stackSize(), base + 1);
        // The selection has to be cleared after a tap, otherwise the row would still be
        // highlighted when the user returns.
        EXPECT_FALSE(menu->lMenuView()->indexPathForSelectedRow());
        driver.goBack();
        driver.settle();
    }
    // A person taps a row by the title it shows (the first of the three rows showing it).
    ASSERT_TRUE(driver.tap(driver.findAll(ui::Query::text("我的发帖")).front()));
    driver.settle();
    EXPECT_EQ(topName(), "CardViewController");
    driver.goBack();
    driver.settle();
    // The strip's buttons do nothing.
    driver.tap(menu->logoutBtn());
    driver.tap(menu->setBtn2());
    EXPECT_EQ(stackSize(), base);

    // Calls the method directly, since it is not reached here through a row or a button.
    menu->test();
    driver.settle();
    ASSERT_EQ(topName(), "MineViewController");
    // This cast is unchecked. It relies on the ASSERT on the class name just before it, so keep
    // the two together and in this order.
    auto mine = std::static_pointer_cast<MineViewController>(driver.topController());
    EXPECT_EQ(mine->listView->frame(), (ui::Rect { 0, 284, 375, 667 - 284 }));
    // The photo is centred: (375 - 80) / 2 = 147.5. The name and sex labels share a line with a
    // gap of 30, as 142.5 + 60 + 30 = 232.5.
    EXPECT_EQ(mine->photo->frame(), (ui::Rect { 147.5, 40, 80, 80 }));
    EXPECT_EQ(mine->nameLabel->frame(), (ui::Rect { 142.5, 140, 60, 35 }));
    EXPECT_EQ(mine->sexLabel->frame(), (ui::Rect { 232.5, 140, 35, 35 }));
    EXPECT_EQ(mine->hemuLabel->frame(), (ui::Rect { 117.5, 185, 60, 35 }));
    // Starts at the middle of the screen, 187.5, and ends at 365, which leaves a margin of 10.
    EXPECT_EQ(mine->hemuPhoneLabel->frame(), (ui::Rect { 187.5, 185, 177.5, 35 }));
    EXPECT_EQ(mine->titleLabel()->text(), "我的");
    EXPECT_TRUE(std::dynamic_pointer_cast<MineCell4>(mine->listView->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0))));

    driver.tap(mine->rightBarButton());
    driver.settle();
    ASSERT_EQ(topName(), "editViewController");
    auto edit = std::static_pointer_cast<editViewController>(driver.topController());
    EXPECT_EQ(edit->listView->frame(), (ui::Rect { 0, 194, 375, 667 - 194 }));
    EXPECT_EQ(edit->listView->numberOfRowsInSection(0), 6);
    driver.tap(edit->rightBarButton()); // the check mark does nothing
    driver.settle();
    EXPECT_EQ(topName(), "editViewController");
    driver.tap(edit->leftBarButton());
    driver.settle();
    EXPECT_EQ(topName(), "MineViewController");
}

// Here the menu is the left child of a drawer container instead of a screen on its own. The close
// gesture mask takes the value 4 once the left side has been opened, and the gestures afterwards
// show what that value lets through.
TEST_F(UnreachedScreensTest, DrawerMenuInsideAContainerNarrowsItsCloseGestures)
{
    auto centre = std::make_shared<CPActivityListViewController>();
    auto menu = std::make_shared<CPLeftMenuViewController>();
    auto drawer = std::make_shared<SideDrawerController>(centre, menu);
    window->setRootViewController(drawer);
    driver.idle();
    // Checked before opening, so that the later 4 is known to come from opening the drawer and not
    // from a default.
    EXPECT_NE(drawer->closeDrawerGestureModeMask, 4u);
    drawer->openDrawer(DrawerSide::Left);
    driver.settle();
    // The menu can find its container from itself, and must get this very drawer back.
    EXPECT_EQ(SideDrawerController::of(*menu), drawer.get());
    EXPECT_EQ(drawer->closeDrawerGestureModeMask, 4u);
    EXPECT_EQ(drawer->openSide(), DrawerSide::Left);

    // A tap on the centre, or a pan on its bar, leaves the drawer open; a pan on its content closes it.
    ASSERT_TRUE(driver.tapAt({ 340, 300 }));
    EXPECT_EQ(drawer->openSide(), DrawerSide::Left);
    // Both pans move 140 to the left and differ only in height: y = 30 is on the bar, y = 300 on
    // the content. The closing pan has to come last, because the earlier checks need an open
    // drawer.
    driver.pan({ 340, 30 }, { 200, 30 });
    EXPECT_EQ(drawer->openSide(), DrawerSide::Left);
    driver.pan({ 340, 300 }, { 200, 300 });
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
}

TEST_F(UnreachedScreensTest, PostCardAndDetailHeadGeometry)
{
    auto list = show<CardViewController>();
    driver.idle();
    // The list starts below the 64 high bar and fills the rest: 667 - 64 = 603.
    EXPECT_EQ(list->listView()->frame(), (ui::Rect { 0, 64, 375, 603 }));
    EXPECT_EQ(list->titleLabel()->text(), "帖子");
    auto cell = std::dynamic_pointer_cast<CardCell>(list->listView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    struct Expect {
        std::shared_ptr<ui::View> view;
        ui::Rect frame;
    } table[] = {
        { cell->imgBtn, { 10, 10, 40, 40 } },       { cell->nameLabel, { 60, 10, 305, 20 } },
        { cell->timeLabel, { 60, 30, 305, 20 } },   { cell->titleLabel, { 10, 70, 355, 35 } },
        { cell->contentLabel, { 10, 125, 355, 80 } }, { cell->typeLabel, { 10, 205, 100, 30 } },
        { cell->countLabel, { 355, 210, 20, 20 } }, { cell->commentBtn, { 325, 210, 20, 20 } },
    };
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(table[i].view->frame(), table[i].frame) << i;
    EXPECT_EQ(cell->timeLabel->text(), "6秒前");
    EXPECT_EQ(cell->typeLabel->text(), "美剧区");

    auto detail = show<CardDetailController>();
    // The same controller gets a short and then a long name, so the frames must be recomputed on a
    // new layout pass and not kept from the first one.
    for (const std::string handle : { "短", "一个很长很长的用户名字" }) {
        detail->nameLabel->setText(handle);
        detail->view()->setNeedsLayout();
        driver.idle();
        double w = gfx::sizeOfText(handle, ui::Font::system(13)).width;
        EXPECT_EQ(detail->nameLabel->frame(), (ui::Rect { 60, 15, w, 20 }));
        // The time label takes its width from the name, not from its own text. The badge follows
        // the name at a gap of 5, hence 60 + w + 5.
        EXPECT_EQ(detail->timeLabel->frame(), (ui::Rect { 60, 35, w, 20 }));
        EXPECT_EQ(detail->vipBtn->frame(), (ui::Rect { 65 + w, 15, 40, 20 }));
    }
    // TitleLabel, the field, and titleLabel(), the method, differ only in the case of one letter.
    // The field is the heading inside the page, the method gives the screen's title.
    EXPECT_EQ(detail->TitleLabel->frame(), (ui::Rect { 10, 70, 355, 35 }));
    EXPECT_EQ(detail->titleLabel()->text(), "美剧区");
}

TEST_F(UnreachedScreensTest, NewsCardsKeepTheirTimeAtTheRightEdgeAndOpenTheDetail)
{
    for (double width : { 375.0, 320.0 }) {
        SCOPED_TRACE(width);
        // The size must be set before the window and the screen are made, so that they are built
        // for the width under test.
        device::Environment::current().setScreenSize(width, 568);
        makeWindow();
        auto news = show<SchoolNewsController>();
        driver.idle();
        EXPECT_EQ(news->titleLabel()->text(), "校园新闻");
        auto cell = std::dynamic_pointer_cast<SchoolNewsListCell>(news->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->headImageV->frame(), (ui::Rect { 0, 0, width, 185 }));
        // The shadow covers the lowest 40 of the image, 145 + 40 = 185, and the info block starts
        // right where both end.
        EXPECT_EQ(cell->shadowV->frame(), (ui::Rect { 0, 145, width, 40 }));
        EXPECT_EQ(cell->infoV->frame(), (ui::Rect { 0, 185, width, 90 }));
        EXPECT_DOUBLE_EQ(cell->timeL->maxX(), width - 15);
        EXPECT_DOUBLE_EQ(cell->publisher->x(), 15);
        EXPECT_DOUBLE_EQ(cell->publisher->y(), cell->contentL->maxY() + 30);
        EXPECT_DOUBLE_EQ(cell->releaseP->x(), cell->publisher->maxX() + 15);
        // The text is measured at the width left by margins of 15 on both sides, 345 or 290, so
        // the label's height follows its wrapping and the publisher line moves down with it.
        auto size = gfx::boundingSize(cell->contentL->text(), ui::Font::system(12), width - 30);
        EXPECT_DOUBLE_EQ(cell->contentL->height(), size.height);
        EXPECT_EQ(news->tableView()->numberOfRowsInSection(0), 4);

        size_t base = stackSize();
        ASSERT_TRUE(driver.tapRow(*news->tableView(), ui::IndexPath::forRow(3, 0)));
        driver.settle();
        ASSERT_EQ(topName(), "SchoolNewsDetailController");
        EXPECT_EQ(stackSize(), base + 1);
        auto detail = std::static_pointer_cast<SchoolNewsDetailController>(driver.topController());
        EXPECT_TRUE(detail->hidesBottomBarWhenPushed);
        // From here down the page is a chain: each checked item starts 15 below the one above it,
        // so a taller title pushes the time, image and text down.
        EXPECT_DOUBLE_EQ(detail->titleL->y(), 79);
        EXPECT_DOUBLE_EQ(detail->timeL->y(), detail->titleL->maxY() + 15);
        EXPECT_DOUBLE_EQ(detail->newsImageV->y(), detail->releaseP->maxY() + 15);
        EXPECT_DOUBLE_EQ(detail->contentL->y(), detail->newsImageV->maxY() + 15);
        EXPECT_EQ(detail->contentL->numberOfLines, 0);
        EXPECT_EQ(detail->view()->backgroundColor(), ui::Color::rgb(245, 245, 245));
    }
}

TEST_F(UnreachedScreensTest, EntryMenusShowTheirRowAndOpenTheirTarget)
{
    struct Case {
        std::shared_ptr<CampusEntryMenu> menu;
        std::string title, caption, target;
    } cases[] = {
        { std::make_shared<SchoolSurveyController>(), "校园直达", "校网直达", "WebsiteListViewController" },
        { std::make_shared<CompusCommunityController>(), "校园社区", "校园话题", "SchoolTopicListController" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.title);
        show(c.menu);
        driver.idle();
        EXPECT_EQ(c.menu->titleLabel()->text(), c.title);
        EXPECT_FALSE(c.menu->leftBarButton()->isHidden());
        ASSERT_EQ(c.menu->tableView()->numberOfRowsInSection(0), 1);
        EXPECT_DOUBLE_EQ(c.menu->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 72);
        EXPECT_TRUE(driver.sees(c.caption));
        size_t base = stackSize();
        // The expectation depends on the registry. A registered target must be pushed and be on
        // top, while for an unregistered one the tap must leave the stack as it was.
        bool known = ScreenRegistry::make(c.target) != nullptr;
        driver.tapRow(*c.menu->tableView(), ui::IndexPath::forRow(0, 0));
        driver.settle();
        EXPECT_EQ(stackSize(), base + (known ? 1 : 0));
        if (known) {
            EXPECT_EQ(topName(), c.target);
        }
    }
}

TEST_F(UnreachedScreensTest, StubScreensAndTheStudentNumberCell)
{
    auto home = show<CPHomeViewController>();
    driver.idle();
    EXPECT_EQ(home->titleLabel()->text(), "首页");
    EXPECT_FALSE(home->leftBarButton()->isHidden());
    // The button is visible but carries no image, and tapping it must not navigate.
    EXPECT_FALSE(home->leftBarButton()->image());
    size_t base = stackSize();
    driver.tapIn(home->view(), { 200, 400 }, 2);
    driver.tap(home->leftBarButton());
    EXPECT_EQ(stackSize(), base);

    auto right = show<CPRightMenuViewController>();
    driver.idle();
    EXPECT_EQ(right->view()->backgroundColor(), ui::Color::green());
    EXPECT_TRUE(right->navBackgroundView()->isHidden());
    struct Case {
        std::shared_ptr<CPBaseViewController> screen;
        std::string title;
    } titled[] = { { std::make_shared<CPActivityListViewController>(), "活动" },
                   { std::make_shared<CPCommunityViewController>(), "社区" } };
    for (auto& c : titled) {
        show(c.screen);
        driver.idle();
        EXPECT_EQ(c.screen->titleLabel()->text(), c.title);
        EXPECT_TRUE(c.screen->leftBarButton()->isHidden());
    }

    auto cell = std::make_shared<StudentIDCell>();
    // The cell gets a size before layout because its frames depend on it: the title starts at 375
    // / 10 = 37.5, and the content runs from 127.5 to 365, 10 short of the edge.
    cell->setFrame({ 0, 0, 375, 50 });
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->titleLabel->frame(), (ui::Rect { 37.5, 5, 80, 40 }));
    EXPECT_EQ(cell->contentLabel->frame(), (ui::Rect { 127.5, 10, 237.5, 30 }));
    EXPECT_EQ(cell->titleLabel->text(), "学号");
    EXPECT_EQ(cell->contentLabel->textAlignment, ui::TextAlignment::Right);
    EXPECT_EQ(cell->selectionStyle, ui::TableViewCellSelectionStyle::None);
}

// Checks that a name used to make a screen comes back from className(), which the name comparisons
// in the other tests rely on.
TEST_F(UnreachedScreensTest, EveryScreenOpensByItsClassName)
{
    for (const char* name : { "CPLeftMenuViewController", "CardViewController", "CardDetailController", "MineViewController",
                              "editViewController", "SchoolNewsController", "SchoolNewsDetailController", "SchoolSurveyController",
                              "CompusCommunityController", "CPHomeViewController", "CPRightMenuViewController",
                              "CPActivityListViewController", "CPCommunityViewController" }) {
        auto screen = ScreenRegistry::make(name);
        // Stops at the first name that makes no screen, since the next line dereferences the
        // result.
        ASSERT_TRUE(screen) << name;
        EXPECT_EQ(screen->className(), name);
    }
}

} // namespace
