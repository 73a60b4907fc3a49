// The kestro program on a configuration whose messaging relay takes every connection and answers
// nothing: signing in, the friend screens and the search go on while the relay holds the messaging
// login, at the first start and at the next, and quitting does not wait for it. And one whose relay
// holds an answer to the start's messaging sign-in, which a logout waits for.

#include "FrontRelay.h"
#include "ProgramRun.h"
#include "SharedSandbox.h"
#include "SilentRelay.h"
#include "TestSupport.h"

#include "Root/AppLauncher.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"
#include "Sandbox/Server.h"

#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace kestro::testing;

namespace silent_relay_program_test {

class SilentRelayProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_relay.listening());
        sandbox::Options options;
        options.dataDir = m_dir.path() / "sandbox";
        ASSERT_TRUE(m_server.start(options)) << m_server.error();
        auto config = kestro::AppLauncher::configForSandbox(m_server.campusBaseUrl(), m_server.rollCallBaseUrl(), m_server.publicKey(),
            m_server.webSiteUrl())
                          .toJson();
        config["messagingURL"] = m_relay.url();
        std::ofstream(configPath()) << config.dump(2);
    }
    void TearDown() override { m_server.stop(); }

    std::string configPath() const { return (m_dir.path() / "kestro.json").string(); }
    std::string home() const { return (m_dir.path() / "home").string(); }

    // Runs the program on the home with the lines, then quits it: whether every line ran and it quit
    // well, soon. `whileRunning` looks at the relay once every line has run, before the quit.
    bool run(const std::string& lines, const std::function<void()>& whileRunning, std::string& seen)
    {
        PipedProgram app(home(), {}, { "--config", configPath() });
        if (!app.started())
            return false;
        // The echoed text reaches the pipe with the screen the line after it prints.
        app.write(lines + "echo all-lines-ran\nwait 0\n");
        bool ran = app.readUntil(seen, "\nall-lines-ran\n");
        if (ran)
            whileRunning();
        auto quitting = std::chrono::steady_clock::now();
        app.write("quit\n");
        bool quit = app.finish(seen);
        // A quit that waited for the relay's answer to the login would end only when the request
        // gives up on it, after 20 s: a bound no machine's speed comes near otherwise.
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - quitting).count();
        EXPECT_LT(took, 10.0) << "quitting waited for the relay";
        return ran && quit;
    }

    // Whether `condition` comes to hold within ten seconds: what another process does, looked at every
    // few milliseconds.
    static bool eventually(const std::function<bool()>& condition)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return condition();
    }

    TempDir m_dir;
    SilentRelay m_relay;
    sandbox::Server m_server;
};

// The relay's time-out is the yardstick: a line (or the quit) that waited for the relay would have
// waited until the login's request gave up, and the client would have tried again.
TEST_F(SilentRelayProgramTest, NoLineWaitsForTheRelayAndQuittingWaitsForNone)
{
    std::string seen;
    bool ok = run(signInScript("20150101") + "tab 4\n"
                                             "wait 1\n"
                                             "tap 同学录\n"
                                             "wait 2\n"
                                             "tap 新的朋友\n"
                                             "wait 1\n"
                                             "back\n"
                                             "wait 1\n"
                                             "tap 李四\n"
                                             "wait 2\n"
                                             "back\n"
                                             "wait 1\n"
                                             "tap 添加\n"
                                             "wait 1\n"
                                             "type 钱七 into id:findUserSearch\n"
                                             "return\n"
                                             "wait 2\n"
                                             "tap \"钱七 (20150103)\"\n"
                                             "wait 1\n"
                                             "tap id:addFriendButton\n"
                                             "wait 2\n",
        [&] {
            // The login is asked for off the main loop: it may reach the relay a moment after the lines.
            EXPECT_TRUE(eventually([&] { return !m_relay.operations().empty(); }));
            EXPECT_EQ(m_relay.operations(), (std::vector<std::string> { "login" }));
            EXPECT_EQ(m_relay.held(), 1) << "a line waited until the login gave up";
        },
        seen);
    EXPECT_TRUE(ok) << seen;
    // The card said the request could not go (the messaging login is not done).
    EXPECT_THAT(seen, ::testing::HasSubstr("好友申请发送失败"));
    EXPECT_EQ(m_relay.operations(), (std::vector<std::string> { "login" })) << "asked the relay again while quitting";

    // The next start signs in again by itself; its first lines do not wait for the relay either. (They
    // do not mind the day's headline, which a start on the next day shows first.)
    seen.clear();
    ok = run("wait 1\nscreen\nwait 2\n",
        [&] {
            EXPECT_TRUE(eventually([&] { return m_relay.operations().size() >= 2; }));
            EXPECT_EQ(m_relay.operations(), (std::vector<std::string> { "login", "login" }));
            EXPECT_EQ(m_relay.held(), 1) << "a line waited until the login gave up";
        },
        seen);
    EXPECT_TRUE(ok) << seen;
}

// The logout ends once the messaging service has let the student go, and the messaging logoff waits
// behind the start's messaging sign-in while its last answer is out (held here until the logout was
// asked of the platform, as a slow relay holds it on a busy machine). A script that signs out waits
// for the messaging client's answers (`im status`) before it expects the login screen: a `wait`
// would end before the answer came, with the logout still loading.
TEST(HeldRelayProgramTest, ALogoutInAScriptEndsOnTheLoginScreenOnceTheMessagingServiceAnswers)
{
    SharedSandbox platform;
    auto options = platform.defaultOptions();
    options.keepRequests = true;
    std::string error;
    ASSERT_TRUE(platform.start(&error, options)) << error;
    FrontRelay relay(*platform.server().relay());
    auto config = core::parseJson(core::files::read(platform.configPath()).value_or(""));
    ASSERT_TRUE(config);
    (*config)["messagingURL"] = relay.url();
    ASSERT_TRUE(core::files::writeAtomically(platform.configPath(), config->dump(2)));
    auto first = runKestro(platform.phone("phone", "20150101", ""));
    ASSERT_EQ(first.status, 0) << first.output;
    // The start below runs on this machine's clock: no day's headline comes in front of the tabs.
    platform.server().setFault("Organization_Get_HeadMessage", sandbox::Fault::answer({ { "state", 1 }, { "info", "" } }));

    platform.server().clearRequests();
    relay.holdNext("deviceToken", true);
    PipedProgram app(platform.dir() + "/phone", {}, { "--config", platform.configPath() });
    ASSERT_TRUE(app.started());
    // The logout of the session the start resumed: not that of the session the start's check of the
    // password opened, which ends as soon as its answer is in.
    auto loggedOut = [&] {
        std::set<std::string> openedByThisStart;
        auto requests = platform.server().requests();
        for (const auto& r : requests)
            if (r.function == "Member_Login")
                openedByThisStart.insert(core::textAt(r.reply, "token"));
        for (const auto& r : requests)
            if (r.function == "Member_LoginOut" && !openedByThisStart.contains(core::textAt(r.param, "userKey")))
                return true;
        return false;
    };
    // Bounds of real time for what never came, not figures a fast machine must meet.
    auto within = [](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(app.write("expect screen ChatListViewController\n"));
    ASSERT_TRUE(within([&] { return relay.held() == 1; })) << "the messaging sign-in never asked";
    ASSERT_TRUE(app.write("tab 我的\ntap 设置\ntap 退出\nim status\nexpect screen CPLoginViewController\n"));
    EXPECT_TRUE(within(loggedOut));
    relay.release();
    std::string seen;
    EXPECT_TRUE(app.finish(seen)) << seen;
    platform.stop();
}

} // namespace silent_relay_program_test
