/*
 * Checks the text labels, the shaped button, the placeholder text view, the border helpers, the
 * text field and the input cell. Most expectations are worked out from measured text or from the
 * given frames, so they hold for whatever font metrics the platform reports. Views that need
 * touches, typing or drawing are put under a root view in the test window, and the driver is left
 * to go idle before their frames are read. The others are queried directly without a window.
 */
#include "UI/UITest.h"

#include "Class/Widget/WDLabel.h"
#include "Class/Widget/YPTextView.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Renderer.h"
#include "Platform/UI/ViewController.h"

using namespace kestro;
using kestro::testing::UITest;

namespace {

class LabelsAndInputsTest : public UITest {
protected:
    std::shared_ptr<ui::View> root()
    {
        auto vc = std::make_shared<ui::ViewController>();
        window->setRootViewController(vc);
        driver.idle();
        return vc->view();
    }
};

TEST_F(LabelsAndInputsTest, SpacedLabelKernsByWholePointsAndMeasuresItsLines)
{
    auto label = ui::make<WDLabel>(ui::Rect { 0, 0, 200, 40 });
    EXPECT_DOUBLE_EQ(label->characterSpacing(), 1.5);
    EXPECT_EQ(label->linesSpacing(), 4);
    EXPECT_DOUBLE_EQ(label->paragraphSpacing(), 10);
    struct Case {
        double spacing;
        // The spacing is cut towards zero, not rounded: 2.9 gives 2, 0.4 gives 0 and -1.5 gives
        // -1.
        double kern;
    } cases[] = { { 1.5, 1 }, { 2.9, 2 }, { 0.4, 0 }, { -1.5, -1 } };
    label->setText("abc");
    for (const auto& c : cases) {
        label->setCharacterSpacing(c.spacing);
        EXPECT_EQ(label->initAttributedString().attributesAt(0).kern, c.kern) << c.spacing;
    }
    label->textAlignment = ui::TextAlignment::Center;
    auto paragraph = label->initAttributedString().paragraphStyle();
    ASSERT_TRUE(paragraph);
    // The label's own alignment has to be carried over into the text engine's separate alignment
    // type.
    EXPECT_EQ(paragraph->alignment, gfx::TextAlignment::Center);
    EXPECT_DOUBLE_EQ(paragraph->lineSpacing, 4);
    EXPECT_DOUBLE_EQ(paragraph->paragraphSpacing, 10);

    // An empty text is one space: one line high. More text at the same width needs more lines.
    label->setText("");
    EXPECT_EQ(label->initAttributedString().string(), " ");
    label->font = ui::Font::system(14);
    int oneLine = label->getAttributedStringHeightWidthValue(200);
    auto metrics = gfx::metricsOf(ui::Font::system(14));
    // The descender counts as negative, so the difference is the full glyph height. The upper
    // bound leaves three points for rounding up to a whole number.
    EXPECT_GE(oneLine, static_cast<int>(metrics.ascender - metrics.descender));
    EXPECT_LE(oneLine, static_cast<int>(metrics.lineHeight) + 3);
    // Breaking only at the space would give two lines. A height above three single lines shows
    // that the long words are broken as well.
    label->setText(std::string(60, 'x') + " " + std::string(60, 'y'));
    int wrapped = label->getAttributedStringHeightWidthValue(100);
    EXPECT_GT(wrapped, 3 * oneLine);
    EXPECT_LT(label->getAttributedStringHeightWidthValue(400), wrapped);
}

TEST_F(LabelsAndInputsTest, StrikeLineFollowsAlignmentAndTheOneLineWidth)
{
    auto label = ui::make<EWLabel>(ui::Rect { 0, 0, 200, 30 });
    label->font = ui::Font::system(14);
    label->setText("¥128.00");
    double t = gfx::sizeOfText("¥128.00", ui::Font::system(14)).width;
    struct Case {
        ui::TextAlignment alignment;
        // In a label 200 wide the line starts at 0, at 100 less half the text width, or at 200
        // less the whole width, so it lies exactly under the text.
        double x;
    } cases[] = { { ui::TextAlignment::Left, 0 }, { ui::TextAlignment::Center, 100 - t / 2 }, { ui::TextAlignment::Right, 200 - t } };
    for (const auto& c : cases) {
        label->textAlignment = c.alignment;
        // The line is 0.5 thick and starts at half the label's height of 30, hence y 15.
        EXPECT_EQ(label->strikeRect(label->bounds()), (ui::Rect { c.x, 15, t, 0.5 }));
    }
    // A wrapping text is struck as wide as it would be on one line.
    label->textAlignment = ui::TextAlignment::Left;
    label->numberOfLines = 0;
    label->setText("原价原价原价原价原价原价原价原价原价原价原价原价原价原价原价原价");
    EXPECT_GT(label->strikeRect(label->bounds()).width(), 200);
}

TEST_F(LabelsAndInputsTest, ShapedButtonTakesTouchesOnlyOnOpaquePixels)
{
    auto view = root();
    int behind = 0, pressed = 0;
    // Covers the whole area of the shaped button added later, so a touch the upper button refuses
    // lands here and is counted.
    auto back = ui::make<ui::Button>(ui::Rect { 0, 100, 375, 300 });
    back->onTouchUpInside = [&] { ++behind; };
    view->addSubview(back);
    // A picture opaque only in its right half.
    std::vector<uint8_t> px;
    // Four bytes a pixel, with alpha last. The picture has the size of the button, so pixel x 50
    // is also the button's x 50.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            px.insert(px.end(), { 255, 0, 0, uint8_t(x >= 50 ? 255 : 0) });
    auto button = ui::make<MLButton>(ui::Rect { 50, 150, 100, 100 });
    button->setBackgroundImage(ui::Image::fromPixels(100, 100, px));
    button->onTouchUpInside = [&] { ++pressed; };
    view->addSubview(button);
    driver.idle();

    // The points 10 and 90 lie on either side of the edge at 50. With the flag off both belong to
    // the button; with it on only the opaque one does.
    struct Case {
        bool flag;
        ui::Point at; // in the button
        bool buttons;
    } cases[] = {
        { false, { 10, 50 }, true }, { false, { 90, 50 }, true },
        { true, { 10, 50 }, false }, { true, { 90, 50 }, true },
    };
    for (const auto& c : cases) {
        behind = pressed = 0;
        button->isIgnoreTouchInTransparentPoint = c.flag;
        EXPECT_EQ(button->pointInside(c.at), c.buttons);
        // The tap reaches the button only where it takes touches; elsewhere it falls through.
        EXPECT_EQ(driver.tapIn(button, c.at), c.buttons);
        EXPECT_EQ(pressed, c.buttons ? 1 : 0) << c.flag << " " << c.at.x;
        EXPECT_EQ(behind, c.buttons ? 0 : 1);
    }
    button->isIgnoreTouchInTransparentPoint = true;
    // x 120 is past the button's width of 100, so the point is outside whatever the picture holds.
    EXPECT_FALSE(button->pointInside({ 120, 50 }));
    EXPECT_EQ(button->backgroundColor(), ui::Color::clear());
}

TEST_F(LabelsAndInputsTest, PlaceholderTextViewHidesItsLabelAndWraps)
{
    auto view = root();
    auto tv = ui::make<YPTextView>(ui::Rect { 10, 80, 200, 120 });
    view->addSubview(tv);
    tv->setPlacehoder("请写下你的建议，我们会认真阅读每一条反馈并尽快回复你");
    driver.idle();
    auto label = tv->placehoderLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame().origin, (ui::Point { 5, 8 }));
    // The label's left inset of 5 is kept on the right too: 200 - 2 * 5 = 190.
    EXPECT_DOUBLE_EQ(label->width(), 190);
    // The text must wrap to at least two lines; the one point taken off allows for rounding.
    EXPECT_GT(label->height(), 2 * gfx::metricsOf(ui::Font::system(16)).lineHeight - 1);
    EXPECT_EQ(label->font, ui::Font::system(16));
    EXPECT_EQ(label->textColor, ui::Color::lightGray());
    EXPECT_DOUBLE_EQ(tv->layer().borderWidth, 0.6);
    EXPECT_EQ(tv->layer().borderColor, ui::Color::rgb(169, 169, 169));
    EXPECT_EQ(tv->backgroundColor(), ui::Color::white());

