#pragma once
// What happens to a message between its sender and its receivers, written once for both services
// that carry messages: the in-process hub and the sandbox's relay. A service says what it knows
// (accounts, blocks, groups, rooms, what it accepted before) and how it stores a file and hands a
// message on; acceptMessage decides whether the message goes, under which id and sender, and who
// receives which copy of it.
//
// The caller holds its own lock around acceptMessage: every question below is asked under it.

#include "Platform/Services/IM/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace im {

// A message as it travels (texts, ext and the rest; files go separately) and how deep its ext may
// nest: every reply that carries a message must stay readable by the client.
constexpr size_t kMaxMessageBytes = 256 * 1024;
constexpr int kMaxExtDepth = 16;
// One file of a message.
constexpr size_t kMaxFileBytes = 10 * 1024 * 1024;

class MessageService {
public:
    virtual ~MessageService() = default;

    // Whether a one-to-one message may be addressed to this account.
    virtual bool hasAccount(const std::string& account) = 0;
    // Whether `receiver` refuses messages from `sender`.
    virtual bool blocks(const std::string& receiver, const std::string& sender) = 0;
    virtual std::optional<Group> findGroup(const std::string& groupId) = 0;
    virtual bool isBannedInGroup(const std::string& groupId, const std::string& member) = 0;
    // The occupants of a chat room; nothing when there is no such room.
    virtual std::optional<std::vector<std::string>> roomOccupants(const std::string& roomId) = 0;
    virtual const std::vector<std::string>& forbiddenWords() = 0;
    // Whether `bytes` more from `sender` (the message and its files) fit in what waits for the
    // receiver now. A one-to-one message that does not is refused, so that its sender can try again,
    // rather than dropped later.
    virtual bool hasRoomFor(const std::string& receiver, const std::string& sender, size_t bytes)
    {
        (void)receiver;
        (void)sender;
        (void)bytes;
        return true;
    }
    // The message accepted earlier under this id, while the service remembers it.
    virtual std::optional<Message> acceptedEarlier(const std::string& messageId) = 0;
    // Keeps a file that only `readers` may fetch; its remote path, or nothing when it cannot be kept.
    virtual std::optional<std::string> storeFile(const std::string& bytes, const std::vector<std::string>& readers) = 0;
    // Last word on a message about to go (the relay puts the platform's names of the sender in its ext).
    virtual void vouchForSender(Message& message)
    {
        (void)message;
    }
    // Remembers an accepted message for resends and read receipts.
    virtual void remember(const Message& message) = 0;
    // Hands a receiver its copy: to its live session, or, with keepForLater, into what waits for it.
    // wireBytes: about the size of the copy as it travels.
    virtual void deliver(const std::string& receiver, const Message& copy, bool keepForLater, size_t wireBytes) = 0;
    // After every receiver has its copy (the relay's service desk answers here).
    virtual void delivered(const Message& message)
    {
        (void)message;
    }
};

// Accepts `message` from `sender` (whoever holds the session, whatever the message says) and delivers
// it. files and thumbnails hold one entry per body ("" for none); the bodies get the remote paths of
// what was stored. A message id that was accepted from the same sender before is a resend: it is
// answered as the first time (its paths and sender) and delivered no second time. An id of another
// sender, or none, is replaced by a new one.
OptionalError acceptMessage(MessageService& service, const std::string& sender, Message& message,
    const std::vector<std::string>& files, const std::vector<std::string>& thumbnails);

} // namespace im
