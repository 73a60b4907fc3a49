#include "support/TestSupport.h"

#include "Class/Category/UIImageLetterAvatar.h"
#include "Platform/Device/Environment.h"

using namespace kestro;
using kestro::testing::KestroTest;

namespace {

class AvatarTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        clearLetterAvatarCache();
    }
    // The disc's colour, read well inside the disc and away from the text.
    static gfx::RGBA discColour(const ui::Image& img)
    {
        double s = img.scale();
        return img.pixel(int(30 * s), int(4 * s));
    }
};

TEST_F(AvatarTest, ColourAndTextByName)
{
    struct Case {
        std::string name;
        std::string text;
        uint32_t colour;
    };
    // "#" (161,111,232) for no text and for keys outside the table; "a" when the last character has
    // no pinyin at all (an emoji, a character outside GB 2312).
    std::vector<Case> cases = {
        { "", "", 0xA16FE8 },
        { "张三", "张三", 0x43C678 },          // SAN -> s
        { "欧阳娜娜", "娜娜", 0xF05C38 },      // NA -> n
        { "李小明", "小明", 0xECAC19 },        // exactly three characters: the last two
        { "Tom", "om", 0xECAC19 },             // m
        { "A1", "A1", 0x3AAFEC },              // 1
        { "bob7", "b7", 0x29AE9B },            // 7
        { "Zoe", "oe", 0x3A6DEC },             // e
        { "王五(", "五(", 0xA16FE8 },          // "(" is not in the table
        { "小明😀", "😀", 0xF95450 },          // the emoji is the last two UTF-16 units
        { "😀", "😀", 0xF95450 },
        { "x😀", "😀", 0xF95450 },
        { "😀x", "😀x", 0xD76155 },            // the cut would split the emoji: it is kept whole
        { "㐀", "㐀", 0xF95450 },              // not a GB 2312 character
    };
    for (auto& c : cases) {
        EXPECT_EQ(letterAvatarText(c.name), c.text) << c.name;
        auto img = imageWithDispName(c.name);
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->size(), (ui::Size { 60, 60 })) << c.name;
        auto expected = ui::Color::hex(c.colour);
        auto px = discColour(*img);
        EXPECT_EQ(px, (gfx::RGBA { uint8_t(expected.r), uint8_t(expected.g), uint8_t(expected.b), 255 })) << c.name;
    }
}

TEST_F(AvatarTest, DiscIsCutAtTheCornersAndTextIsWhite)
{
    device::Environment::current().setScale(3);
    auto img = imageWithDispName("张三");
    EXPECT_EQ(img->scale(), 3);
    EXPECT_EQ(img->pixel(0, 0).a, 0);
    EXPECT_EQ(img->pixel(179, 179).a, 0);
    EXPECT_EQ(img->pixel(90, 2).a, 255);
    // Some pixels of the middle band are white text.
    bool white = false;
    for (int x = 45; x < 135 && !white; ++x)
        for (int y = 75; y < 105 && !white; ++y)
            white = img->pixel(x, y) == gfx::RGBA { 255, 255, 255, 255 };
    EXPECT_TRUE(white);
    // The empty name shows no text at all.
    auto blank = imageWithDispName("");
    for (int x = 45; x < 135; ++x)
        ASSERT_EQ(blank->pixel(x, 90), (gfx::RGBA { 161, 111, 232, 255 }));
}

TEST_F(AvatarTest, AvatarsAreCachedByTheirText)
{
    auto first = imageWithDispName("张小明");
    EXPECT_EQ(imageWithDispName("张小明"), first);
    // Another person whose name ends in the same two characters shares the picture.
    EXPECT_EQ(imageWithDispName("李小明"), first);
    EXPECT_NE(imageWithDispName("小红"), first);
    clearLetterAvatarCache();
    EXPECT_NE(imageWithDispName("张小明"), first);
}

TEST_F(AvatarTest, ColourTableFallsBackToTheHashEntry)
{
    auto& helper = LetterAvatarColorHelper::sharedInstance();
    EXPECT_EQ(&helper, &LetterAvatarColorHelper::sharedInstance());
    EXPECT_EQ(helper.colorDic().size(), 37u);
    EXPECT_EQ(helper.colorForLetter("l"), helper.colorForLetter("g"));
    EXPECT_EQ(helper.colorForLetter("0"), helper.colorForLetter("a"));
    EXPECT_EQ(helper.colorForLetter("?"), ui::Color::rgb(161, 111, 232));
    EXPECT_EQ(helper.colorForLetter("A"), ui::Color::rgb(161, 111, 232)); // keys are lower case
}

TEST_F(AvatarTest, BlurKeepsTheSizeAndSpreadsColour)
{
    std::vector<uint8_t> px(40 * 40 * 4, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x) {
            size_t i = (size_t(y) * 40 + size_t(x)) * 4;
            px[i] = 255;
            px[i + 3] = 255;
        }
    auto blurred = gaussBlurWithImage(*ui::Image::fromPixels(40, 40, px));
    EXPECT_EQ(blurred->pixelWidth(), 40);
    EXPECT_EQ(blurred->pixelHeight(), 40);
    EXPECT_GT(blurred->pixel(17, 20).a, 0);   // red spread into the empty half
    EXPECT_LT(blurred->pixel(22, 20).a, 255);
    EXPECT_GT(blurred->pixel(22, 20).a, blurred->pixel(17, 20).a);
}

} // namespace
