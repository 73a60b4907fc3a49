// Phone A is put out by the account's login on phone B (two kestro programs on one platform outside
// them), while what would have ended A's session on the platform is lost: its Member_LoginOut dropped
// by a proxy on the way, or A killed while a sign of its own is held at that proxy, so that the
// logout, which waits for the sign, is never sent. No later start of A resumes the session or signs
// in by itself (which would put B out in its turn): A opens the login screen with the number and
// password kept, and ends its old session on the platform as soon as it can, once. Where each ask to
// end it is lost, A asks three times in all and then leaves the session to expire. The session the
// platform opens for a teacher's or administrator's sign-in, which A turns away, is ended the same way.

#include "FormFunction.h"
#include "KeepAliveCutter.h"
#include "ProgramRun.h"
#include "SandboxRecords.h"
#include "SharedSandbox.h"
#include "TestSupport.h"

#include "Class/Service/SessionService.h"
#include "Root/AppLauncher.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/KeyedArchive.h"
#include "Platform/Core/Value.h"

#include <limits>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

namespace fs = core::fs;

// What keeps A's old session open when B signs in.
enum class Lost { TheLogoutDropped, KilledWithASignHeld };
struct PutOutCase {
    const char* name;
    Lost lost;
    // Whether the first start after it can end the old session (nothing drops the logout any more).
    bool endedAtTheFirstStart;
};