    double before = label->height();
    // A larger font has to reach the placeholder as well, and its height must be measured again at
    // the same width.
    tv->setFont(ui::Font::system(24));
    driver.idle();
    EXPECT_EQ(label->font, ui::Font::system(24));
    EXPECT_GT(label->height(), before);

    tv->setText("有字");
    EXPECT_TRUE(label->isHidden());
    tv->setText("");
    EXPECT_FALSE(label->isHidden());
    // Typing goes through the input interface and not through setText, so the label has to follow
    // both routes.
    driver.type(std::static_pointer_cast<ui::TextInput>(tv), "a");
    EXPECT_TRUE(label->isHidden());
    driver.deleteBackward();
    EXPECT_FALSE(label->isHidden());

    // From a layout resource: the placeholder set-up only.
    auto loaded = YPTextView::fromLayoutResource({ 0, 0, 100, 50 });
    // The font is 14 here and not the 16 of a view made with a frame, and the border and white
    // background are absent.
    EXPECT_EQ(loaded->placehoderLabel()->font, ui::Font::system(14));
    EXPECT_EQ(loaded->placehoderLabel()->textColor, ui::Color::lightGray());
    EXPECT_DOUBLE_EQ(loaded->layer().borderWidth, 0);
    EXPECT_EQ(loaded->backgroundColor(), ui::Color::clear());
}

