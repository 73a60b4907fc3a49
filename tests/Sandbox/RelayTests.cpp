// The messaging relay of the sandbox, driven the way the app's transport drives it: sessions opened
// with platform logins, operations with the session as bearer.
#include "SandboxFixture.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Types.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/base/Catalogue.h"
#include "Sandbox/base/Crypto.h"
#include "Sandbox/base/Database.h"
#include "Sandbox/base/SchoolClock.h"
#include "Sandbox/hub/Service.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <chrono>

namespace kestro::testing {
namespace {

class SandboxRelay : public SandboxTest {
protected:
    sandbox::Relay& relay() { return *m_server->relay(); }

    // Another connection to the sandbox's database, on which the relay's writes of what waits for a
    // receiver fail as on a full disk, for the rows `when` picks (a condition on NEW); "DROP TRIGGER
    // full_disk" on it lets them through again. Null when the database cannot be opened.
    std::unique_ptr<sandbox::Database> failingWaitingWrites(const std::string& when)
    {
        auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
        if (db)
            db->exec("CREATE TRIGGER full_disk BEFORE INSERT ON relay_waiting WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        return db;
    }

    // A relay session for the account of a platform session ("" when refused). The first session of
    // an account in a test takes what the seeded data left waiting for it (the platform's appeal and
    // absence messages), so each test sees only what it sends.
    std::string open(const std::string& user, const std::string& platformToken)
    {
        auto reply = relay().handle("login", { { "username", "im" + user }, { "platformToken", platformToken }, { "device", "d-" + user } }, "");
        std::string session = core::textAt(reply, "session");
        if (!session.empty() && m_drained.insert(user).second)
            takeAll(session);
        return session;
    }
    std::string open(const std::string& user) { return open(user, login(user, "abc123")); }
    // The sandbox stopped and started again on the same data folder.
    void restart()
    {
        m_server->stop();
        m_server = std::make_unique<sandbox::Server>();
        ASSERT_TRUE(m_server->start(options())) << m_server->error();
    }
    core::Value as(const std::string& session, const std::string& op, core::Value body = core::Value::object())
    {
        return relay().handle(op, body, session);
    }
    static int code(const core::Value& reply)
    {
        auto* e = core::member(reply, "error");
        return e ? static_cast<int>(core::intAt(*e, "code")) : 0;
    }
    static core::Value message(const std::string& to, const std::string& text, core::Value ext = nullptr)
    {
        im::Message m;
        m.to = to;
        m.chatType = im::ChatType::Chat;
        m.bodies.push_back(im::MessageBody::makeText(text));
        m.ext = std::move(ext);
        return { { "message", im::wire::fromMessage(m) } };
    }
    // The texts of the messages among a reply's events.
    static std::vector<std::string> texts(const core::Value& reply)
    {
        std::vector<std::string> out;
        if (auto* events = core::member(reply, "events"); events && events->is_array())
            for (const auto& e : *events)
                if (core::textAt(e, "type") == "message")
                    out.push_back(im::wire::toMessage(e["message"]).bodies.at(0).text);
        return out;
    }
    static long long lastSeq(const core::Value& reply) { return core::intAt(reply["events"].back(), "seq"); }
    // A text from session `from` to demo2015, whose session `to` takes it and says so; its id.
    std::string sendTaken(const std::string& from, const std::string& to, const std::string& text)
    {
        auto sent = as(from, "send", message("imdemo2015", text));
        EXPECT_EQ(code(sent), 0);
        auto received = as(to, "events");
        EXPECT_EQ(texts(received), (std::vector<std::string> { text }));
        if (!received["events"].empty())
            as(to, "events", { { "since", lastSeq(received) } });
        return core::textAt(sent["message"], "id");
    }
    // The same text sent again by its sender under `id`, as after a first answer that was lost.
    core::Value resend(const std::string& from, const std::string& id, const std::string& text)
    {
        auto again = message("imdemo2015", text);
        again["message"]["id"] = id;
        return as(from, "send", again);
    }
    // The same text sent twice under `id` while the relay's writes are held, the second once the
    // first waits to be written; both answers, once the writes go on.
    std::pair<core::Value, core::Value> resendWhileHeld(const std::string& from, const std::string& id, const std::string& text)
    {
        core::Value first, second;
        relay().holdWrites(true);
        std::thread a([&] { first = resend(from, id, text); });
        bool queued = waitFor([&] { return relay().queuedSends() == 1; }, 60);
        std::thread b([&] { second = resend(from, id, text); });
        queued = queued && waitFor([&] { return relay().queuedSends() == 2; }, 60);
        relay().holdWrites(false);
        a.join();
        b.join();
        EXPECT_TRUE(queued) << "the sends were not both queued";
        return { first, second };
    }
    // Takes everything waiting, batch by batch, acknowledging each; the texts in order.
    std::vector<std::string> takeAll(const std::string& session)
    {
        std::vector<std::string> out;
        long long since = 0;
        for (int i = 0; i < 1000; ++i) {
            auto reply = as(session, "waiting", { { "since", since } });
            if (reply["events"].empty())
                break;
            for (auto& t : texts(reply))
                out.push_back(std::move(t));
            since = lastSeq(reply);
        }
        return out;
    }
    size_t filesOnDisk()
    {
        size_t n = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(m_server->dataDirectory() / "im-files", ec), end; !ec && it != end; it.increment(ec))
            n += it->is_regular_file();
        return n;
    }
    static core::Value picture(const std::string& to, size_t bytes)
    {
        im::Message m;
        m.to = to;
        m.chatType = im::ChatType::Chat;
        m.bodies.push_back(im::MessageBody::makeImage("/phone/p.jpg", "image.jpg", { 40, 30 }));
        return core::Value { { "message", im::wire::fromMessage(m) }, { "files", { core::base64Encode(std::string(bytes, 'p')) } } };
    }
    std::set<std::string> m_drained;
    static core::Value nested(int levels)
    {
        core::Value v = "底";
        for (int i = 0; i < levels; ++i)
            v = core::Value { { "k", v } };
        return v;
    }
};

// What waited while the account was away comes through `waiting`, what comes while its session is
// open through `events`: both answer again what was not acknowledged, and drop only what was.
TEST_F(SandboxRelay, WhatWaitsStaysUntilTheClientAcknowledgesIt)
{
    struct Case {
        const char* operation;
        bool online; // the receiver's session is open while the messages are sent
    } cases[] = { { "waiting", false }, { "events", true } };
    auto a = open("20150101");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        auto b = open("demo2015");
        auto sendAll = [&](std::initializer_list<const char*> list) {
            if (!c.online) {
                ASSERT_EQ(code(as(b, "logout")), 0);
            }
            for (const char* t : list)
                ASSERT_EQ(code(as(a, "send", message("imdemo2015", t))), 0);
            if (!c.online)
                b = open("demo2015");
        };
        sendAll({ "一", "二", "三" });
        auto first = as(b, c.operation);
        EXPECT_EQ(texts(first), (std::vector<std::string> { "一", "二", "三" }));
        // An answer that never reached the phone is answered again.
        auto again = as(b, c.operation);
        EXPECT_EQ(again, first);
        // Acknowledging a part leaves the rest; a batch is cut at the limit asked for.
        auto rest = as(b, c.operation, { { "since", core::intAt(first["events"][1], "seq") } });
        EXPECT_EQ(texts(rest), (std::vector<std::string> { "三" }));
        auto limited = as(b, c.operation, { { "limit", 1 } });
        EXPECT_EQ(texts(limited), (std::vector<std::string> { "三" }));
        EXPECT_FALSE(core::boolAt(limited, "more"));
        EXPECT_TRUE(texts(as(b, c.operation, { { "since", lastSeq(rest) } })).empty());
        // Skipping drops exactly the first item after the position.
        sendAll({ "四", "五" });
        EXPECT_EQ(texts(as(b, c.operation, { { "skip", true } })), (std::vector<std::string> { "五" }));
        ASSERT_EQ(code(as(b, "logout")), 0);
    }
}

TEST_F(SandboxRelay, MessagesThatWouldMakeTheirRepliesUnreadableAreRefusedAtSend)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    struct Case {
        const char* what;
        core::Value body;
        int code;
    } cases[] = {
        { "ext nested 254 levels", message("imdemo2015", "深", nested(254)), im::kErrorInvalidMessage },
        { "ext nested 17 levels", message("imdemo2015", "深", nested(17)), im::kErrorInvalidMessage },
        { "ext nested 16 levels", message("imdemo2015", "十六层", nested(16)), 0 },
        { "a text of 300 KB", message("imdemo2015", std::string(300 * 1024, 'x')), im::kErrorInvalidMessage },
        { "a text of 200 KB", message("imdemo2015", std::string(200 * 1024, 'y')), 0 },
    };
    size_t accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(code(as(a, "send", c.body)), c.code);
        accepted += c.code == 0;
        // Whatever the receiver is handed stays readable, and nothing refused reaches it.
        auto events = as(b, "events");
        ASSERT_TRUE(core::parseJson(events.dump()).has_value());
        EXPECT_EQ(texts(events).size(), accepted);
    }
}

