#pragma once
// Everything the program does before the application launches: the app home, the configuration
// (a file, or the embedded sandbox server on a free loopback port with the app configured for it and
// messaging going through the sandbox's relay), the simulated device, the loading indicator; then
// the launch itself. The `kestro` program, the benchmarks and the screen tests all start the app here.

#include "Service/AppConfig.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

struct LaunchSettings {
    // The app home; empty: as core::AppHome::resolve finds it ($KESTRO_HOME, else
    // $XDG_DATA_HOME/kestro, else ~/.local/share/kestro).
    std::string home;
    // The configuration file; empty: <home>/kestro.json when it exists, else the embedded sandbox.
    std::string configFile;
    // A JSON description of the simulated phone (screen, network, time zone, location...).
    std::string deviceFile;
    // Where the embedded sandbox keeps its data; empty: <home>/Sandbox.
    std::string sandboxDataDir;
    // The moment the app (and its embedded sandbox, whose demo weeks are placed around it) starts
    // at, "yyyy-MM-dd HH:mm:ss" in the phone's zone; empty: the computer's clock. Needs the manual
    // clock.
    std::string startAt;
};

class AppLauncher {
public:
    AppLauncher();
    ~AppLauncher();
    AppLauncher(const AppLauncher&) = delete;
    AppLauncher& operator=(const AppLauncher&) = delete;

    // Takes the home (no other process may run the app on it while this one lives), sets it up, the
    // configuration and the device. False with a message naming the fault.
    bool prepare(const LaunchSettings& settings, std::string* error);
    // Whether prepare() failed because another process works on the home (the app runs there
    // already) or on the embedded sandbox's data folder; it wrote nothing then.
    bool inUse() const { return m_inUse; }
    // Launches the application with a new AppDelegate and runs what is due.
    bool launch();
    // Stops the embedded sandbox.
    void shutdown();

    // Whether the app runs on the embedded sandbox.
    bool runsEmbeddedServer() const { return m_embedded != nullptr; }
    const std::string& home() const { return m_home; }

    // The configuration for a sandbox serving the two hosts and the web site at these addresses and
    // signing with this key, with the keys of the stand-in services.
    static AppConfig configForSandbox(const std::string& campusBaseURL, const std::string& rollCallBaseURL,
        const std::string& publicKey, const std::string& webSiteURL);
    // Gives the messaging hub the accounts of the sandbox's seeded users, the assistant's account and
    // the assistant's chat room.
    static void registerSandboxMessagingAccounts(const AppConfig& config);
    // The assistant's messaging account on the sandbox: not a platform user, so the sandbox's relay
    // is told of it as it starts.
    static std::string sandboxAssistantAccount();
    // The messaging client talks to the relay at `url` ("http://host:port/im/"), signing in with the
    // platform session; an empty url puts it back on the in-process stand-in.
    static void useMessagingRelay(const std::string& url);
    // Runs the main loop until nothing is due and no request is out (at most `realSeconds`).
    static void settle(double realSeconds = 15);

private:
    // The embedded server, when there is no configuration file.
    struct Embedded;
    std::string m_home;
    bool m_inUse = false;
    std::unique_ptr<Embedded> m_embedded;
};

} // namespace kestro
