// kestro: the student client on the simulated phone.
//
//   kestro [--home DIR] [--config FILE] [--device FILE] [--script FILE]
//
// Without a configuration the app runs on the embedded sandbox server. Interactive by default: the
// screen is printed as text and commands are read from the terminal ("help" lists them); with
// --script the commands come from a file, each screen is printed, and the first command that cannot
// be carried out ends the program with an error. One program at a time runs on a home: a second start
// on it writes nothing and exits with status 3 (on a home that cannot be locked, with status 1).

#include "Root/AppLauncher.h"
#include "Root/MessagingScriptCommands.h"
#include "App/ScreenScriptCommands.h"
#include "Service/AppConfig.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Driver.h"
#include "Platform/UI/BluetoothCommands.h"
#include "Platform/UI/CameraCommands.h"
#include "Platform/UI/LocationCommands.h"
#include "Platform/UI/ScriptRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#ifdef KESTRO_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

const char* kUsage = "usage: kestro [--home DIR] [--config FILE] [--device FILE] [--script FILE]\n"
                     "  --home DIR     the app home (default: $KESTRO_HOME, else $XDG_DATA_HOME/kestro,\n"
                     "                 else ~/.local/share/kestro)\n"
                     "  --config FILE  the configuration (default: <home>/kestro.json, else the embedded sandbox)\n"
                     "  --device FILE  a JSON description of the simulated phone\n"
                     "  --script FILE  run the commands of FILE instead of reading the terminal\n";

struct Arguments {
    kestro::LaunchSettings settings;
    std::string script;
    bool help = false;
};

// The exit status of a start on a home where the app runs already (1 is a failed start or script, a
// file named on the command line that cannot be read among them; 2 a wrong command line).
constexpr int kHomeInUseStatus = 3;
constexpr int kWrongCommandLineStatus = 2;

// The largest configuration or device file read; either is a few hundred bytes of JSON.
constexpr std::uintmax_t kLargestSettingsFile = 1 << 20;
// The largest script file and script line read. A script is a few hundred short lines; a line
// carries what is typed into one field. A pipe's script is bounded by its lines.
constexpr std::uintmax_t kLargestScriptFile = 16 << 20;
constexpr size_t kLongestScriptLine = 1 << 20;
const char* const kLineTooLong = "the line holds over 1 MB";

bool parseArguments(int argc, char** argv, Arguments& out, std::string& error)
{
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            continue;
        }
        std::string* target = nullptr;
        if (arg == "--home")
            target = &out.settings.home;
        else if (arg == "--config")
            target = &out.settings.configFile;
        else if (arg == "--device")
            target = &out.settings.deviceFile;
        else if (arg == "--script")
            target = &out.script;
        if (!target) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        if (!seen.insert(arg).second) {
            error = arg + " is given twice";
            return false;
        }
        *target = argv[++i];
        if (target->empty()) {
            error = arg + " needs a value (it is empty)";
            return false;
        }
    }
    return true;
}

