#pragma once
// The JSON the messaging client and the relay exchange: messages (without this phone's file paths),
// groups, read acknowledgements, buddy events and errors.

#include "Platform/Core/Value.h"
#include "Platform/Services/IM/Transport.h"
#include "Platform/Services/IM/Types.h"

namespace im::wire {

// A message as it travels: local paths and delivery flags of this phone stay behind.
core::Value fromMessage(const Message& message);
Message toMessage(const core::Value& v);
core::Value fromGroup(const Group& group);
Group toGroup(const core::Value& v);
core::Value fromAck(const ReadAck& ack);
ReadAck toAck(const core::Value& v);
core::Value fromBuddyEvent(const BuddyEvent& event);
BuddyEvent toBuddyEvent(const core::Value& v);
core::Value fromChatroom(const Chatroom& room);
Chatroom toChatroom(const core::Value& v);
// {"code": N, "info": text}, or null for none.
core::Value fromError(const OptionalError& error);
OptionalError toError(const core::Value& v);
std::vector<std::string> toNames(const core::Value& v);
// Whether an event of the relay's `events` or `waiting` answers can be taken: an object with its
// position, and a message, read receipt or buddy event with what the client needs of it. Events of
// other types are read (and passed over) by their position alone.
bool isReadableEvent(const core::Value& event);

} // namespace im::wire
