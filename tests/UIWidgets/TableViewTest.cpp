/*
 * Drives a table view through the fixture's plain-text rows and checks its geometry, cell reuse,
 * selection, deletion, updates and text dump. A test builds the table with makeTable, changes the
 * data or the offset, or acts as the user through the driver, and then compares the table's
 * answers with the lists that TextRows recorded. Expected positions are worked out from 44-point
 * rows in a view 603 points high. Where a test changes the data, the change comes before the table
 * call that announces it, because the table reads the data source again.
 */
#include "TableFixture.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TestHooks.h"

using namespace kestro::testing;
using ui::IndexPath;

// Steps of 100 points pass over more than two rows at a time, so cells leave and enter on each
// drag. The number created has to stay near the number visible instead of growing towards 1000.
TEST_F(TableTest, LongTableScrolledEndToEndCreatesOnlyTheCellsThatFit)
{
    makeTable({ TextRows::numbered(1000) });
    // 603 points of 44-point rows: 14 whole rows, and up to 15 partly shown while scrolling.
    size_t mostVisible = table->visibleCells().size();
    EXPECT_EQ(textOf({ 0, 0 }), "row 0");
    // The content is 44000 high, so the last offset is 44000 - 603 = 43397. The assertion inside
    // leaves the test when a drag is refused, which keeps the loop from spinning without progress.
    while (table->contentOffset().y < table->maxContentOffset().y) {
        ASSERT_TRUE(table->drag({ 0, -100 }));
        mostVisible = std::max(mostVisible, table->visibleCells().size());
        // Every shown row shows its own text.
        for (auto& ip : table->indexPathsForVisibleRows())
            ASSERT_EQ(textOf(ip), "row " + std::to_string(ip.row));
    }
    EXPECT_EQ(table->contentSize().height, 44000);
    EXPECT_EQ(textOf({ 0, 999 }), "row 999");
    // Row 0 is far above the view by now, so it has no cell. Its text has to come back from a
    // reused cell after scrollToTop.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 }), nullptr);
    // Two cells of slack are allowed over the most ever seen at once. The same bound is checked
    // again after the jump back to the top, which must not create a fresh set.
    EXPECT_LE(static_cast<size_t>(rows->created), mostVisible + 2);
    EXPECT_LE(mostVisible, 16u);

    ASSERT_TRUE(table->scrollToTop());
    EXPECT_EQ(textOf({ 0, 0 }), "row 0");
    EXPECT_LE(static_cast<size_t>(rows->created), mostVisible + 2);
}

TEST_F(TableTest, VisibleRowsFollowTheOffsetAndPointsMapToRows)
{
    makeTable({ TextRows::numbered(100) });
    // 440 is 10 rows of 44, so row 10 starts exactly at the top edge and row 9, which ends there,
    // is not listed.
    table->setContentOffset({ 0, 440 });
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), (IndexPath { 0, 10 }));
    EXPECT_EQ(visible.back(), (IndexPath { 0, 23 })); // 440 + 603 = 1043 -> row 23 starts at 1012
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 445 }), (IndexPath { 0, 10 }));
    // Rows cover their top edge but not their bottom edge: 4399 still lies in row 99, while 4400
    // is the end of the content and belongs to no row.
    EXPECT_EQ(table->indexPathForRowAtPoint({ 10, 4399 }), (IndexPath { 0, 99 }));
    EXPECT_FALSE(table->indexPathForRowAtPoint({ 10, 4400 }));
    EXPECT_FALSE(table->indexPathForRowAtPoint({ 10, -1 }));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 3 }), (ui::Rect { 0, 132, 375, 44 }));
    // The last row is 99, so row 100 gets an empty rectangle rather than the place it would have
    // had.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 100 }), ui::Rect {});
}

