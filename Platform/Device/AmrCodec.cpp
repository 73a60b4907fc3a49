/*
 * Converts between 16-bit samples and AMR-NB files through opencore-amrnb. Decoding, counting and
 * timing all start from one walk over the frame headers, so a file with a wrong magic or a cut
 * last frame is refused as a whole before the decoder sees it.
 */
#include "Platform/Device/AmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

namespace device::amr {

namespace {

// Payload bytes of each frame type (the header byte not counted); 15 is "no data".
constexpr int kPayload[16] = { 12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0 };

bool hasMagic(const std::string& file)
{
    return file.size() >= 6 && file.compare(0, 6, kMagic) == 0;
}

// Frame starts, or nothing when a frame is cut short.
std::optional<std::vector<size_t>> frames(const std::string& file)
{
    if (!hasMagic(file))
        return std::nullopt;
    std::vector<size_t> out;
    size_t at = 6;
    while (at < file.size()) {
        // The frame type sits in bits 3 to 6 of the header: 0x3c gives 7, so the frame takes 1 +
        // 31 = 32 bytes.
        int type = (static_cast<unsigned char>(file[at]) >> 3) & 0x0f;
        size_t size = 1 + static_cast<size_t>(kPayload[type]);
        if (at + size > file.size())
            return std::nullopt;
        out.push_back(at);
        at += size;
    }
    return out;
}

} // namespace

std::string encode(const std::vector<int16_t>& samples)
{
    // No samples, or an encoder that does not start, leaves the magic alone, which frames() reads
    // as a file of zero frames.
    std::string out(kMagic);
    void* state = Encoder_Interface_init(0);
    if (!state)
        return out;
    short frame[kFrameSamples];
    unsigned char buffer[64];
    for (size_t start = 0; start < samples.size(); start += kFrameSamples) {
        size_t n = std::min<size_t>(kFrameSamples, samples.size() - start);
        // Clears what the previous block left: of 200 samples, the second frame carries 40 and
        // then 120 zeros.
        std::memset(frame, 0, sizeof frame);
        std::memcpy(frame, samples.data() + start, n * sizeof(short));
        int bytes = Encoder_Interface_Encode(state, MR122, frame, buffer, 0);
        if (bytes > 0)
            out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bytes));
    }
    Encoder_Interface_exit(state);
    return out;
}

std::optional<std::vector<int16_t>> decode(const std::string& file)
{
    auto starts = frames(file);
    if (!starts)
        return std::nullopt;
    void* state = Decoder_Interface_init();
    if (!state)
        return std::nullopt;
    std::vector<int16_t> out;
    out.reserve(starts->size() * kFrameSamples);
    short frame[kFrameSamples];
    // One decoder state serves the whole file, because AMR frames build on the ones before; they
    // must go in file order.
    for (size_t at : *starts) {
        Decoder_Interface_Decode(state, reinterpret_cast<const unsigned char*>(file.data() + at), frame, 0);
        out.insert(out.end(), frame, frame + kFrameSamples);
    }
    Decoder_Interface_exit(state);
    return out;
}

std::optional<size_t> frameCount(const std::string& file)
{
    auto starts = frames(file);
    if (!starts)
        return std::nullopt;
    return starts->size();
}

std::optional<double> duration(const std::string& file)
{
    auto n = frameCount(file);
    if (!n)
        return std::nullopt;
    // 50 frames give 50 * 160 / 8000 = 1.0 second.
    return static_cast<double>(*n) * kFrameSamples / kSampleRate;
}

} // namespace device::amr
