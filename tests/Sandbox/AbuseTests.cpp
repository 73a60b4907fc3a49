// What the sandbox does against hostile clients: guessing SMS codes, deeply nested, huge or compressed
// requests, stored texts that could break a list, slow, trickling and crowding connections, stolen or
// stale sessions, and strangers at the face service.

#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Sandbox/base/Turns.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestro::testing {
namespace {

class SandboxAbuse : public SandboxTest {
protected:
    std::string sendCode(const std::string& type, const std::string& phone)
    {
        return core::textAt(call("System_SendSmsVCode", { { "sms_type", type }, { "phone", phone } }), "state");
    }
    std::string verify(const std::string& type, const std::string& phone, const std::string& code)
    {
        return core::textAt(call("System_SmsVerify", { { "sms_type", type }, { "phone", phone }, { "sms_code", code } }), "state");
    }
    long long reset(const std::string& account, const std::string& code, const std::string& password = "fresh77")
    {
        return core::intAt(call("Member_ForgetPassWord", { { "user_code", account }, { "password", pw(password) }, { "sms_code", code } }),
            "state");
    }
    static std::string wrong(const std::string& code) { return code == "000000" ? "111111" : "000000"; }
};

TEST_F(SandboxAbuse, AnSmsCodeDiesAfterFiveWrongGuesses)
{
    // Verifying a registration code, and resetting a password with a reset code.
    ASSERT_EQ(sendCode("0001", "13700000020"), "1");
    std::string code = *m_server->smsCodeFor("13700000020");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(verify("0001", "13700000020", wrong(code)), "-1");
    EXPECT_EQ(verify("0001", "13700000020", code), "-1");

    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    code = *m_server->smsCodeFor("13800000001");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reset("20150101", wrong(code)), -1);
    EXPECT_EQ(reset("20150101", code), -1);
    EXPECT_FALSE(login("20150101", "abc123").empty());

    // A new code is a new start; four wrong guesses leave it standing.
    m_clock->advance(11 * 60);
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    code = *m_server->smsCodeFor("13800000001");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reset("20150101", wrong(code)), -1);
    EXPECT_EQ(reset("20150101", code), 1);
}

TEST_F(SandboxAbuse, AnSmsCodeAnswersOnlyThePhoneAndPurposeItWasSentFor)
{
    // The reset code of 20150101 goes to 13800000001.
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    std::string resetCode = *m_server->smsCodeFor("13800000001");
    struct Case {
        const char* what;
        std::string phone;
        std::string type;
    };
    const Case verifications[] = {
        { "the account number in place of the phone", "20150101", "0001" },
        { "the account number, reset type", "20150101", "0002" },
        { "the right phone but a registration check", "13800000001", "0001" },
        { "the right phone but a phone-change check", "13800000001", "0003" },
        { "another phone", "13800000002", "0002" },
    };
    for (const auto& c : verifications)
        EXPECT_EQ(verify(c.type, c.phone, resetCode), "-1") << c.what;
    // Nor does it reset another account, or answer once spent.
    EXPECT_EQ(reset("demo2015", resetCode), -1);
    EXPECT_EQ(reset("20150101", resetCode), 1);
    EXPECT_EQ(reset("20150101", resetCode, "again88"), -1);

    // A registration code sent to the phone itself cannot reset the account that owns the phone.
    ASSERT_EQ(sendCode("0001", "13800000002"), "1");
    EXPECT_EQ(reset("demo2015", *m_server->smsCodeFor("13800000002")), -1);
    // A phone-change code is not a registration code.
    ASSERT_EQ(sendCode("0003", "13700000021"), "1");
    EXPECT_EQ(verify("0001", "13700000021", *m_server->smsCodeFor("13700000021")), "-1");
    EXPECT_EQ(verify("0003", "13700000021", *m_server->smsCodeFor("13700000021")), "1");
    // A verified code proves the phone once.
    EXPECT_EQ(verify("0003", "13700000021", *m_server->smsCodeFor("13700000021")), "-1");
}

TEST_F(SandboxAbuse, SendingIsLimitedPerPhoneAndPerAccount)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sendCode("0001", "13700000022"), "1") << i;
    EXPECT_EQ(sendCode("0001", "13700000022"), "-1");
    EXPECT_EQ(sendCode("0003", "13700000022"), "-1");
    EXPECT_EQ(sendCode("0001", "13700000023"), "1"); // another phone is not affected
    m_clock->advance(10 * 60 + 1);
    EXPECT_EQ(sendCode("0001", "13700000022"), "1");

    // The reset of an account: its first code and the resends naming the account share one limit.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "demo2015" } }), "state"), 1);
    EXPECT_EQ(sendCode("0001", "demo2015"), "1");
    EXPECT_EQ(sendCode("0001", "demo2015"), "1");
    EXPECT_EQ(sendCode("0001", "demo2015"), "-1");
    auto refused = call("Member_CheckUserAndSendSms", { { "user_code", "demo2015" } });
    EXPECT_EQ(core::intAt(refused, "state"), -1);
    EXPECT_FALSE(core::textAt(refused, "info").empty());

    // An hour's worth, spread out, also ends, until the first of them is an hour old.
    int sent = 0;
    for (int i = 0; i < 20; ++i, m_clock->advance(3 * 60))
        sent += sendCode("0001", "13700000024") == "1";
    EXPECT_EQ(sent, 10);
    EXPECT_EQ(sendCode("0001", "13700000024"), "1");
}

// Anyone may ask for a student's reset code. A stranger asking every minute for two hours has the
// phone sent a few codes an hour, and once the stranger stops, the student's own request is answered
// within the hour.
TEST_F(SandboxAbuse, AStrangerAskingForAStudentsCodesHoldsTheirOwnBackAnHourAtMost)
{
    auto ask = [&] { return core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150103" } }), "state") == 1; };
    std::vector<int> sentAt; // minutes
    int minute = 0;
    for (; minute < 120; ++minute, m_clock->advance(60))
        if (ask())
            sentAt.push_back(minute);
    auto mostWithin = [&](int minutes) {
        size_t most = 0;
        for (size_t i = 0; i < sentAt.size(); ++i)
            most = std::max<size_t>(most, std::count_if(sentAt.begin() + i, sentAt.end(), [&](int m) { return m < sentAt[i] + minutes; }));
        return most;
    };
    EXPECT_LE(mostWithin(10), 5u);
    EXPECT_LE(mostWithin(60), 10u);
    // The student asks every five minutes.
    int waited = 0;
    while (!ask() && waited < 24 * 60) {
        m_clock->advance(5 * 60);
        waited += 5;
    }
    EXPECT_LE(waited, 60);
}

TEST_F(SandboxAbuse, TheCodeRevealingEndpointRefusesWhatIsNoPhoneNumber)
{
    for (const char* query : { "phone=%FF", "phone=", "phone=1380000000%00", "phone=abc", "" }) {
        auto reply = httpGet(m_server->rootUrl() + "/dev/sms?" + query);
        EXPECT_EQ(reply.status, 400) << query;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << query << ": " << reply.body;
    }
}

TEST(SandboxLoopback, OnlyAddressesOfThisMachinesLoopbackCount)
{
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.1", true }, { "127.0.0.2", true }, { "127.255.255.254", true }, { "::1", true }, { "::ffff:127.0.0.1", true },
        { "192.0.2.2", false }, { "10.0.0.1", false }, { "128.0.0.1", false }, { "0.0.0.0", false }, { "::", false },
        { "::2", false }, { "::ffff:192.0.2.2", false }, { "fd00::2", false }, { "localhost", false }, { "", false },
        { "127.0.0.1 ", false },
    };
    for (auto [address, loopback] : cases)
        EXPECT_EQ(sandbox::isLoopbackAddress(address), loopback) << "\"" << address << "\"";
}