// Phone A talks to the platform through a proxy that can drop, hold or cut its requests; phone B (and
// the test) talks to it directly.
class SessionEndProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto options = m_sandbox.defaultOptions();
        options.keepRequests = true;
        // The demo student 20150201's day is placed around this moment: 操作系统 (10:05) is open for
        // sign-in.
        options.clock = shanghai(kNow);
        std::string error;
        ASSERT_TRUE(m_sandbox.start(&error, options)) << error;
        auto& server = m_sandbox.server();
        m_proxy = std::make_unique<KeepAliveCutter>(server.rootUrl(), namerOf(m_logoutNames));
        ASSERT_TRUE(m_proxy->listening());
        // Phone A talks to the platform through the proxy; its messages go to the relay directly.
        auto config = AppLauncher::configForSandbox(m_proxy->url("/campus/"), m_proxy->url("/rollcall/"), server.publicKey(),
            server.webSiteUrl())
                          .toJson();
        config["messagingURL"] = server.messagingUrl();
        std::ofstream(configA()) << config.dump(2);
    }
    void TearDown() override
    {
        m_proxy.reset();
        m_sandbox.stop();
    }

    // How the proxy names a logout: by its function alone, or with the session it ends or the account
    // it names ("Member_LoginOut TOKEN", "Member_LoginOut T20100001"), every other request by its
    // function. A phone sends logouts of several sessions: a sign-in's check of the password ends the
    // session it opened.
    enum class LogoutNames { ByFunction, BySession, ByAccount };
    static KeepAliveCutter::Namer namerOf(LogoutNames names)
    {
        return [names](const std::string& path, const std::string& body) {
            std::string function = functionOfForm(path, body);
            if (function != "Member_LoginOut" || names == LogoutNames::ByFunction)
                return function;
            auto field = body.find("interface=");
            auto decoded = sandbox::decodeInterface(core::urlDecode(body.substr(field + 10, body.find('&', field) - field - 10)));
            const auto& param = std::get<sandbox::Envelope>(decoded).param;
            return function + " " + core::textAt(param, names == LogoutNames::BySession ? "userKey" : "user_code");
        };
    }
    static std::string logoutOf(const std::string& sessionOrAccount) { return "Member_LoginOut " + sessionOrAccount; }

    static constexpr const char* kNow = "2026-12-14 10:00:00";
    std::string configA() const { return (m_dir.path() / "a.json").string(); }
    fs::path homeA() const { return m_dir.path() / "a"; }
    fs::path homeB() const { return m_dir.path() / "b"; }
    fs::path dataDir() { return m_sandbox.server().dataDirectory(); }

    // Phone A, started anew on its home, runs the script to its end.
    ProgramRun startA(const std::string& name, const std::string& lines)
    {
        auto script = m_dir.path() / (name + ".txt");
        std::ofstream(script) << "now " << kNow << "\n" << lines;
        return runKestro("--home " + homeA().string() + " --config " + configA() + " --script " + script.string());
    }
    // The session token of the record a phone keeps.
    static std::string tokenOf(const fs::path& home)
    {
        auto record = core::KeyedUnarchiver::unarchiveObjectWithFile(home / "Documents" / "login_userinfo");
        return record ? core::textAt(*record, "token") : "";
    }
    // The user number and whether a password is stored on A, as the next sign-in by hand finds them.
    std::string storedNumberA() const
    {
        auto text = core::files::read(homeA() / "Library" / "Preferences" / "kestro.defaults.json");
        auto values = text ? core::parseJson(*text) : std::nullopt;
        return values ? core::textAt(*values, "login_username") : "";
    }
    bool passwordStoredA() const
    {
        auto text = core::files::read(homeA() / "Library" / "Keychains" / "keychain.json");
        auto items = text ? core::parseJson(*text) : std::nullopt;
        if (!items || !items->is_object())
            return false;
        for (const auto& [key, item] : items->items())
            if (core::textAt(item, "account") == "login_userpwd")
                return true;
        return false;
    }
    // A has heard of the login elsewhere: its messaging client is set to log in again by itself,
    // which the put-out does (its screen cannot be read while a line waits for the held sign).
    bool heardOfTheLoginElsewhere() const
    {
        auto text = core::files::read(homeA() / "Library" / "IM" / "session.json");
        auto session = text ? core::parseJson(*text) : std::nullopt;
        return session && core::boolAt(*session, "autoLogin", false);
    }
    // The beacons of the classrooms of 20150201's lessons today, as the platform lists them.
    std::vector<std::string> dayBeacons()
    {
        httplib::Client client(m_sandbox.server().rootUrl());
        auto res = client.Post("/dev/call",
            httplib::Params { { "as", "20150201" }, { "function", "RollCall_SourceSignList" }, { "date", "2026-12-14" } });
        std::vector<std::string> out;
        auto reply = res && res->status == 200 ? core::parseJson(res->body) : std::nullopt;
        const auto* list = reply ? core::member(*reply, "sign_record_list") : nullptr;
        if (!list || !list->is_array())
            return out;
        for (const auto& row : *list) {
            std::string ids = core::textAt(row, "uuid");
            for (size_t at = 0; at < ids.size();) {
                size_t comma = std::min(ids.find(',', at), ids.size());
                out.push_back(ids.substr(at, comma - at));
                at = comma + 1;
            }
        }
        return out;
    }
    // Runs lines on a program driven through pipes, up to the echo that ends them.
    static bool run(PipedProgram& phone, std::string& seen, const std::string& lines, const std::string& mark)
    {
        return phone.write(lines + "echo " + mark + "\n") && phone.readUntil(seen, "\n" + mark + "\n");
    }
    // Polls `done` in real time (what it waits for happens in other processes), for up to a minute.
    static bool pollFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 600 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    }

    TempDir m_dir;
    SharedSandbox m_sandbox;
    std::unique_ptr<KeepAliveCutter> m_proxy;
    // Set by a fixture that counts and drops logouts apart (namerOf).
    LogoutNames m_logoutNames = LogoutNames::ByFunction;
};

class PutOutProgramTest : public SessionEndProgramTest, public ::testing::WithParamInterface<PutOutCase> { };

// Counts and drops each session's logouts apart.
class SessionEndAsksTest : public SessionEndProgramTest {
protected:
    SessionEndAsksTest() { m_logoutNames = LogoutNames::BySession; }

