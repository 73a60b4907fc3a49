/*
 * Checks the helpers that turn text into values and back: C-style integer parsing, lenient readers
 * for JSON members, strict JSON parsing, Base64, digests and URL encoding. Most tests run a table
 * of inputs against expected results. The lenient readers answer bad input with a fallback, while
 * parseJson and base64Decode answer it with an empty optional, and the tests hold the two manners
 * apart.
 */
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Value.h"

#include <gtest/gtest.h>

using namespace core;

TEST(ValueTest, IntValueFollowsCRules)
{
    struct Case { const char* text; long long expected; };
    // Leading blanks and one sign are accepted and reading stops at the first character that is no
    // digit, so "12abc" gives 12 and "2.9" gives 2. In " - 3" a blank parts the sign from the
    // digit, which gives 0. A number too large for long long stops at LLONG_MAX.
    const Case cases[] = {
        { "42", 42 }, { "  7", 7 }, { "-3", -3 }, { "+5", 5 }, { "12abc", 12 }, { "abc", 0 }, { "", 0 },
        { " - 3", 0 }, { "2.9", 2 }, { "99999999999999999999", LLONG_MAX },
    };
    for (const auto& c : cases)
        EXPECT_EQ(intValue(c.text), c.expected) << c.text;
}

TEST(ValueTest, LenientReadersKeepKindsApartAndNeverThrow)
{
    // The object holds one member of each JSON kind, so the readers below meet them all.
    Value v = Value::parse(R"({"n":1,"f":2.5,"s":"3","t":true,"z":null,"a":[1],"o":{}})");
    EXPECT_EQ(textAt(v, "n"), "1");
    EXPECT_EQ(textAt(v, "f"), "2.5");
    EXPECT_EQ(textAt(v, "s"), "3");
    EXPECT_EQ(textAt(v, "t"), "1");
    // Null, arrays and objects have no text form here and give the fallback, just as a missing key
    // does.
    EXPECT_EQ(textAt(v, "z", "dflt"), "dflt");
    EXPECT_EQ(textAt(v, "a", "dflt"), "dflt");
    EXPECT_EQ(textAt(v, "missing", "dflt"), "dflt");
    EXPECT_EQ(intAt(v, "s"), 3);
    // The fraction is cut off: 2.5 reads as 2.
    EXPECT_EQ(intAt(v, "f"), 2);
    EXPECT_EQ(intAt(v, "o", -1), -1);
    EXPECT_TRUE(boolAt(v, "t"));
    EXPECT_TRUE(boolOf(Value("1")));
    EXPECT_FALSE(boolOf(Value("0")));
    EXPECT_TRUE(boolOf(Value("YES")));
    EXPECT_FALSE(boolOf(Value("NO")));
    // The key's presence counts, not its value, so a null member is there.
    EXPECT_TRUE(has(v, "z"));
    EXPECT_FALSE(has(v, "missing"));
    EXPECT_EQ(textAt(Value("not an object"), "k", "x"), "x");
}

TEST(ValueTest, ParseJsonRejectsGarbage)
{
    EXPECT_TRUE(parseJson(R"({"state":1})").has_value());
    EXPECT_FALSE(parseJson("<html>").has_value());
    EXPECT_FALSE(parseJson("").has_value());
    // Key order is kept, as requests list their keys in a fixed order.
    auto v = parseJson(R"({"b":1,"a":2})");
    EXPECT_EQ(v->begin().key(), "b");
}

TEST(EncodingTest, Base64RoundTripsAndRejectsBadInput)
{
    struct Case { std::string plain, encoded; };
    // The last plain text is built with its length of 3, because its first byte is zero and would
    // end a C string at once.
    const Case cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foobar", "Zm9vYmFy" },
                           { std::string("\0\xff\x10", 3), "AP8Q" } };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), c.plain);
    }
    // The bad texts have too little padding, too much, a foreign character, more data after the
    // padding, or padding in front.
    for (const char* bad : { "Zg=", "Z===", "Zm9v!", "Zg==Zg==", "=Zg=" })
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

TEST(EncodingTest, Base64LinesBreakEvery64CharactersAndDecodeWhenAsked)
{
    std::string data(100, 'x');
    std::string wrapped = base64Encode(data, 64);
    // 100 bytes encode to 34 groups of 4, 136 characters, so the first line is full at 64 and the
    // break follows it.
    EXPECT_EQ(wrapped.find("\r\n"), 64u);
    EXPECT_FALSE(base64Decode(wrapped).has_value());
    EXPECT_EQ(base64Decode(wrapped, true), data);
}

TEST(EncodingTest, DigestsAndFormEncoding)
{
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(formEncode("a b+c=d&é"), "a%20b%2Bc%3Dd%26%C3%A9");
    // Decoding reads "+" as a blank as well, while formEncode writes a blank as "%20".
    EXPECT_EQ(urlDecode("a%20b+c%3D"), "a b c=");
    EXPECT_EQ(randomBytes(16).size(), 16u);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}

TEST(ValueTest, NestingBeyondAFewHundredLevelsIsNotJson)
{
    // Builds depth opening brackets followed by as many closing ones.
    auto nested = [](size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    struct Case { std::string text; bool parses; };
    // The accepted depths are 200 arrays, and 151 levels where an object holds 150 arrays. The
    // refused ones start at 50001, so the exact limit between them is left open.
    const Case cases[] = {
        { nested(200, '[', ']'), true },
        { "{\"a\":" + std::string(150, '[') + std::string(150, ']') + "}", true },
        // Brackets inside texts do not nest anything.
        { "[\"" + std::string(100000, '[') + "\\\"{\"]", true },
        { nested(100000, '[', ']'), false },
        { std::string(50000, '[') + "{\"a\":1}" + std::string(50000, ']'), false },
        { [] { std::string t; for (int i = 0; i < 100000; ++i) t += "{\"a\":"; t += "1"; return t + std::string(100000, '}'); }(), false },
        // Unclosed: refused without walking it.
        { std::string(1000000, '['), false },
    };
    for (const auto& c : cases) {
        auto parsed = parseJson(c.text);
        // The texts run to a million characters, so a failure prints the first 40.
        EXPECT_EQ(parsed.has_value(), c.parses) << c.text.substr(0, 40);
        if (parsed) {
            Value copy = *parsed; // copying and printing walk every level
            EXPECT_EQ(copy.dump(), parsed->dump());
        }
    }
}
