#pragma once
// The messaging service's values: errors, message bodies, messages, groups and chat rooms.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace im {

// Error codes of the messaging service.
enum ErrorCode : int {
    kErrorGeneral = 1000,
    kErrorServerNotReachable = 1001, // no network, or the service cannot be reached
    kErrorNotLoggedIn = 1002,        // nobody is logged in (a logoff then has nothing to end)
    kErrorNotRegistered = 1003,      // the client has no valid application key yet
    kErrorInvalidUsername = 1004,
    kErrorUserNotFound = 1005,
    kErrorInvalidPassword = 1006,
    kErrorAlreadyLoggedIn = 1007,    // another account is logged in on this client
    kErrorSessionExpired = 1008,     // the saved session is no longer valid (e.g. logged in elsewhere)
    kErrorInvalidMessage = 1010,     // no receiver or no body
    kErrorGroupNotFound = 1011,
    kErrorNotGroupMember = 1012,
    kErrorNotGroupOwner = 1013,      // only the group's owner may change its ban list
    kErrorBannedInGroup = 1014,      // the group's owner silenced this member
    kErrorMessageRejected = 1015,    // the text holds forbidden words
    kErrorReceiverQueueFull = 1016,  // too much already waits for the receiver; try again later
    kErrorBuddyRequestNotFound = 1020,
    kErrorAlreadyBuddies = 1021,
    kErrorUserBlocked = 1022,        // the receiver blocked the sender
    kErrorChatroomNotFound = 1041,
    kErrorChatroomAlreadyJoined = 1042,
    kErrorNotInChatroom = 1043,
    kErrorAttachmentNotFound = 1050,
    kErrorFileWrite = 1051,
};

struct Error {
    int code = kErrorGeneral;
    std::string description;
    // The request went out and no answer came back (kErrorServerNotReachable): the service may have
    // taken it.
    bool answerLost = false;
};
using OptionalError = std::optional<Error>;

inline Error makeError(int code, std::string description)
{
    return Error { code, std::move(description) };
}

// Conversation and chat kinds.
enum class ChatType { Chat = 0, GroupChat = 1, ChatRoom = 2 };

enum class BodyType { Text = 1, Image = 2, Video = 3, Location = 4, Voice = 5, Command = 6, File = 7 };

enum class DeliveryState { Pending = 0, Delivering = 1, Delivered = 2, Failed = 3 };

enum class DownloadState { Pending = 0, Downloading = 1, Succeeded = 2, Failed = 3 };

struct Size {
    double width = 0;
    double height = 0;
};

// One body of a message. Which fields mean something depends on the type.
struct MessageBody {
    BodyType type = BodyType::Text;
    std::string text;          // text
    std::string action;        // command
    std::string displayName;   // image, video, voice, file
    std::string localPath;     // the file on this phone ("" until fetched)
    std::string remotePath;    // the file's address at the service ("" until sent)
    std::string thumbnailLocalPath;
    std::string thumbnailRemotePath;
    Size size;                 // image, video
    Size thumbnailSize;        // image
    double compressionQuality = 0.6; // image: JPEG quality the sender asked for
    int duration = 0;          // voice, video: seconds
    long long fileLength = 0;
    DownloadState downloadState = DownloadState::Pending;
    DownloadState thumbnailDownloadState = DownloadState::Pending;
    double latitude = 0;       // location
    double longitude = 0;
    std::string address;

    static MessageBody makeText(std::string text);
    static MessageBody makeCommand(std::string action);
    static MessageBody makeLocation(double latitude, double longitude, std::string address);
    // File bodies made from a file on this phone.
    static MessageBody makeImage(std::string localPath, std::string displayName, Size size, double compressionQuality = 0.6);
    static MessageBody makeVoice(std::string localPath, std::string displayName, int durationSeconds);
    static MessageBody makeVideo(std::string localPath, std::string displayName, int durationSeconds, Size size,
        std::string thumbnailLocalPath = "");
    static MessageBody makeFile(std::string localPath, std::string displayName);

    bool hasFile() const;
    core::Value toValue() const;
    static MessageBody fromValue(const core::Value& v);
};

// A message. The client hands out one shared object per message while anybody holds it, so a row
// that shows a message follows its delivery and read state. Change messages on the main loop only,
// and read them there only: the client itself changes them there (sending, fetching files, marking
// read). Work on another thread takes copies (Conversation::loadMoreMessageCopiesFrom, or a copy
// made on the main loop).
struct Message {
    std::string messageId;
    std::string conversationId; // peer account, group id or chat room id
    std::string from;           // the sender's account
    std::string to;             // the receiver: account, group id or chat room id
    std::string groupSenderName; // group and chat room messages: the member who sent it
    long long timestamp = 0;     // milliseconds since 1970
    ChatType chatType = ChatType::Chat;
    std::vector<MessageBody> bodies;
    core::Value ext;             // an object, or null for none
    bool requireEncryption = false;
    bool isRead = false;
    bool isReadAcked = false;    // the receiver acknowledged reading it (outgoing) / we did (incoming)
    bool isDeliveredAcked = false;
    bool isOutgoing = false;     // sent from this client's account
    DeliveryState deliveryState = DeliveryState::Pending;
    // Outgoing and Failed: a send of it went out and no answer of the service came back, so the
    // service may hold it. Sent again under its id it is answered as the first time and passed on
    // once, so a resend settles it. Known to this process only (the next one sends it again anyway).
    bool answerLost = false;

    const MessageBody* firstBody() const { return bodies.empty() ? nullptr : &bodies.front(); }
    const MessageBody* lastBody() const { return bodies.empty() ? nullptr : &bodies.back(); }
};
using MessagePtr = std::shared_ptr<Message>;

struct Group {
    std::string groupId;
    std::string subject;
    bool isPublic = false;
    std::string owner;
    std::vector<std::string> members;
};

struct Chatroom {
    std::string chatroomId;
    std::string subject;
};

struct LoginInfo {
    std::string username;
};

// A read acknowledgement that came back for one of our messages.
struct ReadAck {
    std::string messageId;
    std::string conversationId;
    std::string from;
};

// Account names, group ids and chat room ids: 1 to 64 of letters, digits, "_", "-", "." and "@",
// not starting with "." (they name folders of the local store).
bool isValidId(const std::string& id);
// A new message's id: the time it was made, to the millisecond, then 8 random bytes, in hex. Ids
// made one after another sort together, so that what a service keeps by id grows at one end of its
// index instead of touching a page anywhere in it for each message.
std::string newMessageId();

} // namespace im
