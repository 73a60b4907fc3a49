/*
 * Models the microphone, audio session, proximity sensor and speaker in software, and records and
 * plays AMR files on top of them. A recording is made when it stops: the elapsed clock time
 * decides how many samples are captured, encoded and written. Playing decodes the file for its
 * length, logs an entry with the speaker and lets a main loop timer mark the end. The device
 * objects are shared by the whole process and guard their state with a mutex, while callbacks and
 * notifications are posted to the main loop after the lock is released.
 */
#include "Platform/Device/Audio.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Device/AmrCodec.h"

#include <cmath>
#include <cstring>

namespace device {

namespace {

uint32_t le32(const std::string& s, size_t at)
{
    // Assembles the number byte by byte, so alignment and host byte order do not matter. The
    // unsigned char casts keep a byte such as 0x80 from spreading its sign into the higher bits.
    // The caller makes sure four bytes are there.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8
        | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

uint16_t le16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// 16-bit PCM WAV to 8 kHz mono (nearest sample).
std::optional<std::vector<int16_t>> readWav(const std::string& bytes, std::string* error)
{
    auto fail = [&](const char* why) -> std::optional<std::vector<int16_t>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return fail("not a WAV file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    size_t at = 12;
    std::string_view data;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        uint32_t size = le32(bytes, at + 4);
        size_t body = at + 8;
        // A chunk that claims more than the file holds is clipped to what is left, so a recording
        // with a cut data chunk is still used.
        if (body + size > bytes.size())
            size = static_cast<uint32_t>(bytes.size() - body);
        if (id == "fmt " && size >= 16) {
            format = le16(bytes, body);
            channels = le16(bytes, body + 2);
            rate = le32(bytes, body + 4);
            bits = le16(bytes, body + 14);
        } else if (id == "data") {
            data = std::string_view(bytes).substr(body, size);
        }
        // RIFF chunks are padded to an even length: after a body of 5 bytes the next header starts
        // 6 bytes on.
        at = body + size + (size & 1);
    }
    if (format != 1 || bits != 16 || channels == 0 || rate == 0)
        return fail("only 16-bit PCM WAV files can be used");
    size_t frames = data.size() / (2u * channels);
    std::vector<int16_t> out;
    // The sound keeps its length while the rate changes: 44100 frames at 44100 Hz become 8000
    // samples.
    size_t count = static_cast<size_t>(static_cast<double>(frames) * amr::kSampleRate / rate);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The position is cut down to a whole frame: at 44100 Hz sample 1 falls on 5.51 and takes
        // frame 5. Without any frames count is 0, so frames - 1 is not reached.
        size_t src = std::min(frames - 1, static_cast<size_t>(static_cast<double>(i) * rate / amr::kSampleRate));
        int16_t v;
        // Takes the first channel of the frame and leaves the others out. The copy is needed
        // because the data may start at an odd address.
        std::memcpy(&v, data.data() + src * 2u * channels, 2);
        out.push_back(v);
    }
    if (out.empty())
        return fail("the WAV file holds no sound");
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

Microphone& Microphone::current()
{
    // Allocated once and not freed, so it can still be used while static objects are destroyed at
    // exit.
    static Microphone* microphone = new Microphone();
    return *microphone;
}

void Microphone::reset()
{
    std::lock_guard lock(m_mutex);
    m_permission = RecordPermission::Undetermined;
    m_promptAnswer = true;
    m_hertz = 440;
    m_amplitude = 0.5;
    m_file.clear();
}

RecordPermission Microphone::permission() const
{
    std::lock_guard lock(m_mutex);
    return m_permission;
}

void Microphone::setPermission(RecordPermission permission)
{
    std::lock_guard lock(m_mutex);
    m_permission = permission;
}

void Microphone::setPromptAnswer(bool grant)
{
    std::lock_guard lock(m_mutex);
    m_promptAnswer = grant;
}

void Microphone::requestRecordPermission(std::function<void(bool)> done)
{
    bool granted;
    {
        std::lock_guard lock(m_mutex);
        // The prepared answer counts once, at the first request; after that the stored permission
        // decides, and a new setPromptAnswer() changes nothing until the permission is
        // undetermined again.
        if (m_permission == RecordPermission::Undetermined)
            m_permission = m_promptAnswer ? RecordPermission::Granted : RecordPermission::Denied;
        granted = m_permission == RecordPermission::Granted;
    }
    // The callback goes through the main loop even when the answer is already known, so callers
    // get it the same way each time. It receives the answer as it stood at the request.
    if (done)
        core::RunLoop::main().post([done = std::move(done), granted] { done(granted); });
}

void Microphone::useTone(double hertz, double amplitude)
{
    std::lock_guard lock(m_mutex);
    m_hertz = hertz;
    m_amplitude = std::clamp(amplitude, 0.0, 1.0);
    // capture() prefers a loaded file, so the tone is heard only once the file is cleared.
    m_file.clear();
}

void Microphone::useSilence()
{
    // Zero amplitude makes each computed sample 0, and a loaded file is dropped along the way.
    useTone(0, 0);
}

bool Microphone::useFile(const std::string& path, std::string* error)
{
    auto bytes = core::files::read(path);
    if (!bytes) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    // Reading and converting happen before the lock is taken and before anything is changed, so a
    // file that fails leaves the current source in place.
    auto samples = readWav(*bytes, error);
    if (!samples)
        return false;
    std::lock_guard lock(m_mutex);
    m_file = std::move(*samples);
    return true;
}

std::vector<int16_t> Microphone::capture(size_t offset, size_t count) const
{
    std::lock_guard lock(m_mutex);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        size_t n = offset + i;
        if (!m_file.empty()) {
            // The file repeats when the recording outlasts it: with 8000 samples loaded, position
            // 8000 is sample 0 again.
            out[i] = m_file[n % m_file.size()];
        } else {
            double t = static_cast<double>(n) / amr::kSampleRate;
            // The phase follows from the absolute position, so captures of adjoining ranges join
            // without a jump. An amplitude of at most 1 keeps the peak at 32767, within 16 bits.
            out[i] = static_cast<int16_t>(std::lround(m_amplitude * 32767.0 * std::sin(2 * M_PI * m_hertz * t)));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------

bool AudioRecorder::start(const std::string& path, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_recording)
        return fail("a recording is running");
    // Permission is asked for here alone; a change during the recording does not stop it.
    if (Microphone::current().permission() != RecordPermission::Granted)
        return fail("the app may not use the microphone");
    m_recording = true;
    m_started = core::Date::now();
    m_path = path;
    return true;
}

std::optional<double> AudioRecorder::stop(double minimumSeconds, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<double> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!m_recording)
        return fail("no recording is running");
    // Cleared before the checks, so a recording that is too short or cannot be written is over as
    // well and start() can be called again.
    m_recording = false;
    double seconds = core::Date::now().seconds - m_started.seconds;
    // The second test matters when the minimum is 0: it still refuses an empty recording, or a
    // negative length after the clock was set back.
    if (seconds < minimumSeconds || seconds <= 0)
        return fail("the recording is too short");
    // 1.5 seconds ask for 12000 samples, which encode into 75 frames.
    auto samples = Microphone::current().capture(0, static_cast<size_t>(std::llround(seconds * amr::kSampleRate)));
    if (!core::files::writeAtomically(m_path, amr::encode(samples)))
        return fail("cannot write " + m_path);
    // This is the clock time, not the file's length, which is rounded up to whole frames: 1.01
    // seconds are 8080 samples, stored as 51 frames or 1.02 seconds.
    return seconds;
}

// ---------------------------------------------------------------------------------------------------

const char* toString(AudioRoute route)
{
    return route == AudioRoute::Earpiece ? "earpiece" : "speaker";
}

AudioSession& AudioSession::shared()
{
    static AudioSession* session = new AudioSession();
    return *session;
}

void AudioSession::reset()
{
    std::lock_guard lock(m_mutex);
    m_category = AudioCategory::Playback;
    m_active = false;
}

void AudioSession::setCategory(AudioCategory category)
{
    std::lock_guard lock(m_mutex);
    m_category = category;
}

AudioCategory AudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

void AudioSession::setActive(bool active)
{
    std::lock_guard lock(m_mutex);
    m_active = active;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

AudioRoute AudioSession::currentRoute() const
{
    std::lock_guard lock(m_mutex);
    // The category alone decides the route; whether the session is active plays no part.
    return m_category == AudioCategory::PlayAndRecord ? AudioRoute::Earpiece : AudioRoute::Speaker;
}

// ---------------------------------------------------------------------------------------------------

ProximitySensor& ProximitySensor::current()
{
    static ProximitySensor* sensor = new ProximitySensor();
    return *sensor;
}

void ProximitySensor::reset()
{
    std::lock_guard lock(m_mutex);
    m_monitoring = false;
    m_near = false;
}

void ProximitySensor::setMonitoringEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_monitoring = enabled;
}

bool ProximitySensor::isMonitoringEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_monitoring;
}

bool ProximitySensor::proximityState() const
{
    std::lock_guard lock(m_mutex);
    // Without monitoring the sensor reports nothing near.
    return m_monitoring && m_near;
}

void ProximitySensor::setNear(bool near)
{
    bool notify;
    {
        std::lock_guard lock(m_mutex);
        // The new state is stored either way, but reported only when it changes while monitoring
        // is on. If the sensor is already near when monitoring starts, proximityState() says so
        // without a notification.
        notify = m_monitoring && m_near != near;
        m_near = near;
    }
    if (notify)
        core::RunLoop::main().post([near] {
            core::NotificationCenter::defaultCenter().post(kProximityStateDidChangeNotification, nullptr, core::Value { { "near", near } });
        });
}

// ---------------------------------------------------------------------------------------------------

Speaker& Speaker::current()
{
    static Speaker* speaker = new Speaker();
    return *speaker;
}

void Speaker::reset()
{
    std::lock_guard lock(m_mutex);
    m_played.clear();
}

std::vector<PlayedSound> Speaker::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

size_t Speaker::add(PlayedSound sound)
{
    std::lock_guard lock(m_mutex);
    m_played.push_back(std::move(sound));
    // The index is the caller's handle for finish(). Entries are appended and not removed one by
    // one, so it holds until reset().
    return m_played.size() - 1;
}

void Speaker::finish(size_t index)
{
    std::lock_guard lock(m_mutex);
    // A timer started before reset() can still bring an index that the emptied list no longer has.
    if (index < m_played.size())
        m_played[index].finished = true;
}

AudioPlayer::~AudioPlayer()
{
    // The pending timer holds the caller's callback, so it must not outlive the player.
    stop();
}

bool AudioPlayer::play(const std::string& path, std::function<void()> finished, std::string* error)
{
    // The previous sound ends first, even if the new file then turns out to be unplayable.
    stop();
    auto bytes = core::files::read(path);
    auto samples = bytes ? amr::decode(*bytes) : std::nullopt;
    // A file with the magic and no frames decodes to an empty list and is refused too.
    if (!samples || samples->empty()) {
        if (error)
            *error = bytes ? "not an AMR-NB sound file" : "cannot read " + path;
        return false;
    }
    m_duration = static_cast<double>(samples->size()) / amr::kSampleRate;
    size_t index = Speaker::current().add(
        PlayedSound { path, m_duration, AudioSession::shared().currentRoute(), core::Date::now(), false });
    // The timer stands for the end of the sound: 12000 samples fire it after 1.5 seconds. The job
    // captures the index and the callback, not the player.
    m_timer = core::RunLoop::main().postAfter(m_duration, [index, finished = std::move(finished)] {
        // Marked before the callback runs, so the callback already finds the entry finished.
        Speaker::current().finish(index);
        if (finished)
            finished();
    });
    return true;
}

void AudioPlayer::stop()
{
    // Finishing is left to the timer's job, so a stop does not mark the entry finished or call
    // back. Without a timer this does nothing, which makes repeated stops harmless.
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
}

} // namespace device
