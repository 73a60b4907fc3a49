// The sending rules the in-process hub and the sandbox's relay share, run over both transports: the
// same cases give the same answers and the same deliveries.
#include "support/TestSupport.h"

#include "Service/AppConfig.h"
#include "Service/CPHttpManager.h"
#include "Root/AppLauncher.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/Services/IM/Hub.h"
#include "Sandbox/Server.h"
#include "Sandbox/relay/Relay.h"

#include <gtest/gtest.h>

using namespace kestro::testing;

namespace sending_test {

int code(const im::OptionalError& e)
{
    return e ? e->code : 0;
}

// One account's end of the service, without a client in between: what arrives, as it arrives.
struct Inbox : im::TransportListener {
    std::string account; // logged in as ("" when not)
    std::string token;
    std::vector<im::Message> received;

    bool sessionIsCurrent(const std::string& username) const override { return !account.empty() && username == account; }
    void receive(im::Message message) override { received.push_back(std::move(message)); }
    void receiveOffline(std::vector<im::Message> messages) override
    {
        for (auto& m : messages)
            received.push_back(std::move(m));
    }
    void receiveReadAck(const im::ReadAck&) override { }
    void receiveBuddyEvent(int, const std::string&, const std::optional<std::string>&) override { }
    void kickedByLoginElsewhere() override { account.clear(); }
    void dropSession() override { account.clear(); }
    void leftGroup(const std::string&, const std::string&) override { }
    void groupJoinRefused(const std::string&, const std::string&, const std::string&) override { }
    void groupJoinApplication(const std::string&, const std::string&, const std::string&, const std::string&, const im::OptionalError&) override { }
    void chatroomEvent(int, const im::Chatroom&, const std::string&) override { }

    int copiesOf(const std::string& messageId) const
    {
        return static_cast<int>(std::count_if(received.begin(), received.end(), [&](const im::Message& m) { return m.messageId == messageId; }));
    }
};

enum class Carrier { Hub, Relay };

// Accounts of the sandbox's seeded users; the hub is given the same ones. The first three are
// classmates in one class group, the fourth is in another class.
constexpr const char* kSender = "im20150101";
constexpr const char* kReceiver = "imdemo2015";
constexpr const char* kClassmate = "im20150102";
constexpr const char* kOutsider = "im20150103";
constexpr const char* kClassGroup = "group_se1501";

class SendingTest : public KestroTest, public ::testing::WithParamInterface<Carrier> {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        if (GetParam() == Carrier::Hub) {
            m_hub = std::make_unique<im::Hub>();
            for (const char* name : { kSender, kReceiver, kClassmate, kOutsider })
                ASSERT_TRUE(m_hub->registerAccount(name, name));
            ASSERT_TRUE(m_hub->createGroup(im::Group { kClassGroup, "软件工程1501班", false, "", { kSender, kReceiver, kClassmate } }));
        } else {
            ASSERT_TRUE(m_server.start()) << m_server.error();
            kestro::AppConfig::setCurrent(kestro::AppLauncher::configForSandbox(m_server.campusBaseUrl(), m_server.rollCallBaseUrl(),
                m_server.publicKey(), m_server.webSiteUrl()));
        }
    }
    void TearDown() override
    {
        for (auto& [name, inbox] : m_inboxes)
            if (!inbox->account.empty())
                transportOf(name).detach(inbox.get());
        m_transports.clear();
        m_hub.reset();
        if (GetParam() == Carrier::Relay)
            m_server.stop();
        KestroTest::TearDown();
    }

    // The account's way to the service: the hub itself, or a phone's own connection to the relay
    // that signs in with its user's platform session.
    im::Transport& transportOf(const std::string& account)
    {
        if (m_hub)
            return *m_hub;
        auto& t = m_transports[account];
        if (!t) {
            auto reply = kestro::CPHttpManager::requestFunctionSync("Member_Login", { account.substr(2), "abc123", "" });
            EXPECT_TRUE(reply.ok()) << "the platform login of " << account << " failed";
            std::string token = core::textAt(reply.json(), "token");
            t = std::make_shared<im::HttpTransport>(m_server.messagingUrl(), [token] { return token; });
        }
        return *t;
    }
    Inbox& inbox(const std::string& account)
    {
        auto& i = m_inboxes[account];
        if (!i)
            i = std::make_unique<Inbox>();
        return *i;
    }
    Inbox& online(const std::string& account)
    {
        auto& in = inbox(account);
        auto result = transportOf(account).login(&in, account, account);
        EXPECT_EQ(code(result.error), 0) << account;
        in.account = account;
        in.token = result.token;
        return in;
    }
    void away(const std::string& account)
    {
        auto& in = inbox(account);
        transportOf(account).logout(&in, account, in.token, false);
        in.account.clear();
    }
    void setForbiddenWords(std::vector<std::string> words)
    {
        if (m_hub)
            m_hub->setForbiddenWords(std::move(words));
        else
            m_server.relay()->setForbiddenWords(std::move(words));
    }

