#pragma once
// The view model of one chat message as a chat screen shows it: who sent it, the sender's display name
// and avatar, the shown text, picture sizes and files, the voice data with its playing state, the
// location. MessageModelManager::modelWithMessage builds one from a message of the messaging client.

#include "Platform/Gfx/Image.h"
#include "Platform/Services/IM/Types.h"

#include <memory>
#include <optional>
#include <string>

namespace kestro {

// The ext key of a voice message that marks it played on this phone (kept in the local store only).
inline constexpr const char* kMessageIsPlayedKey = "isPlayed";

// Body kinds of `type` (the messaging client's body types): 1 text, 2 image, 3 video, 4 location, 5 voice.
// Chat kinds of `messageType`: 0 one-to-one, 1 group, 2 chat room.
class MessageModel {
public:
    int type = 0;
    bool isSender = false;
    bool isRead = false;
    int messageType = 0;
    std::optional<std::string> headImageURL; // from ext "user_header" when it is an address
    std::optional<std::string> nickName;     // from ext "user_name"
    std::string username;                    // the sender's messaging id
    std::string content;                     // text: with the bracket codes shown as emoji
    im::Size size;
    im::Size thumbnailSize;
    std::optional<std::string> imageRemoteURL;
    gfx::ImagePtr image;
    gfx::ImagePtr thumbnailImage;
    std::string localPath;
    std::string remotePath;
    int time = 0;                 // voice: seconds
    std::optional<im::MessageBody> chatVoice;
    bool isPlaying = false;
    bool isPlayed = false;
    std::string address;
    double latitude = 0;
    double longitude = 0;
    std::optional<im::MessageBody> messageBody;
    im::MessagePtr message;

    // Read from the wrapped message each time, so a row follows a message while it is being sent.
    im::DeliveryState status() const { return message ? message->deliveryState : im::DeliveryState::Pending; }
    std::string messageId() const { return message ? message->messageId : std::string(); }
};
using MessageModelPtr = std::shared_ptr<MessageModel>;

class MessageModelManager {
public:
    // A new model of the message; a voice message without ext gets {"isPlayed": false} written back
    // to the messaging client's store. Main loop only: the client changes its messages there.
    static MessageModelPtr modelWithMessage(const im::MessagePtr& message);
    // A new model of a copy of a message, which may be built on any thread. Its `message` is a
    // private copy until attach() gives it the client's own message on the main loop.
    static MessageModelPtr modelWithMessage(const im::Message& copy);
    // Main loop: the model follows the client's message from now on (its delivery and read state);
    // a voice message without ext gets {"isPlayed": false} written back to the client's store.
    static void attach(MessageModel& model, const im::MessagePtr& message);
};

} // namespace kestro
