// The kestro program on a home whose keychain an ordinary user's start cannot change, as a student
// meets it: the file shut (mode 000), a folder at its place, or the home's records left by a start as
// another user (owned by that user, 0600), and the keychain read-only (0400 in a 0500 folder). A
// sign-in by hand holds for the run, with no false reset of the password, and the student is told;
// a logout holds at every later start, also the first that can read the keychain again.

#include "ProgramRun.h"
#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {
namespace {

namespace fs = core::fs;

class KeychainProgramTest : public ::testing::Test {
protected:
    fs::path home() const { return m_dir.path() / "home"; }
    fs::path keychain() const { return home() / "Library" / "Keychains" / "keychain.json"; }

    // Runs the program on the home with the script (its lines after the moment every script names).
    ProgramRun run(const std::string& name, const std::string& lines, FileModes modes = FileModes::AsAnOrdinaryUser)
    {
        auto script = m_dir.path() / (name + ".txt");
        std::ofstream(script) << "now 2026-12-14 10:00:00\n" << lines;
        return runKestro("--home " + home().string() + " --script " + script.string(), {}, {}, 150, modes);
    }
    // The first start: a fresh install, signed in, the password kept in the keychain.
    void signInFirst()
    {
        auto first = run("first", signInScript("20150101"));
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_EQ(passwordStored(), true) << "the keychain keeps the password at first";
    }
    // Whether the keychain file holds a password item.
    std::optional<bool> passwordStored() const
    {
        auto text = core::files::read(keychain());
        if (!text)
            return std::nullopt;
        auto items = core::parseJson(*text);
        if (!items || !items->is_object())
            return std::nullopt;
        for (const auto& [key, item] : items->items())
            if (core::textAt(item, "account") == "login_userpwd")
                return true;
        return false;
    }

    TempDir m_dir;
};

// The lines of signing in on the login screen a start shows, being told that this phone could not
// keep the sign-in, then going on to the tabs and signing out.
const char* const kSignInByHandThenOut = "tap 登录\n"
                                         "type 20150101 into \"请输入学号\"\n"
                                         "type abc123 into \"请输入密码\"\n"
                                         "done\n"
                                         "tap 登录\n"
                                         "wait 2\n"
                                         "expect 此手机未能保存登录信息\n"
                                         "alert 确定\n"
                                         "wait 60\n"
                                         "expect no 密码已重置\n"
                                         "expect screen ChatListViewController\n"
                                         "tab 2\n"
                                         "expect screen CPCourseViewController\n"
                                         "tab 我的\n"
                                         "tap 设置\n"
                                         "tap 退出\n"
                                         "wait 2\n"
                                         "expect screen CPLoginViewController\n";

enum class Unreadable { FileShut, AFolderInItsPlace, RecordsOfAnotherUser };
struct UnreadableCase {
    const char* name;
    Unreadable way;
    // What the start says of the keychain on standard error.
    const char* why;
    // The lines that lead to the login screen first (the guide pages where the defaults are not read).
    const char* toLogin;
};

class UnreadableKeychainProgramTest : public KeychainProgramTest, public ::testing::WithParamInterface<UnreadableCase> { };

TEST_P(UnreadableKeychainProgramTest, ASignInByHandHoldsForTheRunAndTheLogoutForEveryLaterStart)
{
    const auto& c = GetParam();
    signInFirst();
    auto asWritten = core::files::read(keychain());
    ASSERT_TRUE(asWritten);
    std::vector<fs::path> shut { keychain() };
    if (c.way == Unreadable::FileShut) {
        ASSERT_EQ(::chmod(keychain().c_str(), 0000), 0);
    } else if (c.way == Unreadable::AFolderInItsPlace) {
        fs::remove(keychain());
        fs::create_directories(keychain() / "inside");
    } else {
        // What a start as root leaves on the user's home: its records the other user's, 0600.
        shut = { keychain(), home() / "Library" / "Preferences" / "kestro.defaults.json", home() / "Documents" / "login_userinfo",
            home() / "Library" / "Cookies" / "cookies.txt" };
        for (const auto& file : shut) {
            ASSERT_TRUE(fs::exists(file)) << file;
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << file;
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0) << file;
        }
    }

    auto second = run("second", std::string(c.toLogin) + "expect screen CPLoginViewController\n" + kSignInByHandThenOut);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find("重置提示"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("the keychain " + keychain().string() + " cannot be read (" + c.why + ")"), std::string::npos)
        << second.output;

    // The start that can read the keychain again finds it as it was, and the student signed out.
    if (c.way == Unreadable::AFolderInItsPlace) {
        fs::remove_all(keychain());
        ASSERT_TRUE(core::files::writeAtomically(keychain(), *asWritten, core::files::Mode::Secret));
    }
    for (const auto& file : shut)
        ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0) << file;
    ASSERT_EQ(::chmod(keychain().c_str(), 0600), 0);
    ASSERT_EQ(core::files::read(keychain()).value_or(""), *asWritten) << "never written over";
    auto third = run("third", "expect screen CPLoginViewController\n", FileModes::AsTheTestRuns);
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_EQ(passwordStored(), false) << "the password the logout left goes at the first start that can change the keychain";
    auto fourth = run("fourth", "expect screen CPLoginViewController\n");
    EXPECT_EQ(fourth.status, 0) << fourth.output;
}

INSTANTIATE_TEST_SUITE_P(Ways, UnreadableKeychainProgramTest,
    ::testing::Values(UnreadableCase { "FileShut", Unreadable::FileShut, "Permission denied", "" },
        UnreadableCase { "AFolderInItsPlace", Unreadable::AFolderInItsPlace, "Is a directory", "" },
        UnreadableCase { "RecordsOfAnotherUser", Unreadable::RecordsOfAnotherUser, "Permission denied",
            "swipe left\nswipe left\ntap id:guideEnter\n" }),
    [](const auto& info) { return std::string(info.param.name); });

// The keychain read but read-only (the file 0400 in a 0500 folder): the start resumes the stored
// sign-in, the logout goes through, and neither a start on the same keychain nor the first that can
// change it signs the student back in.
TEST_F(KeychainProgramTest, ALogoutOnAReadOnlyKeychainIsNotUndoneByALaterStart)
{
    signInFirst();
    auto folder = keychain().parent_path();
    ASSERT_EQ(::chmod(keychain().c_str(), 0400), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    auto out = run("out", "expect screen ChatListViewController\n"
                          "tab 我的\n"
                          "tap 设置\n"
                          "tap 退出\n"
                          "wait 2\n"
                          "expect screen CPLoginViewController\n");
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_NE(out.output.find("the keychain " + keychain().string() + " cannot be written"), std::string::npos) << out.output;
    EXPECT_EQ(passwordStored(), true);

    auto again = run("again", "wait 2\nexpect screen CPLoginViewController\n");
    EXPECT_EQ(again.status, 0) << again.output;

    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    auto writable = run("writable", "wait 2\nexpect screen CPLoginViewController\n");
    EXPECT_EQ(writable.status, 0) << writable.output;
    EXPECT_EQ(passwordStored(), false);
}

} // namespace
} // namespace kestro::testing
