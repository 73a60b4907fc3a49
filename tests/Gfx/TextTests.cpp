#include "support/TestSupport.h"

#include "Platform/Gfx/Painter.h"
#include "Platform/Gfx/Text.h"
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

using namespace gfx;
using ui::Font;

namespace {

TEST(Text, SameStringGivesTheSameSizeEveryTime)
{
    auto a = sizeOfText("考勤 Attendance 123", Font::system(15));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sizeOfText("考勤 Attendance 123", Font::system(15)), a);
    EXPECT_GT(a.width, 100);
    EXPECT_LT(a.width, 200);
    EXPECT_GT(a.height, 15);
    EXPECT_LT(a.height, 25);
}

TEST(Text, SizesGrowWithFontSizeAndBold)
{
    auto small = sizeOfText("学号", Font::system(12));
    auto big = sizeOfText("学号", Font::system(24));
    EXPECT_NEAR(big.width, small.width * 2, 1);
    EXPECT_GE(sizeOfText("Login", Font::boldSystem(15)).width, sizeOfText("Login", Font::system(15)).width);
    // Chinese glyphs are square: one per font size.
    EXPECT_NEAR(sizeOfText("中文字", Font::system(20)).width, 60, 1);
}

TEST(Text, WrapsAtTheWidthByWordsOrCharacters)
{
    Font f = Font::system(14);
    double line = metricsOf(f).lineHeight;
    auto one = boundingSize("hello world again", f, 0);
    auto wrapped = boundingSize("hello world again", f, one.width * 0.7);
    EXPECT_NEAR(wrapped.height, 2 * line, 1) << "two lines";
    EXPECT_LE(wrapped.width, one.width * 0.7);
    // A long word breaks by characters when it cannot fit.
    auto word = boundingSize("abcdefghijklmnopqrstuvwxyz", f, 50);
    EXPECT_GT(word.height, 2 * line);
    ui::ParagraphStyle spaced;
    spaced.lineSpacing = 10;
    auto withSpacing = boundingSize("hello world again", f, one.width * 0.7, spaced);
    EXPECT_NEAR(withSpacing.height, wrapped.height + 10, 1);
    ui::ParagraphStyle paragraphs;
    paragraphs.paragraphSpacing = 7;
    EXPECT_NEAR(boundingSize("a\nb", f, 200, paragraphs).height, 2 * line + 7, 1);
    EXPECT_NEAR(boundingSize("a\nb\nc", f, 200, spaced).height, 3 * line + 20, 1) << "line spacing also parts paragraphs";
    auto kerned = boundingSize("abcdef", f, 0, {}, 2);
    // Kern widens every gap between letters.
    EXPECT_NEAR(kerned.width, boundingSize("abcdef", f, 0).width + 10, 1.5);
    ui::ParagraphStyle indented;
    indented.firstLineHeadIndent = 28;
    EXPECT_NEAR(boundingSize("abc", f, 0, indented).width, boundingSize("abc", f, 0).width + 28, 1);
}

// A line broken inside a word ends with the word's letters as they are: no hyphen is drawn that the
// text does not hold. The box is a hair wider than the head of the text, so the head fills the first
// line exactly; a hyphen added after it would not fit and would push the break one letter back.
TEST(Text, ALineBrokenInsideAWordGetsNoHyphen)
{
    struct Case {
        const char* text;
        size_t head; // bytes of the text that fill the first line
        LineBreakMode mode;
    };
    const Case cases[] = {
        { "基础 @C305", 9, LineBreakMode::CharWrap },   // a timetable block: "基础 @C", then the rest
        { "修养 @A201", 9, LineBreakMode::CharWrap },
        { "Attendance", 6, LineBreakMode::WordWrap }, // a word longer than the line
        { "Attendance", 7, LineBreakMode::CharWrap },
    };
    Font f = Font::system(12);
    auto boxOf = [&](const std::string& text, double width, LineBreakMode mode) {
        TextBox box;
        box.text = ui::AttributedString(text, ui::TextAttributes::of(f));
        box.width = width;
        box.lineBreakMode = mode;
        return box;
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        std::string head = text.substr(0, c.head);
        double headWidth = sizeOfText(head, f).width;
        auto box = boxOf(text, headWidth + 0.25, c.mode);
        // The rest wraps on as it would on its own.
        EXPECT_EQ(lineCount(box), 1 + lineCount(boxOf(text.substr(c.head), box.width, c.mode))) << text;
        box.maxLines = 1;
        EXPECT_NEAR(measure(box).width, headWidth, 0.01) << text << ": the first line is not \"" << head << "\"";
    }
}

