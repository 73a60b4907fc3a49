// The lock a program holds on its folder, against other processes: the holder named only when it is
// the holder (never the process a left-over note names), and a copy that locks only the note
// respected. (The programs themselves, with what a person may place at the note's name: tests/App.)

#include "TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/FolderLock.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using kestro::testing::TempDir;

namespace {

const char* const kNote = "kestro.lock";

// Another process holding a folder through holdFolderForLife; with `pauseOnceHeld`, it stops between
// taking the folder's lock and naming itself until told to go on. Killed when destroyed.
class Holder {
public:
    Holder(const core::fs::path& folder, bool pauseOnceHeld)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            auto say = [&](char c) { [[maybe_unused]] auto n = ::write(fromChild[1], &c, 1); };
            auto waitForWord = [&] {
                char c;
                return ::read(toChild[0], &c, 1) == 1;
            };
            if (pauseOnceHeld)
                core::setHeldBeforeNamedForTesting([&] {
                    say('L');
                    waitForWord();
                });
            auto hold = core::holdFolderForLife(folder, kNote);
            say(hold.outcome == core::FolderHold::Outcome::Held ? 'H' : 'F');
            while (waitForWord()) { }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
    }
    ~Holder()
    {
        kill();
        ::close(m_in);
        ::close(m_out);
    }
    pid_t pid() const { return m_pid; }
    // What it says next: 'L' once it holds the lock and waits, 'H' once it holds the folder, 'F' when
    // it could not.
    char says()
    {
        char c = 0;
        return ::read(m_out, &c, 1) == 1 ? c : 0;
    }
    void goOn() { [[maybe_unused]] auto n = ::write(m_in, "g", 1); }
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

// The note an ended holder left names a process that no longer holds anything. A start that finds
// the folder held by a process which has taken the lock but not yet named itself says "another
// process", not the ended one; once it has named itself, the note names it, and a start that comes
// after it was killed holds the folder.
TEST(FolderLock, AStartNamesOnlyTheProcessThatHoldsTheFolder)
{
    TempDir dir;
    pid_t ended = 0;
    {
        Holder first(dir.path(), false);
        ASSERT_EQ(first.says(), 'H');
        ended = first.pid();
    }
    ASSERT_EQ(core::files::read(dir.path() / kNote), std::to_string(ended) + "\n");

    Holder second(dir.path(), true);
    ASSERT_EQ(second.says(), 'L');
    auto hold = core::holdFolderForLife(dir.path(), kNote);
    EXPECT_EQ(hold.outcome, core::FolderHold::Outcome::InUse);
    EXPECT_EQ(hold.holderText(), "another process");
    EXPECT_EQ(core::files::read(dir.path() / kNote), std::to_string(ended) + "\n") << "a start that finds the folder held writes nothing";

    second.goOn();
    ASSERT_EQ(second.says(), 'H');
    hold = core::holdFolderForLife(dir.path(), kNote);
    EXPECT_EQ(hold.outcome, core::FolderHold::Outcome::InUse);
    EXPECT_EQ(hold.holderText(), "process " + std::to_string(second.pid()));

    second.kill();
    hold = core::holdFolderForLife(dir.path(), kNote);
    EXPECT_EQ(hold.outcome, core::FolderHold::Outcome::Held) << hold.error;
    EXPECT_EQ(core::files::read(dir.path() / kNote), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(core::holdFolderForLife(dir.path(), kNote).outcome, core::FolderHold::Outcome::Held) << "held again by its holder";
}

// A copy of a program that locks the note alone (as copies did before the folder's own lock) holds
// the folder for this one too: a start while it runs is refused, naming it, and writes nothing.
TEST(FolderLock, ACopyThatLocksOnlyTheNoteHoldsTheFolder)
{
    TempDir dir;
    auto note = dir.path() / kNote;
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    pid_t older = ::fork();
    if (older == 0) {
        int fd = ::open(note.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        char said = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 'H' : 'F';
        std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] auto n = ::pwrite(fd, pid.data(), pid.size(), 0);
        n = ::write(fromChild[1], &said, 1);
        char c;
        while (::read(toChild[0], &c, 1) == 1) { }
        ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char said = 0;
    ASSERT_EQ(::read(fromChild[0], &said, 1), 1);
    ASSERT_EQ(said, 'H');

    auto hold = core::holdFolderForLife(dir.path(), kNote);
    EXPECT_EQ(hold.outcome, core::FolderHold::Outcome::InUse);
    EXPECT_EQ(hold.holderText(), "process " + std::to_string(older));
    EXPECT_EQ(core::files::read(note), std::to_string(older) + "\n");

    ::kill(older, SIGKILL);
    ::waitpid(older, nullptr, 0);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    EXPECT_EQ(core::holdFolderForLife(dir.path(), kNote).outcome, core::FolderHold::Outcome::Held);
}

} // namespace
