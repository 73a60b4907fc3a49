/*
 * Checks the frames and content of reusable table cells without putting a screen up. Cells come
 * from cellWithTableView() on a bare table or straight from a constructor, are filled by a config
 * call, and are then measured. The XLTableViewCell tests set a frame and force layout before
 * reading, while the edit and menu rows are read directly and follow the screen width.
 */
#include "UI/UITest.h"

#include "Class/Widget/XLTableViewCell.h"
#include "Platform/Device/Environment.h"
#include "Platform/Gfx/Text.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class CellsTest : public UITest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before any view is made.
        UITest::SetUp();
        table = ui::make<ui::TableView>(ui::Rect { 0, 0, 375, 600 });
    }
    std::shared_ptr<ui::TableView> table;
};

TEST_F(CellsTest, XLTableViewCellLayoutsByStyle)
{
    const double W = 375;
    auto one = XLTableViewCell::cellWithTableView(*table, 1);
    // The right label is given the number 3 and must show it as the text "3".
    one->configCell({ { "leftLabel", "旷课" }, { "rightLabel", 3 }, { "rightImage", "yjt" } });
    one->setFrame({ 0, 0, W, 45 });
    one->layoutIfNeeded();
    EXPECT_EQ(one->reuseIdentifier(), "XLTableViewCell");
    EXPECT_EQ(one->leftLabel()->frame(), (ui::Rect { 15, 0, W / 3 - 20, 45 }));
    EXPECT_EQ(one->rightImage()->frame(), (ui::Rect { W - 40, 7.5, 30, 30 }));
    // Worked out for 375: x = 375 - 45 - 93.75 = 236.25 and width 83.75, so the label ends at 320,
    // 15 before the image.
    EXPECT_EQ(one->rightLabel()->frame(), (ui::Rect { W - 45 - W / 4, 0, W / 4 - 10, 45 }));
    EXPECT_EQ(one->rightLabel()->text(), "3");
    EXPECT_EQ(one->rightLabel()->textAlignment, ui::TextAlignment::Right);
    EXPECT_EQ(one->rightImage()->image()->name(), "yjt");

    auto two = std::make_shared<XLTableViewCell>(ui::TableViewCellStyle::Default, 2, "XLTableViewCell");
    two->configCell({ { "leftImage", "duigou" }, { "leftLabel", "张三" } });
    two->setFrame({ 0, 0, W, 80 });
    two->layoutIfNeeded();
    EXPECT_EQ(two->bgView()->frame(), (ui::Rect { 0, 0, W, 80 }));
    // Image and label are each centred in the height of 80: (80 - 50) / 2 = 15 and (80 - 30) / 2 =
    // 25.
    EXPECT_EQ(two->leftImage()->frame(), (ui::Rect { 15, 15, 50, 50 }));
    EXPECT_EQ(two->leftLabel()->frame(), (ui::Rect { 80, 25, W / 2, 30 }));
    EXPECT_EQ(two->backgroundColor(), ui::Color::clear());
}

TEST_F(CellsTest, StyleThreeShowsTheTickOnlyWhenAsked)
{
    auto cell = std::make_shared<XLTableViewCell>(ui::TableViewCellStyle::Default, 3, "XLTableViewCell");
    struct Case {
        core::Value dict;
        bool hidden;
    };
    // One cell runs through all cases in order, so the second must hide the image that the first
    // one showed. A missing rightImageShow counts as not shown.
    std::vector<Case> cases = {
        { { { "leftLabel", "广告" }, { "rightImage", "duigou" }, { "rightImageShow", "yes" } }, false },
        { { { "leftLabel", "广告" }, { "rightImage", "meixuanzhong" }, { "rightImageShow", "no" } }, true },
        { { { "leftLabel", "广告" }, { "rightImage", "meixuanzhong" } }, true },
    };
    for (auto& c : cases) {
        cell->configCell(c.dict);
        EXPECT_EQ(cell->rightImage()->isHidden(), c.hidden) << c.dict.dump();
    }
    cell->configCell(core::Value::array({ 1, 2 })); // ignored
    EXPECT_EQ(cell->leftLabel()->text(), "广告");

    cell->configCell({ { "leftLabel", "色情低俗" }, { "rightImage", "duigou" }, { "rightImageShow", "yes" } });
    cell->setFrame({ 0, 0, 375, 44 });
    cell->layoutIfNeeded();
    double textWidth = gfx::boundingSize("色情低俗", ui::Font::system(14), 0).width;
    // In this style the label is as wide as its text, where style 1 gives it a third of the row
    // less 20.
    EXPECT_EQ(cell->leftLabel()->frame(), (ui::Rect { 15, 0, textWidth, 44 }));
    auto tick = cell->rightImage()->image()->size();
    EXPECT_EQ(cell->rightImage()->frame(), (ui::Rect { 375 - tick.width - 15, 22 - tick.height / 2, tick.width, tick.height }));

    // One identifier for all styles: a dequeued cell keeps its style.
    table->registerCellFactory("XLTableViewCell", [] {
        return std::make_shared<XLTableViewCell>(ui::TableViewCellStyle::Default, 3, "XLTableViewCell");
    });
    // Style 1 is requested, but the table supplies a cell built with style 3. Style is fixed at
    // construction, so mixing styles under this identifier in one table can return the wrong
    // layout.
    EXPECT_EQ(XLTableViewCell::cellWithTableView(*table, 1)->myStyle(), 3);
}

TEST_F(CellsTest, EditAndMenuRows)
{
    // Must precede the cells: their frames follow this width of 320, not the table's 375. The
    // content label gets 320 - 95 - 40 = 185, and the arrow starts 9 after it, at 299.
    device::Environment::current().setScreenSize(320, 568);
    auto edit = EditCell::cellWithTableView(*table);
    edit->configCellWithTitleStr("电话", "010-12345678");
    EXPECT_EQ(edit->reuseIdentifier(), "cell");
    EXPECT_EQ(edit->titleLabel()->frame(), (ui::Rect { 15, 0, 80, 44 }));
    EXPECT_EQ(edit->contentLabel()->frame(), (ui::Rect { 105, 0, 320 - 95 - 40, 44 }));
    EXPECT_EQ(edit->contentLabel()->text(), "010-12345678");
    auto arrow = ui::Image::named("yjt")->size();
    EXPECT_EQ(edit->btn()->frame(), (ui::Rect { 105 + 185 + 9, 22 - arrow.height / 2, arrow.width, arrow.height }));
    EXPECT_EQ(edit->selectionStyle, ui::TableViewCellSelectionStyle::None);

    auto menu = SchoolSurveyCell::cellWithTableView(*table);
    menu->titleL()->setText("入学指南");
    // Centred in a row of 72: (72 - 20) / 2 = 26, and the arrow is centred on 36.
    EXPECT_EQ(menu->imgV()->frame(), (ui::Rect { 10, 26, 25, 20 }));
    EXPECT_EQ(menu->titleL()->frame(), (ui::Rect { 45, 26, 100, 20 }));
    EXPECT_EQ(menu->rowV()->frame(), (ui::Rect { 290, 36 - arrow.height / 2, arrow.width, arrow.height }));
    EXPECT_EQ(menu->titleL()->textColor, ui::Color::rgb(85, 85, 85));
}

} // namespace
