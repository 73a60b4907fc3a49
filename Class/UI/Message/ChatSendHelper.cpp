/*
 * Turns text, pictures, recordings, videos and places into message bodies and passes them through
 * one common step that picks the chat kind, makes the message and gives it to the messaging
 * client. The forms that take a bool translate it to a number and call the numbered forms, which
 * end in sendMessage. What the client returns goes straight back to the caller, so a null from
 * sendMessage reaches it too.
 */
#include "UI/Message/ChatSendHelper.h"

#include "UI/Message/ConvertToCommonEmoticonsHelper.h"
#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Services/IM/Client.h"

namespace kestro {

namespace {

// Numbers other than 1 and 2 fall back to a one-to-one chat, so an unexpected value is not
// refused.
im::ChatType chatTypeOf(int messageType)
{
    return messageType == 1 ? im::ChatType::GroupChat : messageType == 2 ? im::ChatType::ChatRoom : im::ChatType::Chat;
}

} // namespace

im::MessagePtr ChatSendHelper::sendMessage(const std::string& username, const im::MessageBody& body, int messageType,
    bool requireEncryption, const core::Value& ext)
{
    // Nobody to send to: no message, and no conversation made for it.
    if (username.empty())
        return nullptr;
    auto message = im::Client::makeMessage(username, body, chatTypeOf(messageType), ext, requireEncryption);
    return im::Client::shared().sendMessage(message);
}

im::MessagePtr ChatSendHelper::sendTextMessageWithString(const std::string& text, const std::string& toUsername,
    int messageType, bool requireEncryption, const core::Value& ext)
{
    // The emoticons are converted before the body is made, so the message shown in the chat and
    // the one sent carry the same converted text.
    auto body = im::MessageBody::makeText(ConvertToCommonEmoticonsHelper::convertToCommonEmoticons(text));
    return sendMessage(toUsername, body, messageType, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendImageMessageWithImage(const gfx::ImagePtr& image, const std::string& toUsername,
    int messageType, bool requireEncryption, const core::Value& ext)
{
    ChatImageOptions options;
    // Without an image both path and size keep their defaults, and the path also stays empty when
    // the file cannot be written; the body is built either way.
    std::string path;
    im::Size size;
    if (image) {
        // The picture goes out as a JPEG of the options' quality, whatever it was before.
        auto dir = core::AppHome::temporary() / "chat-images";
        core::files::ensureDirectory(dir);
        // The name is the MD5 of sixteen random bytes, 32 hex digits, so pictures sent one after
        // another do not overwrite each other's file.
        auto file = dir / (core::md5Hex(core::randomBytes(16)) + ".jpg");
        if (core::files::writeAtomically(file, image->jpegData(options.compressionQuality)))
            path = file.string();
        size = { image->size().width, image->size().height };
    }
    auto body = im::MessageBody::makeImage(path, kImageDisplayName, size, options.compressionQuality);
    return sendMessage(toUsername, body, messageType, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendVoice(const im::MessageBody& voice, const std::string& toUsername, int messageType,
    bool requireEncryption, const core::Value& ext)
{
    return sendMessage(toUsername, voice, messageType, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendVideo(const im::MessageBody& video, const std::string& toUsername, int messageType,
    bool requireEncryption, const core::Value& ext)
{
    return sendMessage(toUsername, video, messageType, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendLocationLatitude(double latitude, double longitude, const std::string& address,
    const std::string& toUsername, int messageType, bool requireEncryption, const core::Value& ext)
{
    return sendMessage(toUsername, im::MessageBody::makeLocation(latitude, longitude, address), messageType, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendTextMessageWithString(const std::string& text, const std::string& toUsername,
    bool isChatGroup, bool requireEncryption, const core::Value& ext)
{
    // The conditional turns the bool into an int, which selects the int overload; passing
    // isChatGroup itself would pick this same function again and recurse without end. The other
    // bool forms rely on this too.
    return sendTextMessageWithString(text, toUsername, isChatGroup ? 1 : 0, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendImageMessageWithImage(const gfx::ImagePtr& image, const std::string& toUsername,
    bool isChatGroup, bool requireEncryption, const core::Value& ext)
{
    return sendImageMessageWithImage(image, toUsername, isChatGroup ? 1 : 0, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendVoice(const im::MessageBody& voice, const std::string& toUsername, bool isChatGroup,
    bool requireEncryption, const core::Value& ext)
{
    return sendVoice(voice, toUsername, isChatGroup ? 1 : 0, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendVideo(const im::MessageBody& video, const std::string& toUsername, bool isChatGroup,
    bool requireEncryption, const core::Value& ext)
{
    return sendVideo(video, toUsername, isChatGroup ? 1 : 0, requireEncryption, ext);
}

im::MessagePtr ChatSendHelper::sendLocationLatitude(double latitude, double longitude, const std::string& address,
    const std::string& toUsername, bool isChatGroup, bool requireEncryption, const core::Value& ext)
{
    return sendLocationLatitude(latitude, longitude, address, toUsername, isChatGroup ? 1 : 0, requireEncryption, ext);
}

} // namespace kestro
