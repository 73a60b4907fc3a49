// Two messaging clients on one sandbox, talking through its relay over loopback HTTP.
#include "support/TestSupport.h"

#include "Service/AppConfig.h"
#include "Service/CPHttpManager.h"
#include "Root/AppLauncher.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/Services/IM/Store.h"
#include "Platform/Services/IM/Wire.h"
#include "Sandbox/Server.h"
#include "Sandbox/relay/Relay.h"
#include "support/FrontRelay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

using namespace kestro::testing;

namespace relay_test {

constexpr const char* kAppKey = "campus#kestroapp";

int code(const im::OptionalError& e)
{
    return e ? e->code : 0;
}

struct Events : im::ClientDelegate {
    std::vector<im::MessagePtr> received;
    std::vector<std::vector<im::MessagePtr>> offline;
    std::vector<im::ReadAck> acks;
    std::vector<std::pair<std::string, std::optional<std::string>>> buddyRequests;
    std::vector<std::string> accepted;
    int loginsElsewhere = 0;
    std::vector<int> sendCodes;
    void didSendMessage(const im::MessagePtr&, const im::OptionalError& e) override { sendCodes.push_back(code(e)); }
    void didReceiveMessage(const im::MessagePtr& m) override { received.push_back(m); }
    void didReceiveOfflineMessages(const std::vector<im::MessagePtr>& l) override { offline.push_back(l); }
    void didReceiveHasReadResponse(const im::ReadAck& a) override { acks.push_back(a); }
    void didLoginFromOtherDevice() override { ++loginsElsewhere; }
    void didReceiveBuddyRequest(const std::string& from, const std::optional<std::string>& m) override
    {
        buddyRequests.emplace_back(from, m);
    }
    void didAcceptedByBuddy(const std::string& who) override { accepted.push_back(who); }
};

using Fault = RelayFault;

// One phone: a client with its own store, its own transport and the platform session it signed in with.
struct Phone {
    std::string platformToken;
    std::shared_ptr<im::HttpTransport> transport;
    std::unique_ptr<im::Client> client;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

class IMRelayTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        ASSERT_TRUE(server.start()) << server.error();
        kestro::AppConfig::setCurrent(kestro::AppLauncher::configForSandbox(server.campusBaseUrl(), server.rollCallBaseUrl(), server.publicKey(), server.webSiteUrl()));
    }
    void TearDown() override
    {
        phones.clear();
        server.stop();
        KestroTest::TearDown();
    }

    static std::string platformLogin(const std::string& code, const std::string& password = "abc123")
    {
        auto reply = kestro::CPHttpManager::requestFunctionSync("Member_Login", { code, password, "" });
        EXPECT_TRUE(reply.ok()) << "the platform login of " << code << " failed";
        return core::textAt(reply.json(), "token");
    }

    // A phone of the platform user, talking to the relay at `relayUrl` (the sandbox's by default).
    Phone& phone(const std::string& name, const std::string& platformUser, const std::string& relayUrl = {})
    {
        auto& p = phones[name];
        if (!p) {
            p = std::make_unique<Phone>();
            p->platformToken = platformLogin(platformUser);
            auto* raw = p.get();
            p->transport = std::make_shared<im::HttpTransport>(relayUrl.empty() ? server.messagingUrl() : relayUrl,
                [raw] { return raw->platformToken; });
            p->client = std::make_unique<im::Client>(*p->transport, m_home->path() / ("phone-" + name));
            p->client->registerSDKWithAppKey(kAppKey);
            p->client->addDelegate(p->events);
        }
        return *p;
    }

    static im::OptionalError login(Phone& p, const std::string& account)
    {
        std::optional<im::OptionalError> result;
        p.client->asyncLogin(account, account, [&](const im::LoginInfo&, const im::OptionalError& e) { result = e; });
        core::RunLoop::main().runUntil([&] { return result.has_value(); }, 10);
        // What waited at the relay is asked for once the login completed, off the main loop.
        for (int round = 0; round < 1000; ++round) {
            core::RunLoop::main().runUntil([] { return core::dispatch::pendingJobs() == 0; }, 10);
            if (core::RunLoop::main().runUntilIdle() == 0)
                break;
        }
        EXPECT_TRUE(result.has_value()) << "login did not complete";
        return result.value_or(im::Error { -1, "no completion" });
    }

    static im::OptionalError logoff(Phone& p)
    {
        std::optional<im::OptionalError> result;
        p.client->asyncLogoff(false, [&](const im::OptionalError& e) { result = e; });
        core::RunLoop::main().runUntil([&] { return result.has_value(); }, 10);
        return result.value_or(im::Error { -1, "no completion" });
    }

    static bool waitFor(const std::function<bool()>& condition, double seconds = 10)
    {
        core::RunLoop::main().runUntil(condition, seconds);
        return condition();
    }

    // Sends and waits for the delivery report.
    static im::MessagePtr send(Phone& p, im::MessagePtr message)
    {
        auto sent = p.client->sendMessage(message);
        waitFor([&] { return sent->deliveryState == im::DeliveryState::Delivered || sent->deliveryState == im::DeliveryState::Failed; });
        return sent;
    }

    core::fs::path writeFile(const std::string& name, const std::string& bytes)
    {
        auto path = m_home->path() / name;
        core::files::writeAtomically(path, bytes);
        return path;
    }

    sandbox::Server server;
    std::map<std::string, std::unique_ptr<Phone>> phones;
};