TEST(Text, AttributedRunsChangeTheMeasuredSize)
{
    ui::AttributedString s("ab", ui::TextAttributes::of(Font::system(10)));
    auto before = boundingSize(s, 0);
    s.setFont(Font::system(30), { 1, 1 });
    auto after = boundingSize(s, 0);
    EXPECT_GT(after.width, before.width);
    EXPECT_GT(after.height, before.height * 2);
    EXPECT_EQ(s.attributesAt(0).font->size, 10);
    EXPECT_EQ(s.attributesAt(1).font->size, 30);
}

TEST(Text, LabelSizeToFitIsWholePointsAndHonoursLines)
{
    auto label = std::make_shared<ui::Label>();
    label->font = Font::system(15);
    label->setText("一行文字");
    label->sizeToFit();
    EXPECT_EQ(label->width(), std::ceil(sizeOfText("一行文字", Font::system(15)).width));
    EXPECT_EQ(label->height(), std::ceil(metricsOf(Font::system(15)).lineHeight));
    label->numberOfLines = 2;
    label->setText("第一行第二行第三行第四行第五行");
    auto two = label->sizeThatFits({ 60, 0 });
    EXPECT_EQ(two.height, std::ceil(2 * metricsOf(Font::system(15)).lineHeight));
    label->numberOfLines = 0;
    EXPECT_GT(label->sizeThatFits({ 60, 0 }).height, two.height);
}

TEST(Text, ShrinkToFitStopsAtTheMinimumScale)
{
    auto label = std::make_shared<ui::Label>(ui::Rect { 0, 0, 50, 20 });
    label->font = Font::system(20);
    label->setText("很长很长的一句话");
    label->adjustsFontSizeToFitWidth = true;
    label->minimumScaleFactor = 0.5;
    EXPECT_DOUBLE_EQ(label->effectiveFont().size, 10);
    label->setText("短");
    EXPECT_DOUBLE_EQ(label->effectiveFont().size, 20);
}

TEST(Text, MetricsAreConsistent)
{
    auto m = metricsOf(Font::system(17));
    EXPECT_GT(m.ascender, 0);
    EXPECT_LT(m.descender, 0);
    EXPECT_NEAR(m.lineHeight, m.ascender - m.descender, 2);
}

} // namespace

// The chat's emoji panel offers these 35; each must draw as a coloured picture (from the colour
// emoji font), not as a grey or black missing-glyph box.
TEST(Text, EveryEmojiOfTheChatPanelDrawsInColour)
{
    const char* emoji[] = {
        "😊", "😃", "😉", "😮", "😋", "😎", "😡", "😖", "😳", "😞", "😭", "😐", "😇", "😬", "😆", "😱", "🎅", "😴",
        "😕", "😷", "😯", "😏", "😑", "💖", "💔", "🌙", "🌟", "🌞", "🌈", "😚", "😍", "💋", "🌹", "🍂", "👍",
    };
    for (const char* e : emoji) {
        gfx::Painter painter({ 40, 40 }, 2, true);
        painter.drawText(e, { 4, 4, 32, 32 }, Font::system(24), ui::Color::rgb(51, 51, 51));
        auto image = painter.finish();
        int coloured = 0;
        for (int y = 0; y < image->pixelHeight(); ++y)
            for (int x = 0; x < image->pixelWidth(); ++x) {
                auto p = image->pixel(x, y);
                int hi = std::max({ p.r, p.g, p.b }), lo = std::min({ p.r, p.g, p.b });
                coloured += hi - lo > 60;
            }
        EXPECT_GT(coloured, 100) << e << " draws without colour";
    }
}