TEST_F(SandboxRelay, AnAbsentAccountsQueueIsBoundedAndWhatWasAcceptedArrives)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    ASSERT_EQ(code(as(b, "logout")), 0);
    std::string big(200 * 1024, 'z');
    int accepted = 0, refusal = 0;
    for (int i = 0; i < 300 && !refusal; ++i) {
        refusal = code(as(a, "send", message("imdemo2015", std::to_string(i) + big)));
        accepted += refusal == 0;
    }
    EXPECT_EQ(refusal, im::kErrorReceiverQueueFull);
    EXPECT_GT(accepted, 10);
    EXPECT_LT(accepted, 300);
    // The relay keeps no texts of what it accepted.
    for (const auto& m : relay().acceptedMessages())
        EXPECT_TRUE(m.bodies.at(0).text.empty());

    b = open("demo2015");
    auto taken = takeAll(b);
    ASSERT_EQ(taken.size(), static_cast<size_t>(accepted));
    for (int i = 0; i < accepted; ++i)
        EXPECT_EQ(taken[i].substr(0, std::to_string(i).size()), std::to_string(i));
    // Once taken, there is room again.
    ASSERT_EQ(code(as(b, "logout")), 0);
    EXPECT_EQ(code(as(a, "send", message("imdemo2015", "又能发了"))), 0);
}

// One account's flood fills only its own share of what may wait for a student: the others still get
// through, and the platform's own reminder is kept even once the whole queue is full.
TEST_F(SandboxRelay, OneSenderCannotCrowdOutTheOthersOrThePlatform)
{
    auto b = open("demo2015");
    ASSERT_EQ(code(as(b, "logout")), 0);
    // Sends numbered texts until one is refused; how many went and the refusal.
    auto flood = [&](const std::string& user) {
        auto session = open(user);
        int sent = 0, refusal = 0;
        for (; sent < 1000 && !(refusal = code(as(session, "send", message("imdemo2015", user + " " + std::to_string(sent))))); ++sent) { }
        return std::make_pair(sent, refusal);
    };
    auto [flooded, refusal] = flood("20150101");
    EXPECT_EQ(refusal, im::kErrorReceiverQueueFull);
    EXPECT_LT(flooded, 1000);
    EXPECT_GT(flooded, 10);
    auto classmate = open("20150102");
    ASSERT_EQ(code(as(classmate, "send", message("imdemo2015", "同学的消息"))), 0);
    // Enough senders do fill the queue; the reminder of an absence is kept all the same.
    int total = flooded + 1;
    for (const char* user : { "20150301", "20150302", "20150303", "20150304", "20150305", "20150306" })
        total += flood(user).first;
    EXPECT_EQ(code(as(open("20150307"), "send", message("imdemo2015", "满了"))), im::kErrorReceiverQueueFull);
    setNow("2026-03-02 09:56:00");
    call("System_DateTime");
    m_server->awaitAbsenceCheck();

    b = open("demo2015");
    auto taken = takeAll(b);
    EXPECT_EQ(taken.size(), static_cast<size_t>(total + 1));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), "同学的消息"), 1);
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const std::string& t) { return t.find("3月2日 08:00 的高等数学没有签到") != std::string::npos; }), 1);
}

// The outbox marks a system message handed over only in the transaction in which the relay keeps it:
// while the relay cannot write it, it stays in the outbox and is offered again, and arrives once.
TEST_F(SandboxRelay, TheOutboxOffersAMessageAgainUntilTheRelayKeepsIt)
{
    auto token = login("demo2015", "abc123");
    auto b = open("demo2015", token);
    auto db = failingWaitingWrites("NEW.sender = '03004'");
    ASSERT_TRUE(db);
    auto reminders = [&] {
        auto reply = as(b, "events");
        if (!reply["events"].empty())
            as(b, "events", { { "since", lastSeq(reply) } });
        auto list = texts(reply);
        return std::count_if(list.begin(), list.end(), [](const std::string& t) { return t.find("3月2日 08:00 的高等数学") != std::string::npos; });
    };
    setNow("2026-03-02 09:56:00");
    call("System_DateTime");
    m_server->awaitAbsenceCheck();
    EXPECT_EQ(reminders(), 0);
    auto waitingInOutbox = [&] {
        return core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM system_messages m JOIN users u ON u.id = m.user_id "
                                        "WHERE u.singlekey = 'imdemo2015' AND m.handed_over = 0")
                               .value(),
            "n");
    };
    EXPECT_EQ(waitingInOutbox(), 1);

    db->exec("DROP TRIGGER full_disk;");
    setNow("2026-03-02 09:57:30");
    call("System_DateTime");
    m_server->awaitAbsenceCheck();
    EXPECT_EQ(reminders(), 1);
    setNow("2026-03-02 09:59:00");
    call("System_DateTime");
    m_server->awaitAbsenceCheck();
    EXPECT_EQ(reminders(), 0);
    EXPECT_EQ(waitingInOutbox(), 0);
}

// A student's files count toward what waits for them, and the disk does not keep them for ever: a
// file goes a week after its message was taken, and not while the message still waits.
TEST_F(SandboxRelay, FilesCountTowardWhatWaitsAndGoAWeekAfterTheirMessageWasTaken)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    ASSERT_EQ(code(as(b, "logout")), 0);
    std::vector<int> codes;
    for (int i = 0; i < 4; ++i)
        codes.push_back(code(as(a, "send", picture("imdemo2015", 6 * 1024 * 1024))));
    EXPECT_EQ(codes, (std::vector<int> { 0, 0, im::kErrorReceiverQueueFull, im::kErrorReceiverQueueFull }));
    EXPECT_EQ(filesOnDisk(), 2u) << "a refused message leaves no file behind";
    // Another receiver, away for longer than a week, still finds its file.
    auto c = open("20150102");
    ASSERT_EQ(code(as(c, "logout")), 0);
    ASSERT_EQ(code(as(a, "send", picture("im20150102", 1000))), 0);

    b = open("demo2015");
    auto waiting = as(b, "waiting");
    std::vector<std::string> paths;
    for (const auto& e : waiting["events"])
        if (core::textAt(e, "type") == "message")
            paths.push_back(im::wire::toMessage(e["message"]).bodies.at(0).remotePath);
    ASSERT_EQ(paths.size(), 2u);
    as(b, "waiting", { { "since", lastSeq(waiting) } });
    setNow("2026-03-08 10:00:00");
    ASSERT_EQ(code(as(a, "send", picture("imdemo2015", 1000))), 0);
    EXPECT_EQ(code(as(b, "file", { { "path", paths[0] } })), 0) << "six days after it was taken";
    setNow("2026-03-10 10:00:00");
    a = open("20150101");
    ASSERT_EQ(code(as(a, "send", picture("imdemo2015", 1000))), 0);
    EXPECT_EQ(code(as(b, "file", { { "path", paths[0] } })), im::kErrorAttachmentNotFound);
    EXPECT_EQ(filesOnDisk(), 3u) << "the two taken a week ago went; the waiting and the new ones stay";
    c = open("20150102");
    std::vector<std::string> forC;
    auto waitingForC = as(c, "waiting");
    for (const auto& e : waitingForC["events"])
        if (core::textAt(e, "type") == "message" && core::textAt(e["message"], "from") == "im20150101")
            forC.push_back(im::wire::toMessage(e["message"]).bodies.at(0).remotePath);
    ASSERT_EQ(forC.size(), 1u);
    EXPECT_EQ(code(as(c, "file", { { "path", forC[0] } })), 0);
}

// What one account's files take at the relay is bounded, and so is what all files take: past either, a
// file is refused with 1016 saying which, and nothing of it stays on the disk.
TEST_F(SandboxRelay, StoredFilesAreBoundedBySenderAndInAll)
{
    const size_t mb = 1024 * 1024;
    relay().setStoredFileLimits(3 * mb, 5 * mb);
    auto a = open("20150101");
    auto sendTo = [&](const std::string& session, int student) {
        auto reply = as(session, "send", picture("im201503" + std::to_string(10 + student), mb));
        return std::to_string(code(reply)) + " " + core::textAt(reply["error"], "info");
    };
    std::vector<std::string> answers;
    for (int student = 1; student <= 5; ++student)
        answers.push_back(sendTo(a, student));
    const std::string bySender = "1016 the files this account sent wait for their receivers to take them: no more can be stored for now";
    EXPECT_EQ(answers, (std::vector<std::string> { "0 ", "0 ", "0 ", bySender, bySender }));
    EXPECT_EQ(filesOnDisk(), 3u);
    // Another sender fills what is left of the relay's room, and then no one may store more.
    auto c = open("20150102");
    EXPECT_EQ(sendTo(c, 1), "0 ");
    EXPECT_EQ(sendTo(c, 2), "0 ");
    EXPECT_EQ(sendTo(c, 3), "1016 the relay holds all the files it may: no more can be stored for now");
    EXPECT_EQ(filesOnDisk(), 5u);
    EXPECT_EQ(code(as(c, "send", message("im20150313", "文字照发"))), 0);
}

