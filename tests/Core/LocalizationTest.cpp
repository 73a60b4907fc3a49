/*
 * Checks text formatting, the table of localized texts, bundle lookups and the delivery of
 * notifications. Keys are looked up in a table that `Localization::reload` replaces for the whole
 * process, and `LF` feeds the text it finds to the formatter. Tests that load a table of their own
 * therefore finish by reloading the shipped one. The notification tests share the default center,
 * where a registration lasts as long as its owner or until it is removed.
 */
#include "TestSupport.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

using namespace core;
using kestro::testing::KestroTest;
using kestro::testing::TempDir;

// Besides the plain conversions, the rows fix the odd cases: a number format accepts a text
// argument, a missing argument leaves nothing in its place, and an unknown conversion or a lone
// percent sign at the end is kept as written.
TEST(FormatTest, FormatsOfTheTableTakeArgumentsInOrder)
{
    struct Case { std::string format; std::vector<FormatArg> args; std::string expected; };
    const std::vector<Case> cases {
        { "%@/%@", { std::string("1"), std::string("3") }, "1/3" },
        { "%d/%d", { 1LL, 3LL }, "1/3" },
        { "%ld分", { 12LL }, "12分" },
        { "%.1f分", { 9.5 }, "9.5分" },
        { "%f", { 1.0 }, "1.000000" },
        { "%02d:%02d", { 5LL, 7LL }, "05:07" },
        { "100%%", {}, "100%" },
        { "%d", { std::string("42") }, "42" },
        { "%@", { 7LL }, "7" },
        { "%@ and %@", { std::string("one") }, "one and " },
        { "trailing %", {}, "trailing %" },
        { "%y", { 1LL }, "%y" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
}

// The inserted text is not scanned again; otherwise its "%d" and "%s" would be taken for
// conversions with no arguments left.
TEST(FormatTest, AnArgumentIsNeverAFormat)
{
    EXPECT_EQ(formatString("%@", { std::string("%d%s%n%@") }), "%d%s%n%@");
}

class LocalizationTest : public KestroTest {};

TEST_F(LocalizationTest, KeysComeFromTheTableAndMissingKeysReturnTheKey)
{
    TempDir dir;
    auto table = dir.path() / "Localizable.json";
    files::writeAtomically(table, R"({"CP_OK":"确定","CP_SCORE_V":"%.1f分"})");
    // The table is static state, so this small one stays in force for whatever runs next until it
    // is replaced.
    Localization::reload(table.string());
    EXPECT_EQ(L("CP_OK"), "确定");
    EXPECT_EQ(L("CP_NO_SUCH_KEY"), "CP_NO_SUCH_KEY");
    // The key gives "%.1f分", and 9.0 put into it gives "9.0分".
    EXPECT_EQ(LF("CP_SCORE_V", { 9.0 }), "9.0分");
    // Without a path, the shipped table is loaded again.
    Localization::reload();
}

TEST_F(LocalizationTest, ATableNamingAKeyTwiceIsRefusedWhole)
{
    TempDir dir;
    auto table = dir.path() / "Localizable.json";
    struct Case { const char* text; const char* repeated; };
    // The repeats differ in kind: neighbours with different texts, the same text with another key
    // between, and a space and line break around the second key, which a plain text search for the
    // key and colon could miss.
    const std::vector<Case> cases {
        // The parser alone would keep one of the two texts and say nothing.
        { R"({"CP_OK":"确定","CP_ALL":"全部","CP_ALL":"全选"})", "CP_ALL" },
        { R"({"CP_ALL":"全部","CP_OK":"确定","CP_ALL":"全部"})", "CP_ALL" },
        { "{\"CP_OK\":\"确定\",\n  \"CP_OK\" : \"好\"}", "CP_OK" },
    };
    for (const auto& c : cases) {
        files::writeAtomically(table, c.text);
        EXPECT_FALSE(Localization::reload(table.string())) << c.text;
        EXPECT_THAT(Localization::loadError(), ::testing::HasSubstr(c.repeated));
        // In the first two rows CP_OK itself is not repeated, yet it has to be gone as well.
        EXPECT_FALSE(Localization::hasKey("CP_OK")) << "no text of a refused table is used";
        EXPECT_EQ(L("CP_OK"), "CP_OK");
    }

    // The same name in two different objects is not a repeat; a table that is not an object is refused.
    files::writeAtomically(table, R"({"CP_OK":"确定","CP_NESTED":{"CP_OK":"x"}})");
    EXPECT_TRUE(Localization::reload(table.string())) << Localization::loadError();
    EXPECT_EQ(L("CP_OK"), "确定");
    files::writeAtomically(table, R"(["CP_OK"])");
    EXPECT_FALSE(Localization::reload(table.string()));

    // The table the app ships is taken: each of its keys is there once.
    EXPECT_TRUE(Localization::reload()) << Localization::loadError();
    // The message left by the refused array above must be cleared by a successful load.
    EXPECT_EQ(Localization::loadError(), "");
    EXPECT_EQ(L("CP_ALL"), "全部");
    EXPECT_EQ(L("CP_SELECTALL"), "全选");
}

TEST_F(LocalizationTest, EveryKeyTheAppNamesIsInTheShippedTable)
{
    // A key missing from the table shows on screen as the key itself; merging or removing repeated
    // keys must not lose one that a screen uses.
    ASSERT_TRUE(Localization::reload()) << Localization::loadError();
    // The `re` delimiter is needed because the pattern contains a parenthesis followed by a quote,
    // which would end an ordinary raw string. Group 1 is the key without its quotes.
    const std::regex key(R"re("(CP_[A-Z0-9_]+)")re");
    auto classes = std::filesystem::path(Bundle::resourceDirectory()).parent_path() / "Class";
    ASSERT_TRUE(std::filesystem::is_directory(classes)) << classes;
    size_t named = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(classes)) {
        auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        // The match iterator points into this string, so it has to be a named variable that
        // outlives the loop. A file that cannot be read counts as empty.
        auto text = files::read(entry.path().string()).value_or("");
        for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it, ++named)
            EXPECT_TRUE(Localization::hasKey((*it)[1])) << (*it)[1] << " in " << entry.path().filename();
    }
    // Guards against passing for nothing: if the walk or the pattern found no keys, no expectation
    // above would have run. Repeated mentions count each time.
    EXPECT_GT(named, 100u);
}

