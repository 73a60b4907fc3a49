// What a person sees as one character: counted, cut and deleted whole.

#include "Platform/Core/Characters.h"

#include <gtest/gtest.h>

namespace {

// One row of the table below. The length of `characters` is the expected count, and its entries
// are the pieces expected when walking forward, deleting from the end and cutting.
struct CharacterCase {
    const char* name;
    std::string text;
    // The characters in order; joined they are the text.
    std::vector<std::string> characters;
};

// Two regional indicators of four UTF-8 bytes each, so eight bytes have to come back as a single
// character.
const std::string kFlagCN = "\U0001F1E8\U0001F1F3";
const std::string kFlagUS = "\U0001F1FA\U0001F1F8";
const std::string kThumbsUpMedium = "\U0001F44D\U0001F3FD";
// Four emoji with three zero-width joiners between them: 4 * 4 + 3 * 3 = 25 bytes that count as
// one character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// A plain digit, a variation selector and the enclosing keycap: 1 + 3 + 3 = 7 bytes. The digit
// alone is a character too, as the "2" in the keycaps row shows.
const std::string kKeycapOne = "1\uFE0F\u20E3";
const std::string kKeycapHash = "#\uFE0F\u20E3";

// Runs each row through the forward walk, the count, deletion from the end and the prefix cut, so
// that the functions have to agree on the same boundaries.
TEST(Characters, EachCharacterIsWhatAPersonSees)
{
    // Regional indicators pair up from the left, so three of them give a flag and a leftover. In
    // the broken byte row the literal is split before "b" because b is a hex digit and would
    // otherwise be read as part of the \xFF escape.
    const CharacterCase cases[] = {
        { "ascii", "ab1", { "a", "b", "1" } },
        { "chinese", "你好", { "你", "好" } },
        { "emoji outside the basic plane", "a\U0001F60A", { "a", "\U0001F60A" } },
        { "flag", "好" + kFlagCN, { "好", kFlagCN } },
        { "two flags side by side", kFlagCN + kFlagUS, { kFlagCN, kFlagUS } },
        { "three regional indicators: a flag and a lone one", kFlagCN + "\U0001F1FA", { kFlagCN, "\U0001F1FA" } },
        { "skin tone", "x" + kThumbsUpMedium + "y", { "x", kThumbsUpMedium, "y" } },
        { "family joined by zero-width joiners", kFamily + "!", { kFamily, "!" } },
        { "keycaps", kKeycapOne + kKeycapHash + "2", { kKeycapOne, kKeycapHash, "2" } },
        { "emoji with a variation selector", "\u2764\uFE0F", { "\u2764\uFE0F" } },
        { "letter with a combining accent", "e\u0301a", { "e\u0301", "a" } },
        { "hangul jamo", "\u1100\u1161\u11A8\u1100", { "\u1100\u1161\u11A8", "\u1100" } },
        // A written syllable takes the jamo that may follow it: LV a vowel or a final, LVT a final.
        { "hangul LV syllable and a final", "\uAC00\u11A8a", { "\uAC00\u11A8", "a" } },
        { "hangul LV syllable and a vowel", "\uAC00\u1161", { "\uAC00\u1161" } },
        { "hangul LVT syllable and a final", "\uAC01\u11A8\uAC01", { "\uAC01\u11A8", "\uAC01" } },
        { "hangul LVT syllable before a vowel stays apart", "\uAC01\u1161", { "\uAC01", "\u1161" } },
        { "hangul LVT syllable before a leading consonant stays apart", "\uAC01\u1100", { "\uAC01", "\u1100" } },
        // A prepended mark (the Arabic number sign) belongs to what follows it, not to what came before.
        { "prepend joins the next code point", "a\u06001b", { "a", "\u06001", "b" } },
        { "two prepends and a letter", "\u0600\u0601\u0661", { "\u0600\u0601\u0661" } },
        { "prepend before a line break stays alone", "\u0600\nb", { "\u0600", "\n", "b" } },
        { "prepend at the end stays alone", "a\u0600", { "a", "\u0600" } },
        { "a spacing mark joins the letter before it", "\u0915\u093F\u0915", { "\u0915\u093F", "\u0915" } },
        { "CR LF is one", "a\r\nb", { "a", "\r\n", "b" } },
        { "a joiner between letters joins nothing after it", "a\u200Db", { "a\u200D", "b" } },
        // Only an emoji (with its extenders) joins the emoji after a joiner.
        { "a joiner after a letter leaves the emoji after it alone", "a\u200D\U0001F44D", { "a\u200D", "\U0001F44D" } },
        { "a joiner after a Chinese character too", "好\u200D\U0001F469", { "好\u200D", "\U0001F469" } },
        { "a joiner after a keycap's digit too", "1\uFE0F\u200D\U0001F44D", { "1\uFE0F\u200D", "\U0001F44D" } },
        { "a joiner after a letter with a skin tone too", "a\U0001F3FD\u200D\U0001F44D", { "a\U0001F3FD\u200D", "\U0001F44D" } },
        { "a second joiner ends the emoji sequence", "\U0001F44D\u200D\u200D\U0001F44D", { "\U0001F44D\u200D\u200D", "\U0001F44D" } },
        { "an emoji with a skin tone joins over a joiner", "\U0001F469\U0001F3FD\u200D\U0001F4BB!", { "\U0001F469\U0001F3FD\u200D\U0001F4BB", "!" } },
        { "a broken byte stands alone", "a\xFF" "b", { "a", "\xFF", "b" } },
        { "empty", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> walked;
        // The loop header has no step: `i` moves to the boundary just found, so the pieces touch
        // and no byte is skipped.
        for (size_t i = 0; i < c.text.size();) {
            size_t next = core::nextCharacterBoundary(c.text, i);
            // Must be fatal. A boundary that did not advance would repeat this loop forever, and
            // one lying behind `i` would make `next - i` wrap around.
            ASSERT_GT(next, i);
            walked.push_back(c.text.substr(i, next - i));
            i = next;
        }
        EXPECT_EQ(walked, c.characters);
        EXPECT_EQ(core::characterCount(c.text), c.characters.size());
        // Deleting from the end takes one whole character at a time.
        std::string text = c.text;
        // Counts down from the size so that `k - 1` stays a valid index; for the empty text the
        // body never runs. "a\r\nb" loses "b", then "\r\n" in one step, then "a".
        for (size_t k = c.characters.size(); k > 0; --k) {
            EXPECT_EQ(text.substr(core::previousCharacterBoundary(text, text.size())), c.characters[k - 1]);
            text = core::dropLastCharacter(text);
        }
        EXPECT_EQ(text, "");
        // A cut keeps whole characters.
        if (!c.characters.empty()) {
            // The guard is needed because `front()` on an empty vector is undefined.
            EXPECT_EQ(core::characterPrefix(c.text, 1), c.characters.front());
        }
        // Asking for more characters than there are gives the whole text, and for the empty row
        // this asks for three of none.
        EXPECT_EQ(core::characterPrefix(c.text, c.characters.size() + 3), c.text);
        EXPECT_EQ(core::characterPrefix(c.text, 0), "");
    }
}

} // namespace