// A file named on the command line: it must be a file (not a folder, a device, a socket or a pipe
// that never ends; a script may come through a pipe) within `largest` bytes. Otherwise `error` names
// it and says why.
bool checkInputFile(const std::string& option, const std::string& path, bool allowPipe, std::uintmax_t largest,
                    std::string& error)
{
    auto refuse = [&](const std::string& why) {
        error = option + " " + path + ": " + why;
        return false;
    };
    std::string why;
    struct stat st {};
    switch (core::files::entryAt(path, &why)) {
    case core::files::Entry::Missing:
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return refuse("it is a link to a file that is not there");
        return refuse("no such file");
    case core::files::Entry::Unknown:
        // A link round in a loop, a folder on the way this user may not search.
    case core::files::Entry::Folder:
        return refuse(why);
    case core::files::Entry::Other:
        if (allowPipe && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            return true;
        return refuse(why);
    case core::files::Entry::File:
        break;
    }
    if (::stat(path.c_str(), &st) != 0)
        return refuse(std::strerror(errno));
    if (static_cast<std::uintmax_t>(st.st_size) > largest)
        return refuse("it holds over " + std::to_string(largest >> 20) + " MB");
    return true;
}

// The files the command line names, before anything is started.
bool checkArguments(const Arguments& args, std::string& error)
{
    if (!args.settings.configFile.empty()
        && !checkInputFile("--config", args.settings.configFile, false, kLargestSettingsFile, error))
        return false;
    if (!args.settings.deviceFile.empty()
        && !checkInputFile("--device", args.settings.deviceFile, false, kLargestSettingsFile, error))
        return false;
    // A script may come through a pipe (--script /dev/stdin); it is read line by line.
    if (!args.script.empty() && !checkInputFile("--script", args.script, true, kLargestScriptFile, error))
        return false;
    std::error_code ec;
    if (!args.settings.home.empty() && std::filesystem::exists(args.settings.home, ec)
        && !std::filesystem::is_directory(args.settings.home, ec)) {
        error = "--home " + args.settings.home + ": not a folder";
        return false;
    }
    return true;
}

// One line of `in` without its end, within kLongestScriptLine bytes; false at the end of the input,
// and with `tooLong` set when a line runs past the limit (what follows is not read).
bool readLineWithin(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::istream::sentry ready(in, true);
    if (!ready)
        return false;
    auto* buffer = in.rdbuf();
    for (;;) {
        int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n')
            return true;
        if (line.size() == kLongestScriptLine) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

std::string commandName(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

// Commands that only look at the screen; the others change it, and the new screen is printed.
// `alert` alone only shows the alert; `alert BUTTON` presses one.
bool changesScreen(const std::string& line)
{
    static const std::set<std::string> looking { "", "screen", "shot", "expect", "echo", "help" };
    std::string name = commandName(line);
    if (name == "alert")
        return ui::splitScriptWords(line).size() > 1;
    return !looking.count(name) && name[0] != '#';
}

// Set when the terminal's input ended at a line over the limit: the program ends as a failed script does.
bool g_inputCut = false;

// One line from the person at the terminal, or from what is piped in. At a terminal the line is shown
// as it is typed; a piped line is shown after the prompt as the script runner would show it, so what
// goes into a password field appears as bullets in the transcript, as it does with --script. Lines
// with secrets stay out of the history.
bool readLine(ui::ScriptRunner& runner, std::string& line)
{
#ifdef KESTRO_HAVE_READLINE
    if (::isatty(STDIN_FILENO)) {
        char* text = readline("kestro> ");
        if (!text)
            return false;
        line = text;
        std::free(text);
        if (!line.empty() && runner.echoOf(line) == line)
            add_history(line.c_str());
        return true;
    }
#endif
    std::cout << "kestro> " << std::flush;
    bool tooLong = false;
    if (!readLineWithin(std::cin, line, tooLong))
        return false;
    if (tooLong) {
        // Not read further: the rest of that line would be taken for the next ones.
        std::cerr << "kestro: " << kLineTooLong << "\n";
        g_inputCut = true;
        return false;
    }
    if (!::isatty(STDIN_FILENO))
        std::cout << runner.echoOf(line) << "\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error)) {
        std::cerr << "kestro: " << error << "\n" << kUsage;
        return kWrongCommandLineStatus;
    }
    if (args.help) {
        std::cout << kUsage;
        return 0;
    }
    // A file the command line names that cannot be read fails the start, as one in the home does.
    if (!checkArguments(args, error)) {
        std::cerr << "kestro: " << error << "\n";
        return 1;
    }
    std::ifstream scriptFile;
    // Lines of the script read before the app starts (its opening comments and a first `now`), and
    // how many.
    std::vector<std::string> opening;
    if (!args.script.empty()) {
        errno = 0;
        scriptFile.open(args.script);
        if (!scriptFile) {
            std::cerr << "kestro: --script " << args.script << ": " << (errno ? std::strerror(errno) : "it cannot be read") << "\n";
            return 1;
        }
        // A script file whose first command is `now` starts the app at that moment, so what it
        // shows (the demo day, the reminders of last week's lessons) does not depend on the hour it
        // runs. A script through a pipe sees the first screen before it is read.
        std::string line;
        std::error_code ec;
        bool regular = std::filesystem::is_regular_file(args.script, ec);
        bool tooLong = false;
        while (regular && readLineWithin(scriptFile, line, tooLong)) {
            if (tooLong) {
                std::cerr << "kestro: " << args.script << ":" << opening.size() + 1 << ": " << kLineTooLong << "\n";
                return 1;
            }
            opening.push_back(line);
            std::string name = commandName(line);
            if (name.empty() || name[0] == '#')
                continue;
            if (name == "now") {
                std::string moment = line.substr(line.find("now") + 3);
                moment.erase(0, moment.find_first_not_of(" \t"));
                moment.erase(moment.find_last_not_of(" \t\r") + 1);
                args.settings.startAt = moment.empty() ? std::string("?") : moment;
            }
            break;
        }
    }

    // Virtual time: "wait 60" lets a minute pass at once.
    core::Clock::install(std::make_shared<core::ManualClock>(core::Date::now()));
    core::RunLoop::main().adoptCurrentThread();

    kestro::AppLauncher launcher;
    if (!launcher.prepare(args.settings, &error)) {
        std::cerr << "kestro: " << error << "\n";
        return launcher.inUse() ? kHomeInUseStatus : 1;
    }
    launcher.launch();

    ui::ScriptRunner runner(std::cout);
    runner.addCommand("quit", [](const std::string&, std::ostream&, std::string&) { return true; },
        "leave the app (at the terminal; also \"exit\")");
    ui::addLocationCommands(runner);
    ui::addBluetoothCommands(runner);
    ui::addCameraCommands(runner);
    kestro::addMessagingScriptCommands(runner);
    if (auto config = kestro::AppConfig::current(); config && config->developerMode)
        kestro::addScreenScriptCommands(runner);
    // Each screen is handed on at once, so a program or person reading through a pipe sees it when
    // it is there, not when the output buffer fills or the app ends.
    auto printScreen = [&runner] {
        runner.runLine("screen");
        std::cout.flush();
    };
    printScreen();

    if (!args.script.empty()) {
        std::string line;
        int number = 0;
        size_t nextOpening = 0;
        bool started = !args.settings.startAt.empty();
        bool tooLong = false;
        auto nextLine = [&] {
            // What the last line printed (a looked-at screen, an `echo`) is handed on before the next
            // line is read: a program driving the app through a pipe waits for it to write that line.
            std::cout.flush();
            if (nextOpening < opening.size()) {
                line = opening[nextOpening++];
                return true;
            }
            return readLineWithin(scriptFile, line, tooLong);
        };
        while (nextLine()) {
            ++number;
            if (tooLong) {
                std::cerr << "kestro: " << args.script << ":" << number << ": " << kLineTooLong << "\n";
                launcher.shutdown();
                return 1;
            }
            if (started && commandName(line) == "now") {
                // The moment the app started at: already set.
                started = false;
                std::cout << "> " << line << "\n";
                continue;
            }
            // What is typed into a password field is not shown.
            std::cout << "> " << runner.echoOf(line) << "\n";
            if (std::string name = commandName(line); name == "quit" || name == "exit")
                break;
            bool ok = runner.runLine(line);
            kestro::AppLauncher::settle();
            if (!ok) {
                std::cerr << "kestro: " << args.script << ":" << number << ": " << runner.lastError() << "\n";
                launcher.shutdown();
                return 1;
            }
            if (changesScreen(line))
                printScreen();
        }
        launcher.shutdown();
        return 0;
    }

    std::cout << "Type \"help\" for the commands, \"quit\" to leave.\n";
    std::string line;
    while (readLine(runner, line)) {
        std::string name = commandName(line);
        if (name == "quit" || name == "exit")
            break;
        bool ok = runner.runLine(line);
        kestro::AppLauncher::settle();
        if (!ok) {
            std::cout << "error: " << runner.lastError() << "\n";
            continue;
        }
        if (changesScreen(line))
            printScreen();
    }
    launcher.shutdown();
    return g_inputCut ? 1 : 0;
}
