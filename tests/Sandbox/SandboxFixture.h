#pragma once
// A sandbox started in-process on 127.0.0.1 for each test, following the test's manual clock
// (Monday 2026-03-02, Asia/Shanghai), with helpers to call functions the way the app does.

#include "SandboxClient.h"
#include "Sandbox/Server.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace kestro::testing {

class SandboxTest : public KestroTest {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual sandbox::Options options();

    std::string baseFor(const std::string& function) const;
    // The raw HTTP reply of one function call (to its own host).
    HttpReply send(const std::string& function, core::Value param);
    // Same, over a connection the caller keeps for many requests.
    HttpReply send(KeptConnection& connection, const std::string& function, core::Value param);
    // The JSON reply of a call that must come back with HTTP 200.
    core::Value call(const std::string& function, core::Value param = core::Value::object());
    // Same, with "userKey" added.
    core::Value callAs(const std::string& token, const std::string& function, core::Value param = core::Value::object());
    // A password field as the app sends it.
    std::string pw(const std::string& plain) const;
    // Logs in and returns the session token ("" when refused).
    std::string login(const std::string& user, const std::string& password);

    std::unique_ptr<sandbox::Server> m_server;
};

// The platform's service on a database of its own in the test's home, without a server or a relay:
// for tests that ask the service directly (as a client at an address of their choosing) or put it
// together with other parts themselves.
class DirectServiceTest : public KestroTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The service made anew on the same database and key (as the sandbox's next start makes it).
    void startServiceAgain();

    std::unique_ptr<sandbox::Database> m_db;
    std::unique_ptr<sandbox::SchoolClock> m_schoolClock;
    std::unique_ptr<sandbox::Service> m_service;
    std::unique_ptr<sandbox::KeyPair> m_key;
};

} // namespace kestro::testing
