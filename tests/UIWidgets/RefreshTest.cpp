/*
 * Exercises pull-to-refresh and load-more on a table of 30 rows, with real pulls and pans on the
 * view. The header and footer callbacks do nothing but bump a counter in the fixture, so a count
 * tells how often a refresh started. Since the callbacks do not end the refresh, the tests play
 * the owner: they call an end method themselves, then check offsets and insets.
 */
#include "TableFixture.h"
#include "Platform/Core/Files.h"

using namespace kestro::testing;

namespace {

class RefreshTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        // The table has to be there before a header and a footer can be attached to it.
        makeTable({ TextRows::numbered(30) });
        table->setRefreshHeader(ui::RefreshHeader::create([this] { ++newData; }));
        table->setRefreshFooter(ui::RefreshFooter::create([this] { ++moreData; }));
    }
    int newData = 0;
    int moreData = 0;
};

} // namespace

TEST_F(RefreshTest, PullDownRunsTheActionOnceAndHoldsTheHeaderUntilEnded)
{
    auto header = table->refreshHeader();
    ASSERT_TRUE(table->pullDown());
    EXPECT_EQ(newData, 1);
    EXPECT_TRUE(header->isRefreshing());
    // The header stays in view above the rows.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -ui::RefreshHeader::kHeight);
    EXPECT_TRUE(driver.sees(header->title(ui::RefreshState::Refreshing)));

    // Pulling again while refreshing starts nothing new.
    table->pullDown();
    EXPECT_EQ(newData, 1);

    header->endRefreshing();
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_TRUE(header->lastUpdatedTime().has_value());
    // Ending twice is harmless.
    header->endRefreshing();
    EXPECT_EQ(table->contentInset().top, 0);
}

TEST_F(RefreshTest, AShortPullOrAHiddenOrRemovedHeaderStartsNothing)
{
    // Ten points short of the header's height must not trigger, and the table settles back at 0.
    table->pullDown(ui::RefreshHeader::kHeight - 10);
    EXPECT_EQ(newData, 0);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);

    table->refreshHeader()->setHidden(true);
    table->pullDown();
    EXPECT_EQ(newData, 0);

    // Shown again first, so that the next pull starts nothing because the header is removed and
    // not because it is still hidden.
    table->refreshHeader()->setHidden(false);
    table->setRefreshHeader(nullptr);
    table->pullDown();
    EXPECT_EQ(newData, 0);
    EXPECT_EQ(table->refreshHeader(), nullptr);
}

TEST_F(RefreshTest, PullUpLoadsMoreUntilThereIsNoMoreData)
{
    auto footer = table->refreshFooter();
    ASSERT_TRUE(table->pullUp());
    EXPECT_EQ(moreData, 1);
    EXPECT_TRUE(footer->isRefreshing());
    // The owner appends a page and ends.
    auto more = TextRows::numbered(10, "more ");
    // The rows go into the data source before the reload, since the table takes its new height
    // from there: 30 + 10 rows of 44 points make 1760.
    rows->sections[0].insert(rows->sections[0].end(), more.begin(), more.end());
    table->reloadData();
    footer->endRefreshing();
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(table->contentSize().height, 40 * 44);

    table->pullUp();
    EXPECT_EQ(moreData, 2);
    // This ends the second refresh and also blocks the footer, so the next pull leaves the count
    // at 2 until resetNoMoreData lets it reach 3.
    footer->endRefreshingWithNoMoreData();
    EXPECT_TRUE(footer->hasNoMoreData());
    table->pullUp();
    EXPECT_EQ(moreData, 2);
    EXPECT_EQ(footer->stateLabel()->text(), footer->title(ui::RefreshState::NoMoreData));

    footer->resetNoMoreData();
    table->pullUp();
    EXPECT_EQ(moreData, 3);
    // The header is not disturbed by pulls at the bottom.
    EXPECT_EQ(newData, 0);
}

TEST_F(RefreshTest, BeginRefreshingFromCodeAndTheDriversPan)
{
    table->refreshHeader()->beginRefreshing();
    EXPECT_EQ(newData, 1);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -ui::RefreshHeader::kHeight);
    // Without this the pan below would meet a header that is still refreshing and start nothing.
    table->refreshHeader()->endRefreshing();

    // A finger dragging down over the rows (through the table's pan recogniser).
    auto cell = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(cell);
    driver.pan(cell, { 0, 150 });
    EXPECT_EQ(newData, 2);
}

TEST_F(RefreshTest, ShortContentCanStillBePulledUp)
{
    // Two rows of 44 points give only 88 points of content.
    rows->sections[0].resize(2);
    table->reloadData();
    table->pullUp();
    EXPECT_EQ(moreData, 1);
    table->refreshFooter()->endRefreshing();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
}

TEST_F(RefreshTest, TheScreensMainListIsFoundFromTheWindowOrARow)
{
    // Added after the table was set up, so the search must not simply settle for the newest scroll
    // view.
    auto small = std::make_shared<ui::ScrollView>(ui::Rect { 0, 0, 375, 64 });
    window->addSubview(small);
    EXPECT_EQ(ui::mainScrollView(*window), table);
    EXPECT_EQ(ui::enclosingScrollView(table->cellForRowAtIndexPath({ 0, 0 })->contentView()), table);
    ui::mainScrollView(*window)->pullDown();
    EXPECT_EQ(newData, 1);
    // A rendered screen shows the refreshing header and the rows.
    EXPECT_TRUE(driver.screenshot((core::AppHome::caches() / "refresh.png").string()));
}