    static im::Message text(const std::string& to, const std::string& body, im::ChatType type = im::ChatType::Chat)
    {
        im::Message m;
        m.messageId = core::hexEncode(core::randomBytes(12)); // as every client names its messages
        m.to = to;
        m.conversationId = to;
        m.chatType = type;
        m.bodies.push_back(im::MessageBody::makeText(body));
        return m;
    }
    im::OptionalError send(const std::string& from, im::Message& message) { return transportOf(from).accept(from, message, {}, {}); }

    // Everything the services delivered to the receiver so far has arrived once this marker has:
    // both hand one receiver its messages in order.
    bool settled(const std::string& from, Inbox& to)
    {
        auto marker = text(to.account, "完");
        if (code(send(from, marker)) != 0)
            return false;
        core::RunLoop::main().runUntil([&] { return to.copiesOf(marker.messageId) > 0; }, 10);
        return to.copiesOf(marker.messageId) == 1;
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        core::RunLoop::main().runUntil(condition, 10);
        return condition();
    }

    std::unique_ptr<im::Hub> m_hub;
    sandbox::Server m_server;
    std::map<std::string, std::shared_ptr<im::HttpTransport>> m_transports;
    std::map<std::string, std::unique_ptr<Inbox>> m_inboxes;
};

TEST_P(SendingTest, RefusedMessagesSayWhyAndReachNobody)
{
    online(kSender);
    auto& receiver = online(kReceiver);
    online(kOutsider);
    ASSERT_EQ(code(transportOf(kReceiver).setBlocked(kReceiver, kOutsider, true)), 0);
    setForbiddenWords({ "作弊" });
    core::Value deep = "底";
    for (int i = 0; i < 17; ++i)
        deep = core::Value { { "k", deep } };

    struct Case {
        const char* what;
        const char* from;
        im::Message message;
        int code;
    } cases[] = {
        { "no body", kSender, [] { auto m = text(kReceiver, ""); m.bodies.clear(); return m; }(), im::kErrorInvalidMessage },
        { "no receiver", kSender, text("", "喂"), im::kErrorInvalidMessage },
        { "ext nested too deep", kSender, [&] { auto m = text(kReceiver, "深"); m.ext = deep; return m; }(), im::kErrorInvalidMessage },
        { "unknown receiver", kSender, text("imnobody", "喂"), im::kErrorUserNotFound },
        { "to oneself", kSender, text(kSender, "自言自语"), im::kErrorUserNotFound },
        { "blocked by the receiver", kOutsider, text(kReceiver, "在吗"), im::kErrorUserBlocked },
        { "forbidden words", kSender, text(kReceiver, "考试作弊"), im::kErrorMessageRejected },
        { "unknown group", kSender, text("group_none", "大家好", im::ChatType::GroupChat), im::kErrorGroupNotFound },
        { "a group of another class", kOutsider, text(kClassGroup, "大家好", im::ChatType::GroupChat), im::kErrorNotGroupMember },
        { "unknown chat room", kSender, text("room_none", "大家好", im::ChatType::ChatRoom), im::kErrorChatroomNotFound },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(code(send(c.from, c.message)), c.code);
    }
    ASSERT_TRUE(settled(kSender, receiver));
    EXPECT_EQ(receiver.received.size(), 1u) << "only the marker arrives";

    // Unblocked, the same sender gets through at once.
    ASSERT_EQ(code(transportOf(kReceiver).setBlocked(kReceiver, kOutsider, false)), 0);
    auto unblocked = text(kReceiver, "在吗");
    ASSERT_EQ(code(send(kOutsider, unblocked)), 0);
    EXPECT_TRUE(waitFor([&] { return receiver.copiesOf(unblocked.messageId) == 1; }));
}

