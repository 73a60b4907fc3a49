#pragma once
// Events of the messaging client. A delegate is held weakly and called on the main loop; every event
// has an empty default, so a delegate overrides only what it handles.

#include "Platform/Services/IM/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace im {

enum class ConnectionState { Connected, Disconnected };

class ClientDelegate {
public:
    virtual ~ClientDelegate() = default;

    // --- session ---
    // The saved session is being restored at launch (automatic login); error when it cannot be.
    virtual void willAutoLogin(const LoginInfo&, const OptionalError&) { }
    virtual void didAutoLogin(const LoginInfo&, const OptionalError&) { }
    // The same account logged in on another device; this client is logged out.
    virtual void didLoginFromOtherDevice() { }
    virtual void didConnectionStateChanged(ConnectionState) { }

    // --- chat ---
    virtual void didReceiveMessage(const MessagePtr&) { }
    virtual void didReceiveCmdMessage(const MessagePtr&) { }
    // Messages kept by the service while this account was away, delivered at login.
    virtual void didReceiveOfflineMessages(const std::vector<MessagePtr>&) { }
    virtual void didUnreadMessagesCountChanged() { }
    virtual void didUpdateConversationList() { }
    // Delivery report of a message this client sent: its state is now Delivered, or Failed with error.
    virtual void didSendMessage(const MessagePtr&, const OptionalError&) { }
    virtual void didReceiveHasReadResponse(const ReadAck&) { }
    // A fetch of an attachment or thumbnail finished.
    virtual void didMessageAttachmentsStatusChanged(const MessagePtr&, const OptionalError&) { }

    // --- groups ---
    virtual void didUpdateGroupList(const std::vector<Group>&, const OptionalError&) { }
    virtual void didLeaveGroup(const std::string& /*groupId*/, const std::string& /*reason*/) { }
    virtual void didReceiveGroupRejectFrom(const std::string& /*groupId*/, const std::string& /*groupName*/,
        const std::string& /*reason*/) { }
    virtual void didReceiveApplyToJoinGroup(const std::string& /*groupId*/, const std::string& /*groupName*/,
        const std::string& /*applicant*/, const std::string& /*reason*/, const OptionalError&) { }

    // --- chat rooms ---
    virtual void chatroomDidJoinOccupant(const Chatroom&, const std::string& /*username*/) { }
    virtual void chatroomDidLeaveOccupant(const Chatroom&, const std::string& /*username*/) { }
    virtual void didBeKickedOutOfChatroom(const Chatroom&) { }

    // --- buddies ---
    // message: none when the requester gave none (an empty text is a message).
    virtual void didReceiveBuddyRequest(const std::string& /*username*/, const std::optional<std::string>& /*message*/) { }
    virtual void didAcceptedByBuddy(const std::string& /*username*/) { }
    virtual void didRejectedByBuddy(const std::string& /*username*/) { }
};

} // namespace im