// A file goes as soon as every receiver has taken it and its message is gone from what waits: a
// student who takes each picture leaves none of them behind, and the sender's room comes back.
TEST_F(SandboxRelay, ATakenFileGoesWithItsMessage)
{
    const size_t mb = 1024 * 1024;
    relay().setStoredFileLimits(mb * 5 / 2, 1024 * mb);
    auto a = open("20150101");
    auto b = open("demo2015");
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(code(as(a, "send", picture("imdemo2015", mb))), 0) << i;
        auto received = as(b, "events");
        ASSERT_EQ(received["events"].size(), 1u) << i;
        std::string path = im::wire::toMessage(received["events"][0]["message"]).bodies.at(0).remotePath;
        // A picture is taken twice, as its own thumbnail and then whole.
        EXPECT_EQ(code(as(b, "file", { { "path", path } })), 0) << i;
        EXPECT_EQ(code(as(b, "file", { { "path", path } })), 0) << i;
        if (i == 0) {
            // Its message still waits for the receiver: the file stays with it.
            ASSERT_EQ(code(as(a, "send", message("im20150102", "别的"))), 0);
            EXPECT_EQ(code(as(b, "file", { { "path", path } })), 0);
        }
        as(b, "events", { { "since", lastSeq(received) } });
    }
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "图都看过了"))), 0);
    EXPECT_EQ(filesOnDisk(), 0u);
}

// Forgotten means gone from the database, not only left out of what a lookup finds; a read receipt
// for a forgotten message is refused.
TEST_F(SandboxRelay, AcceptedMessagesAreForgottenAfterAWeek)
{
    auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    auto stored = [&] {
        return core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM relay_accepted WHERE json_extract(message, '$.from') = 'im20150101'").value(), "n");
    };
    auto a = open("20150101");
    auto b = open("demo2015");
    std::vector<std::string> ids;
    for (int day = 0; day < 3; ++day) {
        auto sent = as(a, "send", message("imdemo2015", "第" + std::to_string(day) + "天"));
        ASSERT_EQ(code(sent), 0);
        ids.push_back(core::textAt(sent["message"], "id"));
        ASSERT_FALSE(ids.back().empty());
        m_clock->advance(86400);
    }
    EXPECT_EQ(stored(), 3);
    // A week after the first: it goes with the next message written, the two later ones stay.
    m_clock->advance(5 * 86400 - 3600);
    a = open("20150101");
    b = open("demo2015");
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "新"))), 0);
    EXPECT_EQ(stored(), 3);
    EXPECT_NE(code(as(b, "ack", { { "id", ids[0] } })), 0);
    EXPECT_EQ(code(as(b, "ack", { { "id", ids[1] } })), 0);
    auto accepted = relay().acceptedMessages();
    EXPECT_EQ(std::count_if(accepted.begin(), accepted.end(), [](const im::Message& m) { return m.from == "im20150101"; }), 3);
    m_clock->advance(8 * 86400);
    a = open("20150101");
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "最新"))), 0);
    EXPECT_EQ(stored(), 1);
}

// What the relay accepted is kept with what waits: after a restart a read receipt still finds its
// message, and a resend whose first answer never reached the sender is answered as before and
// delivered no second time.
TEST_F(SandboxRelay, WhatWasAcceptedIsKnownAfterARestart)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    std::string id = sendTaken(a, b, "重启前发的");

    restart();
    EXPECT_EQ(code(as(b, "ack", { { "id", id } })), 0);
    auto told = as(a, "events");
    ASSERT_EQ(told["events"].size(), 1u);
    EXPECT_EQ(core::textAt(told["events"][0], "type"), "ack");
    EXPECT_EQ(core::textAt(told["events"][0]["ack"], "id"), id);
    auto again = resend(a, id, "重启前发的");
    ASSERT_EQ(code(again), 0);
    EXPECT_EQ(core::textAt(again["message"], "id"), id);
    EXPECT_TRUE(texts(as(b, "events")).empty());
    // Another sender's message under that id is a new one.
    auto other = resend(open("20150102"), id, "重启前发的");
    ASSERT_EQ(code(other), 0);
    EXPECT_NE(core::textAt(other["message"], "id"), id);
    EXPECT_EQ(texts(as(b, "events")), (std::vector<std::string> { "重启前发的" }));
}

// A resend that comes while the first send of the message is still being written (its answer lost
// on the way, say) is that same message: delivered once, and answered as a resend after the write is.
TEST_F(SandboxRelay, AResendWhileTheFirstSendIsWrittenIsAnsweredAsBeforeAndDeliveredOnce)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    std::string id = im::newMessageId();
    auto [first, second] = resendWhileHeld(a, id, "写着呢");
    ASSERT_EQ(code(first), 0) << first.dump();
    ASSERT_EQ(code(second), 0) << second.dump();
    EXPECT_EQ(core::textAt(first["message"], "id"), id);
    EXPECT_EQ(second["message"], first["message"]);
    // The same answer as a resend of the written message.
    EXPECT_EQ(resend(a, id, "写着呢")["message"], first["message"]);
    EXPECT_EQ(texts(as(b, "events")), (std::vector<std::string> { "写着呢" }));
}

// A send whose write failed accepted nothing: a resend of it, whether it came while the write was
// under way or after its failure was answered, is a new message, refused while the database refuses
// it and delivered once when it no longer does.
TEST_F(SandboxRelay, AResendOfASendWhoseWriteFailedIsANewMessage)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    auto db = failingWaitingWrites("NEW.event LIKE '%坏%'");
    ASSERT_TRUE(db);
    std::string id = im::newMessageId();
    auto [first, second] = resendWhileHeld(a, id, "坏了再发");
    EXPECT_NE(code(first), 0) << first.dump();
    EXPECT_NE(code(second), 0) << second.dump();
    EXPECT_NE(code(resend(a, id, "坏了再发")), 0);
    db->exec("DROP TRIGGER full_disk;");
    auto accepted = resend(a, id, "坏了再发");
    ASSERT_EQ(code(accepted), 0) << accepted.dump();
    EXPECT_EQ(core::textAt(accepted["message"], "id"), id);
    EXPECT_EQ(texts(as(b, "events")), (std::vector<std::string> { "坏了再发" }));
}

// A session ended by a login on another device is told so at its next request, whenever that comes.
TEST_F(SandboxRelay, ASessionReplacedOnAnotherDeviceIsToldSoAfterARestart)
{
    auto first = open("20150101");
    auto second = core::textAt(relay().handle("login", { { "username", "im20150101" }, { "platformToken", login("20150101", "abc123") }, { "device", "another-phone" } }, ""),
        "session");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(code(as(first, "events")), im::kErrorSessionExpired);
    restart();
    EXPECT_EQ(code(as(first, "events")), im::kErrorSessionExpired);
    EXPECT_EQ(code(as(first, "send", message("imdemo2015", "还是我"))), im::kErrorSessionExpired);
    EXPECT_EQ(code(as(second, "events")), 0);
}

// The platform's own messages come from its system senders only: the relay lends no other name,
// however it is asked, and nothing reaches the receiver under one.
TEST_F(SandboxRelay, OnlyTheSystemSendersSpeakForThePlatform)
{
    auto b = open("demo2015");
    long long now = static_cast<long long>(m_clock->now().seconds * 1000);
    for (const char* sender : { "im20150101", "admin", "kefu_room_01", "", "02005", "0200" })
        EXPECT_FALSE(relay().sendSystemMessage(sender, "imdemo2015", "冒充的通知", now)) << sender;
    for (const char* sender : { "02004", "03004" })
        EXPECT_TRUE(relay().sendSystemMessage(sender, "imdemo2015", std::string("来自") + sender, now)) << sender;
    std::vector<std::string> from;
    auto events = as(b, "events");
    for (const auto& e : events["events"])
        from.push_back(core::textAt(e["message"], "from") + " " + im::wire::toMessage(e["message"]).bodies.at(0).text);
    EXPECT_EQ(from, (std::vector<std::string> { "02004 来自02004", "03004 来自03004" }));
}