TEST_F(IMRelayTest, EveryKindOfBodyArrivesWithItsFiles)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);

    std::string picture = "\xff\xd8\xff\xe0 a picture", voice = "#!AMR\n a voice";
    struct Case {
        const char* what;
        im::MessageBody body;
        std::string fileBytes;
    } cases[] = {
        { "text", im::MessageBody::makeText("你好 [):]"), "" },
        { "picture", im::MessageBody::makeImage(writeFile("p.jpg", picture).string(), "image.jpg", { 40, 30 }), picture },
        { "voice", im::MessageBody::makeVoice(writeFile("v.amr", voice).string(), "audio", 3), voice },
        { "location", im::MessageBody::makeLocation(30.5, 114.25, "图书馆"), "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = b.events->received.size();
        auto sent = send(a, im::Client::makeMessage("imdemo2015", c.body, im::ChatType::Chat));
        ASSERT_EQ(sent->deliveryState, im::DeliveryState::Delivered);
        ASSERT_TRUE(waitFor([&] { return b.events->received.size() > before; }));
        auto got = b.events->received.back();
        EXPECT_EQ(got->from, "im20150101");
        EXPECT_EQ(got->conversationId, "im20150101");
        ASSERT_EQ(got->bodies.size(), 1u);
        const auto& body = got->bodies[0];
        EXPECT_EQ(body.type, c.body.type);
        EXPECT_EQ(body.text, c.body.text);
        EXPECT_EQ(body.address, c.body.address);
        EXPECT_DOUBLE_EQ(body.latitude, c.body.latitude);
        EXPECT_EQ(body.duration, c.body.duration);
        if (c.fileBytes.empty())
            continue;
        EXPECT_TRUE(body.localPath.empty());
        std::optional<im::OptionalError> fetched;
        b.client->fetchMessageAttachment(got, [&](const im::MessagePtr&, const im::OptionalError& e) { fetched = e; });
        ASSERT_TRUE(waitFor([&] { return fetched.has_value(); }));
        EXPECT_EQ(code(*fetched), 0);
        EXPECT_EQ(core::files::read(got->bodies[0].localPath).value_or(""), c.fileBytes);
    }
}

TEST_F(IMRelayTest, MessagesForAnAbsentAccountArriveAtItsNextLogin)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    ASSERT_EQ(code(logoff(b)), 0);

    send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("明天见"), im::ChatType::Chat));
    send(a, im::Client::makeMessage("group_se1501", im::MessageBody::makeText("班会"), im::ChatType::GroupChat));
    EXPECT_TRUE(b.events->received.empty());

    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    // The platform's own senders have seeded messages waiting for this account too: only Zhang San's count here.
    auto fromZhang = [&] {
        std::vector<im::MessagePtr> out;
        for (const auto& batch : b.events->offline)
            for (const auto& m : batch)
                if (m->from == "im20150101")
                    out.push_back(m);
        return out;
    };
    ASSERT_TRUE(waitFor([&] { return fromZhang().size() >= 2; }));
    auto arrived = fromZhang();
    std::vector<std::string> texts;
    for (const auto& m : arrived)
        texts.push_back(m->bodies[0].text);
    EXPECT_EQ(texts, (std::vector<std::string> { "明天见", "班会" }));
    EXPECT_EQ(arrived[1]->conversationId, "group_se1501");
    EXPECT_EQ(arrived[1]->groupSenderName, "im20150101");
    auto unread = [&](const std::string& chatter, im::ChatType type) {
        auto c = b.client->conversationForChatter(chatter, type, false);
        return c ? static_cast<long long>(c->unreadMessagesCount()) : -1;
    };
    EXPECT_EQ(unread("im20150101", im::ChatType::Chat), 1);
    EXPECT_EQ(unread("group_se1501", im::ChatType::GroupChat), 1);
}

TEST_F(IMRelayTest, ReadReceiptReachesTheSender)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    auto sent = send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("看到了吗"), im::ChatType::Chat));
    ASSERT_TRUE(waitFor([&] { return !b.events->received.empty(); }));
    EXPECT_FALSE(sent->isReadAcked);

    b.client->sendReadAck(b.events->received[0]);
    ASSERT_TRUE(waitFor([&] { return !a.events->acks.empty(); }));
    EXPECT_EQ(a.events->acks[0].messageId, sent->messageId);
    EXPECT_EQ(a.events->acks[0].from, "imdemo2015");
    EXPECT_TRUE(sent->isReadAcked);
}

TEST_F(IMRelayTest, TheServerDecidesWhoSentAMessage)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);

    // A message that claims another sender, another name and a system sender's name.
    auto forged = im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("我是赵六"), im::ChatType::Chat,
        core::Value { { "user_name", "赵六" }, { "user_header", "http://evil.example/x.png" }, { "user_sex", "女" } });
    forged->from = "im20150102";
    send(a, forged);
    ASSERT_TRUE(waitFor([&] { return !b.events->received.empty(); }));
    auto got = b.events->received[0];
    EXPECT_EQ(got->from, "im20150101");
    EXPECT_EQ(got->conversationId, "im20150101");
    EXPECT_EQ(core::textAt(got->ext, "user_name"), "张三");
    EXPECT_EQ(core::textAt(got->ext, "user_header"), "");
    EXPECT_EQ(core::textAt(got->ext, "user_sex"), "男");
    // Nothing arrived in the name of the account that was claimed.
    EXPECT_EQ(b.client->conversationForChatter("im20150102", im::ChatType::Chat, false), nullptr);
}

TEST_F(IMRelayTest, APlatformSessionOpensOnlyItsOwnUsersAccount)
{
    auto& a = phone("a", "20150101");
    EXPECT_EQ(code(login(a, "imdemo2015")), im::kErrorInvalidPassword);
    EXPECT_FALSE(a.client->isLoggedIn());
    EXPECT_FALSE(server.relay()->isOnline("imdemo2015"));

    // An ended platform session opens nothing either.
    a.platformToken = "0123456789abcdef";
    EXPECT_NE(code(login(a, "im20150101")), 0);
    EXPECT_FALSE(a.client->isLoggedIn());
}