// Row 50 spans 2200 to 2244 with its centre at 2222, which gives the first three offsets. The last
// two would leave the content and are clamped: row 0 at the bottom would need 44 - 603 = -559 and
// becomes 0, and row 99 at the top would need 4356 and becomes 3797.
TEST_F(TableTest, ScrollToRowPlacesTheRowAndStaysInRange)
{
    makeTable({ TextRows::numbered(100) });
    struct Case {
        int row;
        ui::TableViewScrollPosition position;
        double offset;
    } cases[] = {
        { 50, ui::TableViewScrollPosition::Top, 2200 },
        { 50, ui::TableViewScrollPosition::Middle, 2222 - 301.5 },
        { 50, ui::TableViewScrollPosition::Bottom, 2244 - 603 },
        { 0, ui::TableViewScrollPosition::Bottom, 0 },
        { 99, ui::TableViewScrollPosition::Top, 4400 - 603 },
    };
    for (auto& c : cases) {
        // Starting each case from the same middle offset keeps it from passing on the position the
        // previous case left behind.
        table->setContentOffset({ 0, 1000 });
        table->scrollToRowAtIndexPath({ 0, c.row }, c.position, false);
        EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offset) << c.row;
        EXPECT_NE(table->cellForRowAtIndexPath({ 0, c.row }), nullptr);
    }
    // A row that does not exist leaves the table where it is.
    table->scrollToRowAtIndexPath({ 0, 500 }, ui::TableViewScrollPosition::Top, false);
    // 3797 is where the last case of the loop ended, so an unchanged offset shows that the request
    // was ignored.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 4400 - 603);
}

TEST_F(TableTest, SectionIndexTitlesScrollToTheSectionTheDataSourceNames)
{
    std::vector<std::vector<std::string>> sections;
    for (int s = 0; s < 6; ++s)
        sections.push_back(TextRows::numbered(10, "s" + std::to_string(s) + " "));
    makeTable(sections);
    // The titles are set after makeTable has laid the table out, so the table learns of them only
    // through reloadData.
    rows->headerTitles = { "A", "B", "C", "D", "E", "#" };
    rows->indexTitles = { "A", "B", "C", "D", "E", "#" };
    // Titles in this map go to the named section and the others to their own position: "C" stands
    // at 2 but leads to 4, "#" stands at 5 but leads to 0, and "B" is not listed and leads to 1.
    rows->indexTargets = { { "#", 0 }, { "C", 4 } };
    table->reloadData();
    EXPECT_EQ(table->sectionIndexTitles(), rows->indexTitles);

    ASSERT_TRUE(driver.tapSectionIndexTitle(*table, "B"));
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(1).y());
    EXPECT_EQ(table->indexPathsForVisibleRows().front().section, 1);

    ASSERT_TRUE(driver.tapSectionIndexTitle(*table, "C")); // mapped to section 4
    // With 22-point headers and 10 rows a section is 462 high, so section 4 starts at 1848. That
    // is below the largest offset, 2772 - 603 = 2169, so the section can really reach the top
    // edge.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(4).y());
    ASSERT_TRUE(driver.tapSectionIndexTitle(*table, "#")); // mapped to the first section
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_FALSE(driver.tapSectionIndexTitle(*table, "Z"));
    // Plain headers with titles take their height and show their text.
    EXPECT_EQ(table->rectForHeaderInSection(1).height(), 22);
    EXPECT_TRUE(driver.sees("A"));
}

TEST_F(TableTest, TappingARowSelectsItAndDeselectsThePreviousOne)
{
    makeTable({ TextRows::numbered(5) });
    // Labels take no touches: the tap lands on the row's cell.
    EXPECT_TRUE(driver.tap(table->cellForRowAtIndexPath({ 0, 2 })));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath> { { 0, 2 } }));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 2 }));
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());

    EXPECT_TRUE(driver.tap(table->cellForRowAtIndexPath({ 0, 4 })));
    // The table allows one selected row here, so the second tap first has to give up row 2, and
    // the delegate hears of that as well.
    EXPECT_EQ(rows->deselected, (std::vector<IndexPath> { { 0, 2 } }));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 4 }));
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());

    // From code: no delegate call.
    table->deselectRowAtIndexPath({ 0, 4 }, true);
    // The delegate lists hold two selections from the two taps. Selecting from code must move the
    // table's own selection and leave that count at 2.
    table->selectRowAtIndexPath({ 0, 1 }, false, ui::TableViewScrollPosition::None);
    EXPECT_EQ(rows->selected.size(), 2u);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 1 }));

    table->allowsSelection = false;
    // With selection turned off the tap may land, but it must not reach the delegate. Only the
    // count is checked, not what tap returns.
    driver.tap("row 3");
    EXPECT_EQ(rows->selected.size(), 2u);
}

