/*
 * Checks a five-row chooser and a splash view by their frames, their visible state and the moment
 * they leave the window. The chooser tests share a helper that installs a fresh root controller,
 * shows the list and lets the driver idle. Its block appends to a list of rows, so a test can tell
 * a reported choice from a plain close. Removal times are tested in pairs, just before and just
 * after the expected moment, which pins each delay from both sides.
 */
#include "UI/UITest.h"

#include "Class/Widget/TePopList.h"
#include "Class/Widget/XLSplashView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/ViewController.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class PopListSplashTest : public UITest {
protected:
    std::shared_ptr<TePopList> popList(bool withBlock = true)
    {
        window->setRootViewController(std::make_shared<ui::ViewController>());
        TePopList::SelectBlock block;
        // When false, the block stays default-constructed: the case of a chooser nobody listens
        // to.
        if (withBlock)
            block = [this](int row) { chosen.push_back(row); };
        auto list = std::make_shared<TePopList>(std::vector<std::string> { "东区", "西区", "南区", "北区", "中区" }, block);
        list->show();
        driver.idle();
        return list;
    }
    std::vector<int> checkedRows(TePopList& list)
    {
        // Lay out first so that the cells read below match the current state. Only visible cells
        // are looked at, so a checked row scrolled out of sight would not be returned.
        list.tableview()->layoutIfNeeded();
        std::vector<int> rows;
        for (const auto& c : list.tableview()->visibleCells()) {
            auto cell = std::static_pointer_cast<TePopListCell>(c);
            // Having any image at all counts as checked; which image it is does not matter here.
            if (cell->checkBtn()->image())
                rows.push_back(cell->indexPath().row);
        }
        return rows;
    }
    std::shared_ptr<TePopListCell> row(TePopList& list, int index)
    {
        // The cast passes a null cell through, so callers assert before use.
        return std::static_pointer_cast<TePopListCell>(list.tableview()->cellForRowAtIndexPath(ui::IndexPath::forRow(index, 0)));
    }
    // Rows reported through the block, in order. A test that opens several lists has to clear it
    // between them.
    std::vector<int> chosen;
};

TEST_F(PopListSplashTest, ChooserLaysOutItsCardInTheMiddle)
{
    auto list = popList();
    EXPECT_EQ(list->superview(), window.get());
    EXPECT_EQ(list->frame(), (ui::Rect { 0, 0, 375, 667 }));
    // 345 is 375 less 15 on each side; 200 is header 40, rows 120 and footer 40. Centred, the top
    // is (667 - 200) / 2 = 233.5.
    EXPECT_EQ(list->bgView()->frame(), (ui::Rect { 15, 233.5, 345, 200 }));
    EXPECT_EQ(list->tableview()->frame(), (ui::Rect { 0, 40, 345, 120 }));
    EXPECT_EQ(list->footView()->frame(), (ui::Rect { 0, 160, 345, 40 }));
    EXPECT_EQ(list->closeBtn()->frame(), (ui::Rect { 305, 7, 25, 25 }));
    EXPECT_EQ(list->titleLabel()->text(), "选择社区");
    auto cell = row(*list, 1);
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->nameL()->frame(), (ui::Rect { 15, 0, 280, 40 }));
    // Same frame as the close button in the header, so the check marks line up beneath it.
    EXPECT_EQ(cell->checkBtn()->frame(), (ui::Rect { 305, 7, 25, 25 }));
    // Five rows of 40 scroll inside the 120-point list.
    EXPECT_DOUBLE_EQ(list->tableview()->contentSize().height, 200);
    EXPECT_TRUE(list->tableview()->canScrollVertically());
}

