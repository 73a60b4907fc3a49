#pragma once
// The one place that builds chat messages and hands them to the messaging client: one operation per
// body kind, each returning at once with the message (shown as being sent; its row follows the
// delivery report). Chat kinds: 0 one-to-one, 1 group, 2 chat room; the isChatGroup forms pass
// true as 1 and false as 0.

#include "Platform/Core/Value.h"
#include "Platform/Gfx/Image.h"
#include "Platform/Services/IM/Types.h"

#include <string>

namespace kestro {

// The JPEG quality with which a sent picture is encoded.
struct ChatImageOptions {
    double compressionQuality = 0.6;
};

class ChatSendHelper {
public:
    // The name a sent picture carries.
    static constexpr const char* kImageDisplayName = "image.jpg";

    static im::MessagePtr sendTextMessageWithString(const std::string& text, const std::string& toUsername, int messageType,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendImageMessageWithImage(const gfx::ImagePtr& image, const std::string& toUsername, int messageType,
        bool requireEncryption, const core::Value& ext);
    // voice: a voice body made by the caller from the recorded file and its length.
    static im::MessagePtr sendVoice(const im::MessageBody& voice, const std::string& toUsername, int messageType,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendVideo(const im::MessageBody& video, const std::string& toUsername, int messageType,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendLocationLatitude(double latitude, double longitude, const std::string& address,
        const std::string& toUsername, int messageType, bool requireEncryption, const core::Value& ext);

    static im::MessagePtr sendTextMessageWithString(const std::string& text, const std::string& toUsername, bool isChatGroup,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendImageMessageWithImage(const gfx::ImagePtr& image, const std::string& toUsername, bool isChatGroup,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendVoice(const im::MessageBody& voice, const std::string& toUsername, bool isChatGroup,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendVideo(const im::MessageBody& video, const std::string& toUsername, bool isChatGroup,
        bool requireEncryption, const core::Value& ext);
    static im::MessagePtr sendLocationLatitude(double latitude, double longitude, const std::string& address,
        const std::string& toUsername, bool isChatGroup, bool requireEncryption, const core::Value& ext);

    // The common step: a message of one body for the receiver, sent asynchronously; nothing (and no
    // conversation) for an empty receiver.
    static im::MessagePtr sendMessage(const std::string& username, const im::MessageBody& body, int messageType,
        bool requireEncryption, const core::Value& ext);
};

} // namespace kestro
