/*
 * Takes one message from its sender to its receivers, with accounts, groups, rooms and storage all
 * behind MessageService. Checks come before effects: size and depth, a resend's answer, id and
 * sender, forbidden words and the receivers are settled before a file is stored or the message is
 * remembered. After that the receivers are handed a copy made for them. The message is changed in
 * place along the way, so one refused late may already hold a new id and sender.
 */
#include "Platform/Services/IM/Sending.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Services/IM/Wire.h"

#include <algorithm>

namespace im {

namespace {

// Whether no list or object in v opens more than `levels` levels.
bool nestingWithin(const core::Value& v, int levels)
{
    // A plain value costs no level, so it passes even at 0, while a list or object there fails
    // even when empty. With levels 1, {"a":1} passes, but {"a":{}} asks about {} with 0 and fails.
    // The recursion stops at the limit, however deep the input goes.
    if (!v.is_structured())
        return true;
    if (levels <= 0)
        return false;
    return std::all_of(v.begin(), v.end(), [&](const core::Value& child) { return nestingWithin(child, levels - 1); });
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Who receives a message besides its sender; an error when it may not go there.
OptionalError receiversOf(MessageService& service, const std::string& sender, const Message& m, size_t bytes,
    std::vector<std::string>& out)
{
    switch (m.chatType) {
    case ChatType::Chat:
        if (m.to == sender || !service.hasAccount(m.to))
            return makeError(kErrorUserNotFound, "no such account");
        if (service.blocks(m.to, sender))
            return makeError(kErrorUserBlocked, "the receiver does not take messages from this account");
        // Room for the message, the envelope it waits in and its files.
        if (!service.hasRoomFor(m.to, sender, bytes))
            return makeError(kErrorReceiverQueueFull, "too much is waiting for the receiver");
        out.push_back(m.to);
        return std::nullopt;
    case ChatType::GroupChat: {
        auto g = service.findGroup(m.to);
        if (!g)
            return makeError(kErrorGroupNotFound, "no such group");
        if (g->owner != sender && !contains(g->members, sender))
            return makeError(kErrorNotGroupMember, "not a member of the group");
        if (service.isBannedInGroup(m.to, sender))
            return makeError(kErrorBannedInGroup, "this member may not speak in the group");
        for (const auto& member : g->members)
            if (member != sender)
                out.push_back(member);
        // The owner need not be listed among the members. With owner A, members B and C and sender
        // B, the loop gives C and this adds A; an owner who is listed is not added twice.
        if (!g->owner.empty() && g->owner != sender && !contains(g->members, g->owner))
            out.push_back(g->owner);
        return std::nullopt;
    }
    case ChatType::ChatRoom: {
        auto occupants = service.roomOccupants(m.to);
        if (!occupants)
            return makeError(kErrorChatroomNotFound, "no such chat room");
        if (!contains(*occupants, sender))
            return makeError(kErrorNotInChatroom, "not in the chat room");
        for (const auto& o : *occupants)
            if (o != sender)
                out.push_back(o);
        return std::nullopt;
    }
    }
    return makeError(kErrorInvalidMessage, "unknown kind of chat");
}

// What the service answers for a resend: the first acceptance's sender and paths.
void answerAsBefore(Message& message, const Message& earlier)
{
    message.from = earlier.from;
    message.groupSenderName = earlier.groupSenderName;
    // Bodies are paired by position; with 3 now and 2 then, the third keeps what it came with.
    for (size_t i = 0; i < message.bodies.size() && i < earlier.bodies.size(); ++i) {
        message.bodies[i].remotePath = earlier.bodies[i].remotePath;
        message.bodies[i].thumbnailRemotePath = earlier.bodies[i].thumbnailRemotePath;
        message.bodies[i].fileLength = earlier.bodies[i].fileLength;
    }
    message.deliveryState = DeliveryState::Delivered;
}

} // namespace

OptionalError acceptMessage(MessageService& service, const std::string& sender, Message& m,
    const std::vector<std::string>& files, const std::vector<std::string>& thumbnails)
{
    if (m.to.empty() || m.bodies.empty())
        return makeError(kErrorInvalidMessage, "a message needs a receiver and a body");
    if (!nestingWithin(m.ext, kMaxExtDepth))
        return makeError(kErrorInvalidMessage, "the message's ext nests too deep");
    size_t wireBytes = wire::fromMessage(m).dump().size();
    if (wireBytes > kMaxMessageBytes)
        return makeError(kErrorInvalidMessage, "the message is too large");

    // Looked up before the words and the receivers are checked, so a resend gets its first answer
    // even if the receiver has blocked the sender since. An id that belongs to another sender is
    // dropped and replaced below.
    if (!m.messageId.empty()) {
        if (auto earlier = service.acceptedEarlier(m.messageId)) {
            if (earlier->from == sender) { // its first answer did not reach the sender
                answerAsBefore(m, *earlier);
                return std::nullopt;
            }
            m.messageId.clear();
        }
    }
    if (m.messageId.empty() || !isValidId(m.messageId))
        m.messageId = newMessageId();
    m.from = sender;
    m.groupSenderName = m.chatType == ChatType::Chat ? std::string() : sender;
    // The match is by bytes, case included, and only in Text bodies. An empty word would be found
    // in every text, so it is passed over.
    for (const auto& b : m.bodies)
        if (b.type == BodyType::Text)
            for (const auto& word : service.forbiddenWords())
                if (!word.empty() && b.text.find(word) != std::string::npos)
                    return makeError(kErrorMessageRejected, "the message holds forbidden words");

    // What the message's files add to what waits for its receiver.
    size_t fileBytes = 0;
    for (size_t i = 0; i < m.bodies.size(); ++i)
        if (m.bodies[i].hasFile())
            fileBytes += (i < files.size() ? files[i].size() : 0) + (i < thumbnails.size() ? thumbnails[i].size() : 0);
    std::vector<std::string> receivers;
    // With 300 wire bytes, a 1000-byte file and a 200-byte thumbnail, 300 + 64 + 1200 = 1564 bytes
    // are asked for. The figure counts for one-to-one chats; groups and rooms ignore it.
    if (auto error = receiversOf(service, sender, m, wireBytes + 64 + fileBytes, receivers))
        return error;
    // Comes before remember and the copy, so both hold what the service adds here.
    service.vouchForSender(m);

    // The files; only the sender and the receivers may fetch them.
    std::vector<std::string> readers = receivers;
    readers.push_back(sender);
    // True also when there is nothing to store, and path then stays as it was. False refuses the
    // whole message.
    auto store = [&](const std::vector<std::string>& list, size_t i, std::string& path) {
        if (i >= list.size() || list[i].empty())
            return true;
        if (list[i].size() > kMaxFileBytes)
            return false;
        auto stored = service.storeFile(list[i], readers);
        if (!stored)
            return false;
        path = *stored;
        return true;
    };
    for (size_t i = 0; i < m.bodies.size(); ++i) {
        auto& b = m.bodies[i];
        if (!b.hasFile())
            continue;
        // Paths the sender filled in are dropped, so that what remains came from storeFile.
        b.remotePath.clear();
        b.thumbnailRemotePath.clear();
        if (!store(files, i, b.remotePath) || !store(thumbnails, i, b.thumbnailRemotePath))
            return makeError(kErrorAttachmentNotFound, "a file of the message could not be stored");
        // A path here means store got past its bounds check, so files[i] exists.
        if (!b.remotePath.empty())
            b.fileLength = static_cast<long long>(files[i].size());
        if (b.type == BodyType::Image && b.thumbnailRemotePath.empty())
            b.thumbnailRemotePath = b.remotePath;
    }
    m.deliveryState = DeliveryState::Delivered;
    // A resend is answered from what is remembered here, so the sender, paths and lengths must be
    // final by now.
    service.remember(m);

    // What the receivers get: the service's copy, unread, without the sender's files on its phone.
    Message copy = m;
    copy.isRead = false;
    copy.isReadAcked = false;
    copy.isOutgoing = false;
    for (auto& body : copy.bodies) {
        if (!body.hasFile())
            continue;
        body.localPath.clear();
        body.thumbnailLocalPath.clear();
        body.downloadState = DownloadState::Pending;
        body.thumbnailDownloadState = DownloadState::Pending;
    }
    bool keepForLater = m.chatType != ChatType::ChatRoom;
    // Measured before the sender's names and the files' paths went in, with room for those.
    size_t copyBytes = wireBytes + 512;
    // The receiver files a one-to-one chat under the other party: what A sends to B goes into B's
    // conversation "A". Groups and rooms go by their own id.
    copy.conversationId = m.chatType == ChatType::Chat ? sender : m.to;
    for (const auto& receiver : receivers)
        service.deliver(receiver, copy, keepForLater, copyBytes);
    service.delivered(m);
    return std::nullopt;
}

} // namespace im
