// The evaluation comments: band tabs with the detail's counts, paging per band (page numbers and
// band sent, an empty page is asked again), the empty text, and the comment rows.

#include "RecordFixture.h"

#include "Class/UI/Record/SourceScoreDetailViewController.h"
#include "Class/Widget/LHRatingView.h"
#include "Platform/UI/Refresh.h"

using namespace kestro;
using namespace kestro::testing;

namespace {

class CommentsTest : public RecordScreenTest {
protected:
    std::shared_ptr<SourceScoreDetailViewController> openComments(const std::string& pk, core::Value groups)
    {
        auto screen = std::make_shared<SourceScoreDetailViewController>();
        screen->sourcePk = pk;
        screen->sourceScoreArray = std::move(groups);
        show(screen);
        return screen;
    }
    // Page and band of each comment request so far, as "page/band".
    std::vector<std::string> asked() const
    {
        std::vector<std::string> out;
        for (const auto& r : requestsOf("RollCall_Source_Score_Item"))
            out.push_back(core::textAt(r.param, "page_num") + "/" + core::textAt(r.param, "sort_type"));
        return out;
    }
    // The person drags the list up past its end, which pulls the load-more footer.
    void pullUp(SourceScoreDetailViewController& screen)
    {
        auto table = screen.tableView();
        ASSERT_TRUE(table->refreshFooter() && !table->refreshFooter()->isHidden());
        ASSERT_TRUE(driver.scroll(table, { 0, table->contentSize().height + 400 }));
        settle();
    }
    static std::vector<std::string> tabTexts(const SourceScoreDetailViewController& s, size_t label)
    {
        std::vector<std::string> out;
        for (auto& tab : s.views())
            out.push_back(std::static_pointer_cast<ui::Label>(tab->subviews()[label])->text());
        return out;
    }
    static std::vector<ui::Color> tabColors(const SourceScoreDetailViewController& s)
    {
        std::vector<ui::Color> out;
        for (auto& tab : s.views())
            out.push_back(std::static_pointer_cast<ui::Label>(tab->subviews()[0])->textColor);
        return out;
    }
};

TEST_F(CommentsTest, PagesEachBandUntilAnEmptyPage)
{
    signIn("20150101", "abc123");
    auto info = lessonInfo("2026-02-23", "高等数学");
    auto total = ask([&](auto done) { CPHttpManager::sendUserSourceScoreTotalWithSourcePk(info.pk_kestro_lesson, done); });
    sandbox->clearRequests();
    auto screen = openComments(info.pk_kestro_lesson, total.json()["sort_list"]);
    waitForReplies("RollCall_Source_Score_Item");

    const ui::Color grey = ui::Color::rgb(102, 102, 102), orange = ui::Color::rgb(255, 150, 0);
    EXPECT_EQ(tabTexts(*screen, 0), (std::vector<std::string> { "1~2", "3~4", "5~6", "7~8", "9~10" }));
    EXPECT_EQ(tabTexts(*screen, 1), (std::vector<std::string> { "4", "2", "2", "3", "0" }));
    EXPECT_EQ(tabColors(*screen), std::vector<ui::Color>(5, grey));
    // Every band first: eleven comments, ten to a page.
    EXPECT_EQ(asked(), (std::vector<std::string> { "1/0" }));
    EXPECT_EQ(screen->dataArray.size(), 10u);
    pullUp(*screen);
    waitForReplies("RollCall_Source_Score_Item", 2);
    EXPECT_EQ(screen->dataArray.size(), 11u);
    pullUp(*screen);
    waitForReplies("RollCall_Source_Score_Item", 3);
    EXPECT_EQ(asked(), (std::vector<std::string> { "1/0", "2/0", "3/0" }));
    EXPECT_EQ(screen->dataArray.size(), 11u);
    // An empty page does not end the list: the next pull asks the same page again.
    EXPECT_FALSE(screen->noDataView() && !screen->noDataView()->isHidden());
    pullUp(*screen);
    waitForReplies("RollCall_Source_Score_Item", 4);
    EXPECT_EQ(asked(), (std::vector<std::string> { "1/0", "2/0", "3/0", "3/0" }));
    EXPECT_EQ(screen->dataArray.size(), 11u);

    // Band "5~6": the list starts again at page 1 with that band.
    sandbox->clearRequests();
    // Held back a little, so the emptied list is surely seen before the band's first page arrives.
    sandbox->setFault("RollCall_Source_Score_Item", sandbox::Fault::stall(0.3));
    ASSERT_TRUE(driver.tap(screen->views()[2]));
    EXPECT_TRUE(screen->dataArray.empty());
    waitForReplies("RollCall_Source_Score_Item");
    sandbox->clearFault("RollCall_Source_Score_Item");
    EXPECT_EQ(asked(), (std::vector<std::string> { "1/3" }));
    EXPECT_EQ(screen->viewTag(), 3);
    EXPECT_EQ(tabColors(*screen), (std::vector<ui::Color> { grey, grey, orange, grey, grey }));
    ASSERT_EQ(screen->dataArray.size(), 2u);
    for (const auto& comment : screen->dataArray)
        EXPECT_EQ(core::textAt(comment, "reviewscore"), "5");
    // Tapping the selected band again asks nothing.
    ASSERT_TRUE(driver.tap(screen->views()[2]));
    settle();
    EXPECT_EQ(asked().size(), 1u);

    // A band without comments shows the empty text; one with comments hides it again.
    ASSERT_TRUE(driver.tap(screen->views()[4]));
    waitForReplies("RollCall_Source_Score_Item", 2);
    EXPECT_TRUE(screen->dataArray.empty());
    ASSERT_TRUE(screen->noDataView());
    EXPECT_FALSE(screen->noDataView()->isHidden());
    ASSERT_TRUE(driver.tap(screen->views()[0]));
    waitForReplies("RollCall_Source_Score_Item", 3);
    EXPECT_EQ(screen->dataArray.size(), 4u);
    EXPECT_TRUE(!screen->noDataView() || screen->noDataView()->isHidden());
}

TEST_F(CommentsTest, FewerGroupsThanBandsCountAsZeroAndNoLessonAsksNothing)
{
    signIn("20150101", "abc123");
    for (const auto& groups : { core::Value::array(), core::Value { { { "sort_num", "7" } } }, core::Value("not a list") }) {
        auto screen = openComments("", groups);
        settle();
        auto counts = tabTexts(*screen, 1);
        EXPECT_EQ(counts.size(), 5u);
        for (size_t i = 1; i < counts.size(); ++i)
            EXPECT_EQ(counts[i], "0");
        // The tabs still select.
        ASSERT_TRUE(driver.tap(screen->views()[1]));
        EXPECT_EQ(screen->viewTag(), 2);
    }
    EXPECT_EQ(countOf("RollCall_Source_Score_Item"), 0u);
}

TEST_F(CommentsTest, RowsShowStarsAndTextAndMeasureTheText)
{
    auto table = ui::make<ui::TableView>(ui::Rect { 0, 0, 375, 600 });
    struct Case {
        core::Value comment;
        double score;
        std::string text;
    };
    const Case cases[] = {
        { { { "reviewscore", "8" }, { "reviewcontent", "讲得很清楚" } }, 8, "讲得很清楚" },
        { { { "reviewscore", "3" } }, 3, "" },
        { { { "reviewscore", "10" }, { "reviewcontent", nullptr } }, 10, "" },
    };
    for (const auto& c : cases) {
        auto cell = std::dynamic_pointer_cast<SourceScoreDetailCell>(SourceScoreDetailCell::cellWithTableView(*table, { 0, 0 }));
        ASSERT_TRUE(cell);
        cell->configCourseCellWithInfo(c.comment);
        auto stars = std::dynamic_pointer_cast<LHRatingView>(cell->starArea()->subviews().at(0));
        ASSERT_TRUE(stars);
        // Half a star per point, as far as the stars' geometry shows it.
        EXPECT_NEAR(stars->score(), c.score, 0.6);
        EXPECT_FALSE(stars->isUserInteractionEnabled());
        EXPECT_EQ(cell->commentLabel()->text(), c.text);
        if (c.text.empty())
            EXPECT_EQ(SourceScoreDetailViewController::rowHeightOf(c.comment), 40);
        else
            EXPECT_GT(SourceScoreDetailViewController::rowHeightOf(c.comment), 40);
    }
    // Anything but a dictionary leaves the row empty.
    auto cell = std::dynamic_pointer_cast<SourceScoreDetailCell>(SourceScoreDetailCell::cellWithTableView(*table, { 0, 0 }));
    cell->configCourseCellWithInfo(core::Value("x"));
    EXPECT_FALSE(cell->commentLabel());

    // The evaluation row: a one-line comment gives a 15-point score label; none gives 0.
    for (auto [text, height] : { std::pair { std::string("很好"), 15.0 }, std::pair { std::string(), 0.0 } }) {
        auto row = std::dynamic_pointer_cast<EvaluationListCell>(EvaluationListCell::cellWithTableView(*table));
        SourceScoreInfo info;
        info.reviewscore = "9";
        info.reviewcontent = text;
        row->configCourseCellWithInfo(info);
        EXPECT_EQ(row->scoreLabel()->text(), "9");
        EXPECT_EQ(row->scoreLabel()->height(), height) << text;
        EXPECT_EQ(row->bar()->frame(), (ui::Rect { 40, 10, 2, height })) << text;
    }
}

} // namespace
