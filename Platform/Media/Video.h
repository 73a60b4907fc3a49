#pragma once
// Movie files of the phone: MPEG-4 files with one video track (MPEG-4 Part 2 pictures), written from
// RGBA frames and read back frame by frame. A track may carry a display rotation (quarter turns
// clockwise), as a phone's camera stores portrait films: the stored pictures stay landscape and the
// player turns them upright.
//
// Compositions: clips laid end to end, each turned by its own rotation and fitted into one picture
// size, exported as a new file at a fixed frame rate. The codec libraries stay inside Media/; this
// header names none of them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// One picture: rows top to bottom, 4 bytes a pixel (R, G, B, A).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    double time = 0; // seconds from the start of its file

    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* pixel(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* pixel(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    static Frame filled(int width, int height, uint8_t r, uint8_t g, uint8_t b);
};

// Turned clockwise by 0, 90, 180 or 270 degrees (other values count modulo 360, rounded to quarters).
// A frame handed over that needs no turn (or no scaling) comes back as it is, its pixels not copied.
Frame rotated(const Frame& frame, int degreesClockwise);
Frame rotated(Frame&& frame, int degreesClockwise);
// Scaled to fit inside width x height keeping its shape, centred on black.
Frame fitted(const Frame& frame, int width, int height);
Frame fitted(Frame&& frame, int width, int height);

struct VideoInfo {
    int width = 0;            // stored picture size
    int height = 0;
    int rotation = 0;         // quarter turns clockwise to show it upright: 0, 90, 180, 270
    double duration = 0;      // seconds
    double frameRate = 0;     // frames a second
    int frameCount = 0;       // frames decoded (probe with countFrames), else the container's count
    bool hasAudio = false;
    std::string codec;        // "mpeg4", ...
    std::string format;       // the container family, "mov,mp4,m4a,3gp,3g2,mj2" for MPEG-4 files

    // The size as shown (width and height exchanged for a quarter turn).
    int displayWidth() const { return rotation % 180 ? height : width; }
    int displayHeight() const { return rotation % 180 ? width : height; }
};

// Reads a movie file's facts; with countFrames every picture is decoded and counted. Nothing (with a
// reason) when it is not a movie with a video track.
std::optional<VideoInfo> probe(const std::string& path, std::string* error = nullptr, bool countFrames = false);

// Writes an MPEG-4 file. Frames of another size are fitted into the file's size.
class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // frameRate: frames a second (the time base). rotation: quarter turns clockwise stored for display.
    // fastStart puts the index before the pictures (for playing while downloading).
    bool open(const std::string& path, int width, int height, int frameRate, int rotation = 0,
        bool fastStart = false, std::string* error = nullptr);
    // Appends a frame shown at `time` seconds (rounded to the frame rate; a time not after the previous
    // frame's goes one frame after it).
    bool write(const Frame& frame, double time, std::string* error = nullptr);
    // Appends a frame one frame after the previous one.
    bool write(const Frame& frame, std::string* error = nullptr);
    // Closes the file; the last picture lasts one frame. A writer closed without a frame, or that
    // failed, removes its file.
    bool finish(std::string* error = nullptr);
    int framesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Reads a movie file's pictures in order, as RGBA in their stored orientation.
class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    const VideoInfo& info() const;
    // The next picture, or nothing at the end (or on a damaged file).
    std::optional<Frame> next();
    // Back to the first picture.
    bool rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One clip of a composition.
struct CompositionClip {
    std::string path;
    int rotation = 0; // the turn applied to its pictures (its preferred transform)
};

// Lays the clips end to end (each for its own duration), turns each clip's pictures by its rotation,
// fits them into renderWidth x renderHeight, scales that down to fit inside a box of boxLong x boxShort
// in either orientation (0: no limit), and writes an MPEG-4 file at `frameRate`. False (the output
// removed) when there is no clip, a clip cannot be read, or the file cannot be written.
bool exportComposition(const std::vector<CompositionClip>& clips, int renderWidth, int renderHeight,
    const std::string& outputPath, int frameRate, int boxLong = 0, int boxShort = 0, std::string* error = nullptr);

} // namespace media