TEST_F(IMRelayTest, ALoginOnAnotherDeviceEndsTheFirstSession)
{
    auto& first = phone("first", "20150101");
    auto& second = phone("second", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(first, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    ASSERT_EQ(code(login(second, "im20150101")), 0);

    ASSERT_TRUE(waitFor([&] { return first.events->loginsElsewhere == 1; }));
    EXPECT_FALSE(first.client->isLoggedIn());
    EXPECT_EQ(second.events->loginsElsewhere, 0);

    // Messages now reach the second device only.
    send(b, im::Client::makeMessage("im20150101", im::MessageBody::makeText("在吗"), im::ChatType::Chat));
    ASSERT_TRUE(waitFor([&] { return !second.events->received.empty(); }));
    EXPECT_TRUE(first.events->received.empty());
}

TEST_F(IMRelayTest, ServiceErrorsKeepTheirCodes)
{
    auto& a = phone("a", "20150101");
    EXPECT_EQ(code(logoff(a)), im::kErrorNotLoggedIn);
    ASSERT_EQ(code(login(a, "im20150101")), 0);

    server.relay()->setForbiddenWords({ "作弊" });
    auto rejected = send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("一起作弊"), im::ChatType::Chat));
    EXPECT_EQ(rejected->deliveryState, im::DeliveryState::Failed);
    ASSERT_TRUE(waitFor([&] { return !a.events->sendCodes.empty(); }));
    EXPECT_EQ(a.events->sendCodes.back(), im::kErrorMessageRejected);

    std::vector<int> joins;
    for (int i = 0; i < 2; ++i) {
        std::optional<im::OptionalError> r;
        a.client->asyncJoinChatroom("kefu_room_01", [&](const std::optional<im::Chatroom>&, const im::OptionalError& e) { r = e; });
        waitFor([&] { return r.has_value(); });
        joins.push_back(code(r.value_or(im::Error { -1, "" })));
    }
    EXPECT_EQ(joins, (std::vector<int> { 0, im::kErrorChatroomAlreadyJoined }));
}

TEST_F(IMRelayTest, GroupsAreTheClassesAndBuddiesTheFriendships)
{
    auto& a = phone("a", "20150101");
    auto& c = phone("c", "20150103");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(c, "im20150103")), 0);

    std::optional<std::vector<im::Group>> groups;
    a.client->asyncFetchMyGroupsList([&](const std::vector<im::Group>& g, const im::OptionalError&) { groups = g; });
    ASSERT_TRUE(waitFor([&] { return groups.has_value(); }));
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].groupId, "group_se1501");
    EXPECT_EQ((*groups)[0].subject, "软件工程1501班");
    EXPECT_EQ((*groups)[0].members, (std::vector<std::string> { "im20150101", "imdemo2015", "im20150102" }));
    EXPECT_EQ(a.client->buddyList(), (std::vector<std::string> { "im20150102", "imdemo2015" }));

    // A request, its acceptance, then removal and blocking.
    ASSERT_EQ(code(c.client->addBuddy("im20150101", std::string("我是钱七"))), 0);
    ASSERT_TRUE(waitFor([&] { return !a.events->buddyRequests.empty(); }));
    EXPECT_EQ(a.events->buddyRequests[0].first, "im20150103");
    EXPECT_EQ(a.events->buddyRequests[0].second, std::optional<std::string>("我是钱七"));
    ASSERT_EQ(code(a.client->acceptBuddyRequest("im20150103")), 0);
    ASSERT_TRUE(waitFor([&] { return !c.events->accepted.empty(); }));
    EXPECT_EQ(c.client->buddyList(), (std::vector<std::string> { "im20150101" }));

    EXPECT_EQ(code(a.client->removeBuddy("im20150103")), 0);
    EXPECT_TRUE(c.client->buddyList().empty());
    EXPECT_EQ(code(a.client->blockBuddy("im20150103")), 0);
    EXPECT_EQ(a.client->blockedList(), (std::vector<std::string> { "im20150103" }));
    auto refused = send(c, im::Client::makeMessage("im20150101", im::MessageBody::makeText("?"), im::ChatType::Chat));
    EXPECT_EQ(refused->deliveryState, im::DeliveryState::Failed);
    EXPECT_EQ(code(a.client->unblockBuddy("im20150103")), 0);
    auto through = send(c, im::Client::makeMessage("im20150101", im::MessageBody::makeText("!"), im::ChatType::Chat));
    EXPECT_EQ(through->deliveryState, im::DeliveryState::Delivered);

    std::optional<im::OptionalError> banned;
    a.client->asyncBanGroupMember("group_se1501", "imdemo2015", true, [&](const im::OptionalError& e) { banned = e; });
    ASSERT_TRUE(waitFor([&] { return banned.has_value(); }));
    EXPECT_EQ(code(*banned), im::kErrorNotGroupOwner);
}

// The texts of every message the phone's client stored from `from`, oldest first.
std::vector<std::string> storedTexts(Phone& p, const std::string& from)
{
    std::vector<std::string> out;
    auto c = p.client->conversationForChatter(from, im::ChatType::Chat, false);
    if (!c)
        return out;
    for (const auto& m : c->loadMoreMessagesFrom(std::numeric_limits<long long>::max(), 1000))
        out.push_back(m->bodies.at(0).text);
    return out;
}

