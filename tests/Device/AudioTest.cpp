/*
 * Tests that record, decode and play AMR audio, and watch the proximity sensor, against device
 * objects whose input and answers the test sets itself. Nothing waits in real time here: a test
 * starts something, advances the main run loop by a chosen number of seconds, then checks the
 * result. Recordings made through the microphone become files in the test's home directory, which
 * are then decoded or handed to the player. The microphone, session, speaker log and sensor are
 * reached through shared accessors, so tests set the permission they need and compare the log with
 * an earlier count.
 */
#include "support/TestSupport.h"

#include "Platform/Core/Files.h"
#include "Platform/Core/NotificationCenter.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Device/AmrCodec.h"
#include "Platform/Device/Audio.h"
#include "Platform/Device/Environment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestro::testing;

namespace audio_test {

class AudioTest : public KestroTest {
protected:
    std::string path(const std::string& name) { return (m_home->path() / name).string(); }

    // A 16-bit PCM WAV file of `seconds` of a tone at `rate` samples a second.
    std::string writeWav(const std::string& name, int rate, double seconds, double hertz)
    {
        // Samples are stored low byte first, as WAV requires. At 16000 samples a second, 0.5 s
        // gives 8000 samples and 16000 bytes; the peak of 12000 stays well inside the 16-bit
        // range.
        std::string data;
        int n = static_cast<int>(rate * seconds);
        for (int i = 0; i < n; ++i) {
            auto v = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hertz * i / rate)));
            data.push_back(static_cast<char>(v & 0xff));
            data.push_back(static_cast<char>((v >> 8) & 0xff));
        }
        // Writes the lowest `bytes` bytes of v, least significant first: le(16, 4) gives 10 00 00
        // 00 in hex.
        auto le = [](uint32_t v, int bytes) {
            std::string s;
            for (int i = 0; i < bytes; ++i)
                s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
            return s;
        };
        // The RIFF size counts everything after itself: 4 bytes for WAVE, 8 + 16 for the format
        // chunk and 8 for the data chunk's header make 36, plus the samples. One channel of 2-byte
        // samples makes the byte rate twice the sample rate.
        std::string wav = "RIFF" + le(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
            + le(static_cast<uint32_t>(rate), 4) + le(static_cast<uint32_t>(rate * 2), 4) + le(2, 2) + le(16, 2) + "data"
            + le(static_cast<uint32_t>(data.size()), 4) + data;
        core::files::writeAtomically(path(name), wav);
        return path(name);
    }

    // Root mean square of the samples, so the result doesn't grow with length. A sine with a peak
    // of 12000 gives about 8485. Empty input gives 0 instead of dividing by zero.
    static double energy(const std::vector<int16_t>& samples)
    {
        double sum = 0;
        for (auto s : samples)
            sum += static_cast<double>(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
    }

    device::Microphone& mic() { return device::Microphone::current(); }
};

TEST_F(AudioTest, ARecordingDecodesToItsOwnLengthAndSound)
{
    mic().setPermission(device::RecordPermission::Granted);
    // The file case records 2.37 s from a 0.5 s source, so recording outlasts its input. That
    // length is also 118.5 frames of 20 ms, which exercises a partly filled last frame.
    struct Case {
        const char* what;
        std::function<void()> source;
        double seconds;
        bool audible;
    } cases[] = {
        { "tone", [&] { mic().useTone(440); }, 3.0, true },
        { "silence", [&] { mic().useSilence(); }, 1.5, false },
        { "file at 16 kHz", [&] { ASSERT_TRUE(mic().useFile(writeWav("a.wav", 16000, 0.5, 300))); }, 2.37, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.source();
        device::AudioRecorder recorder;
        std::string file = path(std::string(c.what) + ".amr");
        ASSERT_TRUE(recorder.start(file));
        core::RunLoop::main().advance(c.seconds);
        auto recorded = recorder.stop();
        ASSERT_TRUE(recorded);
        EXPECT_NEAR(*recorded, c.seconds, 1e-3);

        auto bytes = core::files::read(file);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->substr(0, 6), "#!AMR\n");
        auto decoded = device::amr::decode(*bytes);
        ASSERT_TRUE(decoded);
        // Within one 20 ms frame of what was recorded.
        double decodedSeconds = static_cast<double>(decoded->size()) / device::amr::kSampleRate;
        EXPECT_NEAR(decodedSeconds, c.seconds, 0.02);
        // Compared exactly, since both lengths describe the same bytes. The fallback of -1 can't
        // equal a real length, so a missing duration fails.
        EXPECT_EQ(device::amr::duration(*bytes).value_or(-1), decodedSeconds);
        if (c.audible)
            EXPECT_GT(energy(*decoded), 1000);
        else
            EXPECT_LT(energy(*decoded), 100);
    }
}