    // Phone A signed in as 20150201 is put out by B's login of the account, the logouts of its session
    // dropped from then on; A has ended on its login screen, having asked once to end that session.
    // The token of the session ("" after a failure).
    std::string putOutWithItsLogoutDropped(PipedProgram& b, std::string& seenB)
    {
        PipedProgram a(homeA().string(), {}, { "--config", configA() });
        std::string seenA;
        if (!a.started() || !run(a, seenA, std::string("now ") + kNow + "\n" + signInScript("20150201") + "im status\n", "a signed in")) {
            ADD_FAILURE() << "A did not sign in: " << seenA;
            return "";
        }
        std::string left = tokenOf(homeA());
        m_proxy->drop(logoutOf(left), std::numeric_limits<int>::max());
        if (!b.started() || !run(b, seenB, std::string("now ") + kNow + "\n" + signInScript("20150201") + "im status\n", "b signed in")) {
            ADD_FAILURE() << "B did not sign in: " << seenB;
            return "";
        }
        int looks = 0;
        if (!pollFor([&] {
                run(a, seenA, "im status\n", "a looked " + std::to_string(++looks));
                return heardOfTheLoginElsewhere();
            })
            || !pollFor([&] { return m_proxy->count(logoutOf(left)) == 1; })) {
            ADD_FAILURE() << "A was not put out, or did not ask to end its session: " << seenA;
            return "";
        }
        auto end = a.end(seenA);
        EXPECT_EQ(end.status, 0) << seenA;
        EXPECT_NE(seenA.rfind("Screen: CPLoginViewController"), std::string::npos) << seenA;
        return left;
    }
};

// The lines that sign in as `user` on a start of A after its first (the guide seen, the fields empty).
std::string signInAgain(const std::string& user)
{
    return "tap 登录\ntype " + user + " into \"请输入学号\"\ntype abc123 into \"请输入密码\"\ndone\ntap 登录\nwait 2\nim status\nwait 2\n";
}

// The lines of a fresh install that sign in as an account the app turns away, which it says.
std::string refusedSignIn(const std::string& user, const std::string& refused)
{
    std::string lines = signInScript(user);
    lines.erase(lines.rfind("tap id:closeBtn\n"));
    return lines + "expect toast " + refused + "\n";
}

// The token of the session the platform opened for the latest login of `user` (what its reply held).
std::string openedFor(sandbox::Server& server, const std::string& user)
{
    std::string token;
    for (const auto& r : server.requests())
        if (r.function == "Member_Login" && core::textAt(r.param, "userid") == user)
            token = core::textAt(r.reply, "token");
    return token;
}