TEST_F(SandboxRelay, ARestartLosesNoWaitingMessageBuddyOrBlock)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    auto c = open("20150103");
    ASSERT_EQ(code(as(b, "logout")), 0);
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "重启前"))), 0);
    ASSERT_EQ(code(as(a, "block", { { "username", "im20150103" }, { "blocked", true } })), 0);
    ASSERT_EQ(code(as(c, "buddy/add", { { "username", "im20150102" } })), 0);
    // A session that is open but not polling holds an event in memory.
    auto d = open("20150102");
    ASSERT_EQ(code(as(d, "send", message("im20150101", "留在会话里"))), 0);

    restart();

    b = open("demo2015");
    EXPECT_EQ(takeAll(b), (std::vector<std::string> { "重启前" }));
    // The open session goes on with what it held.
    EXPECT_EQ(texts(as(a, "events")), (std::vector<std::string> { "留在会话里" }));
    EXPECT_EQ(as(a, "block/list")["blocked"], core::Value({ "im20150103" }));
    EXPECT_EQ(code(as(c, "send", message("im20150101", "?"))), im::kErrorUserBlocked);
    // The friend request is still there to be answered.
    EXPECT_EQ(code(as(d, "buddy/answer", { { "username", "im20150103" }, { "accept", true } })), 0);
    EXPECT_EQ(relay().buddiesOf("im20150103"), (std::vector<std::string> { "im20150102" }));
}

// A data folder of the version that numbered waiting rows in the table and kept open sessions' events
// in their own record: what waited and what the session held arrive, and no number is used again.
TEST_F(SandboxRelay, AnEarlierVersionsWaitingItemsAndOpenSessionsCarryOver)
{
    auto b = open("demo2015");
    ASSERT_EQ(code(as(b, "logout")), 0);
    std::string platform = login("20150101", "abc123");
    m_server.reset();
    {
        auto db = sandbox::Database::open(m_home->path() / "sandbox" / "sandbox.sqlite", true);
        ASSERT_TRUE(db);
        auto event = [](const std::string& to, const std::string& text) {
            im::Message m = im::wire::toMessage(message(to, text)["message"]);
            m.messageId = core::hexEncode(core::randomBytes(12));
            m.from = to == "imdemo2015" ? "im20150101" : "imdemo2015";
            return core::Value { { "type", "message" }, { "message", im::wire::fromMessage(m) } };
        };
        db->exec("DROP TABLE relay_waiting; DELETE FROM relay_meta; DELETE FROM relay_sessions;"
                 "CREATE TABLE relay_waiting (seq INTEGER PRIMARY KEY AUTOINCREMENT, account TEXT NOT NULL, event TEXT NOT NULL, bytes INTEGER NOT NULL);");
        db->run("INSERT INTO relay_waiting (seq, account, event, bytes) VALUES (90, 'imdemo2015', ?, 10)", { event("imdemo2015", "升级前等着的").dump() });
        db->run("INSERT INTO relay_waiting (seq, account, event, bytes) VALUES (95, 'imdemo2015', '{}', 2)");
        db->run("DELETE FROM relay_waiting WHERE seq = 95");
        auto held = event("im20150101", "会话里留着的");
        held["seq"] = 7;
        db->run("INSERT INTO relay_sessions (digest, account, platform, device, next_seq, is_current, events, start_seq) "
                "VALUES (?, 'im20150101', ?, 'd-20150101', 8, 1, ?, -1)",
            { core::sha256Hex("an-earlier-session"), core::sha256Hex(platform), core::Value::array({ held }).dump() });
    }
    m_server = std::make_unique<sandbox::Server>();
    ASSERT_TRUE(m_server->start(options())) << m_server->error();

    auto resumed = relay().handle("resume", { { "username", "im20150101" }, { "session", "an-earlier-session" }, { "device", "d-20150101" } }, "");
    ASSERT_EQ(code(resumed), 0);
    EXPECT_EQ(takeAll("an-earlier-session"), (std::vector<std::string> { "会话里留着的" }));
    ASSERT_EQ(code(as("an-earlier-session", "send", message("imdemo2015", "升级之后发的"))), 0);
    b = open("demo2015");
    auto waiting = as(b, "waiting");
    EXPECT_EQ(texts(waiting), (std::vector<std::string> { "升级前等着的", "升级之后发的" }));
    EXPECT_GT(lastSeq(waiting), 95) << "a number the earlier version used is not used again";
}

TEST_F(SandboxRelay, ARelaySessionEndsWithItsPlatformSession)
{
    struct Case {
        const char* what;
        const char* user;
        std::function<void(const std::string& platformToken)> end;
    } cases[] = {
        { "logout", "demo2015",
            [&](const std::string& token) {
                ASSERT_EQ(core::intAt(callAs(token, "Member_LoginOut", { { "user_code", "demo2015" }, { "client_local_id", "" }, { "client_version", "1" } }),
                              "state"),
                    1);
            } },
        { "password changed on another phone", "20150102",
            [&](const std::string&) {
                auto other = login("20150102", "abc123");
                ASSERT_EQ(core::intAt(callAs(other, "Member_ChangePassWord", { { "oldpassword", pw("abc123") }, { "password", pw("newer55") }, { "sms_code", "" } }),
                              "state"),
                    1);
            } },
        { "expiry", "20150103", [&](const std::string&) { m_clock->advance(31 * 86400); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto platform = login(c.user, "abc123");
        auto session = open(c.user, platform);
        ASSERT_FALSE(session.empty());
        // The session was found live a moment ago: what the relay learnt then must not outlast the end.
        ASSERT_EQ(code(as(session, "send", message("im20150101", "在"))), 0);
        ASSERT_EQ(code(as(session, "events")), 0);
        c.end(platform);

        EXPECT_EQ(code(as(session, "send", message("im20150101", "还在吗"))), im::kErrorNotLoggedIn);
        EXPECT_EQ(code(as(session, "events")), im::kErrorNotLoggedIn);
        EXPECT_EQ(code(relay().handle("resume", { { "username", std::string("im") + c.user }, { "session", session } }, "")),
            im::kErrorSessionExpired);
        EXPECT_FALSE(relay().isOnline(std::string("im") + c.user));
        // What is sent to the account meanwhile waits for its next login instead of the dead session.
        auto sender = open("20150101");
        ASSERT_EQ(code(as(sender, "send", message(std::string("im") + c.user, "等你"))), 0);
        auto next = open(c.user, login(c.user, c.user == std::string("20150102") ? "newer55" : "abc123"));
        EXPECT_EQ(takeAll(next), (std::vector<std::string> { "等你" }));
    }
}

TEST_F(SandboxRelay, OneSessionHoldsAtMostTwoLongPollsAndAFurtherOneIsAnsweredAtOnce)
{
    // The polls wait as long as the relay lets them: a third that waited its turn would end with them.
    auto b = open("demo2015");
    std::vector<std::thread> polls;
    for (int i = 0; i < 2; ++i)
        polls.emplace_back([&] { as(b, "events", { { "wait", 25 } }); });
    ASSERT_TRUE(waitFor([&] { return relay().openPolls() == 2; }, 60)) << relay().openPolls() << " polls open";
    // A third poll of the same session takes no worker for the length of its wait: it is answered
    // while the two still wait.
    auto third = as(b, "events", { { "wait", 25 } });
    EXPECT_EQ(code(third), 0);
    EXPECT_EQ(relay().openPolls(), 2);
    // Another account's poll still waits for its events.
    auto a = open("20150101");
    std::thread other([&] { as(a, "events", { { "wait", 25 } }); });
    EXPECT_TRUE(waitFor([&] { return relay().openPolls() == 3; }, 60)) << relay().openPolls() << " polls open";
    ASSERT_EQ(code(as(b, "send", message("im20150101", "醒醒"))), 0);
    other.join();
    // A message for the first session ends its two polls.
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "起床"))), 0);
    for (auto& t : polls)
        t.join();
    EXPECT_EQ(relay().openPolls(), 0);
}