TEST_F(PopListSplashTest, CheckMarkFollowsTheChoice)
{
    auto list = popList();
    EXPECT_EQ(checkedRows(*list), (std::vector<int> { 0 }));
    list->selectIndex(2);
    EXPECT_EQ(checkedRows(*list), (std::vector<int> { 2 }));
    list->selectIndex(0); // ignored
    EXPECT_EQ(list->selectedIndex(), 2);
    EXPECT_EQ(checkedRows(*list), (std::vector<int> { 2 }));

    // The row is reported at once, before any wait, while the list stays about 2 s longer to show
    // the new mark. That only 1 is recorded also shows that selectIndex(2) above reported nothing.
    ASSERT_TRUE(driver.tap(row(*list, 1)->pressBtn()));
    EXPECT_EQ(chosen, (std::vector<int> { 1 }));
    EXPECT_EQ(checkedRows(*list), (std::vector<int> { 1 }));
    driver.wait(1.9);
    EXPECT_TRUE(list->superview());
    driver.wait(0.2);
    EXPECT_FALSE(list->superview());
}

TEST_F(PopListSplashTest, ButtonsCloseWithoutReportingAndTheDimmedLayerKeepsItOpen)
{
    for (const char* button : { "confirm", "close" }) {
        SCOPED_TRACE(button);
        chosen.clear();
        auto list = popList();
        // The card starts at x 15, y 233.5, so this point hits the dimmed layer. The 3 s wait
        // outlasts the 2 s closing delay, so a delayed close would be noticed.
        ASSERT_TRUE(driver.tapAt({ 5, 5 }));
        driver.wait(3);
        EXPECT_TRUE(list->superview());
        driver.tap(std::string(button) == "confirm" ? list->confirmBtn() : list->closeBtn());
        driver.wait(2.1);
        EXPECT_FALSE(list->superview());
        EXPECT_TRUE(chosen.empty());
    }
    // Without a block a pressed row changes nothing and the chooser stays.
    auto list = popList(false);
    auto third = row(*list, 2); // the rows below it lie outside the 120-point list
    ASSERT_TRUE(third);
    driver.tap(third->pressBtn());
    driver.wait(3);
    EXPECT_TRUE(list->superview());
    EXPECT_EQ(list->selectedIndex(), 0);
}

TEST_F(PopListSplashTest, SplashFadesInItsIconAndRemovesItself)
{
    auto vc = std::make_shared<ui::ViewController>();
    window->setRootViewController(vc);
    struct Case {
        std::optional<double> dismissAt;
        // Both times count from the moment the splash is added. Removal comes about 0.35 s after
        // dismissal begins: 3 + 0.35 when left alone, 1 + 0.35 when dismissed at 1 s.
        double stillThereAt;
        double goneAt;
    } cases[] = { { std::nullopt, 3.34, 3.36 }, { 1.0, 1.34, 1.36 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goneAt);
        auto splash = std::make_shared<XLSplashView>(ui::Rect { 0, 0, 375, 667 }, ui::Image::blank({ 10, 10 }),
                                                     ui::Image::named("AppIcon"));
        vc->view()->addSubview(splash);
        EXPECT_EQ(splash->splashImageIcon()->frame(), (ui::Rect { 162.5, 308.5, 50, 50 }));
        EXPECT_EQ(splash->splashImageIcon()->alpha(), 1); // faded in by its animation
        EXPECT_EQ(splash->backgroundColor(), ui::Color::white());
        double t = 0;
        if (c.dismissAt) {
            driver.wait(*c.dismissAt);
            t = *c.dismissAt;
            splash->dismissMySelf();
        }
        // t is the time already spent, so the early case waits 1.34 - 1.0 = 0.34 s here and 0.02 s
        // more below.
        driver.wait(c.stillThereAt - t);
        EXPECT_TRUE(splash->superview());
        driver.wait(c.goneAt - c.stillThereAt);
        EXPECT_FALSE(splash->superview());
        // Nothing more happens at the 3 s mark of an early dismissal.
        ui::AnimationLog::shared().clear();
        driver.wait(3);
        EXPECT_TRUE(ui::AnimationLog::shared().records().empty());
    }
    // A splash never shown runs its timing and ends without a superview.
    auto loose = std::make_shared<XLSplashView>(ui::Rect { 0, 0, 100, 100 }, nullptr, nullptr);
    driver.wait(3.4);
    EXPECT_DOUBLE_EQ(loose->alpha(), 0);
}

} // namespace