TEST_P(SendingTest, AMessageArrivesOnceFromWhoeverHoldsTheSession)
{
    online(kSender);
    auto& receiver = online(kReceiver);
    auto& classmate = online(kClassmate);

    auto first = text(kReceiver, "第一条");
    first.messageId = "resent-id-1";
    first.from = kClassmate; // whatever the message says, the session decides
    ASSERT_EQ(code(send(kSender, first)), 0);
    EXPECT_EQ(first.from, kSender);
    EXPECT_EQ(first.messageId, "resent-id-1");
    ASSERT_TRUE(waitFor([&] { return receiver.copiesOf("resent-id-1") == 1; }));
    EXPECT_EQ(receiver.received[0].from, kSender);
    EXPECT_EQ(receiver.received[0].conversationId, kSender);
    EXPECT_EQ(receiver.received[0].bodies.at(0).text, "第一条");

    // The answer did not reach the phone, which sends the same message again: it is answered as the
    // first time and does not arrive a second time.
    auto again = text(kReceiver, "第一条");
    again.messageId = "resent-id-1";
    ASSERT_EQ(code(send(kSender, again)), 0);
    EXPECT_EQ(again.from, kSender);
    // Another sender's message under the same id is a message of its own, under a new id.
    auto borrowed = text(kReceiver, "借来的编号");
    borrowed.messageId = "resent-id-1";
    ASSERT_EQ(code(send(kClassmate, borrowed)), 0);
    EXPECT_NE(borrowed.messageId, "resent-id-1");
    ASSERT_TRUE(settled(kSender, receiver));
    EXPECT_EQ(receiver.copiesOf("resent-id-1"), 1);
    ASSERT_EQ(receiver.copiesOf(borrowed.messageId), 1);

    // A group message reaches the other members under the group's conversation.
    auto group = text(kClassGroup, "班会", im::ChatType::GroupChat);
    ASSERT_EQ(code(send(kSender, group)), 0);
    for (Inbox* member : { &receiver, &classmate }) {
        ASSERT_TRUE(waitFor([&] { return member->copiesOf(group.messageId) == 1; }));
        auto it = std::find_if(member->received.begin(), member->received.end(), [&](const im::Message& m) { return m.messageId == group.messageId; });
        EXPECT_EQ(it->conversationId, kClassGroup);
        EXPECT_EQ(it->groupSenderName, kSender);
    }
}

TEST_P(SendingTest, WhatWaitsForAnAbsentReceiverArrivesOnceAtItsNextLogin)
{
    online(kSender);
    online(kReceiver);
    away(kReceiver);

    auto first = text(kReceiver, "明天见");
    ASSERT_EQ(code(send(kSender, first)), 0);
    auto resent = text(kReceiver, "明天见");
    resent.messageId = first.messageId;
    ASSERT_EQ(code(send(kSender, resent)), 0);
    auto second = text(kReceiver, "带伞");
    ASSERT_EQ(code(send(kSender, second)), 0);
    // The hub decides on the main loop whether a receiver is there.
    core::RunLoop::main().runUntilIdle();

    auto& receiver = online(kReceiver);
    auto waiting = transportOf(kReceiver).takeWaiting(kReceiver, 0);
    std::vector<std::string> texts;
    for (const auto& m : waiting.messages)
        if (m.from == kSender)
            texts.push_back(m.bodies.at(0).text);
    EXPECT_EQ(texts, (std::vector<std::string> { "明天见", "带伞" }));
    ASSERT_TRUE(settled(kSender, receiver));
    EXPECT_EQ(receiver.received.size(), 1u) << "nothing that waited comes again as a live message";
}

INSTANTIATE_TEST_SUITE_P(BothCarriers, SendingTest, ::testing::Values(Carrier::Hub, Carrier::Relay),
    [](const ::testing::TestParamInfo<Carrier>& info) { return info.param == Carrier::Hub ? std::string("Hub") : std::string("Relay"); });

// Over the relay only: its events come through a poll of the phone's own, which starts before the
// login that opened the session has returned to the client.
class RelaySessionTest : public SendingTest { };

// A phone whose client has not yet taken the session the relay opened for it.
struct LateInbox : Inbox {
    std::atomic<bool> taken { false };
    mutable std::atomic<int> asked { 0 };
    bool sessionIsCurrent(const std::string& username) const override
    {
        ++asked;
        return taken && username == account;
    }
};

// A message sent to an account whose login the relay has answered but whose client has yet to take
// the session reaches it once it has: not dropped as not the client's and then counted as read.
TEST_P(RelaySessionTest, AMessageArrivingBeforeTheClientTakesItsSessionIsNotLost)
{
    online(kSender);
    auto owned = std::make_unique<LateInbox>();
    auto& late = *owned;
    m_inboxes[kReceiver] = std::move(owned);
    late.account = kReceiver;
    auto result = transportOf(kReceiver).login(&late, kReceiver, kReceiver);
    ASSERT_EQ(code(result.error), 0);
    late.token = result.token;
    auto message = text(kReceiver, "你好");
    ASSERT_EQ(code(send(kSender, message)), 0);
    // The receiver's phone has heard of something for that account and asked whether it is its own.
    ASSERT_TRUE(waitFor([&] { return late.asked > 0; }));
    late.taken = true;
    EXPECT_TRUE(waitFor([&] { return late.copiesOf(message.messageId) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Relay, RelaySessionTest, ::testing::Values(Carrier::Relay),
    [](const auto&) { return std::string("Relay"); });

} // namespace sending_test
