/*
 * Exercises a row of five stars that turns a touch position into a score of up to 10, through
 * taps, drags, direct calls and script lines. The fixture puts one row on screen and attaches an
 * observer, so a test can compare the score, the width of the front star layer and what was
 * reported. Both modes rest on edge / row width * 10, where edge is the x at which the front layer
 * ends. In free mode the edge follows the finger; after setRatingType(0) it snaps to whole stars.
 */
#include "UI/UITest.h"

#include "Class/Widget/LHRatingView.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/ScriptRunner.h"

#include <sstream>

using kestro::LHRatingView;
using kestro::testing::UITest;

namespace {

// Keeps every report in order, so a test can check how many reports one touch makes as well as
// their values.
struct Recorder : kestro::ratingViewDelegate {
    std::vector<double> scores;
    void ratingView(LHRatingView&, double score) override { scores.push_back(score); }
};

// The sign-out screen's row: 180 x 40, style 0, stars 32 wide with 5-point gaps (a 37-point step).
class RatingViewTest : public UITest {
protected:
    void SetUp() override
    {
        // The base has to run first: the window is used right below.
        UITest::SetUp();
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        rating = ui::make<LHRatingView>(ui::Rect { kLeft, kTop, 180, 40 });
        rating->configView(0, 10);
        vc->view()->addSubview(rating);
        rating->delegate = recorder;
    }
    // x is measured from the row's left end, y is its middle. Values below 0 or above 180 aim
    // outside the row on purpose.
    ui::Point at(double x) const { return { kLeft + x, kTop + 20 }; }

