// Two messaging clients on one sandbox, talking through its relay over loopback HTTP.
#include "support/TestSupport.h"

#include "Service/AppConfig.h"
#include "Service/CPHttpManager.h"
#include "App/AppLauncher.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Sandbox/Relay.h"
#include "Sandbox/Server.h"

#include <gtest/gtest.h>

using namespace kestro::testing;

namespace relay_test {

// Every phone registers with this same key, so the clients belong to one messaging app.
constexpr const char* kAppKey = "campus#kestroapp";

// Turns an optional error into a plain number for the assertions, with 0 meaning that no error
// came back.
int code(const im::OptionalError& e)
{
    return e ? e->code : 0;
}

// Records what the client reports, in order of arrival, so a test can run the loop until an entry
// appears and then inspect it.
struct Events : im::ClientDelegate {
    std::vector<im::MessagePtr> received;
    // One entry per callback, so messages delivered in several batches stay grouped. A reader who
    // wants single messages has to flatten them.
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

// One phone: a client with its own store, its own transport and the platform session it signed in with.
struct Phone {
    // The transport reads this through a callback whenever it needs the token, so a test can swap
    // the session on an existing phone.
    std::string platformToken;
    // Declared before the client, which is built on a reference to it. Members are destroyed in
    // reverse order, so the client goes first.
    std::shared_ptr<im::HttpTransport> transport;
    std::unique_ptr<im::Client> client;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

class IMRelayTest : public KestroTest {
protected:
    void SetUp() override
    {
        KestroTest::SetUp();
        // The addresses and the public key are read from the server below, so it must be running
        // first. A failed ASSERT leaves SetUp before the configuration is touched.
        ASSERT_TRUE(server.start()) << server.error();
        // Has to happen before the first phone is made, because platformLogin passes no address of
        // its own.
        kestro::AppConfig::setCurrent(kestro::AppLauncher::configForSandbox(server.campusBaseUrl(), server.rollCallBaseUrl(), server.publicKey(), server.webSiteUrl()));
    }
    void TearDown() override
    {
        // Clients and transports go while the server is still running, so none of them outlives
        // the relay it talks to.
        phones.clear();
        server.stop();
        KestroTest::TearDown();
    }

    static std::string platformLogin(const std::string& code, const std::string& password = "abc123")
    {
        auto reply = kestro::CPHttpManager::requestFunctionSync("Member_Login", { code, password, "" });
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failure the caller still gets whatever token text the reply
        // holds.
        EXPECT_TRUE(reply.ok()) << "the platform login of " << code << " failed";
        return core::textAt(reply.json(), "token");
    }

    // Makes the phone on the first call for a name. Later calls return the same one and ignore
    // platformUser. The reference stays valid until TearDown clears the map.
    Phone& phone(const std::string& name, const std::string& platformUser)
    {
        // A new name inserts a null pointer, which is how the next line recognises a phone that is
        // still to be built.
        auto& p = phones[name];
        if (!p) {
            p = std::make_unique<Phone>();
            p->platformToken = platformLogin(platformUser);
            // The callback keeps the Phone's own address, which stays fixed on the heap while the
            // map owns it. Capturing the local reference p would tie the callback to the map's
            // slot instead.
            auto* raw = p.get();
            p->transport = std::make_shared<im::HttpTransport>(server.messagingUrl(), [raw] { return raw->platformToken; });
            // The store's directory comes from the phone's name and not the user, so two phones of
            // one user, such as "first" and "second", keep separate stores.
            p->client = std::make_unique<im::Client>(*p->transport, m_home->path() / ("phone-" + name));
            p->client->registerSDKWithAppKey(kAppKey);
            // Added before any login, so that messages handed over during the login are recorded
            // too.
            p->client->addDelegate(p->events);
        }
        return *p;
    }

    static im::OptionalError login(Phone& p, const std::string& account)
    {
        // The outer optional says whether the completion ran, the inner one whether it brought an
        // error. A successful login is therefore an outer value holding an empty inner one.
        std::optional<im::OptionalError> result;
        p.client->asyncLogin(account, account, [&](const im::LoginInfo&, const im::OptionalError& e) { result = e; });
        core::RunLoop::main().runUntil([&] { return result.has_value(); }, 10);
        // Lets work already queued behind the completion finish before the test goes on.
        core::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(result.has_value()) << "login did not complete";
        // A login that never completes gives code -1, so it cannot pass for the 0 of a success.
        return result.value_or(im::Error { -1, "no completion" });
    }

