// Text measured for frames, a highlighted substring, and the notice alert.

#include "Class/Category/EWTextLayout.h"
#include "Class/Category/EWUtils.h"

#include "Platform/Gfx/Image.h"
#include "Platform/UI/Application.h"

#include "Platform/Core/RunLoop.h"

#include "UI/UITest.h"

namespace kestro {
namespace {

// Checks text measuring, substring highlighting, the one-button notice, the status bar switch and
// halving a picture. Measurements are mostly compared with each other or with a limit, so the
// tests do not depend on exact glyph widths. The alert is read and pressed through the UI driver,
// and the main run loop is advanced by hand before its absence is checked.
class EWTextLayoutTest : public testing::UITest { };

TEST_F(EWTextLayoutTest, MeasuresWrappedText)
{
    auto font = ui::Font::system(14);
    std::string longText(120, 'w');
    EXPECT_EQ(wk_numberOfLinesWithFont("签到", font, 300), 1);
    // The same text must need more lines at width 100 than at 300, and more than one even at 300.
    int narrow = wk_numberOfLinesWithFont(longText + " " + longText, font, 100);
    int wide = wk_numberOfLinesWithFont(longText + " " + longText, font, 300);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(wide, 1);
    EXPECT_GT(ew_heightWithFont(longText + " " + longText, font, 100), ew_heightWithFont("签到", font, 100));
    // Here 60 is a limit on the width, so wrapping keeps the result within it. The next call has
    // no such limit and the same letters run past 60.
    EXPECT_LE(ew_widthWithFont("a b c d e f g h i j k l m n o p q r s t u v w x y z", font, 60), 60);
    EXPECT_GT(ew_widthWithFontLineHeight("a b c d e f g h i j k l m n o p q r s t u v w x y z", font, 20), 60);
}

TEST_F(EWTextLayoutTest, FocusesTheFirstOccurrence)
{
    auto font = ui::Font::boldSystem(16);
    auto red = ui::Color::rgb(255, 0, 0);
    auto styled = ew_focusSubstring("签到成功，获得5积分，5积分", "5积分", red, font);
    EXPECT_EQ(styled.string(), "签到成功，获得5积分，5积分");
    std::vector<ui::AttributedString::Run> coloured;
    for (const auto& run : styled.runs()) {
        if (run.attributes.color)
            coloured.push_back(run);
    }
    ASSERT_EQ(coloured.size(), 1u);
    // The range counts characters, not UTF-8 bytes: seven come before the match and the match has
    // three. The second occurrence, at 11, must stay uncoloured, hence exactly one coloured run.
    EXPECT_EQ(coloured[0].range, (ui::Range { 7, 3 }));
    ASSERT_TRUE(coloured[0].attributes.font);
    EXPECT_EQ(coloured[0].attributes.font->size, 16);

    // A substring that does not occur leaves the text without colour.
    auto plain = ew_focusSubstring("签到成功", "积分", red, font);
    for (const auto& run : plain.runs())
        EXPECT_FALSE(run.attributes.color);
}

TEST_F(EWTextLayoutTest, NoticeAlertHasOneButton)
{
    ew_showAlert("图片保存失败");
    auto alert = driver.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "图片保存失败");
    EXPECT_EQ(alert->buttons, std::vector<std::string> { "确定" });
    EXPECT_TRUE(driver.pressAlertButton("确定"));
    // The press alone is not taken as the end of the alert; the loop gets a second to finish the
    // dismissal.
    core::RunLoop::main().advance(1);
    EXPECT_FALSE(driver.alert());
}

TEST_F(EWTextLayoutTest, StatusBarAndHalfSizePictures)
{
    EWUtils::hideStatusBar();
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EWUtils::showStatusBar();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());

    auto picture = gfx::Image::blank({ 120, 80 }, 2, ui::Color::rgb(10, 20, 30));
    auto half = EWUtils::scaleToSize(*picture);
    ASSERT_TRUE(half);
    // Both sides are halved, 120 by 80 becoming 60 by 40, so the proportions stay.
    EXPECT_EQ(half->size().width, 60);
    EXPECT_EQ(half->size().height, 40);
}

} // namespace
} // namespace kestro
