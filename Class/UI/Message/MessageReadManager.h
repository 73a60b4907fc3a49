#pragma once
// The media of chat messages: MessageReadManager opens pictures in a full-screen browser and tracks
// which voice message is playing (one at a time), marking voice messages as played; ChatAudioDevice
// records voice messages from the phone's microphone into AMR files, plays them through the audio
// session's route and follows the proximity sensor.

#include "UI/Message/MessageModel.h"
#include "Platform/Device/Audio.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kestro {

class MessageReadManager {
public:
    static MessageReadManager& defaultManager();

    using PhotoItem = std::variant<ui::ImagePtr, std::string>; // a picture, or the address to load it from
    // Presents the browser with these items from `observer` (with none, the earlier items stay).
    void showBrowserWithImages(const std::vector<PhotoItem>& images, ui::ViewController& observer);
    const std::vector<PhotoItem>& photos() const { return m_photos; }
    // The browser's item at an index, or nothing.
    std::optional<PhotoItem> photoAtIndex(size_t index) const;
    std::shared_ptr<ui::ViewController> photoNavigationController() const { return m_navigation.lock(); }

    // Switches a voice model on or off; true when it is now to be played. `update` gets the previous
    // model and the one playing now (none when it was switched off).
    bool prepareMessageAudioModel(const MessageModelPtr& model,
        const std::function<void(const MessageModelPtr& previous, const MessageModelPtr& current)>& update);
    // The model that was playing, if any; nothing plays afterwards.
    MessageModelPtr stopMessageAudioModel();
    const MessageModelPtr& audioMessageModel() const { return m_audio; }
    // Forgets everything (a new app home).
    void reset();

private:
    MessageReadManager() = default;
    std::vector<PhotoItem> m_photos;
    std::weak_ptr<ui::ViewController> m_navigation;
    MessageModelPtr m_audio;
};

class ChatAudioDeviceDelegate {
public:
    virtual ~ChatAudioDeviceDelegate() = default;
    virtual void proximitySensorChanged(bool isCloseToUser) = 0;
};

class ChatAudioDevice {
public:
    static ChatAudioDevice& shared();
    static constexpr double kMinimumRecordSeconds = 1;

    // Starts recording into <Documents>/chatbuffer/<fileName>.amr; false (with error) when it cannot.
    bool asyncStartRecordingWithFileName(const std::string& fileName, std::string* error = nullptr);
    void cancelCurrentRecording();
    // The file and its whole seconds, or an error text (too short, nothing recorded).
    struct Recorded {
        std::string path;
        int seconds = 0;
        std::string error;
    };
    Recorded asyncStopRecording();
    bool isRecording() const { return m_recorder.isRecording(); }

    // Plays a voice file; `finished` runs on the main loop when it has played to its end.
    bool asyncPlayingWithPath(const std::string& path, std::function<void()> finished);
    void stopPlaying();
    bool isPlaying() const { return m_player.isPlaying(); }

    void enableProximitySensor();
    void disableProximitySensor();
    bool isProximitySensorEnabled() const;

    // The screen told about the proximity sensor.
    void setDelegate(std::weak_ptr<ChatAudioDeviceDelegate> delegate);
    std::shared_ptr<ChatAudioDeviceDelegate> delegate() const { return m_delegate.lock(); }

private:
    ChatAudioDevice();
    device::AudioRecorder m_recorder;
    device::AudioPlayer m_player;
    std::string m_recordingPath;
    std::shared_ptr<int> m_observer;
    std::weak_ptr<ChatAudioDeviceDelegate> m_delegate;
};

} // namespace kestro
