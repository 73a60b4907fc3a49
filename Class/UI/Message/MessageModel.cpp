/*
 * Turns messages of the messaging client into the models that chat rows are drawn from. The work
 * is split so that the costly part can run off the main loop: the overload taking a message by
 * reference fills the model from a private copy, and attach then points the model at the client's
 * own message. The overload taking a pointer does both steps at once.
 */
#include "UI/Message/MessageModel.h"

#include "UI/Message/ConvertToCommonEmoticonsHelper.h"
#include "Platform/Net/HttpClient.h"
#include "Platform/Services/IM/Client.h"

namespace kestro {

namespace {

// An empty path gives no image and does not touch the file system.
gfx::ImagePtr imageAt(const std::string& path)
{
    return path.empty() ? nullptr : gfx::Image::fromFile(path);
}

// An address the row can load: http or https only.
std::optional<std::string> addressOf(const std::string& text)
{
    if (text.empty() || !net::HttpClient::isHttpURL(text))
        return std::nullopt;
    return text;
}

} // namespace

// A null message gives a model with default values, not a null pointer, so callers can use the
// result unchecked.
MessageModelPtr MessageModelManager::modelWithMessage(const im::MessagePtr& message)
{
    if (!message)
        return std::make_shared<MessageModel>();
    auto model = modelWithMessage(*message);
    attach(*model, message);
    return model;
}

void MessageModelManager::attach(MessageModel& model, const im::MessagePtr& message)
{
    model.message = message;
    // Only a voice message whose ext is not yet an object goes on. Once the mark is written ext is
    // an object, so attaching again does not reset a message that has been played since.
    if (!message || model.type != static_cast<int>(im::BodyType::Voice) || message->ext.is_object())
        return;
    message->ext = core::Value { { kMessageIsPlayedKey, false } };
    im::Client::shared().updateMessageExtToDB(message);
    model.isPlayed = false;
}

MessageModelPtr MessageModelManager::modelWithMessage(const im::Message& copy)
{
    auto model = std::make_shared<MessageModel>();
    // Working on a copy keeps the client's message untouched from other threads. The body pointer
    // below points into this copy, which the model then keeps alive.
    auto message = std::make_shared<im::Message>(copy);
    auto& client = im::Client::shared();
    const im::MessageBody* body = message->firstBody();
    std::string login = client.currentUsername();
    // In a group (1) or chat room (2) the person who wrote the message is in groupSenderName; in a
    // one-to-one chat it is in from.
    auto senderOf = [&](int chatKind) { return chatKind == 1 || chatKind == 2 ? message->groupSenderName : message->from; };
    int chatKind = static_cast<int>(message->chatType);
    std::string sender = senderOf(chatKind);

    model->isRead = message->isRead;
    if (body)
        model->messageBody = *body;
    model->message = message;
    model->type = body ? static_cast<int>(body->type) : 0;
    // Without the check for an empty login, a message with no sender would count as one's own
    // while nobody is logged in.
    model->isSender = !login.empty() && login == sender;
    model->isPlaying = false;
    model->messageType = chatKind;
    model->username = senderOf(model->messageType);

    if (message->ext.is_object()) {
        // Both fields are optional. A header that is not a string, or not an http or https
        // address, leaves headImageURL unset.
        if (auto* header = core::member(message->ext, "user_header"); header && header->is_string())
            model->headImageURL = addressOf(header->get<std::string>());
        if (auto* name = core::member(message->ext, "user_name"); name && !name->is_null())
            model->nickName = core::textOf(*name);
    }
    // A message without a body still carries its sender, chat kind and read state; its type stays
    // 0.
    if (!body)
        return model;

    switch (body->type) {
    case im::BodyType::Text:
        model->content = ConvertToCommonEmoticonsHelper::convertToSystemEmoticons(body->text);
        break;
    case im::BodyType::Image:
        model->thumbnailSize = body->thumbnailSize;
        model->size = body->size;
        model->localPath = body->localPath;
        model->thumbnailImage = imageAt(body->thumbnailLocalPath);
        // One's own picture is shown from the local thumbnail file, a received one by its remote
        // address.
        if (model->isSender)
            model->image = imageAt(body->thumbnailLocalPath);
        else
            model->imageRemoteURL = addressOf(body->remotePath); // none when the service names its files otherwise

        break;
    case im::BodyType::Video:
        // The video's size serves for the thumbnail too, and localPath names the still picture,
        // not the video file.
        model->thumbnailSize = body->size;
        model->size = body->size;
        model->localPath = body->thumbnailLocalPath;
        model->thumbnailImage = imageAt(body->thumbnailLocalPath);
        model->image = model->thumbnailImage;
        break;
    case im::BodyType::Location:
        model->address = body->address;
        model->latitude = body->latitude;
        model->longitude = body->longitude;
        break;
    case im::BodyType::Voice:
        model->time = body->duration;
        model->chatVoice = *body;
        // Without ext the message is unplayed; attach() writes that down.
        model->isPlayed = message->ext.is_object() && core::boolAt(message->ext, kMessageIsPlayedKey, false);
        model->localPath = body->localPath;
        model->remotePath = body->remotePath;
        break;
    // Other body kinds keep the default values set in the class.
    default:
        break;
    }
    return model;
}

} // namespace kestro
