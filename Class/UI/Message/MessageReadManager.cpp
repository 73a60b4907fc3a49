/*
 * Keeps the shared state of a chat screen's media: the photos last shown, the one voice message
 * being played, and the recorder and player. MessageReadManager decides which voice model is
 * active and marks it played; ChatAudioDevice does the actual recording and playing. A caller
 * first asks prepareMessageAudioModel and starts the sound only if that returns true. Both classes
 * are reached through one shared instance each.
 */
#include "UI/Message/MessageReadManager.h"

#include "Widget/YPImagePreviewController.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Services/IM/Client.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ImageService.h"

namespace kestro {

// Created on the first call and kept until the program ends.
MessageReadManager& MessageReadManager::defaultManager()
{
    static MessageReadManager manager;
    return manager;
}

void MessageReadManager::reset()
{
    m_photos.clear();
    m_navigation.reset();
    m_audio.reset();
}

// An empty list opens the browser again with the photos of the previous call, since m_photos is
// replaced only by a list that has entries.
void MessageReadManager::showBrowserWithImages(const std::vector<PhotoItem>& images, ui::ViewController& observer)
{
    if (!images.empty())
        m_photos = images;
    auto browser = std::make_shared<YPImagePreviewController>();
    for (const auto& item : m_photos) {
        if (auto* picture = std::get_if<ui::ImagePtr>(&item)) {
            browser->images.push_back(*picture);
        } else if (auto* url = std::get_if<std::string>(&item)) {
            ui::ImagePtr loaded;
            if (url->rfind("file://", 0) == 0)
                loaded = ui::Image::fromFile(url->substr(7));
            // A string that gave no image gets the placeholder and is not skipped, so positions in
            // the browser still match those in m_photos.
            browser->images.push_back(loaded ? loaded : ui::Image::named("imageDownloadFail"));
        }
    }
    browser->index = 0;
    // Its bar holds the only way back to the chat.
    auto nav = std::make_shared<ui::NavigationController>(browser);
    m_navigation = nav;
    observer.presentViewController(nav, true);
}

std::optional<MessageReadManager::PhotoItem> MessageReadManager::photoAtIndex(size_t index) const
{
    // With 3 photos the valid indexes are 0 to 2; index 3 gives no value.
    if (index >= m_photos.size())
        return std::nullopt;
    return m_photos[index];
}

// Works as a toggle. With A playing, a tap on B clears A, marks B, calls update(A, B) and returns
// true: the caller should play B. A second tap on B stops the player, calls update(B, nullptr) and
// returns false. False also comes back for a null model or one that is not a voice message.
bool MessageReadManager::prepareMessageAudioModel(const MessageModelPtr& model,
    const std::function<void(const MessageModelPtr&, const MessageModelPtr&)>& update)
{
    if (!model || model->type != 5)
        return false;
    MessageModelPtr previous = m_audio;
    m_audio = model;
    if (model->isPlaying) {
        model->isPlaying = false;
        m_audio.reset();
        ChatAudioDevice::shared().stopPlaying();
        if (update)
            update(previous, nullptr);
        return false;
    }
    model->isPlaying = true;
    // When a message that has ended is played again, previous and model can be the same object;
    // clearing its flag would undo the line above.
    if (previous && previous != model)
        previous->isPlaying = false;
    if (!model->isPlayed) {
        model->isPlayed = true;
        auto& message = model->message;
        // The store is written only on the first play. The other keys of ext are kept, because the
        // mark is added to the existing value.
        if (message && message->ext.is_object() && !core::boolAt(message->ext, "isPlayed")) {
            core::Value ext = message->ext;
            ext[kMessageIsPlayedKey] = true;
            message->ext = ext;
            im::Client::shared().updateMessageExtToDB(message);
        }
    }
    if (update)
        update(previous, model);
    return true;
}

// Returns the model that was playing, so the caller can redraw its row, or null if none was. It
// changes the model state alone; the sound is stopped through ChatAudioDevice.
MessageModelPtr MessageReadManager::stopMessageAudioModel()
{
    if (!m_audio || m_audio->type != 5)
        return nullptr;
    MessageModelPtr result = m_audio->isPlaying ? m_audio : nullptr;
    m_audio->isPlaying = false;
    m_audio.reset();
    return result;
}

// --- the audio device ---------------------------------------------------------------------------

ChatAudioDevice& ChatAudioDevice::shared()
{
    static ChatAudioDevice device;
    return device;
}

ChatAudioDevice::ChatAudioDevice() = default;

void ChatAudioDevice::setDelegate(std::weak_ptr<ChatAudioDeviceDelegate> delegate)
{
    // Held weakly: a sensor change that arrives after the screen has gone finds no delegate and is
    // dropped.
    m_delegate = std::move(delegate);
    // Observed afresh for each screen (the notification centre may have been started anew).
    m_observer = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(m_observer, device::kProximityStateDidChangeNotification,
        [this](const core::Notification& n) {
            bool near = core::boolAt(n.userInfo, "near");
            if (auto d = m_delegate.lock())
                d->proximitySensorChanged(near);
        });
}

// Returns directly whether recording started. The name "a1" gives "chatbuffer/a1.amr" under the
// documents folder; the path is remembered because asyncStopRecording hands it out later.
bool ChatAudioDevice::asyncStartRecordingWithFileName(const std::string& fileName, std::string* error)
{
    auto dir = core::AppHome::documents() / "chatbuffer";
    core::files::ensureDirectory(dir);
    m_recordingPath = (dir / (fileName + ".amr")).string();
    return m_recorder.start(m_recordingPath, error);
}

void ChatAudioDevice::cancelCurrentRecording()
{
    m_recorder.cancel();
}

ChatAudioDevice::Recorded ChatAudioDevice::asyncStopRecording()
{
    Recorded out;
    std::string error;
    auto seconds = m_recorder.stop(kMinimumRecordSeconds, &error);
    // No length means no usable recording. The result then has an error text, with a general one
    // if the recorder gave none, and no path.
    if (!seconds) {
        out.error = error.empty() ? "record failed" : error;
        return out;
    }
    // Rounds to whole seconds: 2.4 gives 2 and 2.5 gives 3. A result of 0 is raised to 1, so a
    // recording never shows a length of zero.
    out.seconds = static_cast<int>(*seconds + 0.5);
    if (out.seconds < 1)
        out.seconds = 1;
    out.path = m_recordingPath;
    return out;
}

bool ChatAudioDevice::asyncPlayingWithPath(const std::string& path, std::function<void()> finished)
{
    // The current clip is stopped first, so switching from one voice message to another never
    // plays two at once.
    m_player.stop();
    return m_player.play(path, std::move(finished));
}

void ChatAudioDevice::stopPlaying()
{
    m_player.stop();
}

void ChatAudioDevice::enableProximitySensor()
{
    device::ProximitySensor::current().setMonitoringEnabled(true);
}

void ChatAudioDevice::disableProximitySensor()
{
    device::ProximitySensor::current().setMonitoringEnabled(false);
}

bool ChatAudioDevice::isProximitySensorEnabled() const
{
    // Asks the sensor itself; no copy of the state is kept here that could differ from it.
    return device::ProximitySensor::current().isMonitoringEnabled();
}

} // namespace kestro
