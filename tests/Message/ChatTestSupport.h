#pragma once
// The chat screens' fixture: the app launched as a signed-in student (tab root, messaging login) and
// other students' phones on the same messaging service that send and receive.

#include "ScreenTest.h"
#include "support/FrontRelay.h"

#include "Root/AppLauncher.h"
#include "Root/CPTabBarController.h"
#include "Service/CPHttpManager.h"
#include "Service/HeadlineDayStamp.h"
#include "Service/LoginUserInfo.h"
#include "UI/Message/ChatListViewController.h"
#include "UI/Message/ChatMessageCell.h"
#include "UI/Message/ChatViewController.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/Services/IM/HttpTransport.h"
#include "Platform/Services/IM/Hub.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScriptRunner.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestro::testing {

class ChatScreenTest : public ScreenTest {
protected:
    void TearDown() override
    {
        m_peers.clear();
        m_peerTransports.clear();
        if (m_onRelay || m_front)
            im::Client::shared().setTransport(nullptr);
        // The relay in front goes before the sandbox stops the one behind it: a request still passing
        // would reach a relay that is gone.
        m_front.reset();
        ScreenTest::TearDown();
    }

    // The app's messages go through the sandbox's relay, as outside the tests, and so do the peers'
    // (each a phone signed in to the platform as its own student): for what the platform's server
    // learns from the relay. The app's may go through another address in front of it (a relay that
    // holds what passes). Called before launchAs.
    void useRelay(const std::string& url = {})
    {
        m_onRelay = true;
        AppLauncher::useMessagingRelay(url.empty() ? sandbox->messagingUrl() : url);
    }

    // Runs script lines as a person types them; the first failure as "line: error" ("" when all ran).
    std::string run(const std::vector<std::string>& lines)
    {
        for (const auto& line : lines) {
            bool ok = m_script.runLine(line);
            settle();
            if (!ok)
                return line + ": " + m_script.lastError();
        }
        return {};
    }

    // A relay in front of the sandbox's, which can hold or spoil what passes; the fixture keeps it
    // until the app has let go of it.
    FrontRelay& relayInFront()
    {
        m_front = std::make_unique<FrontRelay>(*sandbox->relay());
        return *m_front;
    }

    // Signs in as the student, launches the app to its tab root and waits for the messaging login.
    void launchAs(const std::string& user, const std::string& password = "abc123")
    {
        // Today's headline was shown already (its toast would come at any moment otherwise).
        HeadlineDayStamp::setTime("2026-03-02");
        signedInAs(user, password);
        auto reply = CPHttpManager::requestFunctionSync("Member_Login", { user, password, "" });
        ASSERT_TRUE(reply.ok());
        LoginUserInfo::store(reply.json());
        launchApp();
        waitUntil([] { return im::Client::shared().isLoggedIn(); });
        settleWithRelay();
        sandbox->clearRequests();
    }

    // Settles, the relay's answers included: nothing that waits for the app to settle waits for the
    // messaging relay, so this also waits for the jobs that wait on it (a test's relay answers at once
    // unless it holds the request: never use this while it holds one), and for what they start.
    void settleWithRelay()
    {
        for (int round = 0; round < 100; ++round) {
            settle();
            if (core::dispatch::pendingJobs() == 0 && core::RunLoop::main().runUntilIdle() == 0)
                return;
            EXPECT_TRUE(waitFor([] { return core::dispatch::pendingJobs() == 0; }, 30)) << "a request to the relay is held";
        }
    }

    // Another student's phone ("im" + the student's number; the password signs it in to the platform
    // when the messages go through the relay).
    im::Client& peer(const std::string& account, const std::string& password = "abc123")
    {
        auto& slot = m_peers[account];
        if (!slot) {
            auto home = m_home->path() / ("phone-" + account);
            if (m_onRelay) {
                auto reply = CPHttpManager::requestFunctionSync("Member_Login", { account.substr(2), password, "" });
                EXPECT_TRUE(reply.ok()) << account;
                std::string token = core::textAt(reply.json(), "token");
                auto& transport = m_peerTransports[account];
                transport = std::make_shared<im::HttpTransport>(sandbox->messagingUrl(), [token] { return token; });
                slot = std::make_unique<im::Client>(*transport, home);
            } else {
                slot = std::make_unique<im::Client>(im::Hub::shared(), home);
            }
            slot->registerSDKWithAppKey("campus#kestroapp");
            bool done = false;
            slot->asyncLogin(account, account, [&](const im::LoginInfo&, const im::OptionalError&) { done = true; });
            core::RunLoop::main().runUntil([&] { return done; });
            // What waited for the peer, asked for once its login completed.
            settleWithRelay();
        }
        return *slot;
    }