TEST_F(AudioTest, RecordingNeedsThePermission)
{
    // The prompt's answer counts only while the permission is undetermined: a denied permission
    // stays denied although the answer would be yes, and a granted one stays granted although it
    // would be no.
    struct Case {
        device::RecordPermission before;
        bool promptAnswer;
        bool granted;
    } cases[] = {
        { device::RecordPermission::Undetermined, true, true },
        { device::RecordPermission::Undetermined, false, false },
        { device::RecordPermission::Denied, true, false },
        { device::RecordPermission::Granted, false, true },
    };
    for (const auto& c : cases) {
        mic().setPermission(c.before);
        mic().setPromptAnswer(c.promptAnswer);
        device::AudioRecorder recorder;
        std::string error;
        EXPECT_EQ(recorder.start(path("x.amr"), &error), c.before == device::RecordPermission::Granted);
        // In the granted row the first start succeeded, so that recording has to end before the
        // second start below.
        recorder.cancel();
        // Starts empty, so a callback that never runs fails the comparison instead of passing for
        // a refusal.
        std::optional<bool> answer;
        mic().requestRecordPermission([&](bool granted) { answer = granted; });
        core::RunLoop::main().runUntilIdle();
        EXPECT_EQ(answer, std::optional<bool>(c.granted));
        EXPECT_EQ(recorder.start(path("x.amr"), &error), c.granted) << error;
    }
}

TEST_F(AudioTest, ATooShortOrMissingRecordingWritesNothing)
{
    mic().setPermission(device::RecordPermission::Granted);
    device::AudioRecorder recorder;
    std::string error;
    // Stopping a recorder that was never started must fail even with a minimum of 0.
    EXPECT_FALSE(recorder.stop(0, &error));
    ASSERT_TRUE(recorder.start(path("short.amr")));
    core::RunLoop::main().advance(0.5);
    // Only 0.5 s were recorded against a minimum of 1.0 s, so stop fails and must leave no file
    // behind.
    EXPECT_FALSE(recorder.stop(1.0, &error));
    EXPECT_FALSE(core::fs::exists(path("short.amr")));
}

TEST_F(AudioTest, PlayingReportsTheDecodedLengthOnTheRouteOfTheSession)
{
    mic().setPermission(device::RecordPermission::Granted);
    device::AudioRecorder recorder;
    ASSERT_TRUE(recorder.start(path("v.amr")));
    core::RunLoop::main().advance(2);
    ASSERT_TRUE(recorder.stop());

    struct Case {
        device::AudioCategory category;
        device::AudioRoute route;
    } cases[] = {
        { device::AudioCategory::Playback, device::AudioRoute::Speaker },
        { device::AudioCategory::PlayAndRecord, device::AudioRoute::Earpiece },
    };
    for (const auto& c : cases) {
        device::AudioSession::shared().setCategory(c.category);
        device::AudioPlayer player;
        bool finished = false;
        ASSERT_TRUE(player.play(path("v.amr"), [&] { finished = true; }));
        EXPECT_TRUE(player.isPlaying());
        // The two steps straddle the end of the 2 s recording: at 1.9 s the callback must not have
        // run, at 2.1 s it must have.
        core::RunLoop::main().advance(1.9);
        EXPECT_FALSE(finished);
        core::RunLoop::main().advance(0.2);
        EXPECT_TRUE(finished);
        auto played = device::Speaker::current().played().back();
        EXPECT_EQ(played.route, c.route);
        EXPECT_NEAR(played.seconds, 2.0, 0.02);
        EXPECT_TRUE(played.finished);
    }

    // Not a sound: nothing is played.
    core::files::writeAtomically(path("bad.amr"), "#!AMR\n\x3c");
    device::AudioPlayer player;
    // The log already holds the plays from the loop above, so the check is that its size stays the
    // same.
    size_t before = device::Speaker::current().played().size();
    EXPECT_FALSE(player.play(path("bad.amr")));
    EXPECT_FALSE(player.play(path("missing.amr")));
    EXPECT_EQ(device::Speaker::current().played().size(), before);
}

TEST_F(AudioTest, TheProximitySensorReportsChangesOnlyWhileMonitored)
{
    std::vector<bool> changes;
    // The pointer only identifies the observer; its number is never read. It lives until the test
    // ends, as does the vector the callback fills by reference.
    auto observer = std::make_shared<int>(0);
    core::NotificationCenter::defaultCenter().addObserver(observer, device::kProximityStateDidChangeNotification,
        [&](const core::Notification& n) { changes.push_back(core::boolAt(n.userInfo, "near")); });
    auto& sensor = device::ProximitySensor::current();
    sensor.setNear(true);
    core::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(sensor.proximityState());

    // The sensor was left near while unmonitored, so the first false is already a change. The
    // repeated true adds nothing, and four calls yield three notifications: false, true, false.
    sensor.setMonitoringEnabled(true);
    sensor.setNear(false);
    sensor.setNear(true);
    sensor.setNear(true);
    sensor.setNear(false);
    core::RunLoop::main().runUntilIdle();
    EXPECT_EQ(changes, (std::vector<bool> { false, true, false }));

    std::string error;
    // Monitoring is still on, which is why the applied "near" shows in proximityState.
    EXPECT_TRUE(device::Environment::current().apply(core::Value { { "proximity", "near" }, { "microphone", "denied" } }, &error)) << error;
    EXPECT_TRUE(sensor.proximityState());
    EXPECT_EQ(mic().permission(), device::RecordPermission::Denied);
    EXPECT_FALSE(device::Environment::current().apply(core::Value { { "microphone", "maybe" } }, &error));
}

} // namespace audio_test
