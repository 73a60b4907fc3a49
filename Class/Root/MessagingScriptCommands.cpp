#include "Root/MessagingScriptCommands.h"

#include "UI/Message/ChatScriptCommands.h"

#include "Service/LoginUserInfo.h"
#include "UI/Message/ChatSendHelper.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Services/IM/Client.h"

#include <cstdlib>
#include <limits>
#include <ostream>

namespace kestro {

namespace {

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

bool im(const std::string& args, std::ostream& out, std::string& error)
{
    auto words = ui::splitScriptWords(args);
    auto& client = im::Client::shared();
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
            error = "the message was not delivered";
            return false;
        }
        out << "sent to " << words[1] << ": " << words[2] << "\n";
        return true;
    }
    if (words[0] == "expect" && (words.size() == 3 || words.size() == 4)) {
        double seconds = words.size() == 4 ? std::atof(words[3].c_str()) : 15;
        if (!core::RunLoop::main().runUntil([&] { return holdsText(words[1], words[2]); }, seconds)) {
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
