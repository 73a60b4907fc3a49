#pragma once
// Running the kestro program itself, as a person or a script at a terminal runs it. Header-only: the
// program's folder (KESTRO_BINARY_DIR) is known to the test programs, not to the support library.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace kestro::testing {

struct ProgramRun {
    int status = -1;
    std::string output; // what it printed, errors included
};

// Runs the program with `arguments` in the folder `cwd` (where a script's relative file names land)
// when given, with extra environment assignments ("NAME=value ..."), ended after `timeoutSeconds`.
inline ProgramRun runKestro(const std::string& arguments, const std::string& cwd = {}, const std::string& environment = {},
    int timeoutSeconds = 150)
{
    std::string command = cwd.empty() ? "" : "cd '" + cwd + "' && ";
    command += environment.empty() ? "" : "env " + environment + " ";
    command += "timeout " + std::to_string(timeoutSeconds) + " " + std::string(KESTRO_BINARY_DIR) + "/Class/kestro " + arguments + " 2>&1";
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

} // namespace kestro::testing
