// The kestro program and kestro-sandbox on a folder another copy holds, started as a student starts
// them: whatever stands in the folder at the lock file's name, a second program beside the first is
// refused and writes nothing, and nothing outside the folder is written; where no lock can be taken,
// neither starts; a home its owner shut is still made the owner's and used; and the app's embedded
// sandbox holds its data folder against a kestro-sandbox started on it, and the other way round.

#include "TestSupport.h"
#include "ProgramRun.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestro::testing {
namespace {

namespace fs = core::fs;

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

std::string kestroPath()
{
    return (buildDir() / "Class" / "kestro").string();
}

std::string sandboxPath()
{
    return (buildDir() / "Sandbox" / "kestro-sandbox").string();
}

// Another user than the test's, who can run the programs from where they lie: nobody, when the test
// runs as root (and the checkout is not in a folder only root may enter). Nothing otherwise.
const std::optional<User>& otherUser()
{
    static const std::optional<User> other = [] () -> std::optional<User> {
        if (::geteuid() != 0)
            return std::nullopt;
        User nobody { 65534, 65534 };
        std::string programs[] = { kestroPath(), sandboxPath(), core::Bundle::resourceDirectory() };
        pid_t pid = ::fork();
        if (pid == 0) {
            bool can = ::setgroups(0, nullptr) == 0 && ::setgid(nobody.gid) == 0 && ::setuid(nobody.uid) == 0
                && ::access(programs[0].c_str(), X_OK) == 0 && ::access(programs[1].c_str(), X_OK) == 0
                && ::access(programs[2].c_str(), R_OK | X_OK) == 0;
            ::_exit(can ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::optional(nobody) : std::nullopt;
    }();
    return other;
}

// The user the programs run as: an ordinary one, whom a file's mode holds back. A test run as root
// starts them as another user, on folders given to that user; otherwise they run as the test's user.
User student()
{
    if (auto other = otherUser())
        return *other;
    return { ::geteuid(), ::getegid() };
}

void giveToStudent(const fs::path& path)
{
    User user = student();
    ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
}

// A program started as the student, reading its input from a pipe this test holds and printing its
// output and errors into another. Killed when destroyed, if it still runs.
class Program {
public:
    Program(std::vector<std::string> arguments, const fs::path& studentsHome)
    {
        User user = student();
        std::optional<std::pair<uid_t, gid_t>> asUser;
        if (user.uid != ::geteuid())
            asUser = std::pair { user.uid, user.gid };
        auto child = startPiped(std::move(arguments), environmentWith({ "HOME=" + studentsHome.string() }, { "KESTRO_LOG=" }), true, asUser);
        m_pid = child.pid;
        m_in = child.in;
        m_out = child.out;
    }
    ~Program()
    {
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    const std::string& output() const { return m_output; }
    // Reads what it prints until `text` comes; false when its output ends, or stays quiet for a minute,
    // first.
    bool readUntil(const std::string& text)
    {
        while (m_output.find(text) == std::string::npos)
            if (!readMore())
                return false;
        return true;
    }
    // Ends its input and waits for it to end: its exit status. -1 when it ended otherwise than by
    // exiting, or when it printed `started` (given to a start that should not run: it is killed).
    int end(const std::string& started = {})
    {
        closeInput();
        if (!started.empty() && readUntil(started)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        readToTheEnd();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // What it prints next; false at the end of its output, or after a minute of quiet.
    bool readMore()
    {
        char buffer[4096];
        pollfd ready { m_out, POLLIN, 0 };
        if (::poll(&ready, 1, 60000) <= 0)
            return false;
        ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_output.append(buffer, static_cast<size_t>(n));
        return true;
    }
    void readToTheEnd()
    {
        while (readMore()) { }
    }
    void closeInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_output;
};

// The two programs that own a folder, as the tests start them on it.
enum class Kind { App, Sandbox };

struct Owner {
    Kind kind;
    // The app on an outside configuration (as two phones on one sandbox are run), so that only its
    // home's lock stands between two copies.
    std::vector<std::string> arguments(const fs::path& folder, const fs::path& config) const
    {
        if (kind == Kind::App)
            return { kestroPath(), "--home", folder.string(), "--config", config.string() };
        return { sandboxPath(), "--port", "0", "--data", folder.string() };
    }
    // What it prints once it runs.
    std::string started() const { return kind == Kind::App ? "kestro> " : "campus web host:"; }
    std::string noteName() const { return kind == Kind::App ? "kestro.lock" : "sandbox.lock"; }
    std::string inUse(const fs::path& folder, const std::string& holder) const
    {
        if (kind == Kind::App)
            return "kestro: the app already runs on this home, " + folder.string() + " (" + holder + ")";
        return "kestro-sandbox: a sandbox already runs on the data folder " + folder.string() + " (" + holder + ")";
    }
    std::string cannotLock(const fs::path& folder) const
    {
        if (kind == Kind::App)
            return "kestro: cannot lock the app home " + folder.string() + " against a second start on it: ";
        return "kestro-sandbox: cannot lock the data folder " + folder.string() + " against a second sandbox on it: ";
    }
};

std::string kindName(Kind kind)
{
    return kind == Kind::App ? "TheApp" : "TheSandbox";
}

unsigned modeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What a folder holds, entry by entry (links not followed): its kind and mode, and what the file at
// `noteName` says.
std::map<std::string, std::string> entriesOf(const fs::path& folder, const std::string& noteName)
{
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        std::string relative = fs::relative(it->path(), folder).string();
        std::string what = S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : S_ISFIFO(st.st_mode) ? "pipe" : "file";
        char mode[8];
        std::snprintf(mode, sizeof mode, " %04o", static_cast<unsigned>(st.st_mode & 07777));
        what += mode;
        if (relative == noteName && S_ISREG(st.st_mode))
            what += " " + core::files::read(it->path()).value_or("?");
        entries[relative] = what;
    }
    return entries;
}

// A folder for the programs under a test's own: the student's, or the test's user's with `ours`.
class Place {
public:
    Place()
    {
        ::chmod(m_dir.path().c_str(), 0755);
        m_studentsHome = m_dir.path() / "student";
        fs::create_directory(m_studentsHome);
        giveToStudent(m_studentsHome);
        m_config = m_dir.path() / "kestro.json";
        std::ofstream(m_config) << R"({"campusBaseURL": "http://127.0.0.1:9/campus/", "rollCallBaseURL": "http://127.0.0.1:9/rollcall/",)"
                                << R"( "webSiteURL": "http://127.0.0.1:9/campus"})";
        ::chmod(m_config.c_str(), 0644);
    }
    fs::path folder(const std::string& name, bool ours = false)
    {
        auto path = m_dir.path() / name;
        fs::create_directory(path);
        if (!ours)
            giveToStudent(path);
        return path;
    }
    const fs::path& path() const { return m_dir.path(); }
    const fs::path& studentsHome() const { return m_studentsHome; }
    const fs::path& config() const { return m_config; }

private:
    TempDir m_dir;
    fs::path m_studentsHome;
    fs::path m_config;
};

// A file the system keeps anyone from changing (`chattr +i`) while this lives: nothing when the test
// may not set that, or the file system has no such mark.
class Unchangeable {
public:
    explicit Unchangeable(const fs::path& file) : m_file(file)
    {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~Unchangeable()
    {
        int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (m_set && fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    bool set() const { return m_set; }

private:
    fs::path m_file;
    bool m_set = false;
};

// What stands in the folder at the lock file's name before the first start.
enum class AtTheName { Folder, Link, Pipe, ReadOnlyFile, UnchangeableFile };

struct LockFileCase {
    const char* name;
    AtTheName what;
    // Whether the first's note can take its place, so that the second names the first's process.
    bool named;
};

const LockFileCase kLockFileCases[] = {
    { "AFolder", AtTheName::Folder, false },
    { "ALinkToAFileOutside", AtTheName::Link, true },
    { "APipe", AtTheName::Pipe, true },
    { "AReadOnlyFile", AtTheName::ReadOnlyFile, true },
    { "AnUnchangeableFile", AtTheName::UnchangeableFile, false },
};

void PrintTo(Kind kind, std::ostream* os)
{
    *os << kindName(kind);
}

void PrintTo(const LockFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockFileTest : public ::testing::TestWithParam<std::tuple<Kind, LockFileCase>> { };

// Whatever stands at the lock file's name, the first start holds the folder and a second one beside it
// is refused (status 3), naming the first's process where the first could name itself there, and
// writes nothing in the folder; the file a link there points to, outside, stays as it was.
TEST_P(LockFileTest, TheFirstStartHoldsTheFolderAndASecondIsRefused)
{
    Owner owner { std::get<0>(GetParam()) };
    const LockFileCase& c = std::get<1>(GetParam());
    Place place;
    auto folder = place.folder("folder");
    auto note = folder / owner.noteName();
    auto outside = place.path() / "outside.txt";
    std::ofstream(outside) << "outside\n";
    giveToStudent(outside);
    ::chmod(outside.c_str(), 0600);
    std::optional<Unchangeable> unchangeable;
    switch (c.what) {
    case AtTheName::Folder:
        fs::create_directory(note);
        std::ofstream(note / "kept") << "kept\n";
        giveToStudent(note);
        giveToStudent(note / "kept");
        break;
    case AtTheName::Link:
        fs::create_symlink(outside, note);
        giveToStudent(note);
        break;
    case AtTheName::Pipe:
        ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
        giveToStudent(note);
        break;
    case AtTheName::ReadOnlyFile:
    case AtTheName::UnchangeableFile:
        std::ofstream(note) << "1\n";
        giveToStudent(note);
        ::chmod(note.c_str(), 0400);
        if (c.what == AtTheName::UnchangeableFile) {
            unchangeable.emplace(note);
            if (!unchangeable->set())
                GTEST_SKIP() << "no file can be made unchangeable here (root on a file system that has the mark)";
        }
        break;
    }
    struct stat outsideBefore {};
    ASSERT_EQ(::stat(outside.c_str(), &outsideBefore), 0);
    auto atTheNameBefore = entriesOf(folder, owner.noteName());

    Program first(owner.arguments(folder, place.config()), place.studentsHome());
    ASSERT_TRUE(first.readUntil(owner.started())) << first.output();
    if (c.named) {
        EXPECT_EQ(entriesOf(folder, owner.noteName())[owner.noteName()], "file 0600 " + std::to_string(first.pid()) + "\n");
    } else {
        auto now = entriesOf(folder, owner.noteName());
        for (const auto& [path, what] : atTheNameBefore)
            EXPECT_EQ(now[path], what) << path;
    }
    auto before = entriesOf(folder, owner.noteName());

    Program second(owner.arguments(folder, place.config()), place.studentsHome());
    EXPECT_EQ(second.end(owner.started()), 3) << second.output();
    std::string holder = c.named ? "process " + std::to_string(first.pid()) : "another process";
    EXPECT_THAT(second.output(), ::testing::HasSubstr(owner.inUse(folder, holder))) << second.output();
    EXPECT_EQ(entriesOf(folder, owner.noteName()), before);

    struct stat outsideAfter {};
    ASSERT_EQ(::stat(outside.c_str(), &outsideAfter), 0);
    EXPECT_EQ(core::files::read(outside), "outside\n");
    EXPECT_EQ(outsideAfter.st_mtim.tv_sec, outsideBefore.st_mtim.tv_sec);
    EXPECT_EQ(outsideAfter.st_mtim.tv_nsec, outsideBefore.st_mtim.tv_nsec);
    EXPECT_EQ(outsideAfter.st_ino, outsideBefore.st_ino);
}

INSTANTIATE_TEST_SUITE_P(AtTheLockFilesName, LockFileTest,
    ::testing::Combine(::testing::Values(Kind::App, Kind::Sandbox), ::testing::ValuesIn(kLockFileCases)),
    [](const auto& info) { return kindName(std::get<0>(info.param)) + "On" + std::get<1>(info.param).name; });

class FolderModeTest : public ::testing::TestWithParam<Kind> { };

// A folder on which no lock can be taken: another user's, which the student may write in but not
// open (mode 0333; the home's owner alone could make it the student's). Neither program works there:
// each says why (the app that its home is another user's folder, before it looks for the lock) and
// exits with status 1, having written nothing.
TEST_P(FolderModeTest, WhereNoLockCanBeTakenTheProgramRefusesToStart)
{
    if (!otherUser())
        GTEST_SKIP() << "needs a folder of another user than the programs'; the test runs as root for that";
    Owner owner { GetParam() };
    Place place;
    auto folder = place.folder("theirs", true);
    ::chmod(folder.c_str(), 0333);

    Program start(owner.arguments(folder, place.config()), place.studentsHome());
    EXPECT_EQ(start.end(owner.started()), 1) << start.output();
    EXPECT_THAT(start.output(),
        ::testing::HasSubstr(owner.kind == Kind::App ? "kestro: the app home " + folder.string() + " is another user's folder"
                                                     : owner.cannotLock(folder) + "the folder cannot be opened (Permission denied)"))
        << start.output();
    EXPECT_THAT(entriesOf(folder, owner.noteName()), ::testing::IsEmpty());
    EXPECT_EQ(modeOf(folder), 0333u);
}

// A folder of the student's own, shut (0000) or read-only (0500). The app makes its home its owner's
// (0700) anyway: it does so first, and starts, holding it. The sandbox leaves its data folder's mode as
// it is: on neither can it work, and it says so and exits with status 1, having written nothing.
TEST_P(FolderModeTest, AFolderItsOwnerShutIsMadeTheAppsAndTheSandboxRefusesIt)
{
    if (::geteuid() == 0 && !otherUser())
        GTEST_SKIP() << "root passes over a folder's mode";
    Owner owner { GetParam() };
    for (unsigned mode : { 0000u, 0500u }) {
        SCOPED_TRACE(mode);
        Place place;
        auto folder = place.folder("shut");
        ::chmod(folder.c_str(), mode);
        Program start(owner.arguments(folder, place.config()), place.studentsHome());
        if (owner.kind == Kind::App) {
            ASSERT_TRUE(start.readUntil(owner.started())) << start.output();
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_EQ(entriesOf(folder, owner.noteName())[owner.noteName()], "file 0600 " + std::to_string(start.pid()) + "\n");
            EXPECT_EQ(start.end(), 0) << start.output();
        } else {
            EXPECT_EQ(start.end(owner.started()), 1) << start.output();
            EXPECT_THAT(start.output(), ::testing::HasSubstr("kestro-sandbox: ")) << start.output();
            EXPECT_THAT(start.output(), ::testing::HasSubstr(folder.string())) << start.output();
            EXPECT_EQ(modeOf(folder), mode);
            ::chmod(folder.c_str(), 0700);
            EXPECT_THAT(entriesOf(folder, owner.noteName()), ::testing::IsEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FolderModeTest, ::testing::Values(Kind::App, Kind::Sandbox),
    [](const auto& info) { return kindName(info.param); });

// The app on its embedded sandbox holds the sandbox's data folder, <home>/Sandbox: a kestro-sandbox
// started on it while the app runs is refused, naming the app's process; and an app started on a home
// whose Sandbox folder a kestro-sandbox holds is refused, naming that one. (Two sandboxes on one
// database and key pair would each hand out sessions and codes the other does not know.)
enum class First { TheApp, TheSandbox };

class EmbeddedSandboxLockTest : public ::testing::TestWithParam<First> { };

TEST_P(EmbeddedSandboxLockTest, TheOtherProgramOnTheHomesSandboxFolderIsRefused)
{
    Place place;
    auto home = place.folder("home");
    auto data = home / "Sandbox";
    Owner app { Kind::App }, sandbox { Kind::Sandbox };
    std::vector<std::string> onEmbedded { kestroPath(), "--home", home.string() };
    std::vector<std::string> onData { sandboxPath(), "--port", "0", "--data", data.string() };
    bool appFirst = GetParam() == First::TheApp;

    Program first(appFirst ? onEmbedded : onData, place.studentsHome());
    ASSERT_TRUE(first.readUntil(appFirst ? app.started() : sandbox.started())) << first.output();
    Program second(appFirst ? onData : onEmbedded, place.studentsHome());
    EXPECT_EQ(second.end(appFirst ? sandbox.started() : app.started()), 3) << second.output();
    EXPECT_THAT(second.output(), ::testing::HasSubstr("a sandbox already runs on the data folder " + data.string() + " (process "
                                     + std::to_string(first.pid()) + ")")) << second.output();
}

INSTANTIATE_TEST_SUITE_P(OneHome, EmbeddedSandboxLockTest, ::testing::Values(First::TheApp, First::TheSandbox),
    [](const auto& info) { return std::string(info.param == First::TheApp ? "AppFirst" : "SandboxFirst"); });

} // namespace
} // namespace kestro::testing