TEST_F(TableTest, SwipeToDeleteShowsTheTitleAndCommitsTheRow)
{
    makeTable({ TextRows::numbered(5) });
    // No reload follows, so the test relies on the table asking whether a row can be edited after
    // this point, not only during the first layout.
    rows->editable = { { 0, 1 }, { 0, 3 } };
    rows->deleteTitle = "取消关注";

    // A row that cannot be edited offers nothing.
    driver.swipe(table->cellForRowAtIndexPath({ 0, 0 }), ui::SwipeLeft);
    EXPECT_FALSE(driver.sees("取消关注"));

    driver.swipe(table->cellForRowAtIndexPath({ 0, 3 }), ui::SwipeLeft);
    ASSERT_TRUE(driver.sees("取消关注"));
    // The first touch elsewhere only closes the button.
    driver.tap("row 0");
    EXPECT_FALSE(driver.sees("取消关注"));
    EXPECT_TRUE(rows->selected.empty());

    // The button was closed by the tap on row 0, so it has to be opened again before it can be
    // tapped.
    ASSERT_TRUE(driver.swipeToDelete(*table, { 0, 3 }));
    ASSERT_TRUE(driver.tap("取消关注"));
    EXPECT_EQ(rows->committed, (std::vector<IndexPath> { { 0, 3 } }));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    // The commit handler removes the string and then the row. What was row 4 moves up to index 3
    // and keeps its text.
    EXPECT_EQ(textOf({ 0, 3 }), "row 4");
    ASSERT_FALSE(ui::TestHooks::updateLog(*table).empty());
    // The last log entry comes from the deleteRowsAtIndexPaths call in TextRows, which asks for
    // Fade.
    EXPECT_EQ(ui::TestHooks::updateLog(*table).back().action, "deleteRows");
    EXPECT_EQ(ui::TestHooks::updateLog(*table).back().animation, "fade");
    EXPECT_FALSE(driver.swipeToDelete(*table, { 0, 0 }));
}

TEST_F(TableTest, ReloadingRowsThatDoNotExistIsHarmless)
{
    makeTable({ TextRows::numbered(3) });
    rows->sections[0][1] = "changed";
    // Only the first path exists. Row 7 is past the 3 rows, section 3 is past the single section
    // and section -1 is negative. The three are dropped one by one, so the valid row is still
    // reloaded and the log names it alone.
    table->reloadRowsAtIndexPaths({ { 0, 1 }, { 0, 7 }, { 3, 0 }, { -1, 0 } }, ui::TableViewRowAnimation::None);
    EXPECT_EQ(textOf({ 0, 1 }), "changed");
    ASSERT_EQ(ui::TestHooks::updateLog(*table).size(), 1u);
    EXPECT_EQ(ui::TestHooks::updateLog(*table)[0].indexPaths, (std::vector<IndexPath> { { 0, 1 } }));

    // A row removed from the data source before the reload is asked.
    rows->sections[0].pop_back();
    // The path was valid under the table's old count of 3 but not under the data source's new
    // count of 2. The table has to take over the new count instead of asking for a text that is
    // gone.
    table->reloadRowsAtIndexPaths({ { 0, 2 } }, ui::TableViewRowAnimation::Automatic);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 2 }), nullptr);
    table->reloadSections({ 5 }, ui::TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfSections(), 1);
}

TEST_F(TableTest, InsertionsInsideBeginEndUpdatesShowOnceAtTheEnd)
{
    makeTable({ TextRows::numbered(2) });
    // Until endUpdates the table keeps answering with its old counts although the data has already
    // changed. Both insertions then appear together, and the log keeps them in the order they were
    // called.
    table->beginUpdates();
    rows->sections[0].insert(rows->sections[0].begin(), "new first");
    table->insertRowsAtIndexPaths({ { 0, 0 } }, ui::TableViewRowAnimation::Top);
    rows->sections.push_back({ "other" });
    table->insertSections({ 1 }, ui::TableViewRowAnimation::Bottom);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2); // not yet
    table->endUpdates();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(textOf({ 0, 0 }), "new first");
    EXPECT_EQ(textOf({ 1, 0 }), "other");
    ASSERT_EQ(ui::TestHooks::updateLog(*table).size(), 2u);
    EXPECT_EQ(ui::TestHooks::updateLog(*table)[0].animation, "top");
    EXPECT_EQ(ui::TestHooks::updateLog(*table)[1].action, "insertSections");
}

TEST_F(TableTest, HeaderFooterViewsAndPlaceholderSeparators)
{
    makeTable({ TextRows::numbered(3) });
    EXPECT_TRUE(table->showsPlaceholderSeparators());
    auto header = ui::make<ui::Label>(ui::Rect { 0, 0, 375, 100 });
    header->setText("banner");
    table->setTableHeaderView(header);
    // A footer view, even an empty one, turns the placeholder separators off. It adds nothing to
    // the content height below: 100 for the banner and 132 for three rows make 232.
    table->setTableFooterView(ui::make<ui::View>());
    EXPECT_FALSE(table->showsPlaceholderSeparators());
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }).y(), 100);
    EXPECT_EQ(table->contentSize().height, 100 + 3 * 44);
    EXPECT_TRUE(driver.sees("banner"));
    // The point lies inside the 100-point banner, which belongs to no row.
    EXPECT_EQ(table->indexPathForRowAtPoint({ 5, 50 }), std::nullopt);

    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 0 })->separatorShown());
}