// An IPv4 address of one of this machine's interfaces outside loopback; empty when it has none.
std::string interfaceAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (!sandbox::isLoopbackAddress(text))
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// A sandbox listening beyond loopback: a caller from another address may ask for a password-reset
// code, but no development route tells it the code, moves the clock, makes a function fail or acts as
// an account.
TEST_F(SandboxAbuse, EveryDevelopmentRouteRefusesACallerFromAnotherAddress)
{
    const std::string address = interfaceAddress();
    if (address.empty())
        GTEST_SKIP() << "this machine has no address outside loopback to call from";
    sandbox::Server exposed;
    auto o = options();
    o.dataDir = m_home->path() / "exposed";
    o.host = address;
    ASSERT_TRUE(exposed.start(o)) << exposed.error();
    const std::string root = exposed.rootUrl();
    ASSERT_EQ(root, "http://" + address + ":" + std::to_string(exposed.port()));
    auto api = [&](const std::string& function, core::Value param) {
        param["Source_PlatForm"] = "1";
        return postInterface(exposed.campusBaseUrl(), interfaceField(function, param)).json;
    };
    ASSERT_EQ(core::intAt(api("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    const std::string code = exposed.smsCodeFor("13800000001").value_or("none");
    const std::string clock = core::textAt(api("System_DateTime", core::Value::object()), "info");

    const std::pair<const char*, std::function<HttpReply()>> routes[] = {
        { "GET /dev/sms", [&] { return httpGet(root + "/dev/sms?phone=13800000001"); } },
        { "GET /dev/sms, escaped", [&] { return httpGet(root + "/%64ev/sms?phone=13800000001"); } },
        { "GET /dev/clock", [&] { return httpGet(root + "/dev/clock"); } },
        { "POST /dev/clock", [&] { return httpPost(root + "/dev/clock", "now=2030-01-01+08:00:00"); } },
        { "GET /dev/fault", [&] { return httpGet(root + "/dev/fault"); } },
        { "POST /dev/fault", [&] { return httpPost(root + "/dev/fault", "function=Member_Login&fault=fail"); } },
        { "POST /dev/call", [&] { return httpPost(root + "/dev/call", "as=20150101&function=Member_ChangeInfo&signed=pwned"); } },
        { "a route still to come", [&] { return httpGet(root + "/dev/anything"); } },
    };
    for (const auto& [what, request] : routes) {
        auto reply = request();
        EXPECT_EQ(reply.status, 403) << what << ": " << reply.body;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << what;
        EXPECT_EQ(reply.body.find(code), std::string::npos) << what;
    }
    // Nothing changed: the clock, the functions, the account; and the victim's password still works.
    EXPECT_EQ(core::textAt(api("System_DateTime", core::Value::object()), "info"), clock);
    auto victim = api("Member_Login", { { "userid", "20150101" }, { "userpwd", encryptForServer(exposed.publicKey(), "abc123") } });
    ASSERT_EQ(core::intAt(victim, "state"), 1) << victim.dump();
    auto detail = api("Member_DetailInfo", { { "userpk", "" }, { "easid", "" }, { "userKey", core::textAt(victim, "token") } });
    EXPECT_NE(core::textAt(detail["detail"], "signature"), "pwned");
}

// On loopback the development routes answer every address of it, as the tests and scripts use them.
TEST_F(SandboxAbuse, TheDevelopmentRoutesAnswerEveryLoopbackAddress)
{
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    const std::string code = *m_server->smsCodeFor("13800000001");
    for (const char* source : { "127.0.0.1", "127.0.0.5" }) {
        auto sms = rawExchange(m_server->port(), "GET /dev/sms?phone=13800000001 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", source);
        EXPECT_EQ(sms.status, 200) << source << ": " << sms.text;
        EXPECT_NE(sms.text.find(code), std::string::npos) << source;
    }
}

std::string nested(size_t depth, const std::string& inner = "1")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(SandboxAbuse, DeeplyNestedRequestsAreRefusedWithoutHarm)
{
    auto envelope = [](const std::string& param) {
        return core::base64Encode(core::base64Encode(R"({"CommType":"function","Comm":"System_DateTime","Param":{"x":)" + param + "}}"));
    };
    auto deep = postInterface(m_server->campusBaseUrl(), envelope(nested(50000)));
    EXPECT_EQ(deep.status, 400);
    EXPECT_EQ(core::intAt(deep.json, "state"), -1) << deep.body;
    // Brackets inside texts are only text.
    auto inText = postInterface(m_server->campusBaseUrl(), envelope("\"" + std::string(5000, '[') + "\""));
    EXPECT_EQ(inText.status, 200) << inText.body;
    auto modest = postInterface(m_server->campusBaseUrl(), envelope(nested(100)));
    EXPECT_EQ(modest.status, 200) << modest.body;

    auto clock = httpPost(m_server->rootUrl() + "/dev/clock", "{\"now\":" + nested(50000, "\"x\"") + "}", "application/json");
    EXPECT_EQ(clock.status, 400);
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
}

TEST_F(SandboxAbuse, OversizedBodiesAreRefusedAndTheLogKeepsSummaries)
{
    auto huge = httpPost(m_server->campusBaseUrl() + "SerApi/v01", "interface=" + std::string(49 * 1024 * 1024, 'A'));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(core::intAt(huge.json, "state"), -1) << huge.body;

    // A large request (megabytes on the wire) is answered, but the log keeps a bounded summary of it.
    // Each text is over a hundred times what the log keeps of a whole request, and no larger: the server's
    // work grows with the size, and a build that checks every memory access must finish it well
    // within the client's time limit.
    m_server->clearRequests();
    std::string big(512 * 1024, 'x');
    auto reply = call("Organization_Trial_App", { { "trial_name", big }, { "trial_cont", "13700000030" }, { "trial_group", "g" },
                                                    { "list", core::Value::array({ big, big, big }) } });
    EXPECT_EQ(core::intAt(reply, "state"), -1); // too long to store
    auto log = m_server->requests();
    ASSERT_EQ(log.size(), 1u);
    std::string kept = log[0].param.dump();
    EXPECT_LT(kept.size(), 10000u);
    EXPECT_NE(core::textAt(log[0].param, "trial_name").find(std::to_string(big.size())), std::string::npos);
    EXPECT_EQ(core::textAt(log[0].param, "trial_cont"), "13700000030");
}

// Requests recorded by several workers at once all reach the log, each client's in the order it sent
// them; a full log drops the oldest requests first and keeps the newest ones in order.
TEST_F(SandboxAbuse, TheRequestLogKeepsTheNewestRequestsInArrivalOrder)
{
    m_server->clearRequests();
    constexpr int kClients = 4, kEach = 60;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([this, c] {
            KeptConnection connection;
            for (int n = 0; n < kEach; ++n)
                send(connection, "System_NoSuchFunction", { { "client", c }, { "n", n } });
        });
    for (auto& t : clients)
        t.join();
    auto log = m_server->requests();
    ASSERT_EQ(log.size(), static_cast<size_t>(kClients * kEach));
    std::vector<int> next(kClients, 0);
    for (const auto& r : log) {
        int c = core::intAt(r.param, "client");
        ASSERT_GE(c, 0);
        ASSERT_LT(c, kClients);
        EXPECT_EQ(core::intAt(r.param, "n"), next[c]) << "client " << c;
        next[c] = core::intAt(r.param, "n") + 1;
    }

    m_server->clearRequests();
    EXPECT_TRUE(m_server->requests().empty());
    constexpr int kKept = 10000, kSent = kKept + 37;
    KeptConnection connection;
    for (int n = 0; n < kSent; ++n)
        send(connection, "System_NoSuchFunction", { { "n", n } });
    log = m_server->requests();
    ASSERT_EQ(log.size(), static_cast<size_t>(kKept));
    for (size_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(core::intAt(log[i].param, "n"), static_cast<int>(kSent - kKept + i)) << i;
}

TEST_F(SandboxAbuse, StoredCommentsAreCutOnCharactersAndNoRowBreaksAList)
{
    setNow("2026-03-02 09:40:00");
    std::string token = login("20150101", "abc123");
    auto list = callAs(token, "RollCall_SourceSignList", { { "date", "2026-03-02" }, { "pk_syllabus_user", "" } })["sign_record_list"];
    ASSERT_GE(list.size(), 3u);
    std::string hao = "好", smile = "\xF0\x9F\x98\x80";
    struct Case {
        std::string sent;
        std::string kept;
    };
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // The app allows 100 UTF-16 units; a character outside the basic plane takes two.
    const Case cases[] = {
        { "a" + times(hao, 250), "a" + times(hao, 99) },
        { times("a", 99) + smile, times("a", 99) },
        { times("a", 98) + smile + "b", times("a", 98) + smile },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One lesson each: the first three of the day.
        std::string pk = core::textAt(list[i], "pk_kestro_syllabus_user");
        std::string end = core::textAt(list[i], "end_time");
        setNow("2026-03-02 " + end + ":00");
        auto out = callAs(token, "RollCall_SignOutSource",
            { { "pk_kestro_syllabus_user", pk }, { "sign_out_type", "2" }, { "u_end_time", end }, { "reviewscore", "4" },
                { "reviewcontent", cases[i].sent }, { "u_begin_time", "" } });
        ASSERT_EQ(core::intAt(out, "state"), 1) << out.dump();
        auto after = callAs(token, "RollCall_SourceSignList", { { "date", "2026-03-02" }, { "pk_syllabus_user", pk } });
        ASSERT_EQ(after["sign_record_list"].size(), 1u);
        EXPECT_EQ(core::textAt(after["sign_record_list"][0], "reviewcontent"), cases[i].kept) << i;
    }

    // A stored text that is not UTF-8 at all (left by an older version) still lets the list answer.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_server->dataDirectory() / "sandbox.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sign_records SET reviewcontent = ? WHERE pk = ?", -1, &stmt, nullptr), SQLITE_OK);
    std::string broken = "a\xE5\xA5";
    sqlite3_bind_text(stmt, 1, broken.data(), static_cast<int>(broken.size()), SQLITE_TRANSIENT);
    std::string pk = core::textAt(list[0], "pk_kestro_syllabus_user");
    sqlite3_bind_text(stmt, 2, pk.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    auto reply = send("RollCall_SourceSignList", { { "userKey", token }, { "date", "2026-03-02" }, { "pk_syllabus_user", "" } });
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["sign_record_list"].size(), list.size());
}

// A TCP socket connected to the port on loopback; -1 when the connection was refused.
int connectLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

TEST_F(SandboxAbuse, NormalRequestsAreServedBesideAHundredSlowOrIdleConnections)
{
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        // Half stop inside the request line and headers, half after a complete request is begun.
        std::string bytes = i % 2 ? "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le"
                                  : "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\ninterface=";
        slow.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(slow.back()->connected() && slow.back()->sendAll(bytes)) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each call below has its own connection; with the workers all held by the slow ones it would
    // wait until its 30 s time-out instead.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1) << i;
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

// A reply's headers are held back to leave with its body; a reply that is only headers (a "100
// Continue" before the body is read, the answer to HEAD) must still go out at once.
TEST_F(SandboxAbuse, RepliesWithoutABodyAreSentWithoutWaitingForMore)
{
    int fd = connectLoopback(m_server->port());
    ASSERT_GE(fd, 0);
    // What arrives until `marker` has, or nothing more comes for two seconds.
    auto readUntil = [&](const std::string& marker) {
        std::string got;
        char buffer[4096];
        pollfd p { fd, POLLIN, 0 };
        while (got.find(marker) == std::string::npos && ::poll(&p, 1, 2000) == 1) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    };
    auto sendText = [&](const std::string& text) {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    std::string body = "interface=" + formEscape(interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    ASSERT_TRUE(sendText("POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n"));
    EXPECT_EQ(readUntil("\r\n\r\n").rfind("HTTP/1.1 100", 0), 0u) << "the go-ahead comes before the body is sent";
    ASSERT_TRUE(sendText(body));
    std::string reply = readUntil("}");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"state\":1"), std::string::npos) << reply;
    ASSERT_TRUE(sendText("HEAD /campus/privacy.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string head = readUntil("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    ::close(fd);
}

class SandboxShortSessions : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.sessionLifetime = 3600;
        return o;
    }
};

TEST_F(SandboxShortSessions, SessionsExpireAndEndWithAPasswordChangeOrReset)
{
    auto alive = [&](const std::string& token) {
        return core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state") == 1;
    };
    std::string first = login("20150101", "abc123");
    m_clock->advance(3000);
    EXPECT_TRUE(alive(first));
    m_clock->advance(601);
    EXPECT_FALSE(alive(first));

    // A password change keeps the session that made it and ends the others.
    std::string here = login("20150101", "abc123");
    std::string there = login("20150101", "abc123");
    std::string other = login("demo2015", "abc123");
    auto change = callAs(here, "Member_ChangePassWord", { { "oldpassword", pw("abc123") }, { "password", pw("newer55") }, { "sms_code", "" } });
    ASSERT_EQ(core::intAt(change, "state"), 1);
    EXPECT_TRUE(alive(here));
    EXPECT_FALSE(alive(there));
    EXPECT_TRUE(alive(other));

    // A reset ends them all.
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    auto reset = call("Member_ForgetPassWord",
        { { "user_code", "20150101" }, { "password", pw("fresh77") }, { "sms_code", *m_server->smsCodeFor("13800000001") } });
    ASSERT_EQ(core::intAt(reset, "state"), 1);
    EXPECT_FALSE(alive(here));
    EXPECT_TRUE(alive(other));
}

TEST_F(SandboxAbuse, TheDatabaseIsPrivateAndHoldsNoToken)
{
    std::string token = login("20150101", "abc123");
    ASSERT_EQ(token.size(), 32u);
    m_server->stop(); // everything written back into the main file
    auto file = m_server->dataDirectory() / "sandbox.sqlite";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    auto bytes = core::files::read(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find(token), std::string::npos);

    // The session still works after a restart.
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options()));
    EXPECT_EQ(core::intAt(callAs(token, "Organization_PowerCheck", { { "phone_code", "1" } }), "state"), 1);
}

TEST_F(SandboxAbuse, AnotherStudentsContactDetailsGoToTheirFriendsOnly)
{
    struct Case {
        const char* viewer;
        const char* easid; // whose details
        bool personal;
    };
    const Case cases[] = {
        { "20150101", "imdemo2015", true }, // friends
        { "demo2015", "im20150101", true },
        { "20150103", "imdemo2015", false }, // not friends
        { "demo2015", "im20150102", false },
        { "20150103", "", true }, // their own
    };
    for (const auto& c : cases) {
        auto detail = callAs(login(c.viewer, "abc123"), "Member_DetailInfo", { { "userpk", "" }, { "easid", c.easid } })["detail"];
        for (const char* key : { "user_phone", "user_email", "birthday" })
            EXPECT_EQ(core::textAt(detail, key).empty(), !c.personal) << c.viewer << " sees " << c.easid << ": " << key;
        EXPECT_FALSE(core::textAt(detail, "user_name").empty());
    }
}


// A gzip member that inflates to `zeros` zero bytes: fixed-code deflate, one literal and then
// back-references of 258 bytes at distance 1, some 160 times smaller than what it becomes. Its
// check sum is left zero: an inflater has done all the work before it looks.
std::string gzipOfZeros(size_t zeros)
{
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t value, int n) { // least significant bit first
        bits |= value << count;
        for (count += n; count >= 8; count -= 8, bits >>= 8)
            out.push_back(static_cast<char>(bits & 0xFF));
    };
    auto code = [&](uint32_t value, int n) { // code words go most significant bit first
        for (int i = n - 1; i >= 0; --i)
            put((value >> i) & 1, 1);
    };
    put(1, 1); // the last block
    put(1, 2); // with the fixed codes
    code(0x30, 8); // literal 0
    for (size_t left = zeros - 1; left >= 258; left -= 258) {
        code(0xC5, 8); // length 258
        code(0, 5); // distance 1
    }
    code(0, 7); // end of block
    if (count)
        put(0, 8 - count);
    out.append(4, '\0');
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(((zeros - 1) / 258 * 258 + 1) >> (8 * i) & 0xFF));
    return out;
}

TEST_F(SandboxAbuse, CompressedOrUnmeasuredBodiesAreRefusedOnEveryRouteUnread)
{
    // 64 KB that would become 10 MB inside the sandbox (a megabyte becomes gigabytes).
    const std::string bomb = gzipOfZeros(10 * 1024 * 1024);
    ASSERT_LT(bomb.size(), 80 * 1024u);
    auto chunked = [](const std::string& body) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        return size + body + "\r\n0\r\n\r\n";
    };
    // A chunked body is counted only where the route reads its body itself: the API reads it (and
    // the roll-call host refuses the campus function in it); every other route refuses it unread.
    const std::pair<const char*, int> routes[] = { { "/campus/SerApi/v01", 200 }, { "/rollcall/SerApi/v01", 400 },
        { "/im/login", 411 }, { "/im/poll", 411 }, { "/dev/fault", 411 }, { "/dev/clock", 411 }, { "/face", 411 } };
    for (const auto& [path, chunkedStatus] : routes) {
        for (const char* encoding : { "gzip", "deflate", "br" }) {
            auto reply = rawExchange(m_server->port(),
                std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    + "Connection: close\r\nContent-Encoding: " + encoding + "\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
            EXPECT_EQ(reply.status, 415) << path << " " << encoding << ": " << reply.text.substr(0, 300);
            EXPECT_NE(reply.text.find("\"state\":-1"), std::string::npos) << path;
        }
        auto reply = rawExchange(m_server->port(),
            std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                + chunked("interface=" + formEscape(interfaceField("System_DateTime", core::Value::object()))));
        EXPECT_EQ(reply.status, chunkedStatus) << path << ": " << reply.text.substr(0, 300);
        EXPECT_NE(reply.text.find(chunkedStatus == 200 ? "\"state\":1" : "\"state\":-1"), std::string::npos) << path;
    }
    // Nothing was inflated, and everything answers as before.
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
    EXPECT_EQ(rawExchange(m_server->port(), "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 2\r\nConnection: close\r\n\r\n{}")
                  .status,
        400);
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

// A body refused unread ends its connection: bytes after the refused request's headers are the rest of
// that body, never a request of their own, even when they read like one and the client asked to keep
// the connection.
TEST_F(SandboxAbuse, TheBodyOfARefusedRequestIsNeverServedAsTheNextRequest)
{
    const std::string next = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string api = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        { "a body over the limit", api + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 60000000\r\n\r\n", 413 },
        { "a compressed body", api + "Content-Type: application/x-www-form-urlencoded\r\nContent-Encoding: gzip\r\nContent-Length: "
                                   + std::to_string(next.size()) + "\r\n\r\n", 415 },
        { "an unmeasured body", "POST /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411 },
    };
    for (const auto& c : cases) {
        auto reply = rawExchange(m_server->port(), c.headers + next);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.text.substr(0, 300);
        EXPECT_EQ(reply.text.find("HTTP/1.1 ", 1), std::string::npos) << c.what << " was followed by a second reply:\n" << reply.text;
        EXPECT_TRUE(reply.closed) << c.what;
    }
}

// A request framed both by its length and by chunks may carry another inside it (what one reader takes
// for the rest of the body another takes for a request): it is refused, its connection ends with the
// answer, and what it carried is never served.
TEST_F(SandboxAbuse, ARequestFramedBothByLengthAndByChunksSmugglesNothingIn)
{
    const std::string fault = "function=Member_Login&fault=fail";
    const std::string smuggled = "POST /dev/fault HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: "
        + std::to_string(fault.size()) + "\r\n\r\n" + fault;
    const std::string body = "0\r\n\r\n" + smuggled;
    for (const char* path : { "/campus/SerApi/v01", "/rollcall/SerApi/v01", "/dev/clock", "/im/login", "/face" }) {
        for (const char* framing : { "Transfer-Encoding: chunked\r\nContent-Length: ", "Content-Length: " }) {
            std::string request = std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                + framing + std::to_string(body.size()) + "\r\n";
            if (std::string(framing).starts_with("Content-Length"))
                request += "transfer-encoding: chunked\r\n";
            auto reply = rawExchange(m_server->port(), request + "\r\n" + body);
            EXPECT_EQ(reply.status, 400) << path << ": " << reply.text.substr(0, 300);
            EXPECT_NE(reply.text.find("\"state\":-1"), std::string::npos) << path;
            EXPECT_EQ(reply.text.find("HTTP/1.1 ", 1), std::string::npos) << path << " answered the smuggled request:\n" << reply.text;
            EXPECT_TRUE(reply.closed) << path;
        }
    }
    EXPECT_TRUE(httpGet(m_server->rootUrl() + "/dev/fault").json["faults"].empty());
    EXPECT_FALSE(login("20150101", "abc123").empty());
}

TEST_F(SandboxAbuse, AMultipartCallOfTheApiIsAnsweredWithTheUsualError)
{
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"interface\"\r\n\r\n"
        + interfaceField("System_DateTime", core::Value::object()) + "\r\n--b--\r\n";
    for (const auto& base : { m_server->campusBaseUrl(), m_server->rollCallBaseUrl() }) {
        auto reply = httpPost(base + "SerApi/v01", body, "multipart/form-data; boundary=b");
        EXPECT_EQ(reply.status, 400) << base;
        EXPECT_EQ(core::intAt(reply.json, "state"), -1) << base << ": " << reply.body;
        EXPECT_FALSE(core::textAt(reply.json, "info").empty()) << base;
    }
    EXPECT_EQ(core::intAt(call("System_DateTime"), "state"), 1);
}

// A sandbox with a small pool, one second for a request's headers and as much for its body, and three
// connections per client.
class SandboxCrowded : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.workerThreads = 8;
        o.headerSeconds = 1;
        o.bodySeconds = 1;
        o.connectionsPerClient = 3;
        return o;
    }
    std::string clockRequest() const { return "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"; }
};

TEST_F(SandboxCrowded, AClientTricklingItsHeadersIsCutOffAtTheDeadline)
{
    // One byte every 300 ms: well inside the per-read time-out each time, never a whole request. Sent
    // whole, the trickle would last some 45 s, far past the one second its headers are given: the
    // sandbox ends it before its end, however slow the machine.
    int fd = connectLoopback(m_server->port());
    ASSERT_GE(fd, 0);
    const std::string trickle = "GET /dev/clock HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(100, 'a');
    bool cut = false;
    size_t sent = 0;
    for (; sent < trickle.size() && !cut; ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pollfd p { fd, POLLIN, 0 };
        cut = ::poll(&p, 1, 0) > 0 || ::send(fd, &trickle[sent], 1, MSG_NOSIGNAL) != 1;
    }
    ::close(fd);
    EXPECT_TRUE(cut) << "still connected after all " << sent << " bytes";
}

TEST_F(SandboxCrowded, OneClientsSlowConnectionsLeaveOtherClientsServed)
{
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(slow.back()->connected() && slow.back()->sendAll("GET /dev/clock HTTP/1.1\r\nHost: 127"));
    }
    // Another client is served meanwhile.
    for (const char* other : { "127.0.0.2", "127.0.0.3" }) {
        auto served = rawExchange(m_server->port(), clockRequest(), other);
        EXPECT_EQ(served.status, 200) << other << ": " << served.text;
    }
    // The same client's next connection is served too.
    auto more = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(more.status, 200) << more.text;
    // Once the deadline has ended the slow ones, the first client is served again.
    ASSERT_TRUE(waitFor([&] { return std::all_of(slow.begin(), slow.end(), [](const auto& c) { return c->heardFrom(); }); }, 60))
        << "a slow connection outlived its deadline";
    auto again = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(again.status, 200) << again.text;
}