// A logoff ends the session on the phone at once; the relay hears of it only when the session's
// requests before it are answered. A message that comes meanwhile reaches the event poll of the
// session that ended: the phone does not take it, and it waits at the relay for the next login.
TEST_F(IMRelayTest, AMessageThatComesWhileTheRelayHasNotHeardOfALogoffArrivesAtTheNextLogin)
{
    FrontRelay front(*server.relay());
    std::atomic<bool> handedOut { false };
    front.spoil([&handedOut](const std::string& operation, const std::string& answer) {
        if (operation == "events" && answer.find("登出时到的") != std::string::npos)
            handedOut = true;
        return Fault::None;
    });
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015", front.url());
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    // What waited at b's login is held unanswered: the logout queued behind it waits too.
    front.holdNext("waiting", true);
    std::optional<im::OptionalError> loggedIn;
    b.client->asyncLogin("imdemo2015", "imdemo2015", [&](const im::LoginInfo&, const im::OptionalError& e) { loggedIn = e; });
    ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 1; }));
    ASSERT_TRUE(loggedIn.has_value());
    ASSERT_EQ(code(*loggedIn), 0);
    // The session's event poll is under way.
    ASSERT_TRUE(KestroTest::waitFor([&] { return front.asked("events") > 0; }));
    ASSERT_EQ(code(logoff(b)), 0);

    ASSERT_EQ(send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("登出时到的"), im::ChatType::Chat))->deliveryState,
        im::DeliveryState::Delivered);
    // The poll of the ended session is handed the message.
    ASSERT_TRUE(KestroTest::waitFor([&] { return handedOut.load(); }));
    front.release();
    ASSERT_TRUE(KestroTest::waitFor([&] { return front.asked("logout") == 1 && core::dispatch::pendingJobs() == 0; }));

    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    EXPECT_TRUE(KestroTest::waitFor([&] { return !storedTexts(b, "im20150101").empty(); })) << "the message was lost";
    EXPECT_EQ(storedTexts(b, "im20150101"), (std::vector<std::string> { "登出时到的" }));
    phones.clear();
}

// Anything but the relay's whole answer is a failed request: the phone tries again later and skips
// nothing, so that what waits (a classmate's message, appeal notices, an absence reminder) arrives,
// each once, whether it waited while the phone was away (`waiting`) or came while it was online
// (`events`).
TEST_F(IMRelayTest, AnAnswerThatIsNotTheRelaysWholeAnswerSkipsNothing)
{
    FrontRelay front(*server.relay());
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015", front.url());
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    struct Kind {
        const char* what;
        Fault fault;
    } kinds[] = {
        { "cut short", Fault::CutShort },
        { "gateway page", Fault::GatewayPage },
        { "page with 200", Fault::PageWithOk },
        { "foreign JSON", Fault::ForeignJson },
        { "error status", Fault::ErrorStatus },
        { "too large", Fault::TooLarge },
    };
    // The texts of the case that reached the phone, from every sender.
    auto arrived = [&](const std::string& tag) {
        std::vector<std::string> out;
        for (const char* from : { "im20150101", "02004", "03004" })
            for (auto& t : storedTexts(b, from))
                if (t.find(tag) != std::string::npos)
                    out.push_back(t);
        return out;
    };
    for (const char* operation : { "waiting", "events" }) {
        bool online = std::string(operation) == "events";
        for (const auto& k : kinds) {
            std::string tag = std::string(operation) + " " + k.what + ": ";
            SCOPED_TRACE(tag);
            std::vector<std::string> four = { tag + "同学的消息", tag + "申诉一", tag + "申诉二", tag + "旷课提醒" };
            // The first answer of the operation that carries what was sent is spoiled. The relay's
            // threads call this while the phones poll on, after this case too: it holds what it reads.
            auto carriedCount = std::make_shared<std::atomic<int>>(0);
            auto& carried = *carriedCount;
            front.spoil([carriedCount, operation, tag, fault = k.fault](const std::string& op, const std::string& answer) {
                return op == operation && answer.find(tag) != std::string::npos && (*carriedCount)++ == 0 ? fault : Fault::None;
            });
            if (online) {
                ASSERT_EQ(code(login(b, "imdemo2015")), 0);
            }
            ASSERT_EQ(send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText(four[0]), im::ChatType::Chat))->deliveryState,
                im::DeliveryState::Delivered);
            ASSERT_TRUE(server.relay()->sendSystemMessage("02004", "imdemo2015", four[1], 1772400000000));
            ASSERT_TRUE(server.relay()->sendSystemMessage("02004", "imdemo2015", four[2], 1772400000001));
            ASSERT_TRUE(server.relay()->sendSystemMessage("03004", "imdemo2015", four[3], 1772400000002));
            if (!online) {
                ASSERT_EQ(code(login(b, "imdemo2015")), 0);
                // What did not arrive at this login arrives at the next one.
                EXPECT_EQ(carried.load(), 1);
                ASSERT_EQ(code(logoff(b)), 0);
                ASSERT_EQ(code(login(b, "imdemo2015")), 0);
            }
            EXPECT_TRUE(waitFor([&] { return arrived(tag).size() >= 4; })) << arrived(tag).size();
            auto got = arrived(tag);
            std::sort(got.begin(), got.end());
            std::sort(four.begin(), four.end());
            EXPECT_EQ(got, four);
            EXPECT_GE(carried.load(), 2);
            ASSERT_EQ(code(logoff(b)), 0);
        }
        EXPECT_FALSE(front.askedToSkip(operation));
    }
    phones.clear();
}

TEST_F(IMRelayTest, AnEventThePhoneCannotReadIsSkippedAndTheRestArrive)
{
    FrontRelay front(*server.relay());
    // Any event that carries the poison cannot be read on the phone; the relay's answer around it can.
    front.spoil([](const std::string&, const std::string& answer) {
        return answer.find("毒药") != std::string::npos ? Fault::UnreadableEvent : Fault::None;
    });
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015", front.url());
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    struct Case {
        const char* what;
        bool online;
    } cases[] = { { "online", true }, { "offline", false } };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.online) {
            ASSERT_EQ(code(login(b, "imdemo2015")), 0);
        }
        for (const char* t : { "一", "毒药", "三" }) {
            std::string text = std::string(c.what) + t;
            send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText(text), im::ChatType::Chat));
            if (std::string(t) != "毒药")
                expected.push_back(text);
        }
        if (!c.online) {
            ASSERT_EQ(code(login(b, "imdemo2015")), 0);
        }
        EXPECT_TRUE(waitFor([&] { return storedTexts(b, "im20150101") == expected; })) << storedTexts(b, "im20150101").size();
        EXPECT_TRUE(front.askedToSkip(c.online ? "events" : "waiting"));
        ASSERT_EQ(code(logoff(b)), 0);
    }
    phones.clear();
}

