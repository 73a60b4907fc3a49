/*
 * Checks the conversion from Chinese text to capital pinyin at two levels. The code table is
 * tested first, with numbers made of a GB 2312 row times 100 plus a cell, including a walk over
 * the whole first level. Whole UTF-8 strings follow, covering mixed text, characters without a
 * syllable and broken bytes. The two levels support each other: a wrong string result with a
 * correct table points to the decoding or the joining of syllables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Class/Category/ChineseToPinyin.h"

using kestro::ChineseToPinyin;

namespace {

// An empty syllable means that the code has no reading.
struct CodeCase {
    unsigned code;
    const char* syllable;
};

TEST(PinyinTable, TellingCodes)
{
    // Rows and cells run from 1 to 94, so 1600 and 1695 name no cell although they look close to
    // 1601 and 1694. Level one stops at 5589, which leaves 5590 empty, and 8794 is the last code
    // here with a syllable.
    const std::vector<CodeCase> cases = {
        {1601, "A"},     {1602, "A"},    {1904, "CHANG"}, {2105, "DAN"}, {2228, "DU"},
        {3452, "LUE"},   {3714, "NU"},   {5288, "ZENG"},  {5456, "ZHONG"}, {5589, "ZUO"},
        {5601, "CHU"},   {5604, "GAI"},  {6328, "M"},     {6437, "N"},   {8794, "ZHA"},
        {5613, ""},      {5615, ""},
        // Outside the two levels and outside the grid.
        {101, ""},       {301, ""},      {933, ""},       {1001, ""},    {1594, ""},
        {5590, ""},      {8801, ""},     {9494, ""},      {0, ""},       {1600, ""},
        {1695, ""},      {9501, ""},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(ChineseToPinyin::pinyinSyllableForCode(c.code), c.syllable) << c.code;
    // These 14 neighbouring codes share one spelling, since the umlaut is written as a plain U.
    for (unsigned code = 3431; code <= 3444; ++code)
        EXPECT_EQ(ChineseToPinyin::pinyinSyllableForCode(code), "LU") << code;
}

// Level 1 is filed by pinyin: every character has a syllable and the syllables form 395 runs.
TEST(PinyinTable, LevelOneIsConsecutiveRanges)
{
    struct Run {
        unsigned first, last;
        std::string syllable;
    };
    std::vector<Run> runs;
    // Row 55 is filled only up to cell 89, so the walk covers 39 * 94 + 89 = 3755 codes.
    for (unsigned row = 16; row <= 55; ++row) {
        for (unsigned cell = 1; cell <= 94; ++cell) {
            unsigned code = row * 100 + cell;
            if (code > 5589)
                break;
            std::string syllable(ChineseToPinyin::pinyinSyllableForCode(code));
            ASSERT_FALSE(syllable.empty()) << code;
            // Only a direct neighbour extends a run. A syllable that turned up again elsewhere
            // would open a second run and push the total past the expected count.
            if (!runs.empty() && runs.back().syllable == syllable)
                runs.back().last = code;
            else
                runs.push_back({code, code, syllable});
        }
    }
    // Stops the test on a wrong count, so the indexed reads and back() below work on a filled
    // list.
    ASSERT_EQ(runs.size(), 395u);
    const std::vector<Run> first = {{1601, 1602, "A"},   {1603, 1615, "AI"},  {1616, 1624, "AN"},
                                    {1625, 1627, "ANG"}, {1628, 1636, "AO"}, {1637, 1654, "BA"}};
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(runs[i].first, first[i].first);
        EXPECT_EQ(runs[i].last, first[i].last);
        EXPECT_EQ(runs[i].syllable, first[i].syllable);
    }
    EXPECT_EQ(runs.back().first, 5582u);
    EXPECT_EQ(runs.back().last, 5589u);
    EXPECT_EQ(runs.back().syllable, "ZUO");
}

struct TextCase {
    const char* text;
    const char* pinyin;
};

void expectPinyin(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases)
        EXPECT_EQ(ChineseToPinyin::pinyinFromChineseString(c.text), c.pinyin) << c.text;
}

TEST(ChineseToPinyin, TellingCharacters)
{
    // Several of these characters have more than one reading in Chinese; the table gives a single
    // one for each, such as CHANG for the third.
    expectPinyin({
        {"啊", "A"}, {"阿", "A"}, {"长", "CHANG"}, {"单", "DAN"}, {"都", "DU"},
        {"驴", "LU"}, {"绿", "LU"}, {"略", "LUE"}, {"女", "NU"}, {"曾", "ZENG"},
        {"重", "ZHONG"}, {"座", "ZUO"}, {"亍", "CHU"}, {"丐", "GAI"}, {"呒", "M"},
        {"嗯", "N"}, {"齄", "ZHA"}, {"丨", ""},
    });
}

TEST(ChineseToPinyin, EdgeCases)
{
    // Syllables are joined without separators, and spaces are kept only where the input has them.
    // Lowering subtracts 0x20, which turns "{" (0x7B) into "[" (0x5B). The last row ends in a lead
    // byte without its continuation bytes, and only that byte is lost.
    expectPinyin({
        {"", ""},
        {"张三", "ZHANGSAN"},
        {"Li Lei 李雷", "LI LEI LILEI"},
        {"abc张", "ABCZHANG"},
        // Outside GB 2312: a two-byte GBK character and four-byte ones add nothing.
        {"喆张", "ZHANG"},
        {"张\U0001F600三", "ZHANGSAN"},
        {"\u00e9李", "LI"},
        // Full-width letters and digits sit in the symbol rows.
        {"ＡＢＣ１２３", ""},
        {"丨丿", ""},
        // Every byte from 0x60 to 0x7F is lowered, not only the letters.
        {"`{|}~", "@[\\]^"},
        {"a1 _-b.", "A1 _-B."},
        {"\t\n", "\t\n"},
        // Ill-formed UTF-8 is dropped, the rest converted.
        {"\xff\xfe张", "ZHANG"},
        {"王\xe5", "WANG"},
    });
}

TEST(ChineseToPinyin, PolyphonicLevelOneKeepsFiledReading)
{
    // Neighbouring characters have no influence on the reading: the second word gives XIAOCHANG,
    // though it is spoken with ZHANG.
    expectPinyin({{"长城", "CHANGCHENG"}, {"校长", "XIAOCHANG"}, {"首都", "SHOUDU"},
                  {"都是", "DUSHI"}, {"曾经", "ZENGJING"}, {"重新", "ZHONGXIN"}});
}

TEST(ChineseToPinyin, CommonSurnames)
{
    // Surnames go through the same lookup as other text, and a two-character surname is joined to
    // the given name without a gap.
    expectPinyin({
        {"王", "WANG"}, {"李", "LI"},   {"张", "ZHANG"}, {"刘", "LIU"},  {"陈", "CHEN"},
        {"杨", "YANG"}, {"黄", "HUANG"}, {"赵", "ZHAO"}, {"吴", "WU"},   {"周", "ZHOU"},
        {"徐", "XU"},   {"孙", "SUN"},  {"马", "MA"},    {"朱", "ZHU"},  {"胡", "HU"},
        {"郭", "GUO"},  {"何", "HE"},   {"高", "GAO"},   {"林", "LIN"},  {"罗", "LUO"},
        {"欧阳娜娜", "OUYANGNANA"}, {"司马懿", "SIMAYI"},
    });
}

} // namespace