// While every connection of an address is being answered (none waits for its client), its next one is
// told so at once instead of taking another thread; the ones being answered lose nothing. Once their
// replies have ended them, the address's next request is served, while their clients have not closed
// their sides yet.
TEST_F(SandboxCrowded, AnAddressWhosePlacesAreAllBeingAnsweredHears503)
{
    ASSERT_TRUE(m_server->setFault("System_DateTime", sandbox::Fault::held()));
    std::string body = "interface=" + formEscape(interfaceField("System_DateTime", { { "Source_PlatForm", "1" } }));
    std::string request = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Connection: close\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<RawConnection>> answered;
    for (int i = 0; i < 3; ++i) {
        answered.push_back(std::make_unique<RawConnection>(m_server->port()));
        ASSERT_TRUE(answered.back()->connected() && answered.back()->sendAll(request)) << i;
    }
    ASSERT_TRUE(waitFor([&] { return m_server->heldRequests() == 3; }, 60)) << m_server->heldRequests() << " held";
    auto more = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(more.status, 503) << more.text;
    // It was told while the three were still being answered: it waited for none of them.
    EXPECT_EQ(m_server->heldRequests(), 3u);
    m_server->releaseHeld();
    m_server->clearFaults();
    for (auto& c : answered) {
        auto reply = c->awaitEnd(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
        EXPECT_NE(reply.find("\"state\":1"), std::string::npos) << reply;
    }
    auto after = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(after.status, 200) << after.text;
}

// A connection that sends its request's headers and then its body a byte at a time.
class TricklingBody {
public:
    explicit TricklingBody(int port)
    {
        m_fd = connectLoopback(port);
        std::string head = "POST /campus/SerApi/v01 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 1000\r\n\r\ni";
        m_open = m_fd >= 0 && ::send(m_fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    }
    ~TricklingBody()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TricklingBody(const TricklingBody&) = delete;
    TricklingBody& operator=(const TricklingBody&) = delete;
    // Sends one more byte; false once the sandbox has answered or closed the connection.
    bool trickle()
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (m_open && (::poll(&p, 1, 0) > 0 || ::send(m_fd, "n", 1, MSG_NOSIGNAL) != 1))
            m_open = false;
        return m_open;
    }
    bool open() const { return m_open; }

private:
    int m_fd = -1;
    bool m_open = false;
};

TEST_F(SandboxCrowded, BodiesTricklingFromEveryPlaceOfAnAddressNeitherLastNorShutItOut)
{
    // Every place of the address holds a body arriving a byte at a time, each byte well inside the
    // time-out of a single read.
    std::vector<std::unique_ptr<TricklingBody>> tricklers;
    for (int i = 0; i < 3; ++i) {
        tricklers.push_back(std::make_unique<TricklingBody>(m_server->port()));
        ASSERT_TRUE(tricklers.back()->open()) << i;
    }
    // Each of them has been taken in and waits for its next byte.
    ASSERT_TRUE(waitFor([&] { return m_server->connectionsOf("127.0.0.1").waitingForClient == 3; }, 60))
        << m_server->connectionsOf("127.0.0.1").waitingForClient << " waiting";
    // A request sent from the same address is answered, a login as well.
    auto prompt = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(prompt.status, 200) << prompt.text;
    EXPECT_FALSE(login("20150101", "abc123").empty());
    // And the trickling bodies are cut off after their grace, however faithfully they trickle: a
    // byte every 100 ms, their 1,000 bytes would take 100 s, a hundred times the grace.
    size_t open = tricklers.size();
    for (int bytes = 0; open > 0 && bytes < 1000; ++bytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        open = 0;
        for (auto& t : tricklers)
            open += t->trickle();
    }
    EXPECT_EQ(open, 0u) << "still trickling after their whole bodies";
    EXPECT_EQ(rawExchange(m_server->port(), clockRequest()).status, 200);
}

// As above, with deadlines far longer than any test: what an address is given while its other
// connections stall is given before any deadline could have freed a place for it.
class SandboxPatient : public SandboxCrowded {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxCrowded::options();
        o.headerSeconds = 600;
        o.bodySeconds = 600;
        return o;
    }
};

