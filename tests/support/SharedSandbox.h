#pragma once
// A sandbox the test runs, outside the kestro programs it starts, and the configuration that points
// those programs at it: several phones (homes) on one platform, and what they sent as the platform
// recorded it (sandbox::Options::keepRequests).

#include "ProgramRun.h"
#include "TestSupport.h"

#include "Root/AppLauncher.h"
#include "Sandbox/Server.h"

#include <fstream>
#include <string>

namespace kestro::testing {

class SharedSandbox {
public:
    // The sandbox's options: its data in the shared folder unless given.
    sandbox::Options defaultOptions() const
    {
        sandbox::Options options;
        options.dataDir = m_dir.path() / "sandbox";
        return options;
    }
    bool start(std::string* error) { return start(error, defaultOptions()); }
    bool start(std::string* error, const sandbox::Options& options)
    {
        if (!m_server.start(options)) {
            *error = m_server.error();
            return false;
        }
        auto config = kestro::AppLauncher::configForSandbox(m_server.campusBaseUrl(), m_server.rollCallBaseUrl(), m_server.publicKey(), m_server.webSiteUrl()).toJson();
        config["messagingURL"] = m_server.messagingUrl();
        std::ofstream(configPath()) << config.dump(2);
        return true;
    }
    void stop() { m_server.stop(); }

    std::string configPath() const { return (m_dir.path() / "kestro.json").string(); }
    std::string dir() const { return m_dir.path().string(); }
    sandbox::Server& server() { return m_server; }

    // The program's arguments for a phone of its own, signed in as `user`, that then runs `then`.
    std::string phone(const std::string& name, const std::string& user, const std::string& then)
    {
        return phoneRunning(name, signInScript(user) + "expect screen ChatListViewController\n" + then);
    }
    // The same for a phone that runs the whole `script` from a fresh home.
    std::string phoneRunning(const std::string& name, const std::string& script)
    {
        auto file = (m_dir.path() / (name + ".txt")).string();
        std::ofstream(file) << script;
        return "--home " + (m_dir.path() / name).string() + " --config " + configPath() + " --script " + file;
    }

private:
    TempDir m_dir;
    sandbox::Server m_server;
};

} // namespace kestro::testing
