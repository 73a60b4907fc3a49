/*
 * Prepares two kinds of test: SandboxTest runs a whole server and talks to it over HTTP, while
 * DirectServiceTest builds a service on its own database with no server in between. In
 * SandboxTest, a login or call goes through send, which picks the base address, wraps the
 * parameters and posts them. Both set up after the base fixture and release their own objects
 * before it.
 */
#include "SandboxFixture.h"

namespace kestro::testing {

sandbox::Options SandboxTest::options()
{
    sandbox::Options o;
    o.dataDir = m_home->path() / "sandbox";
    o.keepRequests = true;
    o.ownsProcess = true;
    return o;
}

void SandboxTest::SetUp()
{
    KestroTest::SetUp();
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options())) << m_server->error();
}

void SandboxTest::TearDown()
{
    m_server.reset();
    KestroTest::TearDown();
}

std::string SandboxTest::baseFor(const std::string& function) const
{
    // rfind with position 0 matches only at the start, so this is a prefix test: "Member_Login"
    // goes to the campus address.
    return function.rfind("RollCall_", 0) == 0 ? m_server->rollCallBaseUrl() : m_server->campusBaseUrl();
}

HttpReply SandboxTest::send(const std::string& function, core::Value param)
{
    param["Source_PlatForm"] = "1";
    return postInterface(baseFor(function), interfaceField(function, param));
}

HttpReply SandboxTest::send(KeptConnection& connection, const std::string& function, core::Value param)
{
    param["Source_PlatForm"] = "1";
    return connection.postInterface(baseFor(function), interfaceField(function, param));
}

// The checks are EXPECTs, so a failed one is recorded and the caller still gets the JSON, which
// may be null.
core::Value SandboxTest::call(const std::string& function, core::Value param)
{
    auto reply = send(function, std::move(param));
    EXPECT_EQ(reply.status, 200) << function << ": " << reply.body;
    EXPECT_TRUE(reply.json.is_object()) << function << ": " << reply.body;
    return reply.json;
}

core::Value SandboxTest::callAs(const std::string& token, const std::string& function, core::Value param)
{
    param["userKey"] = token;
    return call(function, std::move(param));
}

std::string SandboxTest::pw(const std::string& plain) const
{
    return encryptForServer(m_server->publicKey(), plain);
}

// Returns the token, or an empty string when the reply's state isn't 1.
std::string SandboxTest::login(const std::string& user, const std::string& password)
{
    auto reply = call("Member_Login", { { "userid", user }, { "userpwd", pw(password) }, { "client_local_id", "" } });
    return core::intAt(reply, "state") == 1 ? core::textAt(reply, "token") : std::string();
}

void DirectServiceTest::SetUp()
{
    KestroTest::SetUp();
    m_db = sandbox::Database::open(m_home->path() / "service.sqlite", false);
    ASSERT_TRUE(m_db);
    m_schoolClock = std::make_unique<sandbox::SchoolClock>();
    m_key = sandbox::KeyPair::generate();
    ASSERT_TRUE(m_key);
    startServiceAgain();
}

void DirectServiceTest::startServiceAgain()
{
    // The old service is destroyed before the new one opens on the same database. Database, clock
    // and key are kept, so the new service starts from what the old one stored.
    m_service.reset();
    m_service = std::make_unique<sandbox::Service>(*m_db, *m_schoolClock, m_home->path() / "pictures");
    m_service->prepare();
    m_service->setKey(*m_key);
}

void DirectServiceTest::TearDown()
{
    // The service was built on *m_db, so it goes first.
    m_service.reset();
    m_db.reset();
    KestroTest::TearDown();
}

} // namespace kestro::testing
