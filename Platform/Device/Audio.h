#pragma once
// The phone's sound: a simulated microphone (a generated tone, a sound file or silence, with the
// record permission), a recorder that writes AMR-NB voice files, a player that decodes them onto a
// simulated speaker that tests can read, the audio session's category with its route (earpiece or
// speaker), and the proximity sensor that chooses between them.
//
// Recording and playing follow the clock: a recording lasts from start() to stop() on core::Clock, and a
// sound plays for its decoded length (RunLoop::advance lets it end at once in tests). All of it is used
// on the main loop.

#include "Platform/Core/Clock.h"
#include "Platform/Core/RunLoop.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace device {

// Posted on the main loop when the proximity sensor's state changes while it is monitored
// (userInfo {"near": bool}).
inline constexpr const char* kProximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";

enum class RecordPermission { Undetermined, Granted, Denied };

class Microphone {
public:
    static Microphone& current();
    // Permission undetermined (granted when asked), a 440 Hz tone.
    void reset();

    RecordPermission permission() const;
    void setPermission(RecordPermission permission);
    // What the user answers when the app asks while the permission is undetermined.
    void setPromptAnswer(bool grant);
    // Asks for the permission (once, while undetermined) and answers on the main loop.
    void requestRecordPermission(std::function<void(bool granted)> done);

    // What the microphone hears.
    void useTone(double hertz, double amplitude = 0.5);
    void useSilence();
    // A 16-bit PCM WAV file (any rate, mono or stereo), looped. False (and the source unchanged)
    // when it cannot be read.
    bool useFile(const std::string& path, std::string* error = nullptr);
    // `count` samples at 8 kHz from sample `offset` on.
    std::vector<int16_t> capture(size_t offset, size_t count) const;

private:
    Microphone() = default;
    mutable std::mutex m_mutex;
    RecordPermission m_permission { RecordPermission::Undetermined };
    bool m_promptAnswer { true };
    double m_hertz { 440 };
    double m_amplitude { 0.5 };
    std::vector<int16_t> m_file; // 8 kHz mono; empty: the tone (or silence with amplitude 0)
};

// Records what the microphone hears into an AMR-NB file.
class AudioRecorder {
public:
    // Starts a recording that stop() writes to `path`. False when the permission is not granted or a
    // recording is running.
    bool start(const std::string& path, std::string* error = nullptr);
    bool isRecording() const { return m_recording; }
    // Ends the recording and writes the file: the recorded seconds, or nothing (with error) when none
    // was running, it was shorter than `minimumSeconds`, or the file cannot be written.
    std::optional<double> stop(double minimumSeconds = 0, std::string* error = nullptr);
    void cancel() { m_recording = false; }

private:
    bool m_recording { false };
    core::Date m_started;
    std::string m_path;
};

enum class AudioCategory { Playback, PlayAndRecord };
enum class AudioRoute { Speaker, Earpiece };
const char* toString(AudioRoute route);

class AudioSession {
public:
    static AudioSession& shared();
    void reset();
    void setCategory(AudioCategory category);
    AudioCategory category() const;
    void setActive(bool active);
    bool isActive() const;
    // Play-and-record sends sound to the earpiece, playback to the loudspeaker.
    AudioRoute currentRoute() const;

private:
    AudioSession() = default;
    mutable std::mutex m_mutex;
    AudioCategory m_category { AudioCategory::Playback };
    bool m_active { false };
};

class ProximitySensor {
public:
    static ProximitySensor& current();
    void reset();
    void setMonitoringEnabled(bool enabled);
    bool isMonitoringEnabled() const;
    // Something is near the sensor (the phone held to the ear).
    bool proximityState() const;
    // Tests and scripts: changes the state; while monitored, posts the change notification.
    void setNear(bool near);

private:
    ProximitySensor() = default;
    mutable std::mutex m_mutex;
    bool m_monitoring { false };
    bool m_near { false };
};

struct PlayedSound {
    std::string path;
    double seconds = 0;       // the decoded length
    AudioRoute route = AudioRoute::Speaker;
    core::Date at;
    bool finished = false;    // played to its end (not stopped)
};

// What came out of the phone's speaker or earpiece.
class Speaker {
public:
    static Speaker& current();
    void reset();
    std::vector<PlayedSound> played() const;

private:
    friend class AudioPlayer;
    Speaker() = default;
    size_t add(PlayedSound sound);
    void finish(size_t index);
    mutable std::mutex m_mutex;
    std::vector<PlayedSound> m_played;
};

// Plays an AMR-NB file through the audio session's route.
class AudioPlayer {
public:
    ~AudioPlayer();
    // Decodes the file and plays it; `finished` runs on the main loop when it has played to its end.
    // False (nothing played) when it is not a sound file the player can decode.
    bool play(const std::string& path, std::function<void()> finished = {}, std::string* error = nullptr);
    void stop();
    bool isPlaying() const { return m_timer && m_timer->isValid(); }
    // Seconds of the sound last played.
    double duration() const { return m_duration; }

private:
    core::TimerRef m_timer;
    double m_duration { 0 };
};

} // namespace device