    // Works like login but adds no expectation of its own; a missing completion shows up as code
    // -1 in the caller's check.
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
        // Evaluated again after the loop returns, so the result tells a condition that was met
        // from a time limit that ran out.
        return condition();
    }

    // Sends and waits for the delivery report.
    static im::MessagePtr send(Phone& p, im::MessagePtr message)
    {
        auto sent = p.client->sendMessage(message);
        // Failed ends the wait as well, so a refused message returns at once instead of using up
        // the ten seconds. The result of the wait is dropped, so callers check deliveryState
        // themselves.
        waitFor([&] { return sent->deliveryState == im::DeliveryState::Delivered || sent->deliveryState == im::DeliveryState::Failed; });
        return sent;
    }

    core::fs::path writeFile(const std::string& name, const std::string& bytes)
    {
        auto path = m_home->path() / name;
        core::files::writeAtomically(path, bytes);
        return path;
    }

    // Declared before the phones, so it is destroyed after them even if TearDown did not clear the
    // map.
    sandbox::Server server;
    std::map<std::string, std::unique_ptr<Phone>> phones;
};

TEST_F(IMRelayTest, EveryKindOfBodyArrivesWithItsFiles)
{
    auto& a = phone("a", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(a, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);

    // The space after \xe0 matters: a hex escape takes every hex digit that follows, so an "a"
    // directly behind it would become part of the escape. The bytes above 0x7f show that files
    // travel as binary and not as text.
    std::string picture = "\xff\xd8\xff\xe0 a picture", voice = "#!AMR\n a voice";
    struct Case {
        const char* what;
        im::MessageBody body;
        // Empty for a body without an attachment, which ends that case before the download part.
        std::string fileBytes;
    } cases[] = {
        { "text", im::MessageBody::makeText("你好 [):]"), "" },
        { "picture", im::MessageBody::makeImage(writeFile("p.jpg", picture).string(), "image.jpg", { 40, 30 }), picture },
        { "voice", im::MessageBody::makeVoice(writeFile("v.amr", voice).string(), "audio", 3), voice },
        { "location", im::MessageBody::makeLocation(30.5, 114.25, "图书馆"), "" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages from earlier cases stay in the list, so the wait is for growth and not for a
        // non-empty list. In the third case before is 2 and the wait ends at 3.
        size_t before = b.events->received.size();
        auto sent = send(a, im::Client::makeMessage("imdemo2015", c.body, im::ChatType::Chat));
        ASSERT_EQ(sent->deliveryState, im::DeliveryState::Delivered);
        ASSERT_TRUE(waitFor([&] { return b.events->received.size() > before; }));
        auto got = b.events->received.back();
        EXPECT_EQ(got->from, "im20150101");
        // In a one-to-one chat the receiver's conversation is named after the other party, so here
        // it equals the sender.
        EXPECT_EQ(got->conversationId, "im20150101");
        ASSERT_EQ(got->bodies.size(), 1u);
        const auto& body = got->bodies[0];
        // The same checks run for every kind of body. Fields that a kind does not use must simply
        // come out the same on both sides.
        EXPECT_EQ(body.type, c.body.type);
        EXPECT_EQ(body.text, c.body.text);
        EXPECT_EQ(body.address, c.body.address);
        EXPECT_DOUBLE_EQ(body.latitude, c.body.latitude);
        EXPECT_EQ(body.duration, c.body.duration);
        if (c.fileBytes.empty())
            continue;
        // The message arrives without its file. The path is filled in by the fetch below, and the
        // bytes are then read back from it.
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
    // The account is known to the relay but offline, so the two messages that follow have to be
    // kept for it.
    ASSERT_EQ(code(logoff(b)), 0);

    send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("明天见"), im::ChatType::Chat));
    send(a, im::Client::makeMessage("group_se1501", im::MessageBody::makeText("班会"), im::ChatType::GroupChat));
    EXPECT_TRUE(b.events->received.empty());

    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    // The platform's own senders have seeded messages waiting for this account too: only Zhang San's count here.
    auto fromZhang = [&] {
        // Rebuilt from every batch on each call, since the two messages may come in separate
        // batches and the wait below calls this repeatedly.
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
    // Comparing the vectors checks the order too: waiting messages arrive in the order they were
    // sent.
    EXPECT_EQ(texts, (std::vector<std::string> { "明天见", "班会" }));
    // For a group message the conversation is the group, while the member who wrote it is in
    // groupSenderName. Its from field names the member as well, or the filter above would have
    // dropped it.
    EXPECT_EQ(arrived[1]->conversationId, "group_se1501");
    EXPECT_EQ(arrived[1]->groupSenderName, "im20150101");
    auto unread = [&](const std::string& chatter, im::ChatType type) {
        auto c = b.client->conversationForChatter(chatter, type, false);
        // -1 stands for no conversation, which keeps that case apart from a conversation with
        // nothing unread. The cast gives both branches a signed type.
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
    // Checked before the receipt goes out, so that the true value at the end can only come from
    // the receipt.
    EXPECT_FALSE(sent->isReadAcked);

    b.client->sendReadAck(b.events->received[0]);
    ASSERT_TRUE(waitFor([&] { return !a.events->acks.empty(); }));
    // Both sides know the message by the same id, which is how the receipt finds the sender's
    // copy. The flag then changes on the very object that send returned.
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
    // makeMessage takes no sender, so the false one is written into the finished message.
    forged->from = "im20150102";
    send(a, forged);
    ASSERT_TRUE(waitFor([&] { return !b.events->received.empty(); }));
    auto got = b.events->received[0];
    // The sender comes from the session that sent the message, and the conversation follows from
    // it.
    EXPECT_EQ(got->from, "im20150101");
    EXPECT_EQ(got->conversationId, "im20150101");
    // The name and sex in the extension are those of the signed-in user, not the ones supplied.
    // The header reads as empty text, so the supplied link does not reach the receiver.
    EXPECT_EQ(core::textAt(got->ext, "user_name"), "张三");
    EXPECT_EQ(core::textAt(got->ext, "user_header"), "");
    EXPECT_EQ(core::textAt(got->ext, "user_sex"), "男");
    // Nothing arrived in the name of the account that was claimed.
    EXPECT_EQ(b.client->conversationForChatter("im20150102", im::ChatType::Chat, false), nullptr);
}

TEST_F(IMRelayTest, APlatformSessionOpensOnlyItsOwnUsersAccount)
{
    auto& a = phone("a", "20150101");
    // The phone holds the platform session of 20150101 but asks for another user's account, and
    // the relay reports that as a wrong password.
    EXPECT_EQ(code(login(a, "imdemo2015")), im::kErrorInvalidPassword);
    EXPECT_FALSE(a.client->isLoggedIn());
    // Asks the relay as well as the client, since a refused login must not leave the account
    // marked online on the server either.
    EXPECT_FALSE(server.relay()->isOnline("imdemo2015"));

    // An ended platform session opens nothing either.
    a.platformToken = "0123456789abcdef";
    // The same client is used again: its transport picks up the replaced token by itself. The
    // expectation is just some error, with no particular code fixed.
    EXPECT_NE(code(login(a, "im20150101")), 0);
    EXPECT_FALSE(a.client->isLoggedIn());
}

TEST_F(IMRelayTest, ALoginOnAnotherDeviceEndsTheFirstSession)
{
    auto& first = phone("first", "20150101");
    // The same platform user signs in once more, so the two phones have separate sessions and
    // stores but share one messaging account.
    auto& second = phone("second", "20150101");
    auto& b = phone("b", "demo2015");
    ASSERT_EQ(code(login(first, "im20150101")), 0);
    ASSERT_EQ(code(login(b, "imdemo2015")), 0);
    ASSERT_EQ(code(login(second, "im20150101")), 0);

    // The first phone learns of this through its delegate, so the loop has to run until the notice
    // arrives. The newer phone gets no such notice.
    ASSERT_TRUE(waitFor([&] { return first.events->loginsElsewhere == 1; }));
    EXPECT_FALSE(first.client->isLoggedIn());
    EXPECT_EQ(second.events->loginsElsewhere, 0);

    // Messages now reach the second device only.
    send(b, im::Client::makeMessage("im20150101", im::MessageBody::makeText("在吗"), im::ChatType::Chat));
    // Waiting for the second phone first gives the message time to arrive before the first phone's
    // list is checked for being empty.
    ASSERT_TRUE(waitFor([&] { return !second.events->received.empty(); }));
    EXPECT_TRUE(first.events->received.empty());
}

TEST_F(IMRelayTest, ServiceErrorsKeepTheirCodes)
{
    auto& a = phone("a", "20150101");
    // Logging off before any login still runs the completion, with its own code and not the -1 of
    // the time limit.
    EXPECT_EQ(code(logoff(a)), im::kErrorNotLoggedIn);
    ASSERT_EQ(code(login(a, "im20150101")), 0);

    // The list is set on the running relay and applies to messages sent from then on. The word is
    // found inside a longer text, as the message below shows.
    server.relay()->setForbiddenWords({ "作弊" });
    auto rejected = send(a, im::Client::makeMessage("imdemo2015", im::MessageBody::makeText("一起作弊"), im::ChatType::Chat));
    EXPECT_EQ(rejected->deliveryState, im::DeliveryState::Failed);
    // The delivery state and the delegate's report are separate signals, so the test waits for the
    // report before reading its code.
    ASSERT_TRUE(waitFor([&] { return !a.events->sendCodes.empty(); }));
    EXPECT_EQ(a.events->sendCodes.back(), im::kErrorMessageRejected);

    std::vector<int> joins;
    // Joins the same room twice without leaving it: the first pass gives 0, the second the
    // already-joined error.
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
    // The comparison is exact in members and order. The user 20150103 is not among them, and is no
    // buddy of the first user yet either.
    EXPECT_EQ((*groups)[0].members, (std::vector<std::string> { "im20150101", "imdemo2015", "im20150102" }));
    EXPECT_EQ(a.client->buddyList(), (std::vector<std::string> { "im20150102", "imdemo2015" }));

    // A request, its acceptance, then removal and blocking.
    ASSERT_EQ(code(c.client->addBuddy("im20150101", std::string("我是钱七"))), 0);
    ASSERT_TRUE(waitFor([&] { return !a.events->buddyRequests.empty(); }));
    EXPECT_EQ(a.events->buddyRequests[0].first, "im20150103");
    // Compared as an optional, so a request that lost its text would differ from one whose text is
    // empty.
    EXPECT_EQ(a.events->buddyRequests[0].second, std::optional<std::string>("我是钱七"));
    ASSERT_EQ(code(a.client->acceptBuddyRequest("im20150103")), 0);
    // The requester's list is read after the acceptance notice has arrived, as it is the other
    // phone that accepted.
    ASSERT_TRUE(waitFor([&] { return !c.events->accepted.empty(); }));
    EXPECT_EQ(c.client->buddyList(), (std::vector<std::string> { "im20150101" }));

    EXPECT_EQ(code(a.client->removeBuddy("im20150103")), 0);
    // One side's removal ends the friendship for both. There is no wait here, so the other
    // client's list must be up to date as soon as removeBuddy returns.
    EXPECT_TRUE(c.client->buddyList().empty());
    EXPECT_EQ(code(a.client->blockBuddy("im20150103")), 0);
    EXPECT_EQ(a.client->blockedList(), (std::vector<std::string> { "im20150103" }));
    // Blocking makes the blocked account's message fail for its sender instead of dropping it
    // silently.
    auto refused = send(c, im::Client::makeMessage("im20150101", im::MessageBody::makeText("?"), im::ChatType::Chat));
    EXPECT_EQ(refused->deliveryState, im::DeliveryState::Failed);
    EXPECT_EQ(code(a.client->unblockBuddy("im20150103")), 0);
    auto through = send(c, im::Client::makeMessage("im20150101", im::MessageBody::makeText("!"), im::ChatType::Chat));
    // The two are no longer buddies at this point, so a message needs no friendship, just the
    // absence of a block.
    EXPECT_EQ(through->deliveryState, im::DeliveryState::Delivered);

    std::optional<im::OptionalError> banned;
    a.client->asyncBanGroupMember("group_se1501", "imdemo2015", true, [&](const im::OptionalError& e) { banned = e; });
    ASSERT_TRUE(waitFor([&] { return banned.has_value(); }));
    // The user is a member of the group, even the first one listed, but not its owner, so the ban
    // is refused.
    EXPECT_EQ(code(*banned), im::kErrorNotGroupOwner);
}

} // namespace relay_test
