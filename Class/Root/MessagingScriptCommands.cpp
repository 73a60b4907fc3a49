#include "Root/MessagingScriptCommands.h"

#include "UI/Message/ChatScriptCommands.h"

#include "Service/LoginUserInfo.h"
#include "UI/Message/ChatSendHelper.h"
#include "Platform/Core/Clock.h"
#include "Platform/Core/Dispatch.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

namespace kestro {

namespace {

// The longest an `im expect` may wait, as a `wait` may.
constexpr double kLongestExpect = 24 * 3600;

// The sender data every chat message carries.
core::Value senderExt()
{
    auto record = LoginUserInfo::dictionary();
    return core::Value { { "user_name", core::textAt(record, "user_name") }, { "user_header", core::textAt(record, "user_pic") },
        { "user_sex", core::textAt(record, "sex") } };
}

// Whether the phone keeps a message from the account reading the text, however old: the whole
// conversation is looked through, page after page from the newest.
bool holdsText(const std::string& account, const std::string& text)
{
    auto conversation = im::Client::shared().conversationForChatter(account, im::ChatType::Chat, false);
    if (!conversation)
        return false;
    long long before = std::numeric_limits<long long>::max();
    std::string anchor;
    for (;;) {
        auto page = conversation->loadMoreMessageCopiesFrom(before, 200, anchor);
        if (page.empty())
            return false;
        for (const auto& m : page)
            if (!m.isOutgoing && m.from == account && m.firstBody() && m.firstBody()->text == text)
                return true;
        before = page.front().timestamp;
        anchor = page.front().messageId;
    }
}

// The other lines of a script do not wait for the messaging service; these commands ask about it,
// and first let what the client asked of it come back (a login just sent, what waited): the answers
// of its requests still out and what they start, each wait as long as a request may take.
void takeInMessagingReplies()
{
    auto& loop = core::RunLoop::main();
    double longest = net::HttpClient::shared().timeout() + 5;
    for (int round = 0; round < 50; ++round) {
        bool wasQuiet = core::dispatch::pendingJobs() == 0;
        if (!wasQuiet && !loop.runUntil([] { return core::dispatch::pendingJobs() == 0; }, longest))
            return;
        if (loop.runUntilIdle() == 0 && wasQuiet)
            return;
    }
}

// Waits up to `seconds` for `done` while time passes as in a `wait` of that length: the clock moves
// on with real time, so what the client does after a pause (a login tried again) happens within it,
// while the service answers in real time.
bool waitWhileTimePasses(const std::function<bool()>& done, double seconds)
{
    auto& loop = core::RunLoop::main();
    if (!core::Clock::current().isManual())
        return loop.runUntil(done, seconds);
    using steady = std::chrono::steady_clock;
    auto start = steady::now();
    double passed = 0;
    for (;;) {
        if (done())
            return true;
        double real = std::min(seconds, std::chrono::duration<double>(steady::now() - start).count());
        if (real > passed) {
            loop.advance(real - passed);
            passed = real;
        }
        if (passed >= seconds)
            return done();
        loop.runUntil(done, std::min(0.05, seconds - passed));
    }
}

bool im(const std::string& args, std::ostream& out, std::string& error)
{
    auto words = ui::splitScriptWords(args);
    auto& client = im::Client::shared();
    if (words.empty() || words[0] == "status" || words[0] == "send")
        takeInMessagingReplies();
    if (words.empty() || words[0] == "status") {
        std::string state = client.isLoggedIn()      ? "logged in as " + client.currentUsername()
            : client.isWaitingForService() ? "cannot reach the service; what the phone keeps for " + client.currentUsername()
                                           : "not logged in";
        out << "messaging: " << state << "\n";
        for (const auto& c : client.conversations()) {
            auto latest = c->latestMessage();
            out << "  " << c->conversationId() << " unread " << c->unreadMessagesCount();
            if (latest && latest->firstBody() && latest->firstBody()->type == im::BodyType::Text)
                out << " last \"" << latest->firstBody()->text << "\"";
            out << "\n";
        }
        return true;
    }
    if (words[0] == "send" && words.size() == 3) {
        if (!client.isLoggedIn()) {
            error = "the messaging client is not logged in";
            return false;
        }
        auto message = ChatSendHelper::sendTextMessageWithString(words[2], words[1], 0, false, senderExt());
        bool done = core::RunLoop::main().runUntil([&] { return message->deliveryState == im::DeliveryState::Delivered
                                                          || message->deliveryState == im::DeliveryState::Failed; },
            15);
        if (!done || message->deliveryState != im::DeliveryState::Delivered) {
            error = message->answerLost ? "it is not known whether the messaging service took the message (its answer was lost)"
                                        : "the message was not delivered";
            return false;
        }
        out << "sent to " << words[1] << ": " << words[2] << "\n";
        return true;
    }
    if (words[0] == "expect" && (words.size() == 3 || words.size() == 4)) {
        double seconds = 15;
        if (words.size() == 4) {
            char* end = nullptr;
            seconds = std::strtod(words[3].c_str(), &end);
            if (words[3].empty() || *end || !std::isfinite(seconds) || seconds < 0 || seconds > kLongestExpect) {
                error = "im expect waits from 0 to " + std::to_string(static_cast<int>(kLongestExpect)) + " seconds, not " + words[3];
                return false;
            }
        }
        if (!waitWhileTimePasses([&] { return holdsText(words[1], words[2]); }, seconds)) {
            error = "no message \"" + words[2] + "\" from " + words[1] + " arrived";
            return false;
        }
        out << "arrived from " << words[1] << ": " << words[2] << "\n";
        return true;
    }
    error = "usage: im send ACCOUNT TEXT | expect ACCOUNT TEXT [SECONDS] | status";
    return false;
}

} // namespace

void addMessagingScriptCommands(ui::ScriptRunner& runner)
{
    runner.addCommand("im", im, "send a message, wait for one, or show the messaging login and conversations",
        "im send ACCOUNT TEXT | expect ACCOUNT TEXT [SECONDS] | status");
    addChatScriptCommands(runner);
}

} // namespace kestro