// A body arriving a byte every 200 ms from a thread of its own, never whole, until the test ends or
// the sandbox closes the connection: each read of it finds a byte long before its time-out.
class KeptTrickling {
public:
    explicit KeptTrickling(int port)
        : m_body(port)
    {
        m_thread = std::thread([this] {
            while (!m_stop && m_body.trickle())
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            m_cut = !m_body.open();
        });
    }
    ~KeptTrickling()
    {
        m_stop = true;
        m_thread.join();
    }
    KeptTrickling(const KeptTrickling&) = delete;
    KeptTrickling& operator=(const KeptTrickling&) = delete;
    bool cut() const { return m_cut; }

private:
    TricklingBody m_body;
    std::atomic<bool> m_stop { false }, m_cut { false };
    std::thread m_thread;
};

// With every place of the address holding a body that keeps trickling, and deadlines no test
// reaches, nothing but making way can free a place: the address's next request is answered in the
// place of the body that has waited longest, a login as well, and the newest body still trickles.
TEST_F(SandboxPatient, BodiesTricklingFromEveryPlaceOfAnAddressDoNotShutItOut)
{
    std::vector<std::unique_ptr<KeptTrickling>> tricklers;
    for (int i = 0; i < 3; ++i) {
        tricklers.push_back(std::make_unique<KeptTrickling>(m_server->port()));
        // One at a time, so that they have waited in this order.
        ASSERT_TRUE(waitFor([&] { return m_server->connectionsOf("127.0.0.1").waitingForClient == tricklers.size(); }, 60))
            << m_server->connectionsOf("127.0.0.1").waitingForClient << " waiting";
    }
    auto prompt = rawExchange(m_server->port(), clockRequest());
    EXPECT_EQ(prompt.status, 200) << prompt.text;
    EXPECT_FALSE(login("20150101", "abc123").empty());
    EXPECT_TRUE(waitFor([&] { return tricklers[0]->cut(); }, 60)) << "the body that waited longest made no way";
    EXPECT_FALSE(tricklers[2]->cut()) << "the newest body was cut";
}

