#pragma once
// The customer-service desk behind the assistant account: a scripted bot that answers each message
// a student sends it. A greeting or an unknown question gets a menu of choices (ext "msgtype"
// {"choice": {"title", "list"}}; the app sends a picked choice back as a text); a choice gets its
// answer; "转人工" gets a transfer hint (ext "weichat" {"ctrlType": "TransferToKfHint",
// "ctrlArgs": {...}}); the transfer command "TransferToKf" gets the agent's greeting.

#include "Platform/Services/IM/Types.h"

#include <string>
#include <vector>

namespace sandbox {

// The choices of the desk's menu, in order.
const std::vector<std::string>& assistantMenuChoices();
// The desk's answers to one message sent to `desk` (none for messages it does not answer), each
// addressed back to the sender, stamped `nowMs`.
std::vector<im::Message> assistantReplies(const std::string& desk, const im::Message& in, long long nowMs);

} // namespace sandbox
