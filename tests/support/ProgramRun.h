#pragma once
// Running the kestro program itself, as a person or a script at a terminal runs it.

#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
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

// The program on a fresh home, reading its script from a pipe and printing into another, so a test
// can write a line, read what came out, and time the end.
class PipedProgram {
public:
    // `environment`: extra "NAME=value" entries over this process's own; `arguments`: more of the
    // program's arguments (a configuration).
    explicit PipedProgram(const std::string& homeDir, const std::vector<std::string>& environment = {},
        const std::vector<std::string>& arguments = {})
    {
        int toApp[2], fromApp[2];
        if (::pipe(toApp) != 0 || ::pipe(fromApp) != 0)
            return;
        std::string program = (buildDir() / "Class" / "kestro").string();
        // Everything the child needs is made before the fork: after it only system calls are safe.
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(environment.begin(), environment.end(), [&](const std::string& x) { return x.starts_with(name); }))
                entries.push_back(std::move(entry));
        }
        entries.insert(entries.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<const char*> argv { program.c_str(), "--home", homeDir.c_str(), "--script", "/dev/stdin" };
        for (const auto& a : arguments)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toApp[0], 0);
            ::dup2(fromApp[1], 1);
            for (int fd : { toApp[0], toApp[1], fromApp[0], fromApp[1] })
                ::close(fd);
            ::execve(program.c_str(), const_cast<char* const*>(argv.data()), envp.data());
            ::_exit(127);
        }
        ::close(toApp[0]);
        ::close(fromApp[1]);
        m_in = toApp[1];
        m_out = fromApp[0];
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
    bool write(const std::string& text) { return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size()); }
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
    bool finish(std::string& seen)
    {
        closeInput();
        readUntil(seen, [](const std::string&) { return false; });
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

} // namespace kestro::testing