// A baseline JPEG whose frame header is rewritten to claim another size, the image data unchanged.
std::string claimingSize(std::string jpeg, int width, int height)
{
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF)
            break;
        auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        size_t length = static_cast<unsigned char>(jpeg[i + 2]) * 256u + static_cast<unsigned char>(jpeg[i + 3]);
        if (marker == 0xC0) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
        i += 2 + length;
    }
    return jpeg;
}

int abuseFace(int x, int y)
{
    return (x / 8 + y / 8) % 2 ? 220 : 30;
}

TEST_F(SandboxAbuse, TheFaceServiceLetsOnlyItsKeyOrTheUsersOwnTokenChangeFaces)
{
    auto pkOf = [&](const std::string& user) {
        return core::textAt(call("Member_Login", { { "userid", user }, { "userpwd", pw("abc123") } }), "pk_user");
    };
    const std::string victim = pkOf("20150101");
    const std::string victimToken = login("20150101", "abc123");
    const std::string thiefToken = login("20150102", "abc123");
    const std::string key = m_server->faceAppKey();
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    auto post = [&](std::map<std::string, std::string> fields, const std::string& jpeg) {
        fields.emplace("appid", "3b0d7f2a");
        std::string body;
        for (const auto& [k, v] : fields)
            body += "--f\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        body += "--f\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg
            + "\r\n--f--\r\n";
        return httpPost(m_server->faceServiceUrl(), body, "multipart/form-data; boundary=f").json;
    };
    auto enrolled = post({ { "sst", "reg" }, { "auth_id", victim }, { "property", "del" }, { "token", victimToken } }, photo);
    ASSERT_EQ(core::intAt(enrolled, "ret"), 0) << enrolled.dump();
    const std::string gid = core::textAt(enrolled, "gid");

    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        int ret;
    };
    const Case cases[] = {
        { "neither key nor token", { { "sst", "reg" }, { "auth_id", victim } }, 10105 },
        { "a wrong key", { { "sst", "reg" }, { "auth_id", victim }, { "app_key", std::string(key.size(), '0') } }, 10105 },
        { "an unknown token", { { "sst", "reg" }, { "auth_id", victim }, { "property", "del" }, { "token", std::string(32, 'f') } }, 10105 },
        { "the key removing a face", { { "sst", "reg" }, { "auth_id", victim }, { "property", "del" }, { "app_key", key } }, 10113 },
        { "another student's token", { { "sst", "reg" }, { "auth_id", victim }, { "property", "del" }, { "token", thiefToken } }, 10112 },
        { "another student verifying", { { "sst", "verify" }, { "auth_id", victim }, { "gid", gid }, { "token", thiefToken } }, 10112 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::intAt(post(c.fields, photo), "ret"), c.ret) << c.what;

    // The victim's face is still there and still matches.
    auto check = post({ { "sst", "verify" }, { "auth_id", victim }, { "gid", gid }, { "app_key", key } }, photo);
    EXPECT_EQ(core::intAt(check, "ret"), 0) << check.dump();
    EXPECT_EQ(check["verf"], true);

    // Registrations with the key alone stop piling up at a few per user, and are for users alone.
    const std::string classmate = pkOf("20150103");
    int taken = 0;
    for (int i = 0; i < 12; ++i)
        taken += core::intAt(post({ { "sst", "reg" }, { "auth_id", classmate }, { "app_key", key } }, photo), "ret") == 0;
    EXPECT_EQ(taken, 8);
    EXPECT_EQ(core::intAt(post({ { "sst", "reg" }, { "auth_id", "stranger-1" }, { "app_key", key } }, photo), "ret"), 10109);

    // A few kilobytes claiming 65000 x 65000 pixels are refused before they are decoded.
    auto bomb = post({ { "sst", "reg" }, { "auth_id", victim }, { "property", "del" }, { "token", victimToken } },
        claimingSize(photo, 65000, 65000));
    EXPECT_EQ(core::intAt(bomb, "ret"), 10701) << bomb.dump();
    EXPECT_EQ(core::textAt(bomb, "rst"), "image is larger than 8192 pixels a side or 24 megapixels") << bomb.dump();
    EXPECT_EQ(core::intAt(post({ { "sst", "verify" }, { "auth_id", victim }, { "gid", gid }, { "token", victimToken } }, photo), "ret"), 0);
}

