#pragma once
// AMR-NB (narrow band: 8000 samples a second, 20 ms frames of 160 samples) as files: the "#!AMR\n"
// magic followed by frames, each a header byte and its mode's payload. Voice messages are recorded
// into such files and decoded again for playback.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace device::amr {

inline constexpr int kSampleRate = 8000;
inline constexpr int kFrameSamples = 160;
inline constexpr const char* kMagic = "#!AMR\n";

// Encodes 8 kHz mono samples (the last frame padded with silence) at 12.2 kbit/s.
std::string encode(const std::vector<int16_t>& samples);
// Decodes a whole file; nothing when it is not an AMR-NB file or a frame is cut short.
std::optional<std::vector<int16_t>> decode(const std::string& file);
// The number of frames of a file (without decoding); nothing when it is not an AMR-NB file.
std::optional<size_t> frameCount(const std::string& file);
// Seconds of sound in a file (frames x 20 ms); nothing when it is not an AMR-NB file.
std::optional<double> duration(const std::string& file);

} // namespace device::amr
