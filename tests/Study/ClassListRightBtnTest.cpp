/*
 * Exercises a slide-in menu that rests at the right edge of the screen, first by calling it
 * directly and then through simulated taps. Each test builds the menu with a recording delegate,
 * which notes what the menu reports and itself opens or closes the menu in answer. One test checks
 * the geometry, titles and slide distance of three configurations, where showing and hiding must
 * report nothing. The other checks the order of the reports and who decides whether the menu
 * closes.
 */
#include "UI/UITest.h"

#include "Class/Widget/ClassListRightBtn.h"
#include "Platform/Core/Localization.h"

using kestro::ClassListRightBtn;
using namespace kestro::testing;

namespace {

class Host : public kestro::ClassListRightBtnDelegate {
public:
    std::vector<std::string> calls;
    std::shared_ptr<ClassListRightBtn> menu;
    // While false, a close request is still recorded but the menu stays open, which lets a test
    // tell a report from its effect.
    bool closes = true;
    void classListRightBtnDidClickOpen() override
    {
        calls.push_back("open");
        menu->setIsOpen(true);
    }
    void classListRightBtnDidClickClose() override
    {
        calls.push_back("close");
        if (closes)
            menu->setIsOpen(false);
    }
    void classListRightBtnDidClickBtnWithTag(int index) override { calls.push_back("item " + std::to_string(index)); }
};

class ClassListRightBtnTest : public UITest {
protected:
    std::shared_ptr<ClassListRightBtn> make(int style)
    {
        auto menu = ui::make<ClassListRightBtn>(ui::Rect { 0, 0, 290, 50 });
        menu->configView(style);
        // The centre is set after configView and lies 60 points past a 375-point screen. With a
        // width of 290 the left edge is at 435 - 145 = 290, which leaves 85 points visible.
        menu->setCenter(ui::Point { 375 + 60, 200 });
        host = std::make_shared<Host>();
        host->menu = menu;
        menu->delegate = host;
        window->addSubview(menu);
        return menu;
    }
    // Replaced on each call of make, so calls always belongs to the menu built last.
    std::shared_ptr<Host> host;
};

} // namespace