// A progressive JPEG whose last scan (a refinement of what the others drew) comes `times` times in all.
std::string repeatingLastScan(const std::string& jpeg, int times)
{
    size_t lastScan = std::string::npos, end = std::string::npos;
    for (size_t i = 2; i + 2 <= jpeg.size();) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF)
            return {};
        auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (marker == 0xD9) {
            end = i;
            break;
        }
        if (i + 4 > jpeg.size())
            return {};
        size_t next = i + 2 + static_cast<unsigned char>(jpeg[i + 2]) * 256u + static_cast<unsigned char>(jpeg[i + 3]);
        if (marker == 0xDA) {
            lastScan = i;
            // The scan's coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
            while (next + 1 < jpeg.size()
                && !(static_cast<unsigned char>(jpeg[next]) == 0xFF && jpeg[next + 1] != 0
                    && (static_cast<unsigned char>(jpeg[next + 1]) < 0xD0 || static_cast<unsigned char>(jpeg[next + 1]) > 0xD7)))
                ++next;
        }
        i = next;
    }
    if (lastScan == std::string::npos || end == std::string::npos)
        return {};
    std::string scan = jpeg.substr(lastScan, end - lastScan);
    std::string out = jpeg.substr(0, end);
    out.reserve(out.size() + scan.size() * static_cast<size_t>(times));
    for (int i = 1; i < times; ++i)
        out += scan;
    return out + jpeg.substr(end);
}

int flatGrey(int, int)
{
    return 128;
}

TEST_F(SandboxAbuse, AProgressivePictureOfEndlessScansIsRefusedWithoutDecodingThemAll)
{
    const std::string authId = core::textAt(call("Member_Login", { { "userid", "20150103" }, { "userpwd", pw("abc123") } }), "pk_user");
    auto faceReg = [&](const std::string& jpeg) {
        std::string body;
        for (auto [k, v] : { std::pair<std::string, std::string> { "sst", "reg" }, { "appid", "3b0d7f2a" }, { "auth_id", authId } })
            body += "--f\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        body += "--f\r\nContent-Disposition: form-data; name=\"app_key\"\r\n\r\n" + m_server->faceAppKey() + "\r\n";
        body += "--f\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg
            + "\r\n--f--\r\n";
        return httpPost(m_server->faceServiceUrl(), body, "multipart/form-data; boundary=f").json;
    };
    // A camera's progressive picture is taken.
    const std::string photo = makeJpeg(96, 96, 90, abuseFace, true);
    auto taken = faceReg(photo);
    EXPECT_EQ(core::intAt(taken, "ret"), 0) << taken.dump();
    // The same picture with its last scan repeated into hundreds is not.
    const std::string manyScans = repeatingLastScan(photo, 300);
    ASSERT_GT(manyScans.size(), photo.size());
    auto refused = faceReg(manyScans);
    EXPECT_EQ(core::intAt(refused, "ret"), 10701);
    EXPECT_EQ(core::textAt(refused, "rst"), "image has more than 100 scans") << refused.dump();

    // Under a megabyte of 3000 x 3000 pixels whose every refinement scan is a few bytes: decoding all
    // its scans would take a core for minutes. It is refused on its scans, not after the decoder's
    // CPU time ran out on them.
    const std::string big = makeJpeg(3000, 3000, 75, flatGrey, true);
    const std::string bomb = repeatingLastScan(big, 36000);
    ASSERT_LT(bomb.size(), 1500u * 1024);
    refused = faceReg(bomb);
    EXPECT_EQ(core::intAt(refused, "ret"), 10701);
    EXPECT_EQ(core::textAt(refused, "rst"), "image has more than 100 scans") << refused.dump();
    EXPECT_EQ(core::intAt(faceReg(photo), "ret"), 0);
}

// A request to the face service as the app sends it (multipart), with `fields` besides "appid".
core::Value postFace(sandbox::Server& server, std::map<std::string, std::string> fields, const std::string& jpeg)
{
    fields.emplace("appid", "3b0d7f2a");
    std::string body;
    for (const auto& [k, v] : fields)
        body += "--f\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    body += "--f\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg
        + "\r\n--f--\r\n";
    return httpPost(server.faceServiceUrl(), body, "multipart/form-data; boundary=f").json;
}

// A student signed in (password "abc123") whose face is enrolled as the app enrols it, with the
// student's own token.
struct FaceOwner {
    std::string authId, token, gid;
};

FaceOwner enrolledFace(sandbox::Server& server, const std::string& user, const std::string& jpeg)
{
    core::Value param { { "userid", user }, { "userpwd", encryptForServer(server.publicKey(), "abc123") }, { "client_local_id", "" },
        { "Source_PlatForm", "1" } };
    auto login = postInterface(server.campusBaseUrl(), interfaceField("Member_Login", param)).json;
    FaceOwner owner { core::textAt(login, "pk_user"), core::textAt(login, "token"), {} };
    auto reg = postFace(server, { { "sst", "reg" }, { "auth_id", owner.authId }, { "property", "del" }, { "token", owner.token } }, jpeg);
    owner.gid = core::textAt(reg, "gid");
    EXPECT_FALSE(owner.gid.empty()) << user << ": " << reg.dump();
    return owner;
}

// The student's own face check, as the app sends it (with the student's token).
core::Value ownCheck(sandbox::Server& server, const FaceOwner& owner, const std::string& jpeg)
{
    return postFace(server, { { "sst", "verify" }, { "auth_id", owner.authId }, { "gid", owner.gid }, { "token", owner.token } }, jpeg);
}

// A check of the same group by a caller with the service's key alone.
core::Value keyedCheck(sandbox::Server& server, const std::string& authId, const std::string& gid, const std::string& jpeg)
{
    return postFace(server, { { "sst", "verify" }, { "auth_id", authId }, { "gid", gid }, { "app_key", server.faceAppKey() } }, jpeg);
}

core::Value keyedCheck(sandbox::Server& server, const FaceOwner& owner, const std::string& jpeg)
{
    return keyedCheck(server, owner.authId, owner.gid, jpeg);
}

size_t scansIn(const std::string& jpeg)
{
    size_t scans = 0;
    for (size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2))
        ++scans;
    return scans;
}

// A progressive picture of 3000 x 3000 pixels in 100 scans, the most taken: most of a second of a
// core to decode.
std::string costlyPicture()
{
    std::string picture = makeJpeg(3000, 3000, 75, flatGrey, true);
    return repeatingLastScan(picture, static_cast<int>(101 - scansIn(picture)));
}

double processCpuSeconds()
{
    rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A sandbox whose face service gives each picture a fifth of a second of CPU to decode.
class SandboxFaceLimits : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.faceDecodeSeconds = 0.2;
        return o;
    }
};