TEST_F(IMRelayTest, NothingSentIsLostWhenTheRelayRestartsOnItsDataFolder)
{
    // A server of its own, on a data folder that outlives it.
    sandbox::Options options;
    options.dataDir = m_home->path() / "relay-data";
    server.stop();
    ASSERT_TRUE(server.start(options)) << server.error();
    kestro::AppConfig::setCurrent(kestro::AppLauncher::configForSandbox(server.campusBaseUrl(), server.rollCallBaseUrl(), server.publicKey(), server.webSiteUrl()));
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    ASSERT_EQ(code(logoff(b)), 0);
    send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("重启之前发的"), im::ChatType::Chat));
    ASSERT_EQ(code(a.client->blockBuddy("im20150103")), 0);
    phones.clear();

    server.stop();
    ASSERT_TRUE(server.start(options)) << server.error();
    kestro::AppConfig::setCurrent(kestro::AppLauncher::configForSandbox(server.campusBaseUrl(), server.rollCallBaseUrl(), server.publicKey(), server.webSiteUrl()));
    auto& b2 = phone("b2", "demo2015");
    ASSERT_EQ(code(login(b2, "imdemo2015")), 0);
    // What waited is asked for once the login is done, off the main loop.
    EXPECT_TRUE(waitFor([&] { return !storedTexts(b2, "im20150101").empty(); }));
    EXPECT_EQ(storedTexts(b2, "im20150101"), (std::vector<std::string> { "重启之前发的" }));
    auto& a2 = phone("a2", "20150101");
    ASSERT_EQ(code(login(a2, "im20150101")), 0);
    EXPECT_EQ(a2.client->blockedList(), (std::vector<std::string> { "im20150103" }));
}

TEST_F(IMRelayTest, ALoginTheRelayHoldsWaitsOffTheMainLoopAndEndsWithALogoffOrTheProcess)
{
    FrontRelay front(*server.relay());
    struct Case {
        const char* what;
        std::function<void(Phone&)> end;
        // The login's outcome, and whether a session the relay opened for it is closed again.
        int loginCode;
        size_t logouts;
    } cases[] = {
        { "logoff",
            [&](Phone& p) {
                std::optional<im::OptionalError> logoff;
                p.client->asyncLogoff(true, [&](const im::OptionalError& e) { logoff = e; });
                // It wins at once, while the relay still holds the login.
                ASSERT_TRUE(KestroTest::waitFor([&] { return logoff.has_value(); }));
                EXPECT_EQ(code(*logoff), im::kErrorNotLoggedIn);
                EXPECT_EQ(front.held(), 1);
            },
            im::kErrorNotLoggedIn, 1 },
        // The app's end waits for its background work: the login stops waiting for the relay.
        { "process end",
            [&](Phone& p) {
                p.client->applicationEvent(im::AppEvent::WillTerminate);
                EXPECT_TRUE(core::dispatch::waitUntilNoJobs(10)) << "the login still waits for the relay";
                EXPECT_EQ(front.held(), 1);
            },
            im::kErrorServerNotReachable, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& p = phone(c.what, "20150101", front.url());
        size_t logoutsBefore = front.asked("logout");
        front.holdNext("login", true);
        std::optional<im::OptionalError> login;
        p.client->asyncLogin("im20150101", "im20150101", [&](const im::LoginInfo&, const im::OptionalError& e) { login = e; });
        // The bound only catches a main loop held by the login: the relay holds it until released.
        // (The relay holding a request posts nothing to the main loop: this wait looks every few
        // milliseconds.)
        ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 1; }, 60));
        EXPECT_FALSE(login.has_value()) << "the login completed before the relay answered";
        bool fired = false;
        core::RunLoop::main().postAfter(1, [&] { fired = true; });
        core::RunLoop::main().advance(1);
        EXPECT_TRUE(fired) << "a timer of the main loop";

        c.end(p);
        ASSERT_TRUE(KestroTest::waitFor([&] { return login.has_value(); }));
        EXPECT_EQ(code(*login), c.loginCode);
        // The relay answers after all; the phone does not take the session it opened.
        front.release();
        EXPECT_TRUE(KestroTest::waitFor([&] { return front.held() == 0 && core::dispatch::pendingJobs() == 0; }));
        core::RunLoop::main().runUntilIdle();
        EXPECT_FALSE(p.client->isLoggedIn());
        EXPECT_EQ(front.asked("logout") - logoutsBefore, c.logouts);
    }
    phones.clear();
}

// A transport listener that only counts what reaches it.
struct CountingListener : im::TransportListener {
    std::atomic<int> heard { 0 };
    bool sessionIsCurrent(const std::string&) const override { return true; }
    void receive(im::Message) override { ++heard; }
    void receiveOffline(std::vector<im::Message>) override { ++heard; }
    void receiveReadAck(const im::ReadAck&) override { ++heard; }
    void receiveBuddyEvent(int, const std::string&, const std::optional<std::string>&) override { ++heard; }
    void kickedByLoginElsewhere() override { ++heard; }
    void dropSession() override { ++heard; }
    void leftGroup(const std::string&, const std::string&) override { ++heard; }
    void groupJoinRefused(const std::string&, const std::string&, const std::string&) override { ++heard; }
    void groupJoinApplication(const std::string&, const std::string&, const std::string&, const std::string&, const im::OptionalError&) override
    {
        ++heard;
    }
    void chatroomEvent(int, const im::Chatroom&, const std::string&) override { ++heard; }
};

