// Password guessing is slowed down by account and by the caller's address, by the sandbox's clock,
// and never locks an account for good.
#include "SandboxFixture.h"

#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

const char* const kWrongPasswordText = "账号或密码错误";

std::string passwordWaitText(int minutes)
{
    return "密码错误次数过多，请" + std::to_string(minutes) + "分钟后再试";
}

class SandboxPasswordTries : public SandboxTest {
protected:
    core::Value tryLogin(const std::string& user, const std::string& password)
    {
        return call("Member_Login", { { "userid", user }, { "userpwd", pw(password) }, { "client_local_id", "" } });
    }
};

// Guesses made through either function that checks a password: a few are answered, then every try
// waits, a right password too; the wait doubles with each further wrong one up to 15 minutes, and a
// right password after it signs in and starts the count again.
TEST_F(SandboxPasswordTries, AnAccountsTriesWaitLongerWithEachWrongPasswordUpToABound)
{
    auto token = login("20150101", "abc123");
    struct Guesser {
        const char* what;
        std::function<std::string()> wrong;
    } guessers[] = {
        { "login", [&] { return core::textAt(tryLogin("20150101", "guess1"), "info"); } },
        { "password change with a session",
            [&] {
                auto reply = callAs(token, "Member_ChangePassWord", { { "oldpassword", pw("guess1") }, { "password", pw("guess22") }, { "sms_code", "" } });
                std::string info = core::textAt(reply, "info");
                return info == "原密码错误" ? std::string(kWrongPasswordText) : info;
            } },
    };
    for (const auto& g : guessers) {
        SCOPED_TRACE(g.what);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(g.wrong(), kWrongPasswordText) << i;
        EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123"), "info"), passwordWaitText(1));
        m_clock->advance(59);
        EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123"), "info"), passwordWaitText(1));
        // Each wrong password after a wait doubles the next one, up to a quarter of an hour.
        double wait = 60;
        for (int minutes : { 2, 4, 8, 15, 15 }) {
            m_clock->advance(wait);
            EXPECT_EQ(g.wrong(), kWrongPasswordText) << minutes;
            EXPECT_EQ(core::textAt(tryLogin("20150101", "abc123"), "info"), passwordWaitText(minutes));
            wait = minutes * 60;
        }
        m_clock->advance(wait);
        EXPECT_EQ(core::intAt(tryLogin("20150101", "abc123"), "state"), 1);
        EXPECT_EQ(core::textAt(tryLogin("20150101", "guess1"), "info"), kWrongPasswordText) << "a right password starts the count again";
        ASSERT_EQ(core::intAt(tryLogin("20150101", "abc123"), "state"), 1);
    }
}

// Over HTTP the caller's address is counted: guesses spread over many accounts (too few for any one
// of them to wait) make this address's next try wait.
TEST_F(SandboxPasswordTries, GuessesOverManyAccountsMakeTheCallersAddressWait)
{
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(core::textAt(tryLogin("2015030" + std::to_string(1 + i % 5), "guess1"), "info"), kWrongPasswordText) << i;
    EXPECT_EQ(core::textAt(tryLogin("20150309", "abc123"), "info"), passwordWaitText(1));
    m_clock->advance(60);
    EXPECT_EQ(core::intAt(tryLogin("20150309", "abc123"), "state"), 1);
}

// Tries sent side by side learn no more than tries one after another: a burst of guesses has only a
// few answered, while right passwords sent side by side (one account on several phones) all sign in.
TEST_F(SandboxPasswordTries, ABurstOfGuessesHasOnlyAFewAnswered)
{
    auto burst = [&](const std::string& user, const std::function<std::string(int)>& password) {
        std::map<std::string, int> answers;
        std::mutex mutex;
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&, t] {
                KeptConnection connection;
                for (int i = 0; i < 25; ++i) {
                    auto reply = send(connection, "Member_Login", { { "userid", user }, { "userpwd", pw(password(t * 25 + i)) }, { "client_local_id", "" } });
                    std::lock_guard lock(mutex);
                    ++answers[core::intAt(reply.json, "state") == 1 ? "signed in" : core::textAt(reply.json, "info")];
                }
            });
        for (auto& s : senders)
            s.join();
        return answers;
    };
    EXPECT_EQ(burst("20150102", [](int) { return "abc123"; }), (std::map<std::string, int> { { "signed in", 100 } }));
    // The right password, sent by one sender after its own 24 wrong ones, is refused like them.
    auto guessed = burst("demo2015", [](int i) { return i == 99 ? std::string("abc123") : "guess" + std::to_string(i); });
    EXPECT_EQ(guessed, (std::map<std::string, int> { { kWrongPasswordText, 5 }, { passwordWaitText(1), 95 } }));
    EXPECT_EQ(core::textAt(tryLogin("demo2015", "abc123"), "info"), passwordWaitText(1));
    m_clock->advance(60);
    EXPECT_FALSE(login("demo2015", "abc123").empty());
}

// The address a request came from reaches the service from the HTTP layer; here the service is asked
// directly, as a client at one address and another.
class ServicePasswordTries : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        m_db = sandbox::Database::open(m_home->path() / "service.sqlite", false);
        ASSERT_TRUE(m_db);
        m_schoolClock = std::make_unique<sandbox::SchoolClock>();
        m_service = std::make_unique<sandbox::Service>(*m_db, *m_schoolClock, m_home->path() / "pictures");
        m_service->prepare();
        m_key = sandbox::KeyPair::generate();
        ASSERT_TRUE(m_key);
        m_service->setKey(*m_key);
    }
    void TearDown() override
    {
        m_service.reset();
        m_db.reset();
        KestroTest::TearDown();
    }
    std::string tryLogin(const std::string& user, const std::string& password, const std::string& address)
    {
        core::Value param { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(m_key->publicKeyText(), password) }, { "client_local_id", "" } };
        auto reply = m_service->call(*sandbox::findFunction("Member_Login"), param, std::nullopt, {}, address);
        return core::intAt(reply, "state") == 1 ? std::string("signed in") : core::textAt(reply, "info");
    }

    std::unique_ptr<sandbox::Database> m_db;
    std::unique_ptr<sandbox::SchoolClock> m_schoolClock;
    std::unique_ptr<sandbox::Service> m_service;
    std::unique_ptr<sandbox::KeyPair> m_key;
};

// One address guessing at many accounts (each too few times to make it wait), and at names that are
// no account: after twenty wrong passwords its tries wait, another address's do not, and a right
// password of an account of its own clears none of its guesses.
TEST_F(ServicePasswordTries, AnAddressGuessingAtManyAccountsWaits)
{
    const std::string guesser = "127.0.0.2", other = "127.0.0.3";
    for (int i = 0; i < 19; ++i) {
        std::string account = i < 16 ? "2015030" + std::to_string(1 + i % 4) : "nobody" + std::to_string(i);
        EXPECT_EQ(tryLogin(account, "guess1", guesser), kWrongPasswordText) << i;
    }
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), "signed in");
    EXPECT_EQ(tryLogin("20150305", "guess1", guesser), kWrongPasswordText);
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), passwordWaitText(1));
    EXPECT_EQ(tryLogin("20150309", "abc123", other), "signed in");
    EXPECT_EQ(tryLogin("20150301", "abc123", other), "signed in") << "four wrong passwords are not enough to make an account wait";
    m_clock->advance(60);
    EXPECT_EQ(tryLogin("20150309", "abc123", guesser), "signed in");
}

} // namespace
} // namespace kestro::testing