TEST_P(PutOutProgramTest, NoLaterStartSignsInAgainAndTheOldSessionIsEndedOnceItCanBe)
{
    const auto& c = GetParam();
    PipedProgram a(homeA().string(), {}, { "--config", configA() });
    ASSERT_TRUE(a.started());
    std::string seenA;
    ASSERT_TRUE(run(a, seenA, std::string("now ") + kNow + "\n" + signInScript("20150201") + "im status\n", "a signed in")) << seenA;
    ASSERT_NE(seenA.rfind("Screen: ChatListViewController"), std::string::npos) << seenA;
    std::string left = tokenOf(homeA());
    ASSERT_FALSE(left.empty());
    ASSERT_TRUE(sandboxSessionOpen(dataDir(), left));

    if (c.lost == Lost::TheLogoutDropped) {
        m_proxy->drop("Member_LoginOut", std::numeric_limits<int>::max());
    } else {
        // A signs in to 操作系统 by its classroom's beacon; the proxy holds the sign.
        m_proxy->hold("RollCall_SignInSource");
        std::string beacons;
        for (const auto& uuid : dayBeacons())
            beacons += "beacon add " + uuid + " 1 1\n";
        ASSERT_FALSE(beacons.empty());
        ASSERT_TRUE(a.write("tab 2\n" + beacons + "tap id:menuHead\ntap 签到\nwait 2\n"));
        ASSERT_TRUE(pollFor([&] { return m_proxy->held() == 1; })) << "the sign reached the proxy";
    }
    int logoutsBefore = m_proxy->count("Member_LoginOut");

    // Phone B signs in as the same account and stays on.
    PipedProgram b(homeB().string(), {}, { "--config", m_sandbox.configPath() });
    ASSERT_TRUE(b.started());
    std::string seenB;
    ASSERT_TRUE(run(b, seenB, std::string("now ") + kNow + "\n" + signInScript("20150201") + "im status\n", "b signed in")) << seenB;
    ASSERT_NE(seenB.rfind("Screen: ChatListViewController"), std::string::npos) << seenB;
    std::string kept = tokenOf(homeB());
    ASSERT_FALSE(kept.empty());
    // A's app hears of it while it runs a line: one that waits for the held sign, or those given here.
    int looks = 0;
    ASSERT_TRUE(pollFor([&] {
        if (c.lost == Lost::TheLogoutDropped)
            run(a, seenA, "im status\n", "a looked " + std::to_string(++looks));
        return heardOfTheLoginElsewhere();
    })) << "A was not put out: " << seenA;

    if (c.lost == Lost::TheLogoutDropped) {
        // The put-out's logout is sent and lost; A is quit on its login screen.
        ASSERT_TRUE(pollFor([&] { return m_proxy->count("Member_LoginOut") > logoutsBefore; }));
        ASSERT_TRUE(run(a, seenA, "im status\n", "a put out")) << seenA;
        EXPECT_NE(seenA.rfind("Screen: CPLoginViewController"), std::string::npos) << seenA;
        EXPECT_NE(seenA.find("您的账号已在其他设备登录"), std::string::npos) << seenA;
        auto end = a.end(seenA);
        EXPECT_EQ(end.status, 0) << seenA;
    } else {
        // A ends with the sign still held: the logout that waits for it is never sent. The proxy
        // then hands the sign on, which the platform takes under A's session, still open.
        ASSERT_EQ(::kill(a.pid(), SIGKILL), 0);
        a.end(seenA);
        EXPECT_EQ(m_proxy->count("Member_LoginOut"), logoutsBefore);
        m_proxy->stopHolding("RollCall_SignInSource");
        m_proxy->letGo();
        ASSERT_TRUE(pollFor([&] { return m_proxy->answered("RollCall_SignInSource") == 1; }));
    }
    ASSERT_TRUE(sandboxSessionOpen(dataDir(), left)) << "nothing ended A's session yet";

    // Every later start: the login screen, nothing sent to sign in, the number and password kept,
    // and B signed in still, its session open and its messages not taken over.
    int starts = 0;
    for (bool dropping : { c.lost == Lost::TheLogoutDropped, false, false }) {
        SCOPED_TRACE("start " + std::to_string(++starts));
        if (!dropping)
            m_proxy->drop("Member_LoginOut", 0);
        int logins = m_proxy->count("Member_Login");
        auto start = startA("start" + std::to_string(starts), "wait 2\nim status\nwait 2\nexpect screen CPLoginViewController\n");
        EXPECT_EQ(start.status, 0) << start.output;
        EXPECT_EQ(m_proxy->count("Member_Login"), logins) << "A signed in by itself";
        EXPECT_EQ(storedNumberA(), "20150201");
        EXPECT_TRUE(passwordStoredA());
        EXPECT_EQ(tokenOf(homeA()), left) << "the record stays";
        bool endedByNow = starts > 1 || c.endedAtTheFirstStart;
        EXPECT_EQ(sandboxSessionOpen(dataDir(), left), !endedByNow);

        size_t from = seenB.size();
        ASSERT_TRUE(run(b, seenB, "im status\nwait 1\nim status\n", "b after start " + std::to_string(starts))) << seenB;
        std::string sinceB = seenB.substr(from);
        EXPECT_EQ(sinceB.find("您的账号已在其他设备登录"), std::string::npos) << sinceB;
        EXPECT_EQ(sinceB.find("Screen: CPLoginViewController"), std::string::npos) << sinceB;
        EXPECT_TRUE(sandboxSessionOpen(dataDir(), kept)) << "B's session was ended";
    }
    // Ended once: a start after that does not ask again.
    int logouts = m_proxy->count("Member_LoginOut");
    auto again = startA("again", "wait 2\nexpect screen CPLoginViewController\n");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(m_proxy->count("Member_LoginOut"), logouts);
    auto endB = b.end(seenB);
    EXPECT_EQ(endB.status, 0) << seenB;
}