// Decoding is given up once it has taken the CPU time it may (counted on its thread, so that an
// honest picture waiting for a core under load is not cut short); a sandbox with the usual limit, a
// few seconds, decodes the same picture whole.
TEST_F(SandboxFaceLimits, DecodingStopsOnceItHasTakenItsCpuTime)
{
    EXPECT_LE(sandbox::Options().faceDecodeSeconds, 3.0);
    const std::string costly = costlyPicture();
    ASSERT_EQ(scansIn(costly), 100u);
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    FaceOwner owner = enrolledFace(*m_server, "20150101", photo);
    // The process's CPU also counts what threads of the tests before this one still do (a sandbox
    // they left winding down): the least of three refused decodings is the one they disturbed least.
    double refusedCpu = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        double start = processCpuSeconds();
        auto refused = ownCheck(*m_server, owner, costly);
        EXPECT_EQ(core::intAt(refused, "ret"), 10701);
        EXPECT_EQ(core::textAt(refused, "rst"), "image took too long to decode") << refused.dump();
        refusedCpu = std::min(refusedCpu, processCpuSeconds() - start);
    }

    sandbox::Server usual;
    auto o = SandboxTest::options();
    o.dataDir = m_home->path() / "usual";
    ASSERT_TRUE(usual.start(o)) << usual.error();
    FaceOwner usualOwner = enrolledFace(usual, "20150101", photo);
    double start = processCpuSeconds();
    auto whole = ownCheck(usual, usualOwner, costly);
    EXPECT_EQ(core::intAt(whole, "ret"), 0) << whole.dump();
    const double wholeCpu = processCpuSeconds() - start;
    EXPECT_LT(refusedCpu, wholeCpu / 2) << "the refused decoding took " << refusedCpu << " s of CPU, the whole " << wholeCpu << " s";
}

// One account has two pictures decoded at once, for the student and for callers with the key
// alone each: more sent together are refused at once (10115) rather than each taking a core;
// afterwards its pictures are taken again.
TEST_F(SandboxFaceLimits, AnAccountHasTwoPicturesDecodedAtOnce)
{
    const std::string costly = costlyPicture();
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    FaceOwner owner = enrolledFace(*m_server, "20150101", photo);
    struct Lane {
        const char* what;
        std::function<core::Value(const std::string& jpeg)> check;
    };
    const Lane lanes[] = {
        { "the student's own", [&](const std::string& jpeg) { return ownCheck(*m_server, owner, jpeg); } },
        { "with the key", [&](const std::string& jpeg) { return keyedCheck(*m_server, owner, jpeg); } },
    };
    for (const auto& lane : lanes) {
        std::vector<int> answers(4);
        std::vector<std::thread> uploads;
        for (auto& answer : answers)
            uploads.emplace_back([&] { answer = core::intAt(lane.check(costly), "ret"); });
        for (auto& t : uploads)
            t.join();
        EXPECT_GE(std::count(answers.begin(), answers.end(), 10115), 1) << lane.what << ": " << ::testing::PrintToString(answers);
        EXPECT_GE(std::count(answers.begin(), answers.end(), 10701), 1) << lane.what << ": " << ::testing::PrintToString(answers);
        EXPECT_EQ(lane.check(photo)["verf"], true) << lane.what;
    }
}

// A sandbox whose face service decodes one picture at a time for the students and one for callers
// with the key alone.
class SandboxOneDecode : public SandboxTest {
protected:
    sandbox::Options options() override
    {
        auto o = SandboxTest::options();
        o.faceDecodesAtOnce = 1;
        return o;
    }
    // Five students, faces enrolled: 20150101, demo2015, 20150102, 20150103 and 20150301.
    std::vector<FaceOwner> students(const std::string& photo)
    {
        std::vector<FaceOwner> owners;
        for (const char* user : { "20150101", "demo2015", "20150102", "20150103", "20150301" })
            owners.push_back(enrolledFace(*m_server, user, photo));
        return owners;
    }
};

// However many accounts send pictures together, only so many are decoded at once: the others wait
// their turn, eight for each turn, and a picture beyond them is answered at once that the service is
// busy (10116) rather than held. Once the turn is free, the waiting ones are decoded one by one. So
// it goes for the students' own checks and, in a line of their own, for callers with the key.
TEST_F(SandboxOneDecode, PicturesBeyondTheDecodingTurnsWaitOrAreTurnedAway)
{
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    const auto owners = students(photo);
    struct Lane {
        const char* what;
        sandbox::Turns* turns;
        std::function<core::Value(const FaceOwner&)> check;
    };
    const Lane lanes[] = {
        { "the students' own", m_server->faceDecodes(), [&](const FaceOwner& o) { return ownCheck(*m_server, o, photo); } },
        { "with the key", m_server->keyedFaceDecodes(), [&](const FaceOwner& o) { return keyedCheck(*m_server, o, photo); } },
    };
    for (const auto& lane : lanes) {
        sandbox::Turns& turns = *lane.turns;
        // The test takes the only turn, as a long decoding would.
        sandbox::Turns::Turn held = turns.take();
        ASSERT_TRUE(held) << lane.what;
        // Two pictures of each of four students.
        std::vector<int> answers(8);
        std::vector<std::thread> uploads;
        for (size_t i = 0; i < answers.size(); ++i)
            uploads.emplace_back([&, i] { answers[i] = core::intAt(lane.check(owners[i / 2]), "ret"); });
        EXPECT_TRUE(waitFor([&] { return turns.waiting() == answers.size(); }, 30)) << lane.what;
        EXPECT_EQ(core::intAt(lane.check(owners[4]), "ret"), 10116) << lane.what;
        held = {};
        for (auto& t : uploads)
            t.join();
        EXPECT_EQ(answers, std::vector<int>(answers.size(), 0)) << lane.what;
        EXPECT_EQ(turns.taken(), 0u);
        EXPECT_EQ(turns.waiting(), 0u);
    }
}

// The key is in every app's configuration. A flood with it, naming a student's auth_id and group
// (borrowed) or made-up ones, takes every turn and place callers with the key have: a made-up group
// or user is refused before it costs a decoding, and the student's own check (with the student's
// token) goes through meanwhile.
TEST_F(SandboxOneDecode, AFloodWithTheKeyLeavesAStudentsOwnCheckAlone)
{
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    const auto owners = students(photo);
    const FaceOwner& victim = owners[0];
    sandbox::Turns& keyed = *m_server->keyedFaceDecodes();
    // A costly picture with the key being decoded.
    sandbox::Turns::Turn held = keyed.take();
    ASSERT_TRUE(held);
    // The victim's auth_id twice, and two pictures of each of three classmates: the line is full.
    std::vector<int> flood(8);
    std::vector<std::thread> uploads;
    for (size_t i = 0; i < flood.size(); ++i)
        uploads.emplace_back([&, i] { flood[i] = core::intAt(keyedCheck(*m_server, owners[i / 2], photo), "ret"); });
    ASSERT_TRUE(waitFor([&] { return keyed.waiting() == flood.size(); }, 30));
    EXPECT_EQ(core::intAt(keyedCheck(*m_server, victim, photo), "ret"), 10115);
    EXPECT_EQ(core::intAt(keyedCheck(*m_server, owners[4], photo), "ret"), 10116);
    // Made-up groups and users cost nothing: refused at once, while every turn is taken.
    EXPECT_EQ(core::intAt(keyedCheck(*m_server, "made-up-1", "made-up-group", photo), "ret"), 10110);
    EXPECT_EQ(core::intAt(keyedCheck(*m_server, victim.authId, owners[1].gid, photo), "ret"), 10111);
    EXPECT_EQ(core::intAt(postFace(*m_server, { { "sst", "reg" }, { "auth_id", "made-up-2" }, { "app_key", m_server->faceAppKey() } }, photo), "ret"),
        10109);

    // Written by the check's thread, read here once it says it is done.
    std::optional<core::Value> own;
    std::atomic<bool> checked { false };
    std::thread victimsCheck([&] {
        own = ownCheck(*m_server, victim, photo);
        checked = true;
    });
    EXPECT_TRUE(waitFor([&] { return checked.load(); }, 30)) << "the student's check waited behind the flood";
    held = {};
    victimsCheck.join();
    for (auto& t : uploads)
        t.join();
    ASSERT_TRUE(own);
    EXPECT_EQ(core::intAt(*own, "ret"), 0) << own->dump();
    EXPECT_EQ((*own)["verf"], true) << own->dump();
    EXPECT_EQ(flood, std::vector<int>(flood.size(), 0));
}