// Answers every operation with a well-formed answer to any of them, padded to 32 MB and compressed to
// a few tens of kilobytes on the wire. Taken in whole, each call would succeed.
std::string hostileAnswer(const core::fs::path& dir)
{
    im::Message m;
    m.messageId = "hostile1";
    m.from = "im20150101";
    m.to = "imdemo2015";
    m.conversationId = "im20150101";
    m.bodies.push_back(im::MessageBody::makeText("来自恶意服务器"));
    core::Value answer { { "session", "s" }, { "more", false },
        { "events", core::Value::array({ core::Value { { "seq", 1 }, { "type", "message" }, { "message", im::wire::fromMessage(m) } } }) },
        { "message", im::wire::fromMessage(m) }, { "groups", core::Value::array({ im::wire::fromGroup(im::Group { "g1", "班", false, "", {} }) }) },
        { "buddies", { "im20150102" } }, { "blocked", { "im20150102" } }, { "members", { "im20150102" } },
        { "room", im::wire::fromChatroom(im::Chatroom { "r1", "房" }) }, { "data", "aGk=" } };
    std::string text = answer.dump();
    core::files::writeAtomically(dir / "head", text.substr(0, text.size() - 1) + ",\"padding\":\"");
    core::files::writeAtomically(dir / "tail", "\"}");
    std::string command = "{ cat '" + (dir / "head").string() + "'; head -c 33554432 /dev/zero | tr '\\0' a; cat '" + (dir / "tail").string()
        + "'; } | gzip -c";
    return outputOf(command);
}

TEST_F(IMRelayTest, HostileAnswersToEveryMessagingCallFailAtTheReplyCap)
{
    std::string bomb = hostileAnswer(m_home->path());
    ASSERT_GT(bomb.size(), 1000u);
    ASSERT_LT(bomb.size(), 1024u * 1024u);
    std::atomic<bool> honestLogin { false };
    LoopbackServer hostile;
    hostile.server.Post(R"(/im/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        if (honestLogin && req.matches[1].str() == "login")
            return res.set_content(R"({"session":"s"})", "application/json");
        res.set_header("Content-Encoding", "gzip");
        res.set_content(bomb, "application/json");
    });
    hostile.start();
    im::HttpTransport t(hostile.url("/im/"), [] { return std::string("platform"); });
    CountingListener listener;

    auto failed = [](const im::OptionalError& e) { return e.has_value(); };
    struct Case {
        const char* call;
        std::function<bool()> failedAsAReplyFailure;
    } cases[] = {
        { "login", [&] { return failed(t.login(&listener, "imdemo2015", "").error); } },
        { "resume", [&] { return failed(t.resume(&listener, "imdemo2015", "token").error); } },
        { "waiting", [&] { auto w = t.takeWaiting("imdemo2015", 0); return w.messages.empty() && w.through == 0; } },
        { "send", [&] {
             im::Message m = *im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("x"), im::ChatType::Chat);
             return failed(t.accept("imdemo2015", m, { "" }, { "" }));
         } },
        { "file", [&] { return !t.fetchFile("imdemo2015", "0123456789abcdef0123456789abcdef").has_value(); } },
        { "groups", [&] { im::OptionalError e; return t.groupsOf("imdemo2015", &e).empty() && failed(e); } },
        { "chatroom/join", [&] { im::Chatroom r; return failed(t.joinChatroom("imdemo2015", "r1", &r)); } },
        { "chatroom/leave", [&] { im::Chatroom r; return failed(t.leaveChatroom("imdemo2015", "r1", &r)); } },
        { "buddy/add", [&] { return failed(t.addBuddy("imdemo2015", "im20150102", std::nullopt)); } },
        { "buddy/answer", [&] { return failed(t.answerBuddy("imdemo2015", "im20150102", true)); } },
        { "buddy/list", [&] { return t.buddiesOf("imdemo2015").empty(); } },
        { "buddy/remove", [&] { return failed(t.removeBuddy("imdemo2015", "im20150102")); } },
        { "block", [&] { return failed(t.setBlocked("imdemo2015", "im20150102", true)); } },
        { "block/list", [&] { return t.blockedOf("imdemo2015").empty(); } },
        { "group/bans", [&] { im::OptionalError e; return t.groupBansOf("imdemo2015", "g1", &e).empty() && failed(e); } },
        { "group/ban", [&] { return failed(t.setGroupBan("imdemo2015", "g1", "im20150102", true)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.failedAsAReplyFailure());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    // The calls without an answer to check finish as well.
    t.bindDeviceToken("imdemo2015", "token");
    t.sendReadAck("imdemo2015", im::Message {});

    // A session whose event poll gets the same answers hears nothing and stays usable.
    honestLogin = true;
    ASSERT_FALSE(t.login(&listener, "imdemo2015", "").error);
    for (int i = 0; i < 20; ++i)
        core::RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(listener.heard.load(), 0);
    t.detach(&listener);
}

// Unless a test shortens it, each request to the relay waits its own time for the answer: 20 s, a
// message sent with its files or a file fetched 60 s, and the event poll the 20 s the relay holds it
// and 10 s more. Read as each request goes to the HTTP client, against the sandbox's relay, so that
// no request has to run into its time-out here.
TEST_F(IMRelayTest, EachRelayRequestWaitsItsOwnTimeUnlessATestShortensIt)
{
    std::mutex mutex;
    std::map<std::string, std::set<double>> seen;
    auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    // Told until the transport below has ended, and its poll with it.
    struct Seeing {
        explicit Seeing(im::HttpTransport::RequestSeen seen) { im::HttpTransport::setRequestSeenForTesting(std::move(seen)); }
        ~Seeing() { im::HttpTransport::setRequestSeenForTesting({}); }
    } seeing([&](const std::string& operation, double timeout) {
        std::lock_guard lock(mutex);
        seen[operation].insert(timeout);
    });
    const std::string platform = platformLogin("demo2015");
    im::HttpTransport t(server.messagingUrl(), [&] { return platform; });
    CountingListener listener;
    auto opened = t.login(&listener, "imdemo2015", "");
    ASSERT_FALSE(opened.error) << opened.error->description;
    EXPECT_TRUE(KestroTest::waitFor([&] { return seenNow().count("events") > 0; })) << "the poll did not start";

    im::Message text = *im::Client::makeMessage("im20150101", im::MessageBody::makeText("你好"), im::ChatType::Chat);
    EXPECT_FALSE(t.accept("imdemo2015", text, { "" }, { "" }));
    t.sendReadAck("imdemo2015", text);
    t.takeWaiting("imdemo2015", 0);
    t.fetchFile("imdemo2015", "0123456789abcdef0123456789abcdef");
    t.bindDeviceToken("imdemo2015", "token");
    t.groupsOf("imdemo2015");
    im::Chatroom room;
    t.joinChatroom("imdemo2015", "r1", &room);
    t.leaveChatroom("imdemo2015", "r1", &room);
    t.addBuddy("imdemo2015", "im20150103", std::nullopt);
    t.answerBuddy("imdemo2015", "im20150103", false);
    t.buddiesOf("imdemo2015");
    t.removeBuddy("imdemo2015", "im20150103");
    t.setBlocked("imdemo2015", "im20150103", false);
    t.blockedOf("imdemo2015");
    t.groupBansOf("imdemo2015", "g1");
    t.setGroupBan("imdemo2015", "g1", "im20150103", false);
    t.logout(&listener, "imdemo2015", opened.token, false);
    t.resume(&listener, "imdemo2015", opened.token);
    t.detach(&listener);

    const std::set<double> answer { 20 }, withFiles { 60 };
    const std::map<std::string, std::set<double>> expected {
        { "login", answer },
        { "events", { 30 } },
        { "send", withFiles },
        { "ack", answer },
        { "waiting", answer },
        { "file", withFiles },
        { "deviceToken", answer },
        { "groups", answer },
        { "chatroom/join", answer },
        { "chatroom/leave", answer },
        { "buddy/add", answer },
        { "buddy/answer", answer },
        { "buddy/list", answer },
        { "buddy/remove", answer },
        { "block", answer },
        { "block/list", answer },
        { "group/bans", answer },
        { "group/ban", answer },
        { "logout", answer },
        { "resume", answer },
    };
    EXPECT_EQ(seenNow(), expected);
}

TEST_F(IMRelayTest, ACleanExitLeavesTheChatDatabaseWholeInItsMainFile)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    auto sent = send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("退出前收到"), im::ChatType::Chat));
    ASSERT_TRUE(waitFor([&] { return !b.events->received.empty(); }));

    b.client->applicationEvent(im::AppEvent::WillTerminate);
    // The main file alone, as a copy taken after the exit would hold it, has the message.
    auto dir = m_home->path() / "phone-b" / "imdemo2015";
    auto copy = m_home->path() / "copy.sqlite";
    core::files::writeAtomically(copy, core::files::read(dir / "im.sqlite").value_or(""));
    auto store = im::Store::open(copy);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->message(sent->messageId).has_value());
    EXPECT_EQ(core::files::read(dir / "im.sqlite-wal").value_or("").size(), 0u);
}