TEST_F(ClassListRightBtnTest, TheThreeConfigurationsLayOutTheirItemsHeadAndTitle)
{
    struct Case {
        int style;
        std::vector<std::string> images;
        std::vector<std::string> titleKeys;
        std::vector<ui::Rect> itemFrames;
        ui::Rect head;
        ui::Rect picture;
        const char* titleKey;
        double titleX;
        double slide;
    } cases[] = {
        { 0, { "kcqd", "qt", "qj" }, { "CP_SIGNIN", "CP_SIGNOUT", "CP_LEAVE" }, { { 0, 0, 80, 50 }, { 80, 0, 80, 50 }, { 160, 0, 80, 50 } },
            { 0, 0, 50, 50 }, { 10, 10, 30, 30 }, "CP_ATTEND_CLASS", 49, 190 },
        { 1, { "kcqd", "stt", "tjhy" }, { "CP_SIGNIN", "CP_TITLE_GOHEADLINE", "CP_ADDFRIEND" },
            { { -10, 0, 100, 50 }, { 70, 0, 100, 50 }, { 150, 0, 100, 50 } }, { 0, 0, 80, 50 }, { 10, 5, 40, 40 }, "CP_ATTEND_CLASS", 55,
            190 },
        { 2, { "stt", "tjhy" }, { "CP_TITLE_GOHEADLINE", "CP_ADDFRIEND" }, { { 0, 0, 100, 50 }, { 100, 0, 100, 50 } },
            { 0, 0, 80, 50 }, { 10, 10, 30, 30 }, "CP_CP", 49, 150 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("configuration " + std::to_string(c.style));
        auto menu = make(c.style);
        ASSERT_EQ(menu->btns().size(), c.images.size());
        for (size_t i = 0; i < c.images.size(); ++i) {
            auto& b = menu->btns()[i];
            EXPECT_EQ(b->frame(), c.itemFrames[i]) << i;
            EXPECT_EQ(b->imageNames(), std::vector<std::string> { c.images[i] }) << i;
            EXPECT_EQ(b->currentTitle(), core::L(c.titleKeys[i])) << i;
            // Tags start at 123, so item 1 carries 124, while the delegate is given the plain
            // index 1.
            EXPECT_EQ(b->tag(), 123 + static_cast<int>(i));
            // Only the first item starts hidden, because the head covers its place until the menu
            // opens.
            EXPECT_EQ(b->isHidden(), i == 0) << i;
        }
        EXPECT_EQ(menu->bgView()->frame(), c.head);
        EXPECT_EQ(menu->headerView()->frame(), c.picture);
        EXPECT_EQ(menu->headerView()->layer().cornerRadius, c.picture.width() / 2);
        EXPECT_EQ(menu->titleName()->text(), core::L(c.titleKey));
        EXPECT_EQ(menu->titleName()->frame(), (ui::Rect { c.titleX, 5, 40, 40 }));
        EXPECT_EQ(menu->closeButton()->frame().x(), menu->btns().back()->frame().maxX());
        // Only the round end and the head show at the screen's edge: 85 points.
        EXPECT_EQ(375 - menu->frame().x(), 85);

        menu->showMenu();
        EXPECT_TRUE(menu->isOpen());
        // A negative shift moves the menu left. Configuration 0 slides by 190, which takes its
        // left edge from 290 to 100.
        EXPECT_EQ(menu->transform().tx, -c.slide);
        EXPECT_TRUE(menu->bgView()->isHidden());
        EXPECT_FALSE(menu->btns()[0]->isHidden());
        menu->hideMenu();
        EXPECT_FALSE(menu->isOpen());
        EXPECT_TRUE(menu->transform().isIdentity());
        EXPECT_FALSE(menu->bgView()->isHidden());
        EXPECT_TRUE(menu->btns()[0]->isHidden());
        EXPECT_TRUE(host->calls.empty()); // sliding alone tells nobody
        menu->removeFromSuperview();
    }
}

TEST_F(ClassListRightBtnTest, ItemsReportCloseThenTheirIndexAndTheHostDecidesWhetherTheMenuCloses)
{
    auto menu = make(0);
    // The head is listed by the title it shows.
    EXPECT_NE(driver.dump().find("button \"" + core::L("CP_ATTEND_CLASS") + "\""), std::string::npos) << driver.dump();
    // A tap on the head opens; the first item shows in its place.
    ASSERT_TRUE(driver.tap(ui::Query::id("menuHead")));
    driver.settle();
    EXPECT_TRUE(menu->isOpen());
    ASSERT_TRUE(driver.tap(ui::Query::key("CP_SIGNOUT")));
    // The close request comes before the item report, so a host that handles the item finds its
    // menu already closed.
    EXPECT_EQ(host->calls, (std::vector<std::string> { "close", "item 1" }));
    EXPECT_FALSE(menu->isOpen());

    host->calls.clear();
    menu->showMenu();
    ASSERT_TRUE(driver.tap(ui::Query::key("CP_SIGNIN")));
    EXPECT_EQ(host->calls, (std::vector<std::string> { "close", "item 0" }));

    // Closed, the first item (hidden behind the head then) asks the host to open; a host that ignores
    // the close keeps it open, and a tag of no item asks nothing.
    host->calls.clear();
    // 123 is the tag of item 0. The same tag gave close and item 0 while the menu was open, so the
    // open state decides what a press means.
    menu->btnClick(123);
    EXPECT_EQ(host->calls, (std::vector<std::string> { "open" }));
    EXPECT_TRUE(menu->isOpen());
    host->closes = false;
    host->calls.clear();
    ASSERT_TRUE(driver.tap(ui::Query::key("CP_LEAVE")));
    menu->btnClick(999);
    EXPECT_EQ(host->calls, (std::vector<std::string> { "close", "item 2" }));
    EXPECT_TRUE(menu->isOpen());
    // The host still ignores close requests here, so the menu must close by itself when its own
    // close button is pressed.
    ASSERT_TRUE(driver.tap(ui::Query::id("menuClose")));
    EXPECT_FALSE(menu->isOpen());
}