TEST(BundleTest, VersionsAndResources)
{
    EXPECT_FALSE(Bundle::shortVersion().empty());
    EXPECT_FALSE(Bundle::buildVersion().empty());
    EXPECT_EQ(Bundle::infoValue("CFBundleShortVersionString"), Bundle::shortVersion());
    EXPECT_FALSE(Bundle::pathForResource("Localizable", "json").empty());
    EXPECT_TRUE(Bundle::pathForResource("no-such-file", "png").empty());
    // A name that climbs out of the resource directory finds nothing.
    EXPECT_TRUE(Bundle::pathForResource("../CMakeLists", "txt").empty());
}

class NotificationCenterTest : public KestroTest {};

TEST_F(NotificationCenterTest, DestroyedObserversAreNeverCalled)
{
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    // Only the lifetime of this object matters, not its value.
    auto owner = std::make_shared<int>(0);
    center.addObserver(owner, "login_success", [&](const Notification& n) {
        ++calls;
        EXPECT_EQ(textAt(n.userInfo, "emuserid"), "u1");
    });
    center.post("login_success", nullptr, Value { { "emuserid", "u1" } });
    // Drops the only reference the test holds. If the center kept the owner alive, the second post
    // would raise `calls` to 2.
    owner.reset();
    center.post("login_success");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, ObjectFilterAndRemoval)
{
    auto& center = NotificationCenter::defaultCenter();
    auto owner = std::make_shared<int>(0);
    int a = 0, b = 0;
    int senderA = 0, senderB = 0;
    // With a sender given, only posts from that address arrive. The two posts below therefore give
    // `a` 1 and `b`, which has no filter, 2.
    center.addObserver(owner, "changed", [&](const Notification&) { ++a; }, &senderA);
    center.addObserver(owner, "changed", [&](const Notification&) { ++b; });
    center.post("changed", &senderA);
    center.post("changed", &senderB);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // One call by owner removes both registrations, so the sum stays at 1 + 2 = 3 after the last
    // post.
    center.removeObserver(owner.get());
    center.post("changed", &senderA);
    EXPECT_EQ(a + b, 3);
}

TEST_F(NotificationCenterTest, AnObserverMayRemoveAnotherDuringDelivery)
{
    auto& center = NotificationCenter::defaultCenter();
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(0);
    int secondCalls = 0;
    // Registered first so that it runs before the second observer; the removal has to take effect
    // within the post already under way, not just for later ones.
    center.addObserver(first, "n", [&](const Notification&) { center.removeObserver(second.get()); });
    center.addObserver(second, "n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}
