#pragma once
// Running the kestro program itself, as a person or a script at a terminal runs it.

#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestro::testing {

struct ProgramRun {
    int status = -1;
    std::string output; // what it printed, errors included
};

// How a program is run for a file's mode to hold for it as for an ordinary user: a test run as root
// reads and writes past every mode, and a child of it takes root's powers up again when it starts,
// whatever the test's thread set aside (FileModeHeld), so the child starts without the powers to
// pass over a file's mode, never to take them up again.
enum class FileModes { AsTheTestRuns, AsAnOrdinaryUser };

// Runs the program with `arguments` in the folder `cwd` (where a script's relative file names land)
// when given, with extra environment assignments ("NAME=value ..."), ended after `timeoutSeconds`.
inline ProgramRun runKestro(const std::string& arguments, const std::string& cwd = {}, const std::string& environment = {},
    int timeoutSeconds = 150, FileModes modes = FileModes::AsTheTestRuns)
{
    std::string command = cwd.empty() ? "" : "cd '" + cwd + "' && ";
    command += environment.empty() ? "" : "env " + environment + " ";
    if (modes == FileModes::AsAnOrdinaryUser && ::geteuid() == 0)
        command += "setpriv --bounding-set -dac_override,-dac_read_search ";
    command += "timeout " + std::to_string(timeoutSeconds) + " " + (buildDir() / "Class" / "kestro").string() + " " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The script lines that take a fresh install through the guide pages, sign in and close the day's
// headline, ending on the messages tab.
inline std::string signInScript(const std::string& user, const std::string& password = "abc123")
{
    return "swipe left\n"
           "swipe left\n"
           "tap id:guideEnter\n"
           "tap 登录\n"
           "type " + user + " into \"请输入学号\"\n"
           "type " + password + " into \"请输入密码\"\n"
           "done\n"
           "tap 登录\n"
           "wait 2\n"
           "tap id:closeBtn\n";
}

// This process's environment with `entries` ("NAME=value") in place of its own of those names, and
// without the ones `dropped` names ("NAME=").
inline std::vector<std::string> environmentWith(const std::vector<std::string>& entries, const std::vector<std::string>& dropped = {})
{
    auto named = [](const std::vector<std::string>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& x) { return x.starts_with(name); });
    };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('=') + 1);
        if (!named(entries, name) && !named(dropped, name))
            environment.push_back(std::move(entry));
    }
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

// A program started with its input from a pipe and its output (its errors too, with `errorsToo`)
// into another; as the user `asUser` names (its user and group id) when given.
struct PipedChild {
    pid_t pid = -1;
    int in = -1, out = -1;
};
inline PipedChild startPiped(std::vector<std::string> argv, std::vector<std::string> environment, bool errorsToo,
    std::optional<std::pair<uid_t, gid_t>> asUser = std::nullopt)
{
    PipedChild child;
    int toChild[2], fromChild[2];
    // Closed on exec: a program started later has none of this one's pipe ends, so this one's input
    // ends when the test closes it, whatever else runs (dup2 gives the child its own ends without it).
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return child;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return child;
    }
    // Everything the child needs is made before the fork: after it only system calls are safe.
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        if (errorsToo)
            ::dup2(fromChild[1], STDERR_FILENO);
        for (int fd : { toChild[0], toChild[1], fromChild[0], fromChild[1] })
            ::close(fd);
        if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(asUser->second) != 0 || ::setuid(asUser->first) != 0))
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    child.in = toChild[1];
    child.out = fromChild[0];
    return child;
}

// A program run to its end within a time limit.
struct TimedRun {
    int status = -1;       // its exit status; -1 when it ended otherwise
    int waitStatus = 0;    // how it ended, as waitpid says
    bool timedOut = false; // it still ran at the time limit, and was killed
    std::string output;    // what it printed, errors included
};

// Reads what the started program `pid` prints into `out` until it ends: ended outright when it still
// runs `seconds` after the call (its output may close before it ends), so that a program that waits
// for ever fails its test by name. Nothing of its output may have been read before.
inline TimedRun finishWithin(pid_t pid, int out, int seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    auto msLeft = [&] {
        return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    TimedRun run;
    char buffer[4096];
    while (long long left = msLeft()) {
        pollfd ready { out, POLLIN, 0 };
        int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;
        ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &run.waitStatus, WNOHANG)) == 0 && msLeft() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        // Not waited for yet, so the process number is still this child's.
        run.timedOut = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.waitStatus, 0);
    }
    run.status = !run.timedOut && WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1;
    return run;
}