// Sends from many threads at once are written together: each arrives once, every sender's in the
// order it sent them, numbered in the order they arrive; a send the database refuses fails alone,
// and what the receiver acknowledged still goes. Operations that must not overlap a write run
// meanwhile.
TEST_F(SandboxRelay, SendsAtOnceArriveOnceInOrderAndOneThatFailsFailsAlone)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    auto db = failingWaitingWrites("NEW.event LIKE '%坏%'");
    ASSERT_TRUE(db);
    constexpr int kSenders = 6, kEach = 40;
    std::atomic<int> sending { kSenders };
    std::vector<std::vector<int>> refused(kSenders);
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) {
                // Every seventh of each sender's is refused by the database.
                bool bad = n % 7 == 3;
                std::string text = std::to_string(t) + "-" + std::to_string(n) + (bad ? "坏" : "");
                if (code(as(a, "send", message("imdemo2015", text))) != 0)
                    refused[t].push_back(n);
            }
            --sending;
        });
    // Others open and end sessions, and read what waits, while the sends go on.
    std::thread others([&] {
        while (sending > 0) {
            auto c = open("20150102");
            EXPECT_EQ(code(as(c, "groups")), 0);
            EXPECT_EQ(code(as(c, "logout")), 0);
        }
    });
    std::vector<std::string> got;
    long long since = 0;
    bool ordered = true;
    for (int polls = 0; polls < 2000 && (sending > 0 || got.size() < size_t(kSenders * kEach)); ++polls) {
        auto reply = as(b, "events", { { "since", since }, { "wait", 1 } });
        if (reply["events"].empty()) {
            if (sending == 0)
                break;
            continue;
        }
        for (const auto& e : reply["events"]) {
            ordered = ordered && core::intAt(e, "seq") > since;
            since = core::intAt(e, "seq");
        }
        for (auto& text : texts(reply))
            got.push_back(std::move(text));
    }
    for (auto& t : senders)
        t.join();
    others.join();
    EXPECT_TRUE(ordered);

    std::vector<int> expectedRefusals;
    for (int n = 0; n < kEach; ++n)
        if (n % 7 == 3)
            expectedRefusals.push_back(n);
    std::vector<std::vector<int>> bySender(kSenders);
    for (const auto& text : got) {
        auto dash = text.find('-');
        bySender.at(std::stoi(text.substr(0, dash))).push_back(std::stoi(text.substr(dash + 1)));
    }
    for (int t = 0; t < kSenders; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(refused[t], expectedRefusals);
        std::vector<int> expected;
        for (int n = 0; n < kEach; ++n)
            if (n % 7 != 3)
                expected.push_back(n);
        EXPECT_EQ(bySender[t], expected);
    }
    // Everything taken was acknowledged: the next write removes its rows.
    as(b, "events", { { "since", since } });
    ASSERT_EQ(code(as(a, "send", message("imdemo2015", "末"))), 0);
    EXPECT_EQ(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM relay_waiting WHERE account = 'imdemo2015'").value(), "n"), 1);
}

// Once a send is answered, the receiver's next poll finds the message, even one that does not wait:
// whoever takes the relay's lock after a write applies it before looking at a session. Another
// session polls all the while, so that a write often ends while a poll holds the lock.
TEST_F(SandboxRelay, AMessageWhoseSendWasAnsweredIsInTheReceiversNextPoll)
{
    constexpr int kSends = 1000;
    auto a = open("20150101");
    auto b = open("demo2015");
    std::atomic<bool> sending { true };
    std::vector<std::thread> busy;
    for (const char* other : { "20150102", "20150103", "20150201" })
        busy.emplace_back([&, session = open(other)] {
            while (sending)
                as(session, "events", { { "wait", 0 } });
        });
    long long since = 0;
    std::vector<int> missed;
    for (int n = 0; n < kSends; ++n) {
        std::string text = "第" + std::to_string(n) + "条";
        ASSERT_EQ(code(as(a, "send", message("imdemo2015", text))), 0);
        auto reply = as(b, "events", { { "since", since }, { "wait", 0 } });
        if (!reply["events"].empty())
            since = lastSeq(reply);
        if (texts(reply) != std::vector<std::string> { text }) {
            missed.push_back(n);
            // It comes with the poll after: the next round starts even.
            auto late = as(b, "events", { { "since", since }, { "wait", 5 } });
            if (!late["events"].empty())
                since = lastSeq(late);
        }
    }
    sending = false;
    for (auto& t : busy)
        t.join();
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << kSends << " sends were not in the poll that followed their answer";
}

// The platform's messages are written a few in one transaction; one that cannot be written keeps
// none of the others back, and only those held are marked handed over.
TEST_F(SandboxRelay, PlatformMessagesGoTogetherAndOneThatCannotBeWrittenHoldsNoneBack)
{
    auto b = open("demo2015");
    auto db = failingWaitingWrites("NEW.event LIKE '%坏%'");
    ASSERT_TRUE(db);
    std::vector<sandbox::Relay::PlatformMessage> messages {
        { "03004", "imdemo2015", "第一条", 1772400000000 },
        { "03004", "imdemo2015", "坏的一条", 1772400000001 },
        { "03004", "imnobody", "没有这个人", 1772400000002 },
        { "02004", "imdemo2015", "第三条", 1772400000003 },
    };
    std::vector<size_t> handedOver;
    auto held = relay().sendSystemMessages(messages, [&](size_t i) { handedOver.push_back(i); });
    EXPECT_EQ(held, (std::vector<bool> { true, false, false, true }));
    EXPECT_EQ(handedOver, (std::vector<size_t> { 0, 3 }));
    EXPECT_EQ(texts(as(b, "events")), (std::vector<std::string> { "第一条", "第三条" }));
}

// The platform's messages are remembered apart from the clients': more of them than either record
// keeps (a school's close sends tens of thousands) leave a client's message known, so its read
// receipt goes through and its resend is not delivered a second time.
TEST_F(SandboxRelay, TheClientsMessagesAreRememberedWhateverThePlatformSends)
{
    auto a = open("20150101");
    auto b = open("demo2015");
    std::string id = sendTaken(a, b, "通知之前发的");

    constexpr int kPlatformMessages = 20001, kAtOnce = 2000;
    for (int from = 0; from < kPlatformMessages; from += kAtOnce) {
        std::vector<sandbox::Relay::PlatformMessage> messages;
        for (int i = from; i < std::min(from + kAtOnce, kPlatformMessages); ++i)
            messages.push_back({ "02004", "imdemo2015", "缺勤提醒" + std::to_string(i), 1772400000000 + i });
        auto held = relay().sendSystemMessages(messages);
        ASSERT_EQ(std::count(held.begin(), held.end(), true), static_cast<long>(messages.size()));
    }

    EXPECT_EQ(code(as(b, "ack", { { "id", id } })), 0);
    auto again = resend(a, id, "通知之前发的");
    ASSERT_EQ(code(again), 0);
    EXPECT_EQ(core::textAt(again["message"], "id"), id);

    // The platform's own record keeps the latest 20,000 of its messages: a read receipt finds the
    // oldest of them, and not the one before.
    std::map<std::string, std::string> idOf;
    long long since = 0;
    for (int polls = 0; polls < 1000; ++polls) {
        auto events = as(b, "events", { { "since", since } });
        if (events["events"].empty())
            break;
        for (const auto& e : events["events"]) {
            since = std::max(since, core::intAt(e, "seq"));
            if (core::textAt(e, "type") == "message") {
                auto m = im::wire::toMessage(e["message"]);
                idOf[m.bodies.at(0).text] = m.messageId;
            }
        }
    }
    ASSERT_TRUE(idOf.contains("缺勤提醒0") && idOf.contains("缺勤提醒1"));
    EXPECT_EQ(code(as(b, "ack", { { "id", idOf["缺勤提醒1"] } })), 0);
    EXPECT_NE(code(as(b, "ack", { { "id", idOf["缺勤提醒0"] } })), 0);
    auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
    ASSERT_TRUE(db);
    EXPECT_EQ(core::intAt(db->queryOne("SELECT COUNT(*) AS n FROM relay_waiting WHERE account = 'imdemo2015' AND sender = 'im20150101'").value(), "n"), 0);
}

// The relay keeps the sandbox's time wherever its clock is set, not the machine's: the assistant
// answers at the sandbox's moment whatever the phone stamped on the question (one stamped at that
// very moment is answered a millisecond later, to sort after it), and what the relay remembers of
// accepted messages lasts a week of the sandbox's clock.
TEST_F(SandboxRelay, TheRelayKeepsTheSandboxsTime)
{
    const core::Date set = shanghai("2026-03-12 10:00:00");
    ASSERT_NE(m_clock->now().seconds, set.seconds);
    m_server->setClock(set);
    // What the clock's jump has the platform tell the students (last week's absences) waits for them
    // before their sessions open.
    m_server->awaitAbsenceCheck();
    const long long nowMs = static_cast<long long>(set.seconds * 1000);
    relay().addServiceAccount("desk");
    auto a = open("20150101");
    auto b = open("demo2015");
    struct Case {
        const char* question;
        long long stampedMs;
        long long answeredMs;
    };
    const Case cases[] = {
        { "unstamped", 0, nowMs },
        { "stamped by a phone a day ahead", nowMs + 86400000, nowMs },
        { "stamped by a phone a day behind", nowMs - 86400000, nowMs },
        { "stamped at the sandbox's moment", nowMs, nowMs + 1 },
    };
    long long since = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        auto question = message("desk", "你好");
        question["message"]["timestamp"] = c.stampedMs;
        ASSERT_EQ(code(as(a, "send", question)), 0);
        auto events = as(a, "events", { { "since", since } });
        std::vector<long long> stamps;
        for (const auto& e : events["events"]) {
            since = std::max(since, core::intAt(e, "seq"));
            if (core::textAt(e, "type") == "message" && im::wire::toMessage(e["message"]).from == "desk")
                stamps.push_back(im::wire::toMessage(e["message"]).timestamp);
        }
        ASSERT_FALSE(stamps.empty());
        for (long long stamp : stamps)
            EXPECT_EQ(stamp, c.answeredMs);
    }

    std::string id = sendTaken(a, b, "一周以前");
    m_server->setClock(set.addingSeconds(7 * 86400 - 60));
    EXPECT_EQ(code(as(b, "ack", { { "id", id } })), 0);
    m_server->setClock(set.addingSeconds(7 * 86400 + 60));
    EXPECT_NE(code(as(b, "ack", { { "id", id } })), 0) << "a read receipt a week later finds nothing";
}

