// The kestro program on a home whose keychain an ordinary user's start cannot change, as a student
// meets it: the file shut (mode 000), a folder at its place, or the home's records left by a start as
// another user (owned by that user, 0600), and the keychain read-only (0400 in a 0500 folder). A
// sign-in by hand holds for the run, with no false reset of the password, and the student is told;
// a logout holds at every later start, also the first that can read the keychain again, and so does
// what the student was told: a later start asks for the password, never trying the one the keychain
// still holds (also after a password changed in the app).

#include "ProgramRun.h"
#include "SharedSandbox.h"
#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <gmock/gmock.h>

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
        std::string config = m_config.empty() ? "" : " --config " + m_config;
        return runKestro("--home " + home().string() + config + " --script " + script.string(), {}, {}, 150, modes);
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
    // The configuration of a platform outside the program, when the test runs one.
    std::string m_config;
};

// What ends a logout's lines: the logout ends once the messaging service has let the student go,
// which may wait for its answer to the start's sign-in; `im status` waits for what the messaging
// client still asks of the service, a `wait` does not (the held-relay program test shows it).
const char* const kLogoutEnds = "im status\n";

// The lines of signing in on the login screen a start shows, being told that this phone could not
// keep the sign-in, then going on to the tabs and signing out.
const std::string kSignInByHandThenOut = std::string("tap 登录\n"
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
                                         "tap 退出\n")
    + kLogoutEnds + "expect screen CPLoginViewController\n";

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
    auto out = run("out", std::string("expect screen ChatListViewController\n"
                                      "tab 我的\n"
                                      "tap 设置\n"
                                      "tap 退出\n")
            + kLogoutEnds + "expect screen CPLoginViewController\n");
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

// A keychain that keeps what it holds but takes no new password (its folder read-only, 0555), or
// one shut (the file 000) and readable again later; the password changed on another phone, or not.
// The student signs in by hand and is told this phone could not keep the sign-in: every later start
// asks for the password as told, says nothing of a reset, and never sends the password the keychain
// still holds (a wrong one would count against the account); the first start that can change the
// keychain removes it.
enum class Keeps { NoNewPassword, NothingUntilReadableAgain };
struct StaleCase {
    const char* name;
    Keeps keychain;
    bool changedElsewhere;
    // The lines from the start to the login screen, with the keychain as the case leaves it.
    const char* toLogin;
};

// A platform outside the program, which keeps what it was asked.
class PlatformProgramTest : public KeychainProgramTest {
protected:
    void SetUp() override
    {
        auto options = m_sandbox.defaultOptions();
        options.keepRequests = true;
        std::string error;
        ASSERT_TRUE(m_sandbox.start(&error, options)) << error;
        m_config = m_sandbox.configPath();
    }
    void TearDown() override { m_sandbox.stop(); }

    // What the platform was asked to sign in since the last look, and whether it took each.
    std::vector<int> signInsSent()
    {
        std::vector<int> states;
        for (const auto& r : m_sandbox.server().requests())
            if (r.function == "Member_Login")
                states.push_back(static_cast<int>(core::intAt(r.reply, "state")));
        m_sandbox.server().clearRequests();
        return states;
    }
    static std::string byHand(const std::string& password, const char* thenExpect)
    {
        return "tap 登录\n"
               "type 20150101 into \"请输入学号\"\n"
               "type " + password + " into \"请输入密码\"\n"
               "done\n"
               "tap 登录\n"
               "wait 2\n" + thenExpect;
    }

    SharedSandbox m_sandbox;
};

class StalePasswordProgramTest : public PlatformProgramTest, public ::testing::WithParamInterface<StaleCase> { };

TEST_P(StalePasswordProgramTest, EveryLaterStartAsksAsToldAndNeverTriesTheStalePassword)
{
    const auto& c = GetParam();
    signInFirst();
    auto folder = keychain().parent_path();
    if (c.keychain == Keeps::NoNewPassword) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    } else {
        ASSERT_EQ(::chmod(keychain().c_str(), 0000), 0);
    }
    std::string password = "abc123";
    if (c.changedElsewhere) {
        // On the student's other phone.
        auto other = runKestro(m_sandbox.phone("other", "20150101",
            "tab 我的\ntap 设置\ntap 修改密码\ntype abc123 into 请输入旧密码\ntype xyz789 into 请输入新密码\n"
            "type xyz789 into 请再次输入新密码\ndone\ntap 修改密码\nwait 2\n"));
        ASSERT_EQ(other.status, 0) << other.output;
        password = "xyz789";
    }
    m_sandbox.server().clearRequests();

    auto byHandRun = run("by-hand", std::string(c.toLogin) + byHand(password, "expect 此手机未能保存登录信息\nalert 确定\n"));
    ASSERT_EQ(byHandRun.status, 0) << byHandRun.output;
    auto sent = signInsSent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 1) << "the sign-in by hand";

    if (c.keychain == Keeps::NothingUntilReadableAgain) {
        ASSERT_EQ(::chmod(keychain().c_str(), 0600), 0);
    }
    for (const char* name : { "later", "later-again" }) {
        auto later = run(name, "wait 60\nexpect screen CPLoginViewController\nexpect no 密码已重置\n");
        EXPECT_EQ(later.status, 0) << later.output;
        EXPECT_THAT(signInsSent(), ::testing::IsEmpty()) << name << ": the password the keychain holds was tried";
    }
    EXPECT_EQ(passwordStored(), c.keychain == Keeps::NoNewPassword) << "removed by the first start that can change the keychain";

    // Signing in by hand again: the password is taken, and the keychain keeps it where it can now.
    auto again = run("again", byHand(password, c.keychain == Keeps::NoNewPassword ? "expect 此手机未能保存登录信息\n" : "expect no 此手机未能保存登录信息\n"));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_THAT(signInsSent(), ::testing::Each(1));
    if (c.keychain == Keeps::NothingUntilReadableAgain) {
        auto resumed = run("resumed", "expect screen ChatListViewController\nwait 60\nexpect no 密码已重置\n");
        EXPECT_EQ(resumed.status, 0) << resumed.output;
        EXPECT_THAT(signInsSent(), ::testing::Each(1));
    }
    ::chmod(folder.c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Keychains, StalePasswordProgramTest,
    ::testing::Values(
        StaleCase { "FolderReadOnlyPasswordChangedElsewhere", Keeps::NoNewPassword, true,
            "wait 2\nexpect 密码已重置\nalert 确定\nexpect screen CPLoginViewController\n" },
        StaleCase { "FolderReadOnlyAfterALogout", Keeps::NoNewPassword, false,
            "expect screen ChatListViewController\ntab 我的\ntap 设置\ntap 退出\nim status\nexpect screen CPLoginViewController\n" },
        StaleCase { "FileShutPasswordChangedElsewhereThenReadable", Keeps::NothingUntilReadableAgain, true,
            "expect screen CPLoginViewController\n" }),
    [](const auto& info) { return std::string(info.param.name); });