TEST_F(LabelsAndInputsTest, BordersFieldPlaceholderAndInputCell)
{
    // One view goes through all three helpers in turn, so each check also shows what a helper
    // leaves alone: the first keeps the radius of 8, the second sets 4.5 and the third sets it
    // back to 0.
    ui::View rounded;
    rounded.layer().cornerRadius = 8;
    createKuangView(rounded);
    EXPECT_DOUBLE_EQ(rounded.layer().cornerRadius, 8);
    EXPECT_DOUBLE_EQ(rounded.layer().borderWidth, 0.5);
    EXPECT_EQ(rounded.layer().borderColor, ui::Color::rgb(214, 214, 214));
    createBorderView(rounded);
    EXPECT_DOUBLE_EQ(rounded.layer().cornerRadius, 4.5);
    createTextViewBorder(rounded);
    EXPECT_DOUBLE_EQ(rounded.layer().cornerRadius, 0);
    EXPECT_DOUBLE_EQ(rounded.layer().borderWidth, 0.6);

    // The rectangle moves down by 12 and loses 10 of its width, while its height stays 40.
    EXPECT_EQ(EWTextField::placeholderRectForBounds({ 0, 0, 200, 40 }), (ui::Rect { 0, 12, 190, 40 }));
    // The placeholder is drawn in the field's own colour.
    auto view = root();
    auto field = std::make_shared<EWTextField>(ui::Rect { 0, 100, 200, 40 }, ui::Color::red());
    field->placeholder = "MMMMMMMM";
    view->addSubview(field);
    driver.idle();
    auto shot = ui::renderView(*field, 1);
    ASSERT_TRUE(shot);
    int reddish = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            auto p = shot->pixel(x, y);
            // The loose colour limits let the blended edges of the letters count as red too.
            reddish += p.a > 0 && p.r > 150 && p.g < 100;
            if (p.a > 0 && p.r > 150 && p.g < 100) {
                // No red may appear above the 12-point offset of the placeholder rectangle.
                EXPECT_GE(y, 12);
            }
        }
    // Without a minimum count a field that drew nothing would pass the loop above.
    EXPECT_GT(reddish, 10);

    auto table = ui::make<ui::TableView>(ui::Rect { 0, 0, 375, 600 });
    auto cell = TextFieldCell::cellWithTableView(*table);
    EXPECT_EQ(cell->reuseIdentifier(), "TextFieldCell");
    cell->setFrame({ 0, 0, 375, 44 });
    cell->layoutIfNeeded();
    // The height is a third of the 667-point screen and does not follow the cell's 44. The text
    // view inside is inset by 1 on each side, so it is 2 smaller both ways.
    EXPECT_EQ(cell->textBackView()->frame(), (ui::Rect { 0, 0, 375, 667.0 / 3 }));
    EXPECT_EQ(cell->tipsView()->frame(), (ui::Rect { 1, 1, 373, 667.0 / 3 - 2 }));
    EXPECT_EQ(cell->tipsView()->placeholder(), "请输入");
}

} // namespace
