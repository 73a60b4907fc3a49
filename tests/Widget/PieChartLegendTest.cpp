/*
 * Checks the pie chart's legend rows, centre figure and tap handling, both from the view tree and
 * from drawn pixels. The fixture sets up a chart with a centre of (187.5, 100) and a radius of 80
 * but does not draw it. Each test changes what it needs first and then calls strokePath, which
 * builds the legend and the centre label. Legend rows are tagged from 500 upwards in the order of
 * the values, and that is how they are found among the subviews.
 */
#include "UI/UITest.h"

#include "Class/Widget/PieChartView.h"
#include "Platform/UI/Renderer.h"

using kestro::PieChartView;
using kestro::testing::UITest;

namespace {

class PieChartLegendTest : public UITest {
protected:
    // The names and colours are made to match the values one for one, and each slice gets its own
    // red level so that a pixel or a dot can be traced back to its index.
    std::shared_ptr<PieChartView> chart(std::vector<double> values)
    {
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        auto c = ui::make<PieChartView>(ui::Rect { 0, 0, 375, 500 });
        c->valueArr = values;
        for (size_t i = 0; i < values.size(); ++i) {
            c->descArr.push_back(std::to_string(i * 10) + "~" + std::to_string(i * 10 + 9));
            c->colorArr.push_back(ui::Color::rgb(double(10 * i), 100, 200));
        }
        c->pieCenter = { 187.5, 100 };
        c->radius = 80;
        c->showDetail = true;
        vc->view()->addSubview(c);
        return c;
    }
    static std::vector<std::shared_ptr<ui::View>> rows(const PieChartView& c)
    {
        std::vector<std::shared_ptr<ui::View>> out;
        for (auto& v : c.subviews())
            if (v->tag() >= 500)
                out.push_back(v);
        return out;
    }
};

TEST_F(PieChartLegendTest, TwoColumnsCentredUnderThePie)
{
    auto c = chart({ 10, 20, 30, 0, 40 });
    c->setAvgStr("4.5");
    c->strokePath();
    auto r = rows(*c);
    ASSERT_EQ(r.size(), 5u); // three rows, the third with only a left item
    const double W = 375;
    struct Expect {
        int tag;
        ui::Rect frame;
    };
    // Both columns are 2 * 375 / 5 = 150 wide and stand 12 from the middle, so they start at 25.5
    // and 199.5. Rows follow every 25 points, with even indexes on the left and odd ones on the
    // right.
    std::vector<Expect> expected = {
        { 500, { W / 2 - 2 * W / 5 - 12, 220, 2 * W / 5, 25 } },
        { 501, { W / 2 + 12, 220, 2 * W / 5, 25 } },
        { 502, { W / 2 - 2 * W / 5 - 12, 245, 2 * W / 5, 25 } },
        { 503, { W / 2 + 12, 245, 2 * W / 5, 25 } },
        { 504, { W / 2 - 2 * W / 5 - 12, 270, 2 * W / 5, 25 } },
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r[i]->tag(), expected[i].tag);
        EXPECT_EQ(r[i]->frame(), expected[i].frame) << i;
    }
    // Dot, name, percentage.
    auto& parts = r[1]->subviews();
    ASSERT_EQ(parts.size(), 3u);
    // The 10-point dot is centred in the 25-point row: (25 - 10) / 2 = 7.5.
    EXPECT_EQ(parts[0]->frame(), (ui::Rect { W * 0.05, 7.5, 10, 10 }));
    EXPECT_EQ(parts[0]->backgroundColor(), c->colorArr[1]);
    auto name = std::dynamic_pointer_cast<ui::Label>(parts[1]);
    auto percent = std::dynamic_pointer_cast<ui::Label>(parts[2]);
    EXPECT_EQ(name->text(), "10~19");
    EXPECT_DOUBLE_EQ(name->x(), W * 0.05 + 10 + 10);
    EXPECT_DOUBLE_EQ(percent->x(), name->maxX() + 13);
    // 20 out of a sum of 100, written with two decimals. A value of zero is written as a plain 0%
    // instead.
    EXPECT_EQ(percent->text(), "20.00%");
    EXPECT_EQ(percent->textColor, ui::Color::rgb(255, 150, 0));
    auto zero = std::dynamic_pointer_cast<ui::Label>(r[3]->subviews()[2]);
    EXPECT_EQ(zero->text(), "0%");