// A password changed in the app (我的 → 设置 → 修改密码) while the keychain's folder takes no new
// password: the platform holds the new one, the keychain still the old one. The change marks the
// old one stale beside the session record, so a later start asks for the password as the student was
// told, instead of resuming the session with the old one and sending it (refused as a wrong password,
// counted against the account, and told as a reset elsewhere).
TEST_F(StalePasswordProgramTest, APasswordChangedThatTheKeychainCannotTakeIsNotTriedLater)
{
    signInFirst();
    auto folder = keychain().parent_path();
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    auto change = run("change",
        "expect screen ChatListViewController\n"
        "tab 我的\ntap 设置\ntap 修改密码\n"
        "type abc123 into 请输入旧密码\ntype xyz789 into 请输入新密码\ntype xyz789 into 请再次输入新密码\ndone\n"
        "tap 修改密码\nwait 2\nexpect 此手机未能保存登录信息\nalert 确定\n");
    ASSERT_EQ(change.status, 0) << change.output;
    EXPECT_TRUE(fs::exists(home() / "Documents" / "login_userpwd_stale")) << "the old password is not marked stale";
    signInsSent();

    auto later = run("later", "wait 60\nexpect screen CPLoginViewController\nexpect no 密码已重置\n");
    EXPECT_EQ(later.status, 0) << later.output;
    EXPECT_THAT(signInsSent(), ::testing::IsEmpty()) << "the password the keychain still holds was tried";
    EXPECT_EQ(passwordStored(), true) << "the keychain could not let it go";
    ::chmod(folder.c_str(), 0700);
}

// The password changed on the student's other phone (abc123 -> abc456) while this phone was off,
// its keychain writable or its folder read-only. The first start tries the stored password once and
// is refused: that password is never sent again, also when the student quits at the alert, so every
// later start opens the login screen instead of adding a wrong password at the platform each time
// (enough of them make the platform refuse the right one too), and the new password signs in there.
// The first start tells the student once, by the alert that leads to the login screen.
class ChangedElsewhereProgramTest : public PlatformProgramTest, public ::testing::WithParamInterface<bool> { };

TEST_P(ChangedElsewhereProgramTest, TheRefusedPasswordIsTriedOnceAndNeverAgain)
{
    bool readOnly = GetParam();
    signInFirst();
    auto folder = keychain().parent_path();
    if (readOnly)
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    auto other = runKestro(m_sandbox.phone("other", "20150101",
        "tab 我的\ntap 设置\ntap 修改密码\ntype abc123 into 请输入旧密码\ntype abc456 into 请输入新密码\n"
        "type abc456 into 请再次输入新密码\ndone\ntap 修改密码\nwait 2\n"));
    ASSERT_EQ(other.status, 0) << other.output;
    signInsSent();

    auto first = run("first", "wait 2\nexpect 密码已重置\nalert 确定\nwait 2\nexpect screen CPLoginViewController\n");
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_THAT(signInsSent(), ::testing::ElementsAre(-1)) << "the stored password, refused";
    // Told once, by the alert: not also by the refusals of the tabs' requests under the session the
    // change ended, before the alert or over the login screen.
    EXPECT_EQ(first.output.find("登录已失效"), std::string::npos) << first.output;
    for (const char* name : { "second", "third", "fourth" }) {
        auto later = run(name, "wait 60\nexpect screen CPLoginViewController\nexpect no 密码已重置\n");
        EXPECT_EQ(later.status, 0) << later.output;
        EXPECT_THAT(signInsSent(), ::testing::IsEmpty()) << name << ": the refused password was sent again";
    }
    EXPECT_EQ(passwordStored(), readOnly) << "removed where the keychain lets it";

    auto again = run("again", byHand("abc456", readOnly ? "expect 此手机未能保存登录信息\n" : "expect no 此手机未能保存登录信息\n"));
    EXPECT_EQ(again.status, 0) << again.output;
    auto sent = signInsSent();
    EXPECT_FALSE(sent.empty());
    EXPECT_THAT(sent, ::testing::Each(1));
    ::chmod(folder.c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Keychains, ChangedElsewhereProgramTest, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "FolderReadOnly" : "Writable"); });

} // namespace
} // namespace kestro::testing