    // A message from a peer to the signed-in student (im20150101 unless said), at a given time
    // (milliseconds; 0: now), with the sender's name and picture in its ext.
    im::MessagePtr peerSends(const std::string& from, const im::MessageBody& body, long long timestampMs = 0,
        const std::string& to = "im20150101", core::Value ext = nullptr)
    {
        if (ext.is_null())
            ext = core::Value { { "user_name", "同学" + from.substr(from.size() - 2) }, { "user_header", "" }, { "user_sex", "男" } };
        auto message = im::Client::makeMessage(to, body, im::ChatType::Chat, ext);
        message->timestamp = timestampMs;
        auto sent = peer(from).sendMessage(message);
        waitUntil([&] { return sent && sent->deliveryState != im::DeliveryState::Delivering; });
        if (sent && sent->deliveryState == im::DeliveryState::Delivered && to == im::Client::shared().currentUsername())
            waitUntil([&] { return im::Client::shared().messageWithId(sent->messageId) != nullptr; });
        core::RunLoop::main().runUntilIdle();
        driver.idle();
        return sent;
    }
    im::MessagePtr peerSendsText(const std::string& from, const std::string& text, long long timestampMs = 0)
    {
        return peerSends(from, im::MessageBody::makeText(text), timestampMs);
    }

    std::shared_ptr<CPTabBarController> tabRoot() const { return CPTabBarController::current(); }
    ui::NavigationController& messagesStack() const
    {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabRoot()->viewControllers().at(0));
        return *nav;
    }
    std::shared_ptr<ChatListViewController> chatList() const
    {
        return std::dynamic_pointer_cast<ChatListViewController>(messagesStack().viewControllers().at(0));
    }
    std::shared_ptr<ui::ViewController> topOfMessages() const { return messagesStack().topViewController(); }
    // The messages tab's badge once every count of the unread messages asked for so far is back:
    // they are worked out off the main loop.
    std::optional<std::string> settledBadge()
    {
        waitUntil([&] { return tabRoot()->unreadCountsOut() == 0; });
        return driver.tabBadge(0);
    }

    // Opens the chat with a peer from the student's side.
    std::shared_ptr<ChatViewController> openChat(const std::string& peerAccount, const std::string& title = "李四")
    {
        auto chat = ChatViewController::initWithChatter(peerAccount, 0);
        chat->chatterTitle = title;
        chat->delelgate = chatList();
        messagesStack().pushViewController(chat, false);
        driver.settle();
        settleChat(*chat);
        return chat;
    }
    void settleChat(ChatViewController& chat)
    {
        waitUntil([&] { return chat.pendingWork() == 0; });
        core::RunLoop::main().runUntilIdle();
        driver.idle();
    }
    std::shared_ptr<ChatMessageCell> cellAt(ChatViewController& chat, int row)
    {
        chat.tableView()->scrollToRowAtIndexPath({ 0, row }, ui::TableViewScrollPosition::Middle, false);
        chat.tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<ChatMessageCell>(chat.tableView()->cellForRowAtIndexPath({ 0, row }));
    }
    std::shared_ptr<ChatMessageCell> lastCell(ChatViewController& chat)
    {
        return cellAt(chat, static_cast<int>(chat.dataSource().size()) - 1);
    }

    // Milliseconds of a Shanghai wall-clock time.
    static long long msAt(const std::string& text);

    // Gone after the phones that use them.
    std::map<std::string, std::shared_ptr<im::HttpTransport>> m_peerTransports;
    std::map<std::string, std::unique_ptr<im::Client>> m_peers;
    bool m_onRelay = false;
    std::unique_ptr<FrontRelay> m_front;

    std::ostringstream m_scriptLog;
    ui::ScriptRunner m_script { m_scriptLog };
};

inline long long ChatScreenTest::msAt(const std::string& text)
{
    auto date = core::DateFormatter("yyyy-MM-dd HH:mm:ss", core::TimeZone("Asia/Shanghai")).date(text);
    return date ? static_cast<long long>(date->seconds * 1000) : 0;
}

} // namespace kestro::testing