// Every ask to end the old session lost: the phone asks three times in all (at the put-out and at the
// next two starts) and then no more, at a start or at a sign-in over the record, even once an ask
// would reach the platform; the session is left to expire there.
TEST_F(SessionEndAsksTest, APutOutSessionWhoseEndIsLostEachTimeIsAskedThreeTimesInAll)
{
    PipedProgram b(homeB().string(), {}, { "--config", m_sandbox.configPath() });
    std::string seenB;
    std::string left = putOutWithItsLogoutDropped(b, seenB);
    ASSERT_FALSE(left.empty());
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // Past the bound nothing drops the ask: one sent would end the session.
        if (start == 3)
            m_proxy->drop(logoutOf(left), 0);
        auto run = startA("start" + std::to_string(start), "wait 2\nim status\nwait 2\nexpect screen CPLoginViewController\n");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(m_proxy->count(logoutOf(left)), std::min(start + 1, 3));
        EXPECT_TRUE(sandboxSessionOpen(dataDir(), left));
    }
    // A sign-in over the record.
    auto signIn = startA("signin", signInAgain("20150201"));
    EXPECT_EQ(signIn.status, 0) << signIn.output;
    std::string now = tokenOf(homeA());
    EXPECT_FALSE(now.empty());
    EXPECT_NE(now, left) << signIn.output;
    EXPECT_EQ(m_proxy->count(logoutOf(left)), 3);
    EXPECT_TRUE(sandboxSessionOpen(dataDir(), left));
    b.end(seenB);
}

// What loses the end of the session a refused sign-in opened, and what comes next.
enum class EndLost { Dropped, KilledWhileItIsHeld };
enum class Next { AStart, ASignIn };
struct RefusedCase {
    const char* name;
    const char* user;
    const char* refused;
    EndLost lost;
    Next next;
};

// Counts and drops the logouts of each account apart: those of a teacher's or an administrator's are
// the ends of the sessions its refused sign-ins opened.
class RefusedSessionTest : public SessionEndProgramTest {
protected:
    RefusedSessionTest() { m_logoutNames = LogoutNames::ByAccount; }
    // Whether a logout of this session reached the platform.
    bool endAsked(const std::string& token)
    {
        for (const auto& r : m_sandbox.server().requests())
            if (r.function == "Member_LoginOut" && core::textAt(r.param, "userKey") == token)
                return true;
        return false;
    }
};

class RefusedSessionProgramTest : public RefusedSessionTest, public ::testing::WithParamInterface<RefusedCase> { };

// A teacher's or administrator's sign-in, which the app turns away, whose end of the session the
// platform opened for it is lost (the Member_LoginOut dropped on the way, or held at the proxy while
// the app is killed): the next start or sign-in asks again, which ends it, and nothing after that asks
// about it. No other session is asked to end: the one a student signs in with stays open.
TEST_P(RefusedSessionProgramTest, TheSessionIsAskedToEndAgainAtTheNextStartOrSignIn)
{
    const auto& c = GetParam();
    if (c.lost == EndLost::Dropped) {
        m_proxy->drop(logoutOf(c.user), std::numeric_limits<int>::max());
        auto run = startA("refused", refusedSignIn(c.user, c.refused));
        EXPECT_EQ(run.status, 0) << run.output;
        m_proxy->drop(logoutOf(c.user), 0);
    } else {
        m_proxy->hold(logoutOf(c.user));
        PipedProgram a(homeA().string(), {}, { "--config", configA() });
        ASSERT_TRUE(a.started());
        ASSERT_TRUE(a.write(std::string("now ") + kNow + "\n" + refusedSignIn(c.user, c.refused)));
        ASSERT_TRUE(pollFor([&] { return m_proxy->held() == 1; })) << "the logout reached the proxy";
        ASSERT_EQ(::kill(a.pid(), SIGKILL), 0);
        std::string seenA;
        a.end(seenA);
        m_proxy->stopHolding(logoutOf(c.user));
    }
    std::string token = openedFor(m_sandbox.server(), c.user);
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(m_proxy->count(logoutOf(c.user)), 1);
    ASSERT_TRUE(sandboxSessionOpen(dataDir(), token)) << "nothing ended the refused session yet";

    int asks = 2;
    if (c.next == Next::AStart) {
        auto next = startA("next", "wait 2\nexpect screen CPLoginViewController\n");
        EXPECT_EQ(next.status, 0) << next.output;
    } else {
        // The start's own ask is lost too; the sign-in that follows asks again.
        m_proxy->drop(logoutOf(c.user), std::numeric_limits<int>::max());
        PipedProgram a(homeA().string(), {}, { "--config", configA() });
        std::string seenA;
        ASSERT_TRUE(run(a, seenA, std::string("now ") + kNow + "\nwait 2\n", "a started")) << seenA;
        ASSERT_TRUE(pollFor([&] { return m_proxy->count(logoutOf(c.user)) == 2; })) << seenA;
        m_proxy->drop(logoutOf(c.user), 0);
        ASSERT_TRUE(run(a, seenA, signInAgain("20150201"), "a signed in")) << seenA;
        EXPECT_EQ(a.end(seenA).status, 0) << seenA;
        asks = 3;
    }
    EXPECT_EQ(m_proxy->count(logoutOf(c.user)), asks);
    EXPECT_FALSE(sandboxSessionOpen(dataDir(), token));
    auto after = startA("after", "wait 2\n");
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(m_proxy->count(logoutOf(c.user)), asks) << "a session over was asked about again";
    if (c.next == Next::ASignIn) {
        std::string student = tokenOf(homeA());
        ASSERT_FALSE(student.empty());
        EXPECT_FALSE(endAsked(student));
        EXPECT_TRUE(sandboxSessionOpen(dataDir(), student));
    }
    m_proxy->letGo();
}

