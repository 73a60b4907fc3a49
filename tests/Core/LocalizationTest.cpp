#include "TestSupport.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Localization.h"
#include "Platform/Core/NotificationCenter.h"

using namespace core;
using kestro::testing::KestroTest;
using kestro::testing::TempDir;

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
    Localization::reload(table.string());
    EXPECT_EQ(L("CP_OK"), "确定");
    EXPECT_EQ(L("CP_NO_SUCH_KEY"), "CP_NO_SUCH_KEY");
    EXPECT_EQ(LF("CP_SCORE_V", { 9.0 }), "9.0分");
    Localization::reload();
}

TEST(BundleTest, VersionsAndResources)
{
    EXPECT_FALSE(Bundle::shortVersion().empty());
    EXPECT_FALSE(Bundle::buildVersion().empty());
    EXPECT_EQ(Bundle::infoValue("CFBundleShortVersionString"), Bundle::shortVersion());
    EXPECT_FALSE(Bundle::pathForResource("Localizable", "json").empty());
    EXPECT_TRUE(Bundle::pathForResource("no-such-file", "png").empty());
    EXPECT_TRUE(Bundle::pathForResource("../CMakeLists", "txt").empty());
}

class NotificationCenterTest : public KestroTest {};

TEST_F(NotificationCenterTest, DestroyedObserversAreNeverCalled)
{
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    auto owner = std::make_shared<int>(0);
    center.addObserver(owner, "login_success", [&](const Notification& n) {
        ++calls;
        EXPECT_EQ(textAt(n.userInfo, "emuserid"), "u1");
    });
    center.post("login_success", nullptr, Value { { "emuserid", "u1" } });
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
    center.addObserver(owner, "changed", [&](const Notification&) { ++a; }, &senderA);
    center.addObserver(owner, "changed", [&](const Notification&) { ++b; });
    center.post("changed", &senderA);
    center.post("changed", &senderB);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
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
    center.addObserver(first, "n", [&](const Notification&) { center.removeObserver(second.get()); });
    center.addObserver(second, "n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}
