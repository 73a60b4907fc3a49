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
#include "Platform/Core/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Driver.h"
#include "Platform/UI/BluetoothCommands.h"
#include "Platform/UI/CameraCommands.h"
#include "Platform/UI/LocationCommands.h"
#include "Platform/UI/ScriptRunner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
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

// The exit status of a start on a home where the app runs already (1 is a failed start or script,
// 2 a wrong command line).
constexpr int kHomeInUseStatus = 3;

// The largest configuration or device file read; either is a few hundred bytes of JSON.
constexpr std::uintmax_t kLargestSettingsFile = 1 << 20;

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

// A file named on the command line: it must exist and be a regular file (not a folder, a device or
// a pipe that never ends), and settings files must be small.
bool checkInputFile(const std::string& option, const std::string& path, bool allowPipe, std::uintmax_t largest,
                    std::string& error)
{
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        error = option + " " + path + ": no such file";
        return false;
    }
    // A link round in a loop, a folder on the way this user may not search.
    if (ec || status.type() == std::filesystem::file_type::none) {
        error = option + " " + path + ": " + (ec ? ec.message() : std::string("cannot be looked at"));
        return false;
    }
    bool pipe = status.type() == std::filesystem::file_type::fifo;
    if (!std::filesystem::is_regular_file(status) && !(allowPipe && pipe)) {
        error = option + " " + path + ": not a regular file";
        return false;
    }
    if (!pipe && largest > 0) {
        auto size = std::filesystem::file_size(path, ec);
        if (ec || size > largest) {
            error = option + " " + path + ": too large for a settings file (over " + std::to_string(largest / 1024)
                + " KB)";
            return false;
        }
    }
    return true;
}

bool checkArguments(const Arguments& args, std::string& error)
{
    if (!args.settings.configFile.empty()
        && !checkInputFile("--config", args.settings.configFile, false, kLargestSettingsFile, error))
        return false;
    if (!args.settings.deviceFile.empty()
        && !checkInputFile("--device", args.settings.deviceFile, false, kLargestSettingsFile, error))
        return false;
    // A script may come through a pipe (--script /dev/stdin); it is read line by line.
    if (!args.script.empty() && !checkInputFile("--script", args.script, true, 0, error))
        return false;
    std::error_code ec;
    if (!args.settings.home.empty() && std::filesystem::exists(args.settings.home, ec)
        && !std::filesystem::is_directory(args.settings.home, ec)) {
        error = "--home " + args.settings.home + ": not a folder";
        return false;
    }
    return true;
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
    if (!std::getline(std::cin, line))
        return false;
    if (!::isatty(STDIN_FILENO))
        std::cout << runner.echoOf(line) << "\n";
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error) || (!args.help && !checkArguments(args, error))) {
        std::cerr << "kestro: " << error << "\n" << kUsage;
        return 2;
    }
    if (args.help) {
        std::cout << kUsage;
        return 0;
    }
    std::ifstream scriptFile;
    // Lines of the script read before the app starts (its opening comments and a first `now`), and
    // how many.
    std::vector<std::string> opening;
    if (!args.script.empty()) {
        scriptFile.open(args.script);
        if (!scriptFile) {
            std::cerr << "kestro: cannot read the script " << args.script << "\n";
            return 2;
        }
        // A script file whose first command is `now` starts the app at that moment, so what it
        // shows (the demo day, the reminders of last week's lessons) does not depend on the hour it
        // runs. A script through a pipe sees the first screen before it is read.
        std::string line;
        std::error_code ec;
        bool regular = std::filesystem::is_regular_file(args.script, ec);
        while (regular && std::getline(scriptFile, line)) {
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
        auto nextLine = [&] {
            if (nextOpening < opening.size()) {
                line = opening[nextOpening++];
                return true;
            }
            return static_cast<bool>(std::getline(scriptFile, line));
        };
        while (nextLine()) {
            ++number;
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
    return 0;
}