// A lecture hall's face checks come from one or two addresses of the campus within a minute: 200 of
// them from one address, eight students checking at once over and over, all succeed.
TEST_F(SandboxAbuse, TwoHundredFaceChecksFromOneAddressWithinAMinuteAllSucceed)
{
    const std::string photo = makeJpeg(64, 64, 90, abuseFace);
    std::vector<FaceOwner> owners;
    for (const char* user : { "20150101", "demo2015", "20150102", "20150103", "20150301", "20150302", "20150303", "20150304" })
        owners.push_back(enrolledFace(*m_server, user, photo));
    std::mutex mutex;
    std::map<std::string, int> answers;
    std::vector<std::thread> students;
    for (const auto& owner : owners)
        students.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto reply = ownCheck(*m_server, owner, photo);
                std::lock_guard lock(mutex);
                ++answers[core::intAt(reply, "ret") == 0 && reply["verf"] == true ? "verified" : reply.dump()];
            }
        });
    for (auto& t : students)
        t.join();
    EXPECT_EQ(answers, (std::map<std::string, int> { { "verified", 200 } }));
}

// This process's resident memory once it is under `bound` (what is given back may take a quiet
// second), or as it is after five seconds.
size_t residentOnceUnder(size_t bound)
{
    size_t resident = residentBytes();
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5); resident >= bound && std::chrono::steady_clock::now() < limit;
         resident = residentBytes())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return resident;
}

// Bursts of large pictures leave nothing behind: what their decoders held goes back to the system.
TEST_F(SandboxAbuse, BurstsOfLargePicturesGiveTheirMemoryBack)
{
    if (kSanitizedAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
    // 16 megapixels: some 32 MB for each decoder.
    const std::string picture = makeJpeg(4000, 4000, 75, abuseFace, true);
    std::vector<FaceOwner> owners;
    for (const char* user : { "20150101", "demo2015", "20150102", "20150103" })
        owners.push_back(enrolledFace(*m_server, user, makeJpeg(64, 64, 90, abuseFace)));
    const size_t before = residentBytes();
    for (int burst = 0; burst < 2; ++burst) {
        std::vector<std::thread> uploads;
        for (int i = 0; i < 8; ++i)
            uploads.emplace_back([&, i] { EXPECT_EQ(core::intAt(ownCheck(*m_server, owners[i / 2], picture), "ret"), 0); });
        for (auto& t : uploads)
            t.join();
    }
    size_t after = residentOnceUnder(before + 48 * 1024 * 1024);
    EXPECT_LT(after, before + 48 * 1024 * 1024) << "grew from " << before / 1048576 << " MB to " << after / 1048576 << " MB";
}

// So do bursts of large request bodies, each read by whichever worker takes its connection.
TEST_F(SandboxAbuse, BurstsOfLargeBodiesGiveTheirMemoryBack)
{
    if (kSanitizedAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
    // Well-formed and refused by the function (the text is too long to store): 4 MB on the wire.
    const std::string field = interfaceField("Organization_Trial_App",
        { { "trial_name", std::string(2304 * 1024, 'x') }, { "trial_cont", "13700000030" }, { "trial_group", "g" } });
    ASSERT_GT(field.size(), 4u * 1024 * 1024);
    const size_t before = residentBytes();
    {
        std::vector<std::thread> uploads;
        for (int i = 0; i < 8; ++i)
            uploads.emplace_back([&] { EXPECT_EQ(core::intAt(postInterface(m_server->campusBaseUrl(), field).json, "state"), -1); });
        for (auto& t : uploads)
            t.join();
    }
    // Together the bodies alone held 32 MB.
    size_t after = residentOnceUnder(before + 16 * 1024 * 1024);
    EXPECT_LT(after, before + 16 * 1024 * 1024) << "grew from " << before / 1048576 << " MB to " << after / 1048576 << " MB";
}

TEST_F(SandboxAbuse, ANewPhoneNumberIsTakenOnlyWithAVerifiedCodeWhichItSpends)
{
    const std::string token = login("20150101", "abc123");
    auto phone = [&] {
        return core::textAt(callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "user_phone");
    };
    auto change = [&](const std::string& number) {
        return core::intAt(callAs(token, "Member_ChangeInfo", { { "user_phone", number } }), "state");
    };
    auto sendAndVerify = [&](const std::string& type, const std::string& number) {
        ASSERT_EQ(sendCode(type, number), "1");
        ASSERT_EQ(verify(type, number, *m_server->smsCodeFor(number)), "1");
    };
    ASSERT_EQ(phone(), "13800000001");
    // No code, a code sent but not verified, a code verified for another purpose, an expired one.
    EXPECT_EQ(change("13900000071"), -1);
    ASSERT_EQ(sendCode("0003", "13900000072"), "1");
    EXPECT_EQ(change("13900000072"), -1);
    sendAndVerify("0001", "13900000073");
    EXPECT_EQ(change("13900000073"), -1);
    sendAndVerify("0003", "13900000074");
    m_clock->advance(11 * 60);
    EXPECT_EQ(change("13900000074"), -1);
    EXPECT_EQ(phone(), "13800000001");
    // The password reset still goes to the account's own phone.
    ASSERT_EQ(core::intAt(call("Member_CheckUserAndSendSms", { { "user_code", "20150101" } }), "state"), 1);
    EXPECT_TRUE(m_server->smsCodeFor("13800000001"));

    // A verified binding code is taken once.
    sendAndVerify("0003", "13900000075");
    EXPECT_EQ(change("13900000075"), 1);
    EXPECT_EQ(phone(), "13900000075");
    EXPECT_EQ(change("13800000001"), -1);
    // The number it already has needs no code (the profile editor sends it with every save).
    EXPECT_EQ(change("13900000075"), 1);
    EXPECT_EQ(core::intAt(callAs(token, "Member_ChangeInfo", { { "user_phone", "13900000075" }, { "signed", "hi" } }), "state"), 1);
}

// Whether a number is another account's is no answer for a signed-in user to ask of any number: the
// profile change says it only to one who verified a binding code sent to that number. Before that,
// another account's number and a free one get the same refusal, whatever code was verified for
// something else.
TEST_F(SandboxAbuse, OnlyWhoVerifiedANumberLearnsWhetherItIsAnotherAccounts)
{
    const std::string token = login("20150101", "abc123");
    const std::string mine = "13800000001", theirs = "13800000002", free = "13700000031"; // 张三's, 李四's, nobody's
    auto sendAndVerify = [&](const std::string& type, const std::string& number) {
        ASSERT_EQ(sendCode(type, number), "1");
        ASSERT_EQ(verify(type, number, *m_server->smsCodeFor(number)), "1");
    };
    struct Case {
        const char* what;
        std::function<void()> before;
        std::string number;
        const char* info;
    };
    const char* const verifyFirst = "请先验证新手机号";
    const Case cases[] = {
        { "another account's, no code", [] {}, theirs, verifyFirst },
        { "nobody's, no code", [] {}, free, verifyFirst },
        { "another account's, a code sent to it but not verified", [&] { ASSERT_EQ(sendCode("0003", theirs), "1"); }, theirs, verifyFirst },
        { "another account's, a binding code verified for another number", [&] { sendAndVerify("0003", "13700000032"); }, theirs, verifyFirst },
        { "another account's, a registration code verified for it", [&] { sendAndVerify("0001", theirs); }, theirs, verifyFirst },
        { "another account's, a binding code verified for it", [&] { sendAndVerify("0003", theirs); }, theirs, "该手机号已被其他账号使用" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        auto reply = callAs(token, "Member_ChangeInfo", { { "sex", "" }, { "birthday", "" }, { "user_email", "" }, { "user_phone", c.number }, { "signed", "" } });
        EXPECT_EQ(core::intAt(reply, "state"), -1);
        EXPECT_EQ(core::textAt(reply, "info"), c.info);
        EXPECT_EQ(core::textAt(callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "user_phone"), mine);
    }
}

} // namespace
} // namespace kestro::testing