// Friend requests and answers, the friend list, blocks and the blocked list are asked of the relay off
// the main loop: while the relay holds one, the main loop turns, and what waits for the app to settle
// (a script line, a test's settle) does not wait for it. The answer comes when the relay gives it.
TEST_F(IMRelayTest, BuddyAndBlockCallsWaitOffTheMainLoopAndHoldUpNothingThatSettles)
{
    FrontRelay front(*server.relay());
    auto& a = phone("a", "20150101", front.url());
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    using Done = std::function<void(const im::OptionalError&)>;
    auto names = [](Done done) { return [done](const std::vector<std::string>&, const im::OptionalError& e) { done(e); }; };
    const struct {
        const char* what;
        const char* operation;
        std::function<void(im::Client&, Done)> call;
    } cases[] = {
        { "add", "buddy/add", [](im::Client& c, Done done) { c.asyncAddBuddy("im20150103", std::string("我是张三"), done); } },
        { "accept", "buddy/answer", [](im::Client& c, Done done) { c.asyncAcceptBuddyRequest("im20150103", done); } },
        { "reject", "buddy/answer", [](im::Client& c, Done done) { c.asyncRejectBuddyRequest("im20150103", "不认识", done); } },
        { "friends", "buddy/list", [&](im::Client& c, Done done) { c.asyncFetchBuddyList(names(done)); } },
        { "remove", "buddy/remove", [](im::Client& c, Done done) { c.asyncRemoveBuddy("im20150102", done); } },
        { "block", "block", [](im::Client& c, Done done) { c.asyncBlockBuddy("im20150103", done); } },
        { "unblock", "block", [](im::Client& c, Done done) { c.asyncUnblockBuddy("im20150103", done); } },
        { "blocked", "block/list", [&](im::Client& c, Done done) { c.asyncFetchBlockedList(names(done)); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The relay never sees it; a gateway's error answers it when released.
        front.holdNext(c.operation, false);
        std::optional<im::OptionalError> answer;
        c.call(*a.client, [&](const im::OptionalError& e) { answer = e; });
        ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 1; }, 60));
        bool fired = false;
        core::RunLoop::main().postAfter(1, [&] { fired = true; });
        core::RunLoop::main().advance(1);
        EXPECT_TRUE(fired) << "a timer of the main loop";
        EXPECT_TRUE(net::HttpClient::shared().settle(60));
        EXPECT_FALSE(answer.has_value()) << "answered before the relay did";
        front.release();
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(code(*answer), im::kErrorServerNotReachable);
    }
    // Answered by the relay itself, the calls do what they ask.
    std::optional<im::OptionalError> blocked;
    a.client->asyncBlockBuddy("im20150103", [&](const im::OptionalError& e) { blocked = e; });
    ASSERT_TRUE(waitFor([&] { return blocked.has_value(); }));
    EXPECT_EQ(code(*blocked), 0);
    std::optional<std::vector<std::string>> list;
    a.client->asyncFetchBlockedList([&](const std::vector<std::string>& l, const im::OptionalError&) { list = l; });
    ASSERT_TRUE(waitFor([&] { return list.has_value(); }));
    EXPECT_EQ(*list, (std::vector<std::string> { "im20150103" }));
    phones.clear();
}

