// Length limits of the account forms count what a person sees as one character, and a cut keeps
// whole characters.

#include "Class/UI/Login/TextLimit.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Runs a table of texts through prefixCharacters and characterCount, checking the cut at a limit
// and the number of characters a person would see.
struct CutCase {
    const char* name;
    std::string text;
    size_t limit;
    std::string expected;
    // Counts the whole text, not the cut one.
    size_t characters;
};

TEST(TextLimit, CutsKeepWholeCharacters)
{
    // The flag row holds two flags of two code points each: limit 1 keeps the first flag's eight
    // bytes, and the count is 2. Some literals are split because a following "a" or "b" would be
    // read as part of the hex escape.
    const CutCase cases[] = {
        { "ascii", "138000000012", 11, "13800000001", 12 },
        { "shorter than the limit", "1380", 11, "1380", 4 },
        { "chinese", "北京市海淀区", 3, "北京市", 6 },
        { "emoji outside the basic plane", "1234567890\xF0\x9F\x98\x80x", 11, "1234567890\xF0\x9F\x98\x80", 12 },
        { "emoji with a skin tone", "1234567890\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBDx", 11, "1234567890\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 12 },
        { "flag", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 1, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3", 2 },
        { "letter with a combining accent", "e\xCC\x81" "abc", 1, "e\xCC\x81", 4 },
        { "family joined by zero-width joiners", "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "b", 2,
            "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 3 },
        { "empty", "", 11, "", 0 },
        { "zero limit", "abc", 0, "", 3 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prefixCharacters(c.text, c.limit), c.expected) << c.name;
        EXPECT_EQ(characterCount(c.text), c.characters) << c.name;
    }
}

} // namespace
} // namespace kestro
