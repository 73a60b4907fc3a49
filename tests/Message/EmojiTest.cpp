/*
 * Checks the conversion between emoji and bracketed codes in both directions. The table test
 * guards the properties the conversions depend on, and the later tests push strings through
 * toCodes and toEmoji. Input that matches no table row must come through unchanged, while values
 * that hold no text must give an empty string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Class/UI/Message/ConvertToCommonEmoticonsHelper.h"

using kestro::ConvertToCommonEmoticonsHelper;

namespace {

std::string toCodes(const std::string& text)
{
    return ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(text);
}

std::string toEmoji(const std::string& text)
{
    return ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(text);
}

TEST(EmojiCodes, TableHasUniqueSingleCodePointRows)
{
    auto table = ConvertToCommonEmoticonsHelper::emoticons();
    // The count is exact, so adding or removing a row means changing this number too.
    ASSERT_EQ(table.size(), 35u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].emoji.size(), 4u) << i; // one supplementary-plane code point
        EXPECT_EQ(table[i].code.front(), '[');
        EXPECT_EQ(table[i].code.back(), ']');
        // The first closing bracket must be the last character, so codes written back to back,
        // like "[<o)][^o)]", still split in one way.
        EXPECT_EQ(table[i].code.find(']'), table[i].code.size() - 1) << table[i].code;
        // Compares each pair once. A repeated emoji or code would leave one direction with two
        // possible answers.
        for (size_t j = i + 1; j < table.size(); ++j) {
            EXPECT_NE(table[i].emoji, table[j].emoji);
            EXPECT_NE(table[i].code, table[j].code);
        }
    }
}

TEST(EmojiCodes, EveryEmojiRoundTrips)
{
    std::string emoji;
    std::string codes;
    for (const auto& row : ConvertToCommonEmoticonsHelper::emoticons()) {
        emoji += row.emoji;
        codes += row.code;
        EXPECT_EQ(toCodes(std::string(row.emoji)), row.code);
        EXPECT_EQ(toEmoji(std::string(row.code)), row.emoji);
    }
    // Joined without separators, neighbouring rows must still convert one by one.
    EXPECT_EQ(toCodes(emoji), codes);
    EXPECT_EQ(toEmoji(codes), emoji);

    const std::string message = "上课了\U0001F60A 记得签到\U0001F44D\U0001F44D, ok? \U0001F600";
    // U+1F600 has no row, so it stays an emoji among the codes.
    EXPECT_EQ(toCodes(message), "上课了[):] 记得签到[(D)][(D)], ok? \U0001F600");
    EXPECT_EQ(toEmoji(toCodes(message)), message);
}

TEST(EmojiCodes, KnownSpellings)
{
    struct Case {
        const char* codes;
        const char* shown;
    };
    // Matching is case-sensitive: "[:D]" converts but "[:d]" stays. In "[[:D]]" only the inner
    // four characters are replaced, leaving the outer brackets.
    const std::vector<Case> cases = {
        {"[:D]", "\U0001F603"},
        {"[(D)]", "\U0001F44D"},
        {"[:d] [(d)] [(h)] [:P] [:S]", "[:d] [(d)] [(h)] [:P] [:S]"},
        {"[:'(]", "\U0001F62D"},
        {"[<o)][^o)][({)][(})]", "\U0001F385\U0001F60F\U0001F60D\U0001F61A"},
        {"ab[:p]cd", "ab\U0001F60Bcd"},
        {"[[:D]]", "[\U0001F603]"},
        {"[:D", "[:D"},
        {"plain text, 中文 [brackets]", "plain text, 中文 [brackets]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toEmoji(c.codes), c.shown) << c.codes;
}

TEST(EmojiCodes, TextsWithoutTableEmojiStayUnchanged)
{
    for (const char* text : {"hello", "你好，同学", "\U0001F600\U0001F602", "[(x)]", "[]", "a:D)"}) {
        EXPECT_EQ(toCodes(text), text);
        EXPECT_EQ(toEmoji(text), text);
    }
}

TEST(EmojiCodes, ModifiersStayAfterTheCode)
{
    // Only the base emoji is replaced; the skin tone follows the code, so converting back joins
    // them again.
    EXPECT_EQ(toCodes("\U0001F44D\U0001F3FD"), "[(D)]\U0001F3FD");
    EXPECT_EQ(toCodes("\U0001F319\uFE0F!"), "[(S)]\uFE0F!");
    EXPECT_EQ(toEmoji("[(D)]\U0001F3FD"), "\U0001F44D\U0001F3FD");
}

TEST(EmojiCodes, TypedCodeIsShownAsEmoji)
{
    // A code the user types goes out unchanged and every reader sees the emoji.
    EXPECT_EQ(toCodes("[:p]"), "[:p]");
    EXPECT_EQ(toEmoji(toCodes("[:p]")), "\U0001F60B");
}

TEST(EmojiCodes, NonTextValuesShowNothing)
{
    using core::Value;
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value()), "");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(42)), "");
    // A code inside an array is not looked for.
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value::array({"[:D]"})), "");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value("")), "");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value("[:D]")), "\U0001F603");
    EXPECT_EQ(ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(static_cast<const char*>(nullptr)), "");
}

} // namespace
