// kestro-sandbox: runs the local platform server until interrupted.
//
//   kestro-sandbox --port P --data DIR [--host 127.0.0.1] [--clock "yyyy-MM-dd HH:mm:ss"]
//                  [--key FILE] [--separate-hosts [--rollcall-port P2]] [--face-check] [--log FILE]
//                  [--session-lifetime SECONDS] [--fault FUNCTION=fail|fail:STATUS|stall:SECONDS|reply:JSON]...
//                  [--school N]
//
// One sandbox at a time on a data folder: a second one started on it exits with status 3 (1 is a
// failed start, also on a folder that cannot be locked; 2 a wrong command line).

#include "Sandbox/Server.h"
#include "Platform/Core/Files.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/relay/AssistantAccount.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t g_stop = 0;
// The exit status of a start on a data folder another sandbox holds.
constexpr int kDataFolderInUseStatus = 3;
// Student codes have six digits: 5000 classes of 40 are 200,000 students.
constexpr long kMostSchoolClasses = 5000;

void onSignal(int)
{
    g_stop = 1;
}

const char* kUsage = "usage: kestro-sandbox --port P --data DIR [--host 127.0.0.1] [--clock \"yyyy-MM-dd HH:mm:ss\"]\n"
                     "                      [--key FILE] [--separate-hosts [--rollcall-port P2]] [--face-check]\n"
                     "                      [--log FILE] [--session-lifetime SECONDS]\n"
                     "                      [--fault FUNCTION=fail|fail:STATUS|stall:SECONDS|reply:JSON]...\n"
                     "                      [--school N]\n";

// A wrong command line: what is wrong and the usage, on standard error, and status 2.
int usage(const char* why)
{
    std::cerr << "kestro-sandbox: " << why << "\n" << kUsage;
    return 2;
}

bool portOf(const char* text, int& port)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 65535)
        return false;
    port = static_cast<int>(v);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    sandbox::Options options;
    options.ownsProcess = true;
    std::string clockText;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // Help asked for is no error: the usage on standard output, and status 0.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--separate-hosts") {
            options.separateHosts = true;
        } else if (a == "--face-check") {
            options.faceCheck = true;
        } else if (a == "--fault") {
            if (!(v = next()))
                return usage("missing value after --fault");
            std::string setting = v;
            size_t eq = setting.find('=');
            auto fault = eq == std::string::npos ? std::nullopt : sandbox::Fault::parse(setting.substr(eq + 1));
            if (!fault || eq == 0)
                return usage("--fault takes FUNCTION=fail, FUNCTION=fail:STATUS, FUNCTION=stall:SECONDS or FUNCTION=reply:JSON");
            options.faults.emplace_back(setting.substr(0, eq), *fault);
        } else if (a == "--school") {
            if (!(v = next()))
                return usage("missing value after --school");
            char* end = nullptr;
            long classes = std::strtol(v, &end, 10);
            if (!end || *end || classes < 1 || classes > kMostSchoolClasses)
                return usage("--school takes a number of classes from 1 to 5000");
            options.schoolClasses = static_cast<int>(classes);
        } else if (a == "--session-lifetime") {
            if (!(v = next()))
                return usage("missing value after --session-lifetime");
            char* end = nullptr;
            double seconds = std::strtod(v, &end);
            if (!end || *end || !(seconds > 0))
                return usage("--session-lifetime takes a number of seconds");
            options.sessionLifetime = seconds;
        } else if (a == "--port" || a == "--rollcall-port" || a == "--data" || a == "--host" || a == "--clock" || a == "--key"
            || a == "--log") {
            if (!(v = next()))
                return usage(("missing value after " + a).c_str());
            if (a == "--port" && !portOf(v, options.port))
                return usage("bad port");
            if (a == "--rollcall-port" && !portOf(v, options.rollCallPort))
                return usage("bad port");
            if (a == "--data")
                options.dataDir = v;
            if (a == "--host")
                options.host = v;
            if (a == "--clock")
                clockText = v;
            if (a == "--key")
                options.keyFile = v;
            if (a == "--log")
                options.requestLogFile = v;
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (options.dataDir.empty())
        return usage("--data DIR is required");
    // A school is seeded with a new database only: asked of a folder that holds one, it would
    // silently not be there.
    // (What cannot be looked at there is left to the start, which says why it cannot open it.)
    if (auto database = core::files::entryAt(std::filesystem::path(options.dataDir) / "sandbox.sqlite");
        options.schoolClasses > 0 && database != core::files::Entry::Missing && database != core::files::Entry::Unknown)
        return usage("--school needs a new data folder (this one holds a school already)");
    if (!clockText.empty()) {
        auto moment = sandbox::SchoolClock(options.timeZone).parseDateTime(clockText);
        if (!moment)
            return usage("--clock takes \"yyyy-MM-dd HH:mm:ss\"");
        options.clock = *moment;
        options.clockRunning = true;
    }

    // The customer-service assistant answers here as in the app's embedded sandbox.
    options.relayServiceAccounts = { sandbox::assistantAccount() };
    options.holdDataFolder = true;
    // Files it cannot read stop the start before anything is made in the folder, its lock note
    // included: the folder is left as it was (the app looks at its embedded sandbox's files so too).
    if (std::string why; !sandbox::Server::startFilesReadable(options, &why)) {
        std::cerr << "kestro-sandbox: " << why << "\n";
        return 1;
    }
    sandbox::Server server;
    if (!server.start(options)) {
        if (server.dataFolderInUse()) {
            std::cerr << "kestro-sandbox: " << server.error() << "; give this one another with --data DIR\n";
            return kDataFolderInUseStatus;
        }
        std::cerr << "kestro-sandbox: " << server.error() << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "campus web host:  " << server.campusBaseUrl() << "\n"
              << "roll-call host:   " << server.rollCallBaseUrl() << "\n"
              << "web site:         " << server.webSiteUrl() << "\n"
              << "face service:     " << server.faceServiceUrl() << "\n"
              << "face app key:     " << server.faceAppKey() << "\n"
              << "face app id:      " << server.faceAppId() << "\n"
              << "messaging:        " << server.messagingUrl() << "\n"
              << "assistant:        " << sandbox::assistantAccount() << "\n"
              << "public key:       " << server.publicKeyPath().string() << "\n"
              << "SMS codes:        " << server.rootUrl() << "/dev/sms?phone=...\n"
              << std::flush;
    while (!g_stop && server.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}