    static constexpr double kLeft = 20, kTop = 100;
    std::shared_ptr<LHRatingView> rating;
    // Held by the fixture, so the observer lives through the whole test however the view refers to
    // it.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(RatingViewTest, ConfigurationBuildsFiveStarsPerLayerAndShowsTheScoreSilently)
{
    EXPECT_DOUBLE_EQ(rating->score(), 10);
    EXPECT_TRUE(recorder->scores.empty()); // the observer came after configuration
    ASSERT_EQ(rating->grayStarView()->subviews().size(), 5u);
    ASSERT_EQ(rating->foreStarView()->subviews().size(), 5u);
    auto third = std::dynamic_pointer_cast<ui::ImageView>(rating->grayStarView()->subviews()[2]);
    ASSERT_TRUE(third);
    // The third star starts after two steps, 2 * 37 = 74.
    EXPECT_EQ(third->frame(), (ui::Rect { 74, 5, 32, 30 }));
    EXPECT_EQ(third->image()->name(), "starGray");
    auto fore = std::dynamic_pointer_cast<ui::ImageView>(rating->foreStarView()->subviews()[0]);
    EXPECT_EQ(fore->image()->name(), "starFore");
    // Clipping is what makes a partial score visible: narrowing this layer cuts off the stars to
    // its right.
    EXPECT_TRUE(rating->foreStarView()->clipsToBounds());
    EXPECT_DOUBLE_EQ(rating->foreStarView()->width(), 180);
}

TEST_F(RatingViewTest, WholeStarTapsSnapToTheEndOfTheTouchedStar)
{
    rating->setRatingType(0);
    struct Case {
        double x;
        double score;
        // Where the touched star's step ends. A tap at 40 is on the second star: edge 2 * 37 = 74,
        // and 74 / 180 * 10 = 4.11 is cut to 4.
        double edge;
    };
    // 111 / 180 * 10 = 6.17 is cut to 6; the last star's 185 is clamped to the row's 180.
    for (auto c : std::vector<Case> { { 10, 2, 37 }, { 40, 4, 74 }, { 80, 6, 111 }, { 120, 8, 148 }, { 170, 10, 180 } }) {
        recorder->scores.clear();
        driver.tapAt(at(c.x));
        EXPECT_DOUBLE_EQ(rating->score(), c.score) << "x " << c.x;
        EXPECT_DOUBLE_EQ(rating->foreStarView()->width(), c.edge) << "x " << c.x;
        EXPECT_EQ(recorder->scores, std::vector<double> { c.score }) << "x " << c.x;
    }
}

TEST_F(RatingViewTest, FreeModeFollowsTheFingerInSinglePrecision)
{
    struct Case {
        double x;
        double edge;
    };
    for (auto c : std::vector<Case> { { 90, 90 }, { 0.5, 1 }, { 45.3, 45.3 }, { 179.5, 179.5 } }) {
        driver.tapAt(at(c.x));
        // The expected value takes the same float step as the view. Computed in double throughout,
        // it would differ by more than EXPECT_DOUBLE_EQ allows.
        double expected = LHRatingView::widenedScore(float(c.edge / 180) * 10.0f);
        EXPECT_DOUBLE_EQ(rating->score(), expected) << "x " << c.x;
        EXPECT_DOUBLE_EQ(rating->foreStarView()->width(), c.edge) << "x " << c.x;
    }
    driver.tapAt(at(90));
    EXPECT_DOUBLE_EQ(rating->score(), 5.0);
    // The score is the decimal the float names: what is shown and sent reads 7.56.
    driver.tapAt(at(136.08));
    // 136.08 / 180 * 10 = 7.56. Exact equality is meant: a plain cast of the nearest float to
    // double would differ after about seven digits.
    EXPECT_EQ(rating->score(), 7.56);
    EXPECT_EQ(core::Value(rating->score()).dump(), "7.56");
    // Never 0: the lowest edge is one point.
    driver.tapAt(at(0.2));
    EXPECT_NEAR(rating->score(), 0.0556, 1e-4);
}

TEST_F(RatingViewTest, PanningLeftOfTheRowKeepsTheLastScore)
{
    // The touch at 30 gives 30 / 180 * 10 = 1.67; the move to -10 must neither lower it nor report
    // anything else last.
    driver.pan(at(30), at(-10), 1);
    double expected = LHRatingView::widenedScore(float(30.0 / 180) * 10.0f);
    EXPECT_DOUBLE_EQ(rating->score(), expected);
    EXPECT_EQ(recorder->scores.back(), expected);
    // A drag past the right end fills the row.
    driver.pan(at(100), at(250), 3);
    EXPECT_DOUBLE_EQ(rating->score(), 10);
}

TEST_F(RatingViewTest, SetScoreShowsHalfStepsInFreeModeAndCountsStarsInWholeStarMode)
{
    rating->setScore(7);
    // 7 of 10 is 3.5 stars, and 3.5 * 37 = 129.5. Because the gaps count as width, the score read
    // back is 7.19, not the 7 that was set.
    EXPECT_DOUBLE_EQ(rating->foreStarView()->width(), 129.5);
    EXPECT_DOUBLE_EQ(rating->score(), LHRatingView::widenedScore(float(129.5 / 180) * 10.0f)); // 7.194...
    rating->setScore(10);
    EXPECT_DOUBLE_EQ(rating->score(), 10);
    rating->setRatingType(0);
    // In this mode the argument counts stars: 3.9 is cut to 3, the edge is 3 * 37 = 111 and the
    // score becomes 6.
    rating->setScore(3.9);
    EXPECT_DOUBLE_EQ(rating->foreStarView()->width(), 111);
    EXPECT_DOUBLE_EQ(rating->score(), 6);
}

TEST_F(RatingViewTest, AScriptSeesTheScoreAndPicksOneAsAFingerWould)
{
    // A second row only to read, as a lesson's comment shows its stars.
    auto shown = ui::make<LHRatingView>(ui::Rect { kLeft, 200, 80, 20 });
    // With the same 5-point gaps the stars are 12 wide and a step is 17, so four stars end at 68
    // and 68 / 80 * 10 = 8.5.
    shown->configView(1, 8); // half steps: 8 shows as 8.5 on a row this narrow
    shown->setUserInteractionEnabled(false);
    window->rootViewController()->view()->addSubview(shown);
    std::ostringstream out;
    ui::ScriptRunner runner(out);
    ASSERT_TRUE(runner.runLine("screen"));
    // The row that takes touches gets a number, which a later line can name as #1. The one with
    // interaction switched off is listed without one.
    EXPECT_NE(out.str().find("[1] rating \"\" (score 10 of 10)\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("    rating \"\" (score 8.5 of 10)\n"), std::string::npos) << out.str();

    struct Case {
        const char* line;
        double score; // what the observer hears
    };
    for (auto c : std::vector<Case> { { "pick 7.5", 7.5 }, { "pick 3", 3 }, { "pick 10", 10 }, { "pick 0.06 in #1", 0.06 } }) {
        recorder->scores.clear();
        ASSERT_TRUE(runner.runLine(c.line)) << c.line << ": " << runner.lastError();
        ASSERT_EQ(recorder->scores.size(), 1u) << c.line;
        EXPECT_NEAR(recorder->scores[0], c.score, 1e-4) << c.line;
    }
    EXPECT_DOUBLE_EQ(shown->score(), 8.5) << "the stars only shown take no pick";

    struct Refused {
        const char* line;
        const char* says;
    };
    recorder->scores.clear();
    // The last case is refused because the lowest edge, one point, already scores 1 / 180 * 10 =
    // 0.0556, printed as 0.06.
    for (auto c : std::vector<Refused> { { "pick 11", "a score from 0 to 10, not \"11\"" }, { "pick 五", "not \"五\"" },
                                         { "pick 0", "cannot show 0 (it shows 0.06)" } }) {
        EXPECT_FALSE(runner.runLine(c.line)) << c.line;
        EXPECT_NE(runner.lastError().find(c.says), std::string::npos) << c.line << ": " << runner.lastError();
    }
    rating->setRatingType(0);
    // 5 lies between two whole stars; the line fails instead of being rounded to 4 or 6.
    EXPECT_FALSE(runner.runLine("pick 5"));
    EXPECT_NE(runner.lastError().find("whole stars give 2, 4, 6, 8 or 10"), std::string::npos) << runner.lastError();
    ASSERT_TRUE(runner.runLine("pick 6")) << runner.lastError();
    EXPECT_DOUBLE_EQ(rating->score(), 6);
    EXPECT_EQ(recorder->scores.back(), 6);
}

TEST_F(RatingViewTest, UnconfiguredAndStarlessViews)
{
    LHRatingView plain(ui::Rect { 0, 0, 180, 40 });
    // Without configView there are no star layers, and setting a score has no effect.
    plain.setScore(8);
    EXPECT_DOUBLE_EQ(plain.score(), 0);
    EXPECT_TRUE(plain.subviews().empty());

    auto starless = ui::make<LHRatingView>(ui::Rect { kLeft, 200, 180, 40 });
    // Style 7 builds no stars, yet touches still score: 90 / 180 * 10 = 5 replaces the initial 4.
    // The tap at y 220 is below the fixture's own row, which ends at 140.
    starless->configView(7, 4);
    window->rootViewController()->view()->addSubview(starless);
    EXPECT_TRUE(starless->grayStarView()->subviews().empty());
    driver.tapAt({ kLeft + 90, 220 });
    EXPECT_DOUBLE_EQ(starless->score(), 5);
}

} // namespace
