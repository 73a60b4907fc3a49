#pragma once
// Everything the program does before the application launches: the app home, the configuration
// (a file, or the embedded sandbox server on a free loopback port with the app configured for it and
// messaging going through the sandbox's relay), the simulated device, the loading indicator; then
// the launch itself. The `kestro` program, the benchmarks and the screen tests all start the app here.

#include "Service/AppConfig.h"
#include "Sandbox/Server.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

struct LaunchSettings {
    // The app home; empty: $KESTRO_HOME, else $XDG_DATA_HOME/kestro, else ~/.local/share/kestro.
    std::string home;
    // The configuration file; empty: <home>/kestro.json when it exists, else the embedded sandbox.
    std::string configFile;
    // A JSON description of the simulated phone (screen, network, time zone, location...).
    std::string deviceFile;
    // Where the embedded sandbox keeps its data; empty: <home>/Sandbox.
    std::string sandboxDataDir;
};

class AppLauncher {
public:
    AppLauncher() = default;
    ~AppLauncher();
    AppLauncher(const AppLauncher&) = delete;
    AppLauncher& operator=(const AppLauncher&) = delete;

    // Sets up the home, the configuration and the device. False with a message naming the fault.
    bool prepare(const LaunchSettings& settings, std::string* error);
    // Launches the application with a new AppDelegate and runs what is due.
    bool launch();
    // Stops the embedded sandbox.
    void shutdown();

    // The embedded sandbox, when the app runs on it.
    sandbox::Server* sandbox() { return m_sandbox.get(); }
    const std::string& home() const { return m_home; }

    // The configuration for a sandbox listening at `server`, with the keys of the stand-in services.
    static AppConfig configForSandbox(const sandbox::Server& server);
    // Gives the messaging hub the accounts of the sandbox's seeded users, the assistant's account and
    // the assistant's chat room.
    static void registerSandboxMessagingAccounts(const AppConfig& config);
    // Tells the sandbox's messaging relay of the accounts that are not platform users (the assistant).
    static void registerRelayAccounts(sandbox::Server& server, const AppConfig& config);
    // The messaging client talks to the relay at `url` ("http://host:port/im/"), signing in with the
    // platform session; an empty url puts it back on the in-process stand-in.
    static void useMessagingRelay(const std::string& url);
    // The home used when none is given.
    static std::string defaultHome();
    // Runs the main loop until nothing is due and no request is out (at most `realSeconds`).
    static void settle(double realSeconds = 15);

private:
    std::string m_home;
    std::unique_ptr<sandbox::Server> m_sandbox;
};

} // namespace kestro