// Runs `argv` with this process's environment and `environment` over it ("NAME=value"; "NAME="
// drops one), as the user `asUser` names when given, with nothing on its input, to its end within
// `seconds` (finishWithin).
inline TimedRun runWithin(int seconds, std::vector<std::string> argv, const std::vector<std::string>& environment = {},
    std::optional<std::pair<uid_t, gid_t>> asUser = std::nullopt)
{
    std::vector<std::string> set, dropped;
    for (const auto& entry : environment)
        (entry.ends_with("=") ? dropped : set).push_back(entry);
    auto child = startPiped(std::move(argv), environmentWith(set, dropped), true, asUser);
    if (child.pid <= 0)
        return TimedRun {};
    ::close(child.in);
    auto run = finishWithin(child.pid, child.out, seconds);
    ::close(child.out);
    return run;
}

// A user whom a file's mode holds back, to run the programs as: when the test runs as root, nobody
// (if nobody may run them from where they lie); nothing when the test's own user is one already, or
// when root has no such user to run them as.
inline std::optional<std::pair<uid_t, gid_t>> ordinaryUserToRunAs()
{
    static const std::optional<std::pair<uid_t, gid_t>> other = []() -> std::optional<std::pair<uid_t, gid_t>> {
        if (::geteuid() != 0)
            return std::nullopt;
        std::pair<uid_t, gid_t> nobody { 65534, 65534 };
        auto run = runWithin(60, { (buildDir() / "Class" / "kestro").string(), "--help" }, {}, nobody);
        return run.status == 0 ? std::optional(nobody) : std::nullopt;
    }();
    return other;
}

// The program on a fresh home, reading its script from a pipe and printing into another, so a test
// can write a line, read what came out, and time the end.
// How the piped lines are read: as a script (`--script /dev/stdin`), or as a person's at the prompt.
enum class PipedLines { AsScript, AtThePrompt };

class PipedProgram {
public:
    // `environment`: extra "NAME=value" entries over this process's own; `arguments`: more of the
    // program's arguments (a configuration).
    explicit PipedProgram(const std::string& homeDir, const std::vector<std::string>& environment = {},
        const std::vector<std::string>& arguments = {}, PipedLines lines = PipedLines::AsScript)
    {
        std::vector<std::string> argv { (buildDir() / "Class" / "kestro").string(), "--home", homeDir };
        if (lines == PipedLines::AsScript)
            argv.insert(argv.end(), { "--script", "/dev/stdin" });
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = startPiped(std::move(argv), environmentWith(environment), false);
        m_pid = child.pid;
        m_in = child.in;
        m_out = child.out;
    }
    ~PipedProgram()
    {
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool started() const { return m_pid > 0 && m_in >= 0; }
    // The program's process (until end() has waited for it): for a test that kills it.
    pid_t pid() const { return m_pid; }
    bool write(const std::string& text) { return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size()); }
    // Writes what the program takes of `text` within `seconds`, without waiting longer on a program
    // that stopped reading: whether all of it went in (false too once the program closed its input;
    // the caller ignores SIGPIPE).
    bool writeWithin(const std::string& text, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int flags = ::fcntl(m_in, F_GETFL);
        ::fcntl(m_in, F_SETFL, flags | O_NONBLOCK);
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd ready { m_in, POLLOUT, 0 };
            ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
        }
        ::fcntl(m_in, F_SETFL, flags);
        return done == text.size();
    }
    // Reads into `seen` until `done(seen)` holds; false when the output ends or stays quiet for a minute.
    bool readUntil(std::string& seen, const std::function<bool(const std::string&)>& done)
    {
        char buffer[4096];
        while (!done(seen)) {
            pollfd ready { m_out, POLLIN, 0 };
            if (::poll(&ready, 1, 60000) <= 0)
                return false;
            ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    bool readUntil(std::string& seen, const std::string& text)
    {
        return readUntil(seen, [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    void closeInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }
    // Ends the script and waits for the program: whether it exited with status 0.
    bool finish(std::string& seen) { return end(seen).status == 0; }
    // Ends the script and waits for the program, within a minute: how it ended (a program still
    // running then is killed, and counts as timed out), what it printed meanwhile added to `seen`.
    TimedRun end(std::string& seen)
    {
        closeInput();
        auto run = finishWithin(m_pid, m_out, 60);
        m_pid = -1;
        seen += run.output;
        return run;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

} // namespace kestro::testing
