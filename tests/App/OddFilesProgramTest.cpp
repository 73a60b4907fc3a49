// The kestro program started, as a student starts it, on a home where something other than the file
// it reads at its start stands at that file's name: a link round in a loop, a pipe nobody writes
// into, a folder, a device, a file far too large, one the student may not read, a link into a folder
// the student may not search. Where the start cannot go on without the file (the configuration, the
// embedded sandbox's database and key), it ends with status 1 within its time limit, saying which
// file and why, having written nothing; where the app starts without the file (the keychain, the
// defaults, the lesson database's notes), it starts at once, never waiting on what stands there.

#include "ProgramRun.h"
#include "TestSupport.h"

#include "Platform/Core/Files.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestro::testing {
namespace {

namespace fs = core::fs;

// A start that ends at once takes well under a second; one that waits is ended here and fails by name.
constexpr int kStartSeconds = 60;

enum class Odd {
    LinkLoop,
    Pipe,
    Folder,
    Device,
    // Random bytes past the largest such file the app reads.
    Huge,
    // The student's own file at mode 0000: only the student is held back by it.
    Unreadable,
    // A link to a file in a folder the student may not search.
    LinkIntoShutFolder,
};

const char* oddName(Odd odd)
{
    switch (odd) {
    case Odd::LinkLoop:
        return "ALinkLoop";
    case Odd::Pipe:
        return "APipe";
    case Odd::Folder:
        return "AFolder";
    case Odd::Device:
        return "ADevice";
    case Odd::Huge:
        return "AHugeFile";
    case Odd::Unreadable:
        return "AnUnreadableFile";
    case Odd::LinkIntoShutFolder:
        return "ALinkIntoAShutFolder";
    }
    return "?";
}

bool needsAnOrdinaryUser(Odd odd)
{
    return odd == Odd::Unreadable || odd == Odd::LinkIntoShutFolder;
}

// Who the program runs as: for a file's mode to hold it back, an ordinary user (nobody, when the
// test runs as root); otherwise the test's own user.
std::optional<std::pair<uid_t, gid_t>> runnerFor(Odd odd)
{
    return needsAnOrdinaryUser(odd) ? ordinaryUserToRunAs() : std::nullopt;
}

bool canRun(Odd odd)
{
    return !needsAnOrdinaryUser(odd) || ::geteuid() != 0 || ordinaryUserToRunAs();
}

void giveTo(const fs::path& path, const std::optional<std::pair<uid_t, gid_t>>& user)
{
    if (user) {
        ASSERT_EQ(::lchown(path.c_str(), user->first, user->second), 0) << path;
    }
}

// Puts `odd` at `path` (its folders made first), all of it the runner's. False when this machine or
// user cannot make it (a device needs root).
bool putAt(Odd odd, const fs::path& path, const fs::path& outside, size_t hugeBytes,
    const std::optional<std::pair<uid_t, gid_t>>& runner)
{
    fs::create_directories(path.parent_path());
    switch (odd) {
    case Odd::LinkLoop:
        fs::create_symlink(path.filename(), path);
        break;
    case Odd::Pipe:
        if (::mkfifo(path.c_str(), 0600) != 0)
            return false;
        break;
    case Odd::Folder:
        fs::create_directory(path);
        break;
    case Odd::Device:
        // The null device's numbers: nothing is read from it, it is only looked at.
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            return false;
        break;
    case Odd::Huge: {
        std::mt19937 random(7);
        std::string bytes(hugeBytes, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << bytes;
        // Owner-only, as the program would make it.
        ::chmod(path.c_str(), 0600);
        break;
    }
    case Odd::Unreadable:
        std::ofstream(path) << "{}\n";
        ::chmod(path.c_str(), 0000);
        break;
    case Odd::LinkIntoShutFolder: {
        fs::create_directories(outside);
        std::ofstream(outside / "target") << "{}\n";
        // Another user's folder when the program runs as nobody; the test's own, shut, otherwise.
        ::chmod(outside.c_str(), runner ? 0700 : 0000);
        fs::create_symlink(outside / "target", path);
        break;
    }
    }
    return true;
}

// Every entry under `folder` (links not followed): its kind and mode, and for a file its size and
// the time of its last change.
std::map<std::string, std::string> snapshotOf(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string what = S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "pipe"
            : S_ISCHR(st.st_mode)                                                                       ? "device"
                                                                                                        : "file";
        what += " " + std::to_string(st.st_mode & 07777);
        if (!S_ISDIR(st.st_mode))
            what += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        entries[it->path().lexically_relative(folder).string()] = what;
    }
    return entries;
}

struct StopsTheStartCase {
    const char* file;
    Odd odd;
    // What the program says of it.
    const char* says;
};

// Past the largest configuration (1 MB) and key file (64 KB); for the database, not one at all.
size_t hugeSizeFor(const std::string& file)
{
    return file == "kestro.json" ? (2u << 20) : file.ends_with(".pem") ? (128u << 10) : (1u << 20);
}

const StopsTheStartCase kStopsTheStart[] = {
    { "kestro.json", Odd::LinkLoop, "Too many levels of symbolic links" },
    { "kestro.json", Odd::Pipe, "it is a pipe, not a file" },
    { "kestro.json", Odd::Folder, "it is a folder, not a file" },
    { "kestro.json", Odd::Device, "it is a device, not a file" },
    { "kestro.json", Odd::Huge, "it holds over 1 MB" },
    { "kestro.json", Odd::Unreadable, "Permission denied" },
    { "kestro.json", Odd::LinkIntoShutFolder, "Permission denied" },
    { "Sandbox/sandbox.sqlite", Odd::LinkLoop, "Too many levels of symbolic links" },
    { "Sandbox/sandbox.sqlite", Odd::Pipe, "it is a pipe, not a file" },
    { "Sandbox/sandbox.sqlite", Odd::Folder, "it is a folder, not a file" },
    { "Sandbox/sandbox.sqlite", Odd::Device, "it is a device, not a file" },
    { "Sandbox/sandbox.sqlite", Odd::Huge, "file is not a database" },
    { "Sandbox/sandbox.sqlite", Odd::Unreadable, "Permission denied" },
    { "Sandbox/sandbox.sqlite", Odd::LinkIntoShutFolder, "Permission denied" },
    { "Sandbox/sandbox.sqlite-wal", Odd::LinkLoop, "it is a link, not a file" },
    { "Sandbox/sandbox.sqlite-wal", Odd::Pipe, "it is a pipe, not a file" },
    { "Sandbox/sandbox.sqlite-journal", Odd::Folder, "it is a folder, not a file" },
    { "Sandbox/sandbox.sqlite-shm", Odd::Device, "it is a device, not a file" },
    { "Sandbox/sandbox_rsa.pem", Odd::LinkLoop, "Too many levels of symbolic links" },
    { "Sandbox/sandbox_rsa.pem", Odd::Pipe, "it is a pipe, not a file" },
    { "Sandbox/sandbox_rsa.pem", Odd::Folder, "it is a folder, not a file" },
    { "Sandbox/sandbox_rsa.pem", Odd::Device, "it is a device, not a file" },
    { "Sandbox/sandbox_rsa.pem", Odd::Huge, "it holds over 64 KB" },
    { "Sandbox/sandbox_rsa.pem", Odd::Unreadable, "Permission denied" },
    { "Sandbox/sandbox_rsa.pem", Odd::LinkIntoShutFolder, "Permission denied" },
    { "Sandbox/sandbox_rsa.pub.txt", Odd::Folder, "it is a folder" },
};

void PrintTo(const StopsTheStartCase& c, std::ostream* os)
{
    *os << c.file << " " << oddName(c.odd);
}

class OddFileStopsTheStartTest : public ::testing::TestWithParam<StopsTheStartCase> { };

TEST_P(OddFileStopsTheStartTest, TheStartEndsWithStatus1NamingTheFileAndWhyAndWritesNothing)
{
    const auto& c = GetParam();
    if (!canRun(c.odd))
        GTEST_SKIP() << "needs a user whom a file's mode holds back; the test runs as root and nobody cannot run the program";
    auto runner = runnerFor(c.odd);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    auto home = dir.path() / "home";
    auto file = home / c.file;
    fs::create_directories(home);
    if (!putAt(c.odd, file, dir.path() / "shut", hugeSizeFor(c.file), runner))
        GTEST_SKIP() << "cannot make " << oddName(c.odd) << " here";
    for (auto p = file; p != dir.path(); p = p.parent_path())
        giveTo(p, runner);
    std::ofstream(dir.path() / "script.txt") << "screen\n";
    ::chmod((dir.path() / "script.txt").c_str(), 0644);
    auto before = snapshotOf(home);
    struct stat homeBefore {};
    ASSERT_EQ(::stat(home.c_str(), &homeBefore), 0);

    auto run = runWithin(kStartSeconds,
        { (buildDir() / "Class" / "kestro").string(), "--home", home.string(), "--script", (dir.path() / "script.txt").string() },
        { "KESTRO_LOG=" }, runner);
    ASSERT_FALSE(run.timedOut) << "the start waited on " << c.file << "\n" << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("kestro: ")) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(file.string())) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.says)) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("Screen:"))) << run.output;

    // The file is read before anything of the home is made, changed or locked: no folder, no lock
    // note, the home's mode as it was.
    EXPECT_EQ(snapshotOf(home), before);
    struct stat homeAfter {};
    ASSERT_EQ(::stat(home.c_str(), &homeAfter), 0);
    EXPECT_EQ(homeAfter.st_mode & 07777, homeBefore.st_mode & 07777) << "the home's mode was changed";
    ::chmod((dir.path() / "shut").c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(AtTheName, OddFileStopsTheStartTest, ::testing::ValuesIn(kStopsTheStart), [](const auto& info) {
    std::string name = std::string(info.param.file) + "_" + oddName(info.param.odd);
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Records the app starts without when it cannot read them (as it does with a folder in their place):
// a pipe there is not waited on.
const char* const kStartsWithout[] = {
    "Library/Keychains/keychain.json",
    "Library/Preferences/kestro.defaults.json",
    "Documents/login_userinfo",
    "Documents/kestro_db.sqlite-checked",
    "Documents/kestro_db.sqlite-journal",
    "Library/Cookies/cookies.txt",
};

class PipeTheAppStartsWithoutTest : public ::testing::TestWithParam<const char*> {
protected:
    // A home signed in once, as a student's is after the first day.
    static const fs::path& signedInHome()
    {
        static TempDir dir;
        static const fs::path home = [] {
            auto made = dir.path() / "home";
            std::ofstream(dir.path() / "sign-in.txt") << signInScript("20150101");
            auto run = runWithin(kStartSeconds, { (buildDir() / "Class" / "kestro").string(), "--home", made.string(), "--script",
                                                    (dir.path() / "sign-in.txt").string() });
            EXPECT_EQ(run.status, 0) << run.output;
            return made;
        }();
        return home;
    }
};

TEST_P(PipeTheAppStartsWithoutTest, TheStartGoesOnAtOnceAndLeavesThePipe)
{
    TempDir dir;
    auto home = dir.path() / "home";
    fs::copy(signedInHome(), home, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(home / "kestro.lock");
    fs::remove(home / "Sandbox" / "sandbox.lock");
    auto file = home / GetParam();
    fs::remove(file);
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::ofstream(dir.path() / "script.txt") << "screen\n";

    auto run = runWithin(kStartSeconds,
        { (buildDir() / "Class" / "kestro").string(), "--home", home.string(), "--script", (dir.path() / "script.txt").string() },
        { "KESTRO_LOG=" });
    ASSERT_FALSE(run.timedOut) << "the start waited on " << GetParam() << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("Screen:")) << run.output;
    // Nothing was written into it (that would have waited for a reader): it is there as it was, or a
    // write of the record replaced it with a file.
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(AtTheName, PipeTheAppStartsWithoutTest, ::testing::ValuesIn(kStartsWithout), [](const auto& info) {
    std::string name = info.param;
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Another user's folder as the home, whatever its mode lets the student do: open to all (its owner
// has put a link at Library to a folder of theirs, through which the defaults and the keychain would
// be written), open to read, readable but not to be entered, shut. The start says whose it is and
// ends with status 1, having written nothing there nor through it.
TEST(OddHomeProgramTest, AnotherUsersFolderIsNotWorkedIn)
{
    auto runner = ordinaryUserToRunAs();
    if (!runner)
        GTEST_SKIP() << "needs another user than the test's (the test runs as root for that)";
    struct Case {
        const char* name;
        mode_t mode;
        // Library a link to a folder of the home's owner.
        bool libraryLinked = false;
    };
    const Case cases[] = {
        { "open to all, Library a link", 0777, true },
        { "open to read", 0755 },
        { "readable, not to be entered", 0444 },
        { "shut", 0700 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        auto home = dir.path() / "theirs";
        auto theirs = dir.path() / "their-library";
        fs::create_directories(home);
        fs::create_directories(theirs);
        ::chmod(theirs.c_str(), 0777);
        if (c.libraryLinked)
            fs::create_symlink(theirs, home / "Library");
        ::chmod(home.c_str(), c.mode);
        std::ofstream(dir.path() / "script.txt") << "screen\n";
        ::chmod((dir.path() / "script.txt").c_str(), 0644);
        auto before = snapshotOf(dir.path());

        auto run = runWithin(kStartSeconds,
            { (buildDir() / "Class" / "kestro").string(), "--home", home.string(), "--script", (dir.path() / "script.txt").string() },
            { "KESTRO_LOG=" }, runner);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr("kestro: the app home " + home.string() + " is another user's folder (user "
                                                     + std::to_string(::geteuid()) + ")")) << run.output;
        EXPECT_EQ(snapshotOf(dir.path()), before);
    }
}

// A home of the student's own that the student shut (0000), with a file the start cannot read in it:
// its configuration a link round in a loop, or, without one, the embedded sandbox's key a pipe. The
// start opens the home to look (it makes it 0700 anyway), and ending there leaves it as it was, shut,
// with nothing made in it.
TEST(OddHomeProgramTest, AShutHomeWithAFileTheStartCannotReadIsLeftShutWithNothingMade)
{
    auto runner = ordinaryUserToRunAs();
    if (::geteuid() == 0 && !runner)
        GTEST_SKIP() << "needs a user whom a folder's mode holds back; the test runs as root and nobody cannot run the program";
    struct Case {
        const char* file;
        Odd odd;
        const char* says;
    };
    const Case cases[] = {
        { "kestro.json", Odd::LinkLoop, "kestro: cannot look for the configuration HOME/kestro.json: Too many levels of symbolic links" },
        { "Sandbox/sandbox_rsa.pem", Odd::Pipe,
            "kestro: the embedded sandbox did not start: cannot read the key file HOME/Sandbox/sandbox_rsa.pem: it is a pipe, not a file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        auto home = dir.path() / "home";
        fs::create_directories(home);
        ASSERT_TRUE(putAt(c.odd, home / c.file, dir.path() / "shut", 0, runner));
        for (auto p = home / c.file; p != dir.path(); p = p.parent_path())
            giveTo(p, runner);
        std::ofstream(dir.path() / "script.txt") << "screen\n";
        ::chmod((dir.path() / "script.txt").c_str(), 0644);
        auto before = snapshotOf(home);
        ::chmod(home.c_str(), 0000);

        auto run = runWithin(kStartSeconds,
            { (buildDir() / "Class" / "kestro").string(), "--home", home.string(), "--script", (dir.path() / "script.txt").string() },
            { "KESTRO_LOG=" }, runner);
        struct stat st {};
        ASSERT_EQ(::stat(home.c_str(), &st), 0);
        ::chmod(home.c_str(), 0700);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        std::string says = c.says;
        says.replace(says.find("HOME"), 4, home.string());
        EXPECT_THAT(run.output, ::testing::HasSubstr(says)) << run.output;
        EXPECT_EQ(st.st_mode & 07777, 0u) << "the home was left open";
        EXPECT_EQ(snapshotOf(home), before);
    }
}

// A lesson database the app cannot use as it stands, found at a start after a sign-in and a quit:
// a link to a device, a link to a file outside the home, the student's own file shut to the student
// or its bytes garbage. What stands there is kept aside (a link as the link, its target never
// touched) and a new database started: the day's lessons are shown and a 签到 reaches the platform.
// Where nothing can be kept aside nor started, the student is told so once, never that no lesson is
// open, and the log says so once.
enum class Damage {
    LinkToTheZeroDevice,
    LinkToTheNullDevice,
    // The student's own file at mode 0000: only the student is held back by it.
    ShutToTheStudent,
    LinkOutOfTheHome,
    // The file shut to the student in a Documents folder the student may not write in.
    NothingCanBeStarted,
    // The file's bytes garbage, in a Documents folder the student may not write in.
    DamagedNothingCanBeStarted,
};

const char* damageName(Damage damage)
{
    switch (damage) {
    case Damage::LinkToTheZeroDevice:
        return "LinkToTheZeroDevice";
    case Damage::LinkToTheNullDevice:
        return "LinkToTheNullDevice";
    case Damage::ShutToTheStudent:
        return "ShutToTheStudent";
    case Damage::LinkOutOfTheHome:
        return "LinkOutOfTheHome";
    case Damage::NothingCanBeStarted:
        return "NothingCanBeStarted";
    case Damage::DamagedNothingCanBeStarted:
        return "DamagedNothingCanBeStarted";
    }
    return "?";
}

void PrintTo(Damage damage, std::ostream* os)
{
    *os << damageName(damage);
}

bool damageNeedsAnOrdinaryUser(Damage damage)
{
    return damage == Damage::ShutToTheStudent || damage == Damage::NothingCanBeStarted
        || damage == Damage::DamagedNothingCanBeStarted;
}

// Nothing can be kept aside nor started in its place: Documents/ is read-only.
bool nothingCanBeStarted(Damage damage)
{
    return damage == Damage::NothingCanBeStarted || damage == Damage::DamagedNothingCanBeStarted;
}

// Every entry under `folder`, and the folder, given to `user`.
void giveAllTo(const fs::path& folder, const std::pair<uid_t, gid_t>& user)
{
    ASSERT_EQ(::lchown(folder.c_str(), user.first, user.second), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), user.first, user.second), 0) << entry.path();
}

constexpr const char* kDemoMorning = "now 2026-12-14 10:00:00\n";
constexpr const char* kCannotKeep = "此手机现在无法保存课程和签到记录，暂时不能签到签退。";

class DamagedLessonStoreTest : public ::testing::TestWithParam<Damage> {
protected:
    // The demo student signed in on the morning whose 操作系统 is open for sign-in, and the app quit.
    static const fs::path& signedInHome()
    {
        static TempDir dir;
        static const fs::path home = [] {
            auto made = dir.path() / "home";
            std::ofstream(dir.path() / "sign-in.txt") << kDemoMorning << signInScript("20150201") << "tab 2\nexpect 待签到 in 操作系统\n";
            auto run = runWithin(kStartSeconds, { (buildDir() / "Class" / "kestro").string(), "--home", made.string(), "--script",
                                                    (dir.path() / "sign-in.txt").string() });
            EXPECT_EQ(run.status, 0) << run.output;
            return made;
        }();
        return home;
    }
};

TEST_P(DamagedLessonStoreTest, TheNextStartShowsTheLessonsAndSignsOrSaysThePhoneCannotKeepThem)
{
    Damage damage = GetParam();
    auto runner = damageNeedsAnOrdinaryUser(damage) ? ordinaryUserToRunAs() : std::nullopt;
    if (damageNeedsAnOrdinaryUser(damage) && ::geteuid() == 0 && !runner)
        GTEST_SKIP() << "needs a user whom a file's mode holds back; the test runs as root and nobody cannot run the program";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    auto home = dir.path() / "home";
    fs::copy(signedInHome(), home, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    auto database = home / "Documents" / "kestro_db.sqlite";
    auto outside = dir.path() / "elsewhere.sqlite";
    fs::remove(database);
    switch (damage) {
    case Damage::LinkToTheZeroDevice:
        fs::create_symlink("/dev/zero", database);
        break;
    case Damage::LinkToTheNullDevice:
        fs::create_symlink("/dev/null", database);
        break;
    case Damage::LinkOutOfTheHome:
        // A database of its own out there, with the same day's lessons in it.
        fs::copy_file(signedInHome() / "Documents" / "kestro_db.sqlite", outside);
        fs::create_symlink(outside, database);
        break;
    case Damage::ShutToTheStudent:
    case Damage::NothingCanBeStarted:
        fs::copy_file(signedInHome() / "Documents" / "kestro_db.sqlite", database);
        break;
    case Damage::DamagedNothingCanBeStarted: {
        std::mt19937 random(11);
        std::string bytes(8192, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        std::ofstream(database, std::ios::binary) << bytes;
        ::chmod(database.c_str(), 0600);
        break;
    }
    }
    if (runner)
        giveAllTo(home, *runner);
    if (damage == Damage::ShutToTheStudent || damage == Damage::NothingCanBeStarted)
        ::chmod(database.c_str(), 0000);
    if (nothingCanBeStarted(damage))
        ::chmod((home / "Documents").c_str(), 0500);
    auto outsideBefore = fs::exists(outside) ? snapshotOf(dir.path())["elsewhere.sqlite"] : std::string();
    auto databaseBefore = snapshotOf(home / "Documents")["kestro_db.sqlite"];

    bool told = nothingCanBeStarted(damage);
    std::string script = std::string(kDemoMorning) + "tab 2\n";
    if (told) {
        script += "expect alert 无法保存课程记录\n"
                  "expect " + std::string(kCannotKeep) + "\n"
                  "alert 确定\n"
                  "tab 1\n"
                  "tab 2\n"
                  "expect no 无法保存课程记录\n";
    } else {
        script += "expect no 无法保存课程记录\n"
                  "expect 待签到 in 操作系统\n";
    }
    script += "beacon add 4C98C570-6C59-2A66-98AB-BEF1E01F4105 1 1\n"
              "tap id:menuHead\n"
              "tap 签到\n"
              "wait 2\n";
    script += told ? "expect toast " + std::string(kCannotKeep) + "\n" : "expect toast 签到成功\nexpect 已签到 in 操作系统\n";
    std::ofstream(dir.path() / "script.txt") << script;
    ::chmod((dir.path() / "script.txt").c_str(), 0644);

    auto run = runWithin(kStartSeconds,
        { (buildDir() / "Class" / "kestro").string(), "--home", home.string(), "--script", (dir.path() / "script.txt").string() },
        { "KESTRO_LOG=" }, runner);
    ::chmod((home / "Documents").c_str(), 0700);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("当前没有可以签到的课程"))) << run.output;
    // What went wrong with the store is said once, not at every opening of it.
    std::map<std::string, int> said;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(" LessonStore: ");
        if (at != std::string::npos && (line.find("[error]") != std::string::npos || line.find("[warning]") != std::string::npos))
            ++said[line.substr(at)];
    }
    for (const auto& [message, times] : said)
        EXPECT_EQ(times, 1) << message;

    struct stat st {};
    ASSERT_EQ(::lstat(database.c_str(), &st), 0);
    if (told) {
        EXPECT_EQ(snapshotOf(home / "Documents")["kestro_db.sqlite"], databaseBefore)
            << "the file was changed where it could not be kept aside";
        return;
    }
    // A new database of the home's own stands at the name, and what stood there was kept aside as it
    // was: a link is kept as the link.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(home / "Documents"))
        if (entry.path().filename().string().starts_with("kestro_db.sqlite.unreadable-"))
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << run.output;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(kept[0])), damage != Damage::ShutToTheStudent) << kept[0];
    if (damage == Damage::LinkOutOfTheHome) {
        EXPECT_EQ(snapshotOf(dir.path())["elsewhere.sqlite"], outsideBefore) << "the file outside the home was written";
        EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.sqlite-journal"));
    }
}

INSTANTIATE_TEST_SUITE_P(AtTheDatabasesName, DamagedLessonStoreTest,
    ::testing::Values(Damage::LinkToTheZeroDevice, Damage::LinkToTheNullDevice, Damage::ShutToTheStudent, Damage::LinkOutOfTheHome,
        Damage::NothingCanBeStarted, Damage::DamagedNothingCanBeStarted),
    [](const auto& info) { return std::string(damageName(info.param)); });

} // namespace
} // namespace kestro::testing
