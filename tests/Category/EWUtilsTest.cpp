// Text validators and utilities by case tables.

#include "Class/Category/EWUtils.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/UserDefaults.h"
#include "Platform/Device/Environment.h"
#include "Platform/Net/HttpClient.h"

#include "support/TestSupport.h"

namespace kestro {
namespace {

// Runs the text validators over tables of inputs and expected verdicts, then checks the digest,
// encoding and string helpers on literal values. The later tests use the KestroTest fixture
// because they touch stored defaults, files, the simulated device and the shared HTTP client.
// There, relaunch separates what was really stored from what was merely held in memory, so the
// order of saving, clearing, relaunching and loading matters.
struct Check {
    std::string text;
    bool valid;
};

// Takes a plain function pointer, so a validator must have exactly this signature. A failed row
// does not stop the rest, and the quotes in the message make leading or trailing blanks visible.
void expectAll(bool (*check)(std::string_view), const std::vector<Check>& rows)
{
    for (const auto& row : rows)
        EXPECT_EQ(check(row.text), row.valid) << "'" << row.text << "'";
}

TEST(EWValidators, PhoneNumber)
{
    // Accepted are an 11-digit mobile number, or a 7 or 8 digit local number with an optional area
    // code of 3 or 4 digits and an optional extension of 1 to 4 digits. A hyphen needs digits
    // after it, so "12345678-" fails. Spaces and a country prefix are rejected.
    expectAll(ew_checkPhoneNumber, {
        { "13800138000", true },
        { "1380013800", false },
        { "138001380001", false },
        { "1234567", true },
        { "12345678", true },
        { "123456", false },
        { "0755-1234567", true },
        { "075-12345678", true },
        { "07555-1234567", false },
        { "0755-1234567-1234", true },
        { "0755-1234567-12345", false },
        { "12345678-1", true },
        { "12345678-", false },
        { "138 0013 8000", false },
        { "+8613800138000", false },
        { "", false },
    });
}

TEST(EWValidators, Date)
{
    // Empty text passes here, unlike in the phone and password tables. Each separator may be a
    // hyphen, slash, space, tab or nothing, independently of the other, so "2016-0229" is valid.
    // Month and day take one or two digits: "201611" reads as 2016, 1, 1, while "004" is too long.
    // The day is checked against the month, so 31 April fails with or without separators.
    expectAll(ew_checkTimeNumber, {
        { "", true },
        { "2016-02-29", true },
        { "2000/2/29", true },
        { "2017-02-29", false },
        { "2017-02-28", true },
        { "1999-04-31", false },
        { "19990431", false },
        { "1999-04-30", true },
        { "19990430", true },
        { "1999 4 30", true },
        { "1999\t4\t30", true },
        { "1900-02-29", true },
        { "2100-02-29", true },
        { "2001-02-29", false },
        { "99-04-30", false },
        { "1999--04-30", false },
        { "1999-13-01", false },
        { "1999-00-10", false },
        { "1999-01-00", false },
        { "1999-01-32", false },
        { "1999-1-31", true },
        { "1999-004-01", false },
        { "2016-0229", true },
        { "1999-0229", false },
        { "201611", true },
        { "1999.01.01", false },
        { "1999-01-01 ", false },
        { "abcd-01-01", false },
    });
}

TEST(EWValidators, IdentityCardNumber)
{
    // The 18 characters are a six-digit region, an eight-digit birth date, three digits and a last
    // character that is a digit or X in either case. The region may not start with 0. The date
    // part is checked too: 19490431 and 19491301 both fail. A trailing blank fails because the
    // whole text must match.
    expectAll(ew_checkIDNumber, {
        { "11010519491231002X", true },
        { "11010519491231002x", true },
        { "110105194912310021", true },
        { "110105200112310021", false },
        { "110105196002290021", false },
        { "110105196002280021", true },
        { "110105194904310021", false },
        { "110105194913010021", false },
        { "01010519491231002X", false },
        { "11010519491231002Y", false },
        { "1101051949123100", false },
        { "110105194912310021 ", false },
    });
}

TEST(EWValidators, PasswordRule)
{
    // Needs 6 to 20 characters, only ASCII letters and digits, with at least one of each. The
    // second row has exactly 20 characters and the sixth has 21.
    expectAll(ew_checkNumAndCharacter, {
        { "abc123", true },
        { "A1b2C3d4E5f6G7h8I9j0", true },
        { "123456", false },
        { "abcdef", false },
        { "ab12c", false },
        { "A1b2C3d4E5f6G7h8I9j0k", false },
        { "abc_123", false },
        { "abc 123", false },
        { "密码abc123", false },
        { "", false },
    });
}

TEST(EWValidators, Email)
{
    // The last domain part must have 2 to 4 letters, so "c" and "abcde" fail while "info" passes.
    expectAll(ew_checkEmail, {
        { "a.b@example.cn", true },
        { "x_y%z+w-1@mail.example.com", true },
        { "a@b.info", true },
        { "a@b.c", false },
        { "a@b.abcde", false },
        { "@b.cn", false },
        { "a@.cn", false },
        { "a b@x.cn", false },
        { "a@x.cn ", false },
    });
}

TEST(EWText, DigestsAndEncodings)
{
    EXPECT_EQ(ew_md5Encrypt(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ew_md5Encrypt("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The explicit length 3 is needed to get the zero byte into the string; built from the literal
    // alone it would already end after "a".
    EXPECT_EQ(ew_md5Encrypt(std::string("a\0b", 3)), ew_md5Encrypt("a")) << "stops at the first zero byte";

    // 60 bytes encode to 60 / 3 * 4 = 80 characters, longer than the usual 64 or 76 character
    // line, so any inserted line break would show up.
    std::string sixty(60, 'k');
    EXPECT_EQ(ew_base64Encode(sixty).size(), 80u);
    EXPECT_EQ(ew_base64Encode(sixty).find('\n'), std::string::npos);
    EXPECT_EQ(ew_base64Encode("张三"), "5byg5LiJ");
    EXPECT_EQ(ew_base64Decode("5byg5LiJ"), "张三");
    // Decoding is strict and gives no value for a length that is not a multiple of four, for a
    // line break, or for bytes that are not valid text.
    EXPECT_FALSE(ew_base64Decode("abc"));
    EXPECT_FALSE(ew_base64Decode("YWJj\n"));
    EXPECT_FALSE(ew_base64Decode("/w==")) << "not UTF-8";

    EXPECT_EQ(ew_urlEncode("a b&c=d/é;?:@$+{}<>,"), "a%20b%26c%3Dd%2F%C3%A9%3B%3F%3A%40%24%2B%7B%7D%3C%3E%2C");
    EXPECT_EQ(ew_urlEncode("-_.!~*'()"), "-_.!~*'()");
    // A plus sign stays a plus, and incomplete or non-hex escapes are copied through unchanged
    // while the valid ones around them are decoded.
    EXPECT_EQ(ew_urlDecode("a%20b+c%zz%E5%BC%A0%4"), "a b+c%zz张%4");
}

TEST(EWText, TrimmingReplacingSplitting)
{
    // Blanks and line breaks go everywhere in the text but the tab stays. The next helper instead
    // trims only the ends, tabs included.
    EXPECT_EQ(ew_removeSpacesAndLineBreaks(" a b\nc\td "), "abc\td");
    EXPECT_EQ(ew_removeSpaces(" \t a b \t"), "a b");
    EXPECT_TRUE(ew_hasSubString("kestro", "str"));
    EXPECT_FALSE(ew_hasSubString("kestro", "x"));
    EXPECT_EQ(ew_replaceString("a-b-c", "-", "+="), "a+=b+=c");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // third is left over.
    EXPECT_EQ(ew_replaceString("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ew_replaceString("abc", "", "x"), "abc");
    // Neighbouring separators keep the empty part between them, so positions are preserved. An
    // empty separator gives the whole text as one part.
    EXPECT_EQ(wk_sepratorwithString("a,b,,c", ","), (std::vector<std::string> { "a", "b", "", "c" }));
    EXPECT_EQ(wk_sepratorwithString("abc", ""), (std::vector<std::string> { "abc" }));
}

class EWUtilsTest : public testing::KestroTest { };

TEST_F(EWUtilsTest, UserDefaultsShortcuts)
{
    EWUtils::setObject("1", "setOpenHelper");
    // Storing null leaves the earlier value in place; only deleteObject below removes it.
    EWUtils::setObject(nullptr, "setOpenHelper");
    EXPECT_EQ(EWUtils::getObjectForKey("setOpenHelper"), core::Value("1"));
    relaunch();
    EXPECT_EQ(EWUtils::getObjectForKey("setOpenHelper"), core::Value("1"));
    EWUtils::deleteObject("setOpenHelper");
    EXPECT_FALSE(EWUtils::getObjectForKey("setOpenHelper"));
}

TEST_F(EWUtilsTest, FilesSoundsAndDialler)
{
    EXPECT_EQ(EWUtils::ew_cachePath(), core::AppHome::library() / "Caches");
    EXPECT_FALSE(EWUtils::ew_fileExist("note.txt"));
    core::files::writeAtomically(EWUtils::ew_documentFile("note.txt"), "x");
    EXPECT_TRUE(EWUtils::ew_fileExist("note.txt"));
    EXPECT_FALSE(EWUtils::ew_bundleVersion().empty());

    auto& env = device::Environment::current();
    // An empty path and a missing file are both ignored silently.
    EWUtils::ew_playSound("");
    EWUtils::ew_playSound((core::AppHome::documents() / "missing.caf").string());
    EXPECT_TRUE(env.soundsPlayed().empty());
    // The file holds only "x", so existence is enough for the simulated device to record a sound,
    // together with one vibration.
    EWUtils::ew_playSoundWithVibrate(EWUtils::ew_documentFile("note.txt").string());
    EXPECT_EQ(env.soundsPlayed().size(), 1u);
    EXPECT_EQ(env.vibrations().size(), 1u);

    // The prompt scheme is declared as installed before dialling, and the number is then opened
    // through it.
    env.setInstalledSchemes({ "telprompt" });
    EWUtils::ew_callNumber("10086");
    ASSERT_EQ(env.openedURLs().size(), 1u);
    EXPECT_EQ(env.openedURLs()[0].what, "telprompt:10086");
}

TEST_F(EWUtilsTest, SavedCookiesComeBackAfterARelaunchAndStayOutOfTheDefaultsFile)
{
    auto& http = net::HttpClient::shared();
    http.clearCookies();
    // The seven tab-separated fields follow the Netscape cookie file layout; an expiry of 0 marks
    // a session cookie, the kind that normally would not outlive the process.
    http.importCookies({ "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tsecret42" });
    EWUtils::saveCookies();
    // The client is shared and could still hold the cookie, so it is emptied here to make sure
    // that loadCookies brings it back from storage.
    http.clearCookies();
    relaunch();
    EWUtils::loadCookies();
    EXPECT_EQ(http.cookies(), (std::vector<std::string> { "session=secret42" }));
    auto defaults = core::files::read(core::AppHome::preferences() / "kestro.defaults.json").value_or("");
    EXPECT_EQ(defaults.find("secret42"), std::string::npos);
    // Leaves the shared client empty for the tests that follow.
    http.clearCookies();
}

} // namespace
} // namespace kestro