INSTANTIATE_TEST_SUITE_P(Refused, RefusedSessionProgramTest,
    ::testing::Values(RefusedCase { "TeacherDroppedThenAStart", "T20100001", SessionService::kTeacherRefused, EndLost::Dropped, Next::AStart },
        RefusedCase { "AdministratorKilledThenAStart", "admin", SessionService::kAdministratorRefused, EndLost::KilledWhileItIsHeld, Next::AStart },
        RefusedCase { "TeacherDroppedThenASignIn", "T20100001", SessionService::kTeacherRefused, EndLost::Dropped, Next::ASignIn }),
    [](const auto& info) { return std::string(info.param.name); });

// A refused sign-in's session whose end is lost every time: asked three times in all (at the refusal
// and at the next two starts), then no more, at a start or at a student's sign-in, even once an ask
// would reach the platform; the session is left to expire there, and the student's stays open.
TEST_F(RefusedSessionTest, ASessionWhoseEndIsLostEachTimeIsAskedThreeTimesInAll)
{
    m_proxy->drop(logoutOf("T20100001"), std::numeric_limits<int>::max());
    auto refused = startA("refused", refusedSignIn("T20100001", SessionService::kTeacherRefused));
    EXPECT_EQ(refused.status, 0) << refused.output;
    std::string token = openedFor(m_sandbox.server(), "T20100001");
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(m_proxy->count(logoutOf("T20100001")), 1);
    for (int start = 1; start <= 2; ++start) {
        auto run = startA("start" + std::to_string(start), "wait 2\nexpect screen CPLoginViewController\n");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(m_proxy->count(logoutOf("T20100001")), start + 1);
    }

    // Past the bound nothing drops the ask: one sent would end the session.
    m_proxy->drop(logoutOf("T20100001"), 0);
    auto signIn = startA("signin", "wait 2\n" + signInAgain("20150201"));
    EXPECT_EQ(signIn.status, 0) << signIn.output;
    std::string student = tokenOf(homeA());
    ASSERT_FALSE(student.empty());
    auto again = startA("again", "wait 2\n");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(m_proxy->count(logoutOf("T20100001")), 3);
    EXPECT_TRUE(sandboxSessionOpen(dataDir(), token));
    EXPECT_TRUE(sandboxSessionOpen(dataDir(), student));
    EXPECT_FALSE(endAsked(student));
}

INSTANTIATE_TEST_SUITE_P(Lost, PutOutProgramTest,
    ::testing::Values(PutOutCase { "TheLogoutDropped", Lost::TheLogoutDropped, false },
        PutOutCase { "KilledWithASignHeld", Lost::KilledWithASignHeld, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestro::testing