// A file's week is one of the sandbox's clock, wherever it is set: far behind the machine's clock, a
// file taken six days ago is still there; far ahead, one taken eight days ago is gone. A clock set
// back behind the last look over the files has them looked over again at once.
TEST_F(SandboxRelay, FilesLastAWeekOfTheSandboxsClock)
{
    struct Case {
        const char* what;
        const char* start;
        const char* receiver;
    };
    const Case cases[] = {
        { "far behind the machine's clock", "2001-03-05 10:00:00", "20150302" },
        { "far ahead of it", "2041-03-04 10:00:00", "20150303" },
        { "set back again", "2011-03-07 10:00:00", "20150304" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const core::Date start = shanghai(c.start);
        m_server->setClock(start);
        auto a = open("20150101");
        auto b = open(c.receiver);
        ASSERT_EQ(code(as(b, "logout")), 0);
        ASSERT_EQ(code(as(a, "send", picture("im" + std::string(c.receiver), 1000))), 0);
        // The receiver takes the message (not yet the file) when it comes back.
        b = open(c.receiver);
        auto waiting = as(b, "waiting");
        std::string path;
        for (const auto& e : waiting["events"])
            if (core::textAt(e, "type") == "message")
                path = im::wire::toMessage(e["message"]).bodies.at(0).remotePath;
        ASSERT_FALSE(path.empty());
        as(b, "waiting", { { "since", lastSeq(waiting) } });
        // Another file stored has the relay look over what it holds.
        auto later = [&](double days) {
            m_server->setClock(start.addingSeconds(days * 86400));
            a = open("20150101");
            EXPECT_EQ(code(as(a, "send", picture("im20150310", 1000))), 0);
            b = open(c.receiver);
            return code(as(b, "file", { { "path", path } }));
        };
        EXPECT_EQ(later(6), 0) << "six days after it was taken";
        EXPECT_EQ(later(8), im::kErrorAttachmentNotFound) << "eight days after";
    }
}

// The platform makes a friendship only on the other side's word, given through the relay: the friend
// request they sent the caller (which the app accepts there first), or a buddyship there. Otherwise
// "Member_Friend_Update" with "0" is refused and changes nothing: the caller reads none of the other's
// friends-only details, nor shows in their contacts.
TEST_F(SandboxRelay, AFriendshipIsMadeOnlyOnTheOtherSidesRequest)
{
    using Setup = std::function<void(const std::string& caller, const std::string& callerToken, const std::string& other)>;
    struct Case {
        const char* what;
        const char* caller;
        const char* other;
        Setup before;
        bool made;
    };
    auto passwordOf = [](const std::string& user) { return std::string(user == "20160101" ? "new123" : "abc123"); };
    const Case cases[] = {
        { "a stranger", "20150103", "20150102", [](auto&, auto&, auto&) {}, false },
        { "asked by the other", "20160101", "20150103",
            [&](auto& caller, auto&, auto& other) {
                ASSERT_EQ(code(as(open(other), "buddy/add", { { "username", "im" + caller }, { "message", "加个好友" } })), 0);
            },
            true },
        { "asked by the caller only", "20150102", "20150201",
            [&](auto& caller, auto&, auto& other) { ASSERT_EQ(code(as(open(caller), "buddy/add", { { "username", "im" + other } })), 0); },
            false },
        { "accepted at the relay", "20150302", "demo2015",
            [&](auto& caller, auto&, auto& other) {
                ASSERT_EQ(code(as(open(other), "buddy/add", { { "username", "im" + caller } })), 0);
                ASSERT_EQ(code(as(open(caller), "buddy/answer", { { "username", "im" + other }, { "accept", true } })), 0);
            },
            true },
        { "friends until one removed the other", "demo2015", "20150101",
            [&](auto& caller, auto& token, auto& other) {
                // Buddies at the relay as on the platform, until the friendship ends.
                open(caller, token);
                open(other);
                ASSERT_EQ(core::intAt(callAs(token, "Member_Friend_Update", { { "eased", "im" + other }, { "update_type", "1" } }), "state"), 1);
            },
            false },
        { "an account of a role the school does not know", "20150303", "20150201",
            [&](auto&, auto&, auto& other) {
                auto db = sandbox::Database::open(m_server->dataDirectory() / "sandbox.sqlite", true);
                ASSERT_TRUE(db);
                ASSERT_EQ(db->run("UPDATE users SET user_role = 7 WHERE user_code = ?", { other }), 1);
            },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string caller = c.caller, other = c.other;
        std::string token = login(caller, passwordOf(caller)), otherToken = login(other, passwordOf(other));
        ASSERT_FALSE(token.empty());
        ASSERT_FALSE(otherToken.empty());
        std::string phone = core::textAt(callAs(otherToken, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "user_phone");
        ASSERT_FALSE(phone.empty());
        std::string callerName = core::textAt(callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "user_name");
        c.before(caller, token, other);

        auto reply = callAs(token, "Member_Friend_Update", { { "eased", "im" + other }, { "update_type", "0" } });
        EXPECT_EQ(core::intAt(reply, "state"), c.made ? 1 : -1) << reply.dump();
        if (!c.made) {
            EXPECT_EQ(core::textAt(reply, "info"), "对方没有向你发出好友请求");
        }
        auto detail = callAs(token, "Member_DetailInfo", { { "userpk", "" }, { "easid", "im" + other } })["detail"];
        EXPECT_EQ(core::textAt(detail, "is_friends"), c.made ? "1" : "0");
        EXPECT_EQ(core::textAt(detail, "user_phone"), c.made ? phone : "");
        auto contacts = callAs(otherToken, "Member_Contacts", { { "page_num", "-1" }, { "page_size", "150" } })["friendsList"];
        bool listed = std::any_of(contacts.begin(), contacts.end(), [&](const core::Value& f) { return core::textAt(f, "user_name") == callerName; });
        EXPECT_EQ(listed, c.made);
    }
}

// A friend request is consent to one friendship. The friendship it makes uses it up, whether the
// asked accepts it at the relay or only tells the platform; ending the friendship or blocking the
// asked withdraws it. Afterwards the asked, calling "Member_Friend_Update" "0" as often as they like,
// becomes a friend only on a new word of the asker: they read none of the asker's friends-only
// details, and the relay keeps the two buddies only while the friendship lasts (ended, it is ended
// both ways).
TEST_F(SandboxRelay, AFriendRequestIsConsentToOneFriendship)
{
    enum Step {
        Online, // both open relay sessions (their buddies start from the platform's friendships)
        Ask, // the asker sends the asked a friend request
        Accept, // the asked accepts it at the relay
        Decline, // the asked declines it at the relay
        Befriend, // the asked tells the platform ("0"), which makes the friendship
        AskerEnds, // the asker ends the friendship on the platform ("1")
        AskedEnds, // the asked ends it
        Block, // the asker blocks the asked at the relay
        Unblock,
    };
    struct Case {
        const char* what;
        const char* asker;
        const char* asked;
        std::vector<Step> steps;
        bool friends; // whether the asked's "0" makes them friends afterwards
        bool buddies; // whether the relay has them as buddies at the end
    };
    const Case cases[] = {
        { "accepted through the platform only", "20150302", "20150402", { Ask }, true, true },
        { "accepted at the relay", "20150303", "20150403", { Ask, Accept }, true, true },
        { "declined at the relay", "20150304", "20150404", { Ask, Decline }, false, false },
        { "accepted through the platform, then the asker ended it", "20150305", "20150405", { Ask, Befriend, AskerEnds }, false, false },
        { "accepted through the platform, then the asker ended it and blocked the asked", "20150320", "20150406",
            { Ask, Befriend, AskerEnds, Block }, false, false },
        { "accepted at the relay, then the asker ended it", "20150306", "20150407", { Ask, Accept, Befriend, AskerEnds }, false, false },
        { "friends from the start, until the asker ended it", "20150101", "20150102", { Online, AskerEnds }, false, false },
        { "accepted through the platform, then the asked ended it", "20150307", "20150408", { Ask, Befriend, AskedEnds }, false, false },
        { "blocked before an answer", "20150308", "20150409", { Ask, Block }, false, false },
        { "blocked before an answer, then unblocked", "20150309", "20150410", { Ask, Block, Unblock }, false, false },
        { "accepted at the relay, then blocked", "20150310", "20150411", { Ask, Accept, Block }, false, true },
        { "asked anew after the end", "20150311", "20150412", { Ask, Befriend, AskerEnds, Ask }, true, true },
    };
    auto update = [&](const std::string& token, const std::string& other, const char* type) {
        return callAs(token, "Member_Friend_Update", { { "eased", "im" + other }, { "update_type", type } });
    };
    auto buddies = [&](const std::string& a, const std::string& b) {
        auto list = relay().buddiesOf("im" + a);
        return std::find(list.begin(), list.end(), "im" + b) != list.end();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asker = c.asker, asked = c.asked;
        const std::string askerToken = login(asker, "abc123"), askedToken = login(asked, "abc123");
        ASSERT_FALSE(askerToken.empty());
        ASSERT_FALSE(askedToken.empty());
        const std::string phone = core::textAt(callAs(askerToken, "Member_DetailInfo", { { "userpk", "" }, { "easid", "" } })["detail"], "user_phone");
        ASSERT_FALSE(phone.empty());
        const std::string askerSession = open(asker, askerToken), askedSession = open(asked, askedToken);
        for (Step step : c.steps) {
            switch (step) {
            case Online:
                ASSERT_TRUE(buddies(asker, asked));
                ASSERT_TRUE(buddies(asked, asker));
                break;
            case Ask:
                ASSERT_EQ(code(as(askerSession, "buddy/add", { { "username", "im" + asked }, { "message", "加个好友" } })), 0);
                break;
            case Accept:
            case Decline:
                ASSERT_EQ(code(as(askedSession, "buddy/answer", { { "username", "im" + asker }, { "accept", step == Accept } })), 0);
                break;
            case Befriend:
                ASSERT_EQ(core::intAt(update(askedToken, asker, "0"), "state"), 1);
                break;
            case AskerEnds:
                ASSERT_EQ(core::intAt(update(askerToken, asked, "1"), "state"), 1);
                break;
            case AskedEnds:
                ASSERT_EQ(core::intAt(update(askedToken, asker, "1"), "state"), 1);
                break;
            case Block:
            case Unblock:
                ASSERT_EQ(code(as(askerSession, "block", { { "username", "im" + asked }, { "blocked", step == Block } })), 0);
                break;
            }
        }
        // Asked again and again, the platform answers the same.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto reply = update(askedToken, asker, "0");
            EXPECT_EQ(core::intAt(reply, "state"), c.friends ? 1 : -1) << attempt << ": " << reply.dump();
            auto detail = callAs(askedToken, "Member_DetailInfo", { { "userpk", "" }, { "easid", "im" + asker } })["detail"];
            EXPECT_EQ(core::textAt(detail, "is_friends"), c.friends ? "1" : "0") << attempt;
            EXPECT_EQ(core::textAt(detail, "user_phone"), c.friends ? phone : "") << attempt;
        }
        EXPECT_EQ(buddies(asker, asked), c.buddies);
        EXPECT_EQ(buddies(asked, asker), c.buddies);
        if (c.friends) {
            // The asker heard that the request was accepted, wherever it was.
            auto events = as(askerSession, "events")["events"];
            bool heard = std::any_of(events.begin(), events.end(), [&](const core::Value& e) {
                auto* event = core::member(e, "event");
                auto buddy = event ? im::wire::toBuddyEvent(*event) : im::BuddyEvent {};
                return core::textAt(e, "type") == "buddy" && buddy.kind == 1 && buddy.from == "im" + asked;
            });
            EXPECT_TRUE(heard);
        }
    }
}

// The platform and the relay put together as the sandbox does, with a seam between the two steps of
// a friendship's change: the relay's word (a request taken up, or withdrawn) and the platform's rows.
// A test holds one change at one of its steps while it sends others.
class FriendshipRace : public DirectServiceTest {
protected:
    // Where a change may be held: an acceptance once it has the other side's word (the relay's, or
    // the friendship standing) and before it writes the friendship; an end before it withdraws the
    // requests at the relay.
    enum class Step { None, ConsentTaken, BeforeRequestsWithdrawn };

    void SetUp() override
    {
        DirectServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        m_relay = std::make_unique<sandbox::Relay>(*m_db, *m_service, *m_schoolClock, m_home->path() / "im-files");
        m_service->setFriendshipWitness({
            [this](const std::string& account, const std::string& requester) { return m_relay->takeConsentToFriendship(account, requester); },
            [this](const std::string& a, const std::string& b) {
                pauseAt(Step::BeforeRequestsWithdrawn);
                m_relay->endBuddies(a, b);
            },
        });
        m_service->setFriendshipConsentSeam([this] { pauseAt(Step::ConsentTaken); });
    }
    void TearDown() override
    {
        if (m_service) {
            m_service->setFriendshipWitness({});
            m_service->setFriendshipConsentSeam({});
        }
        m_relay.reset();
        DirectServiceTest::TearDown();
    }

    // Holds the next change that reaches `step` there until release().
    void holdAt(Step step)
    {
        std::lock_guard lock(m_holdMutex);
        m_holdAt = step;
        m_held = m_released = false;
    }
    // Waits until the held change is at its step.
    bool awaitHeld()
    {
        std::unique_lock lock(m_holdMutex);
        return m_holdChanged.wait_for(lock, std::chrono::seconds(60), [&] { return m_held; });
    }
    void release()
    {
        std::lock_guard lock(m_holdMutex);
        m_released = true;
        m_holdChanged.notify_all();
    }
    void pauseAt(Step step)
    {
        std::unique_lock lock(m_holdMutex);
        if (m_holdAt != step || m_held)
            return;
        m_held = true;
        m_holdChanged.notify_all();
        m_holdChanged.wait(lock, [&] { return m_released; });
    }

    // A platform session's token and a relay session of the account.
    std::pair<std::string, std::string> signIn(const std::string& user)
    {
        core::Value param { { "userid", user }, { "userpwd", sandbox::encryptPasswordField(m_key->publicKeyText(), "abc123") },
            { "client_local_id", "" } };
        std::string token = core::textAt(m_service->call(*sandbox::findFunction("Member_Login"), param, std::nullopt), "token");
        auto reply = m_relay->handle("login", { { "username", "im" + user }, { "platformToken", token }, { "device", "d-" + user } }, "");
        return { token, core::textAt(reply, "session") };
    }
    // "Member_Friend_Update" as the signed-in user: "0" befriends, "1" ends. As the sandbox serves a
    // request: the session check and the function's reads share one snapshot of the data.
    core::Value update(const std::string& token, const std::string& other, const char* type)
    {
        sandbox::Database::ReadScope reads(*m_db);
        return m_service->call(*sandbox::findFunction("Member_Friend_Update"), { { "eased", "im" + other }, { "update_type", type } },
            m_service->session(token));
    }
    core::Value atRelay(const std::string& session, const std::string& op, const std::string& other, core::Value body = core::Value::object())
    {
        body["username"] = "im" + other;
        return m_relay->handle(op, body, session);
    }
    static int code(const core::Value& reply)
    {
        auto* e = core::member(reply, "error");
        return e ? static_cast<int>(core::intAt(*e, "code")) : 0;
    }
    bool buddies(const std::string& a, const std::string& b)
    {
        auto list = m_relay->buddiesOf("im" + a);
        return std::find(list.begin(), list.end(), "im" + b) != list.end();
    }
    bool friends(const std::string& a, const std::string& b)
    {
        return m_db
            ->queryOne("SELECT 1 AS one FROM friends f JOIN users a ON a.id = f.user_id JOIN users b ON b.id = f.friend_id "
                       "WHERE a.user_code = ? AND b.user_code = ?",
                { a, b })
            .has_value();
    }

    std::unique_ptr<sandbox::Relay> m_relay;
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    Step m_holdAt = Step::None;
    bool m_held = false, m_released = false;
};

// Right after a friend request, its sender ends the friendship ("1") while the asked accepts the
// request through the platform ("0"). Whichever of the two is held between its steps, the other
// finishes or waits its turn; let go, the sender's end wins: no friendship stands on the platform, the
// two are no buddies at the relay, and the request is withdrawn (the asked's "0" now is refused).
TEST_F(FriendshipRace, TheSendersEndAlwaysWinsItsRaceWithTheAcceptance)
{
    struct Case {
        const char* what;
        const char* asker;
        const char* asked;
        Step held;
        bool heldIsTheAcceptance;
    };
    const Case cases[] = {
        { "the acceptance held once it took the request up", "20150302", "20150402", Step::ConsentTaken, true },
        { "the end held before it withdrew the request", "20150303", "20150403", Step::BeforeRequestsWithdrawn, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [askerToken, askerSession] = signIn(c.asker);
        auto [askedToken, askedSession] = signIn(c.asked);
        ASSERT_FALSE(askerSession.empty());
        ASSERT_FALSE(askedSession.empty());
        ASSERT_EQ(code(atRelay(askerSession, "buddy/add", c.asked)), 0);
        auto accept = [&, c, token = askedToken] { update(token, c.asker, "0"); };
        auto end = [&, c, token = askerToken] { ASSERT_EQ(core::intAt(update(token, c.asked, "1"), "state"), 1); };
        holdAt(c.held);
        std::thread first(c.heldIsTheAcceptance ? std::function<void()>(accept) : std::function<void()>(end));
        EXPECT_TRUE(awaitHeld());
        std::atomic<bool> secondDone { false };
        std::thread second([&] {
            (c.heldIsTheAcceptance ? std::function<void()>(end) : std::function<void()>(accept))();
            secondDone = true;
        });
        // The other call either runs through while the first is held, or waits for its turn.
        for (int i = 0; i < 60000 && !secondDone && m_service->friendshipChanges().waiting() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release();
        first.join();
        second.join();
        EXPECT_FALSE(friends(c.asker, c.asked));
        EXPECT_FALSE(friends(c.asked, c.asker));
        EXPECT_FALSE(buddies(c.asker, c.asked));
        auto again = update(askedToken, c.asker, "0");
        EXPECT_EQ(core::textAt(again, "info"), "对方没有向你发出好友请求");
    }
}

// After a friend request its asked accepts it again and again, through the platform ("0") and at the
// relay, while its sender ends the friendship ("1"). One "0" is held once it has the other side's word
// and before it writes the friendship: the request it took up, an acceptance at the relay, or the
// friendship an earlier "0" made. Two more "0"s and the "1" line up behind it in every order, each
// having read what it could before its turn. Let go, the "0"s ahead of the end in line find the two
// friends and those after it are refused: whatever the order, no friendship stands, the relay holds
// neither the request nor the buddyship, and the asked's next "0" is refused.
TEST_F(FriendshipRace, AcceptancesLinedUpWithTheSendersEndLeaveNoFriendship)
{
    enum class Word { RequestTakenUp, AcceptedAtTheRelay, FriendshipStanding };
    const std::string asker = "20150302", asked = "20150402";
    auto [askerToken, askerSession] = signIn(asker);
    auto [askedToken, askedSession] = signIn(asked);
    ASSERT_FALSE(askerSession.empty());
    ASSERT_FALSE(askedSession.empty());
    auto acceptAtRelay = [&, session = askedSession] { return code(atRelay(session, "buddy/answer", asker, { { "accept", true } })); };
    constexpr int kInLine = 3;
    for (auto [word, what] : { std::pair { Word::RequestTakenUp, "the request taken up" }, std::pair { Word::AcceptedAtTheRelay, "accepted at the relay" },
             std::pair { Word::FriendshipStanding, "the friendship standing" } }) {
        for (int endAt = 0; endAt < kInLine; ++endAt) {
            SCOPED_TRACE(std::string(what) + ", the end " + std::to_string(endAt + 1) + " in line");
            ASSERT_EQ(code(atRelay(askerSession, "buddy/add", asked)), 0);
            if (word == Word::AcceptedAtTheRelay) {
                ASSERT_EQ(acceptAtRelay(), 0);
            }
            if (word == Word::FriendshipStanding) {
                ASSERT_EQ(core::textAt(update(askedToken, asker, "0"), "info"), "添加成功");
            }
            holdAt(Step::ConsentTaken);
            core::Value first;
            std::thread held([&, token = askedToken] { first = update(token, asker, "0"); });
            EXPECT_TRUE(awaitHeld());
            // The request is taken: at the relay there is none left to accept.
            EXPECT_EQ(acceptAtRelay(), im::kErrorBuddyRequestNotFound);
            std::vector<core::Value> replies(kInLine);
            std::vector<std::thread> line;
            for (int i = 0; i < kInLine; ++i) {
                line.emplace_back([&, i, askedToken = askedToken, askerToken = askerToken] {
                    replies[i] = i == endAt ? update(askerToken, asked, "1") : update(askedToken, asker, "0");
                });
                EXPECT_TRUE(waitFor([&] { return m_service->friendshipChanges().waiting() == static_cast<size_t>(i + 1); }, 60)) << i;
            }
            release();
            held.join();
            for (auto& t : line)
                t.join();
            EXPECT_EQ(core::textAt(first, "info"), "添加成功");
            for (int i = 0; i < kInLine; ++i)
                EXPECT_EQ(core::textAt(replies[i], "info"), i == endAt ? "删除成功" : i < endAt ? "添加成功" : "对方没有向你发出好友请求") << i;
            EXPECT_FALSE(friends(asker, asked));
            EXPECT_FALSE(friends(asked, asker));
            EXPECT_FALSE(buddies(asker, asked));
            EXPECT_FALSE(buddies(asked, asker));
            EXPECT_EQ(acceptAtRelay(), im::kErrorBuddyRequestNotFound);
            EXPECT_EQ(core::textAt(update(askedToken, asker, "0"), "info"), "对方没有向你发出好友请求");
            // A friendship left standing would only confuse the rounds after it.
            if (HasFailure())
                return;
        }
    }
}

// The race above without a seam, as a soak: right after a friend request its asked accepts
// it many times at once, through the platform and at the relay, while its sender ends the friendship.
// Every try leaves no friendship: the asked reads none of the asker's friends-only details, the relay
// holds no buddyship of the two, and the asked's next "0" is refused.
TEST_F(SandboxRelay, AcceptancesRacingTheSendersEndNeverLeaveAFriendship)
{
    struct Case {
        const char* what;
        int befriends; // "0"s through the platform
        int relayAccepts;
    };
    const Case cases[] = {
        { "seven through the platform", 7, 0 },
        { "four through the platform, three at the relay", 4, 3 },
        { "two through the platform", 2, 0 },
    };
    constexpr int kTries = 40;
    const std::string asker = "20150302", asked = "20150402";
    const std::string askerToken = login(asker, "abc123"), askedToken = login(asked, "abc123");
    ASSERT_FALSE(askerToken.empty());
    ASSERT_FALSE(askedToken.empty());
    const std::string askerSession = open(asker, askerToken), askedSession = open(asked, askedToken);
    auto update = [&](const std::string& token, const std::string& other, const char* type) {
        return callAs(token, "Member_Friend_Update", { { "eased", "im" + other }, { "update_type", type } });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int standing = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            ASSERT_EQ(code(as(askerSession, "buddy/add", { { "username", "im" + asked } })), 0) << attempt;
            std::latch go(c.befriends + c.relayAccepts + 2);
            std::vector<std::thread> racers;
            for (int i = 0; i < c.befriends; ++i)
                racers.emplace_back([&] {
                    go.arrive_and_wait();
                    update(askedToken, asker, "0");
                });
            for (int i = 0; i < c.relayAccepts; ++i)
                racers.emplace_back([&] {
                    go.arrive_and_wait();
                    as(askedSession, "buddy/answer", { { "username", "im" + asker }, { "accept", true } });
                });
            racers.emplace_back([&] {
                go.arrive_and_wait();
                EXPECT_EQ(core::intAt(update(askerToken, asked, "1"), "state"), 1);
            });
            go.arrive_and_wait();
            for (auto& t : racers)
                t.join();
            auto detail = callAs(askedToken, "Member_DetailInfo", { { "userpk", "" }, { "easid", "im" + asker } })["detail"];
            auto buddies = relay().buddiesOf("im" + asked);
            bool stands = core::textAt(detail, "is_friends") != "0" || !core::textAt(detail, "user_phone").empty()
                || std::count(buddies.begin(), buddies.end(), "im" + asker) != 0 || core::intAt(update(askedToken, asker, "0"), "state") != -1;
            if (stands) {
                ++standing;
                // The next try starts from no friendship.
                update(askerToken, asked, "1");
            }
        }
        EXPECT_EQ(standing, 0) << "a friendship stood after " << standing << " of " << kTries << " tries";
    }
}

TEST_F(SandboxRelay, EveryOperationTheAppCallsHasARoute)
{
    for (const char* op : { "deviceToken", "waiting", "buddy/list", "chatroom/join" }) {
        SCOPED_TRACE(op);
        auto reply = httpPost(m_server->messagingUrl() + op, "{}", "application/json");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(code(reply.json), im::kErrorNotLoggedIn);
    }
}

} // namespace
} // namespace kestro::testing