TEST_F(TableTest, GroupedSectionsUseDelegateHeightsAndTitles)
{
    // Overrides only the heights; texts and titles still come from TextRows. makeTable creates a
    // plain TextRows, so this test sets the table up by hand and stores both objects in the
    // fixture's fields.
    struct Grouped : TextRows {
        double tableViewHeightForRowAtIndexPath(ui::TableView&, const IndexPath& ip) override { return ip.row == 0 ? 80 : 44; }
        double tableViewHeightForHeaderInSection(ui::TableView&, int s) override { return s == 0 ? 10 : ui::TableViewAutomaticDimension; }
        double tableViewHeightForFooterInSection(ui::TableView&, int) override { return 0.1; }
    };
    rows = std::make_shared<Grouped>();
    rows->sections = { TextRows::numbered(2), TextRows::numbered(2) };
    rows->headerTitles = { "", "Second" };
    table = std::make_shared<ui::TableView>(ui::Rect { 0, 0, 375, 667 }, ui::TableViewStyle::Grouped);
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->layoutPass();
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }), (ui::Rect { 0, 10, 375, 80 }));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 1 }).y(), 90);
    // Section 0 takes 10 for its header, 80 and 44 for its rows and 0.1 for its footer, which puts
    // the next header at 134.1. The automatic height then gives the titled header 35 points.
    EXPECT_DOUBLE_EQ(table->rectForHeaderInSection(1).y(), 134.1);
    EXPECT_EQ(table->rectForHeaderInSection(1).height(), 35);
    EXPECT_TRUE(driver.sees("Second"));
}

TEST_F(TableTest, ADataSourceThatIsGoneLeavesTheTableQuiet)
{
    makeTable({ TextRows::numbered(100) });
    table->drag({ 0, -300 });
    // This drops the fixture's reference. The checks below hold only if the table itself does not
    // keep the data source and delegate alive.
    rows.reset(); // the screen that fed the table was popped
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    // Dragging the emptied table is still accepted, but there is no row left to tap.
    EXPECT_TRUE(table->drag({ 0, -300 }));
    EXPECT_FALSE(driver.tapRow(*table, { 0, 1 }));
}

// A status drawn in the upper half of a row is listed with that row, not with the row above it.
TEST_F(TableTest, TheDumpListsWhatARowHoldsAfterTheRow)
{
    makeTable({ TextRows::numbered(3) });
    for (int row = 0; row < 3; ++row) {
        auto cell = table->cellForRowAtIndexPath({ 0, row });
        ASSERT_TRUE(cell);
        // The label covers 2 to 16 of a 44-point row, so its middle lies well above the middle of
        // the row that holds it. An order by vertical centre alone would list it too early.
        auto status = std::make_shared<ui::Label>(ui::Rect { 300, 2, 60, 14 });
        status->setText("状态 " + std::to_string(row));
        cell->contentView()->addSubview(status);
    }
    auto dump = driver.dump();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        size_t listed = dump.find("row \"row " + std::to_string(row) + "\"");
        size_t status = dump.find("label \"状态 " + std::to_string(row) + "\"");
        // For the last row there is no "row 3" and find returns npos, the largest size_t, so the
        // comparison with the status still holds.
        size_t next = dump.find("row \"row " + std::to_string(row + 1) + "\"");
        ASSERT_NE(listed, std::string::npos) << dump;
        ASSERT_NE(status, std::string::npos) << dump;
        EXPECT_LT(listed, status) << dump;
        EXPECT_LT(status, next) << dump;
    }
}

TEST_F(TableTest, TheDumpListsRowsAndTheDriverTapsThemByText)
{
    makeTable({ TextRows::numbered(3) });
    auto dump = driver.dump();
    // The dump names a row by its text and by section and row, here 0:1, and adds a mark once the
    // row is selected.
    EXPECT_NE(dump.find("row \"row 1\" @0:1"), std::string::npos) << dump;
    EXPECT_TRUE(driver.tap("row 1"));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath> { { 0, 1 } }));
    EXPECT_NE(driver.dump().find("@0:1 (selected)"), std::string::npos);
}