    ASSERT_TRUE(c->lessonAvgL());
    EXPECT_EQ(c->lessonAvgL()->text(), "4.5");
    // A square of 120 around the pie's centre: 187.5 - 60 = 127.5 and 100 - 60 = 40.
    EXPECT_EQ(c->lessonAvgL()->frame(), (ui::Rect { 127.5, 40, 120, 120 }));
    EXPECT_EQ(c->lessonAvgL()->font, ui::Font::system(30));
}

TEST_F(PieChartLegendTest, TappingARowHighlightsItsSlice)
{
    auto c = chart({ 1, 2, 3, 4, 5 });
    c->strokePath();
    // 40 points into the right column and 12 into the row that starts at 245, which is index 3.
    driver.tapAt({ 375 / 2.0 + 12 + 40, 245 + 12 }); // the right item of the second row
    EXPECT_EQ(c->highlightedSlice(), 3);
    driver.tapAt({ 100, 270 + 12 });
    EXPECT_EQ(c->highlightedSlice(), 4);
}

TEST_F(PieChartLegendTest, EdgeCounts)
{
    auto one = chart({ 7 });
    one->strokePath();
    ASSERT_EQ(rows(*one).size(), 1u);
    EXPECT_EQ(rows(*one)[0]->tag(), 500);
    // A single value is the whole sum, so 7 of 7 gives 100 percent.
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(rows(*one)[0]->subviews()[2])->text(), "100.00%");

    // Names present but no values: no rows, the centre label still shows.
    auto none = chart({});
    none->descArr = { "a" };
    none->strokePath();
    EXPECT_TRUE(rows(*none).empty());
    ASSERT_TRUE(none->lessonAvgL());
    // No average was set, so the label shows its default text.
    EXPECT_EQ(none->lessonAvgL()->text(), "0.0");

    // Detail off: neither legend nor centre figure.
    auto plain = chart({ 1, 2 });
    plain->showDetail = false;
    plain->strokePath();
    EXPECT_TRUE(rows(*plain).empty());
    EXPECT_FALSE(plain->lessonAvgL());
}

TEST_F(PieChartLegendTest, RedrawingRebuildsRowsButNotTheCentreLabel)
{
    auto c = chart({ 1, 1, 2 });
    c->percentType = 1;
    c->patternType = 1;
    c->strokePath();
    c->lessonAvgL()->setText("CP_NODATA");
    c->strokePath();
    // Three rows and not six: the second drawing removes the rows of the first.
    EXPECT_EQ(rows(*c).size(), 3u);
    // With both types set to 1 the legend starts lower, at 100 + 192 = 292, and the percentage has
    // no decimals: 2 of 4 is 50%.
    EXPECT_DOUBLE_EQ(rows(*c)[0]->y(), 100 + 80 * 2.4);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(rows(*c)[2]->subviews()[2])->text(), "50%");
    // The drawing pass took the centre label away and did not make another.
    EXPECT_EQ(c->lessonAvgL()->superview(), nullptr);
    EXPECT_EQ(c->topicLabel()->superview(), c.get());
}

TEST_F(PieChartLegendTest, TheCentreFigureSitsOnWhiteAndAChartWithoutItKeepsItsSlices)
{
    auto c = chart({ 0, 0, 0, 1, 0 }); // one slice all round, as one evaluation band gives
    // The grey background differs from white, so a white pixel in the middle must have been drawn
    // by the chart.
    c->setBackgroundColor(ui::Color::rgb(245, 245, 245));
    c->setAvgStr("8.00");
    c->strokePath();
    const ui::Color slice = c->colorArr[3];
    auto img = ui::renderView(*c, 1);
    // Beside the figure, inside the pie: white, not the slice the orange figure would sit on.
    EXPECT_EQ(img->pixel(187 - 40, 100), (gfx::RGBA { 255, 255, 255, 255 }));
    // Near the rim: the slice.
    EXPECT_EQ(img->pixel(187 - 75, 100), (gfx::RGBA { uint8_t(slice.r), uint8_t(slice.g), uint8_t(slice.b), 255 }));

    // Without the detail (the internship's chart) there is no figure and the pie stays whole.
    auto plain = chart({ 0, 0, 0, 1, 0 });
    plain->showDetail = false;
    plain->setAvgStr("8.00");
    plain->strokePath();
    // The same point as above now has the slice's colour, since no white middle is drawn.
    EXPECT_EQ(ui::renderView(*plain, 1)->pixel(187 - 40, 100), (gfx::RGBA { uint8_t(slice.r), uint8_t(slice.g), uint8_t(slice.b), 255 }));
}

} // namespace