// A declined friend request tells the requester why, when the one who declined said it; an accept
// says nothing of a reason.
TEST_F(IMRelayTest, ADeclineTellsTheRequesterItsReason)
{
    auto& a = phone("a", "20150101");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    sandbox::Relay& relay = *server.relay();
    std::string asker = core::textAt(relay.handle("login", { { "username", "im20150103" }, { "platformToken", platformLogin("20150103") }, { "device", "c" } }, ""), "session");
    ASSERT_FALSE(asker.empty());
    // What the asker hears of its request since it last asked, as the relay hands it over.
    long long since = 0;
    auto answers = [&] {
        std::vector<std::pair<int, std::optional<std::string>>> heard;
        core::Value ask = core::Value::object();
        ask["since"] = since;
        core::Value got = relay.handle("events", ask, asker);
        for (const auto& e : got["events"]) {
            since = std::max(since, core::intAt(e, "seq"));
            if (core::textAt(e, "type") == "buddy") {
                auto event = im::wire::toBuddyEvent(e["event"]);
                heard.emplace_back(event.kind, event.message);
            }
        }
        return heard;
    };
    answers();
    const struct {
        const char* what;
        std::function<void(im::Client&, std::function<void(const im::OptionalError&)>)> answer;
        int kind;
        std::optional<std::string> heard;
    } cases[] = {
        { "declined with a reason", [](im::Client& c, auto done) { c.asyncRejectBuddyRequest("im20150103", "已拒绝", done); }, 2, "已拒绝" },
        { "declined without one", [](im::Client& c, auto done) { c.asyncRejectBuddyRequest("im20150103", "", done); }, 2, std::nullopt },
        { "accepted", [](im::Client& c, auto done) { c.asyncAcceptBuddyRequest("im20150103", done); }, 1, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(core::member(relay.handle("buddy/add", { { "username", "im20150101" } }, asker), "error"), nullptr);
        std::optional<im::OptionalError> done;
        c.answer(*a.client, [&](const im::OptionalError& e) { done = e; });
        ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
        ASSERT_EQ(code(*done), 0);
        // The answer's event is handed over once the relay's write of it is applied.
        std::vector<std::pair<int, std::optional<std::string>>> heard;
        waitFor([&] {
            auto more = answers();
            heard.insert(heard.end(), more.begin(), more.end());
            return !heard.empty();
        });
        EXPECT_EQ(heard, (std::vector<std::pair<int, std::optional<std::string>>> { { c.kind, c.heard } }));
    }
    phones.clear();
}

// The app's end cuts short the request the relay holds and asks nothing of what was queued behind it:
// its background work ends while the relay still holds that request, and no other reaches the relay.
// So does a move to another service.
TEST_F(IMRelayTest, TheAppsEndAsksTheRelayNothingMoreAndWaitsForNoAnswer)
{
    FrontRelay front(*server.relay());
    const struct {
        const char* what;
        std::function<void(Phone&)> end;
    } cases[] = {
        { "the app's end", [](Phone& p) { p.client->applicationEvent(im::AppEvent::WillTerminate); } },
        { "another service",
            [&](Phone& p) {
                std::string token = p.platformToken;
                p.client->setTransport(std::make_shared<im::HttpTransport>(server.messagingUrl(), [token] { return token; }));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& a = phone(c.what, "20150101", front.url());
        ASSERT_EQ(code(login(a, "im20150101")), 0);
        size_t joins = front.asked("chatroom/join"), adds = front.asked("buddy/add");
        front.holdNext("groups", false);
        a.client->asyncFetchMyGroupsList();
        ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 1; }, 60));
        // Behind it on the same queue.
        a.client->asyncJoinChatroom("kefu_room_01", {});
        a.client->asyncAddBuddy("im20150103", std::nullopt, {});
        core::RunLoop::main().runUntilIdle();

        c.end(a);
        EXPECT_TRUE(core::dispatch::waitUntilNoJobs(30)) << "the end waits for the relay";
        EXPECT_EQ(front.held(), 1);
        EXPECT_EQ(front.asked("chatroom/join"), joins);
        EXPECT_EQ(front.asked("buddy/add"), adds);
        front.release();
        ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 0; }));
        phones.clear();
    }
}

// A logoff ends the session on the phone at once and says so: the relay's answer to it is waited for
// off the main loop, and the next login after it.
TEST_F(IMRelayTest, ALogoffCompletesWhileTheRelayHoldsItAndTheNextLoginFollowsItsAnswer)
{
    FrontRelay front(*server.relay());
    auto& a = phone("a", "20150101", front.url());
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    front.holdNext("logout", true);
    std::optional<im::OptionalError> logoff;
    a.client->asyncLogoff(true, [&](const im::OptionalError& e) { logoff = e; });
    ASSERT_TRUE(waitFor([&] { return logoff.has_value(); }));
    EXPECT_EQ(code(*logoff), 0);
    EXPECT_FALSE(a.client->isLoggedIn());
    // The relay has it, and holds its answer.
    ASSERT_TRUE(KestroTest::waitFor([&] { return front.held() == 1; }, 60));

    std::optional<im::OptionalError> again;
    a.client->asyncLogin("im20150101", "im20150101", [&](const im::LoginInfo&, const im::OptionalError& e) { again = e; });
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(front.asked("login"), 1u) << "the login went out before the logoff's answer";
    front.release();
    ASSERT_TRUE(waitFor([&] { return again.has_value(); }));
    EXPECT_EQ(code(*again), 0);
    EXPECT_EQ(front.asked("login"), 2u);
    phones.clear();
}

} // namespace relay_test
