/*
 * Writes and reads MPEG-4 movies as RGBA frames, through FFmpeg libraries that are loaded at run
 * time and called through av(). VideoWriter must be opened, given frames and then finished: each
 * frame is converted to YUV, encoded and muxed by drain(), and an unfinished or failed movie is
 * deleted. VideoReader pulls packets from the file into the decoder until a picture comes out, and
 * convert() turns that into a timed Frame. exportComposition() joins the two, reading clips one
 * after another and turning and fitting their frames into a single output. Both classes check in
 * open() that the libraries are loaded before using their functions.
 */
#include "Platform/Media/Video.h"
#include "Platform/Core/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace media {

namespace {

// The codec libraries (and the hundred libraries they bring) are loaded when a movie is first written
// or read, not at every start of the program: their functions are looked up by name then.
#define KESTRO_MOVIE_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_display_rotation_get) \
    X(av_display_rotation_set) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_frame_unref) \
    X(av_interleaved_write_frame) \
    X(av_log_set_level) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_seek_frame) \
    X(av_stream_get_side_data) \
    X(av_stream_new_side_data) \
    X(av_strerror) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_encoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_get_name) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_output_context2) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_open_input) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_open) \
    X(sws_freeContext) \
    X(sws_getCachedContext) \
    X(sws_scale)

// Holds one pointer for each listed function. decltype takes the type from the library headers
// without creating a link dependency, so a call with wrong arguments still fails to compile.
struct MovieLibraries {
#define KESTRO_MOVIE_POINTER(name) decltype(&::name) name = nullptr;
    KESTRO_MOVIE_FUNCTIONS(KESTRO_MOVIE_POINTER)
#undef KESTRO_MOVIE_POINTER
    bool loaded = false;
    std::string why; // when not loaded
};

// Builds a versioned file name: "libx" and 3 give "libx.so.3". The major number comes from the
// headers, because this code reads library structs directly and their layout must match.
std::string sharedName(const char* library, int major) { return std::string(library) + ".so." + std::to_string(major); }

MovieLibraries loadMovieLibraries()
{
    MovieLibraries libs;
    // The container library brings the codec and utility libraries with it; the scaler is apart.
    std::string names[] = { sharedName("libavformat", LIBAVFORMAT_VERSION_MAJOR),
        sharedName("libswscale", LIBSWSCALE_VERSION_MAJOR) };
    std::vector<void*> handles;
    for (const auto& name : names) {
        // RTLD_NOW resolves the symbols at once, so a broken dependency is reported here and not
        // in the middle of a movie. RTLD_LOCAL keeps the libraries' names out of the global scope.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            libs.why = "the movie libraries cannot be loaded: " + std::string(reason ? reason : name);
            return libs;
        }
        handles.push_back(handle);
    }
    // dlsym() also searches the libraries a handle depends on, which is how codec and utility
    // functions are found through the container library.
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = ::dlsym(handle, name))
                return symbol;
        return nullptr;
    };
    // Only the first missing function is named in `why`; the lookup goes on through the rest of
    // the list.
    bool complete = true;
#define KESTRO_MOVIE_LOOKUP(name)                                                   \
    libs.name = reinterpret_cast<decltype(&::name)>(find(#name));                   \
    if (!libs.name && complete) {                                                   \
        complete = false;                                                           \
        libs.why = "the movie libraries lack " #name;                               \
    }
    KESTRO_MOVIE_FUNCTIONS(KESTRO_MOVIE_LOOKUP)
#undef KESTRO_MOVIE_LOOKUP
    libs.loaded = complete;
    return libs;
}

// The first call loads the libraries, and the static makes that happen once even with several
// threads. A failed load is remembered and not tried again.
const MovieLibraries& av()
{
    static const MovieLibraries libs = loadMovieLibraries();
    return libs;
}

// Whether the movie libraries are there; says why not in `error`.
bool movieLibrariesLoaded(std::string* error)
{
    if (av().loaded)
        return true;
    if (error)
        *error = av().why;
    return false;
}

} // namespace

namespace {

// Needs loaded libraries, since the text comes from av_strerror().
std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
}

// Lets only fatal messages reach the log. It calls a library function, so both open() methods run
// it after the load check.
void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av().av_log_set_level(AV_LOG_FATAL); });
}

void fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

// Rounds to the nearest quarter turn and returns 0, 90, 180 or 270. The second modulo handles
// negative angles: -90 is quarter -1, which becomes 3 and so 270, while 450 is quarter 5 and
// becomes 90.
int normalizedRotation(double degrees)
{
    long quarter = std::lround(degrees / 90.0);
    int r = static_cast<int>(((quarter % 4) + 4) % 4) * 90;
    return r;
}

// The display rotation of a stream, in quarter turns clockwise.
int streamRotation(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = av().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers; a missing or shorter block counts as no rotation.
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    double counterClockwise = av().av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // The library answers NaN for a matrix that cannot be read as a rotation.
    if (std::isnan(counterClockwise))
        return 0;
    // The library measures counterclockwise and this code clockwise, so 90 from the matrix becomes
    // -90 and then 270.
    return normalizedRotation(-counterClockwise);
}

// Owns an opened input and closes it on destruction; a null pointer means there is nothing to
// close.
struct FormatInput {
    AVFormatContext* ctx = nullptr;
    ~FormatInput()
    {
        if (ctx)
            av().avformat_close_input(&ctx);
    }
};

struct CodecContext {
    AVCodecContext* ctx = nullptr;
    ~CodecContext()
    {
        if (ctx)
            av().avcodec_free_context(&ctx);
    }
};

// The reader and writer create this with their Impl, before open() has checked the libraries.
// Without the libraries the pointer stays null instead of calling through a null function.
struct AvFrame {
    AVFrame* f = av().loaded ? av().av_frame_alloc() : nullptr;
    ~AvFrame()
    {
        if (f)
            av().av_frame_free(&f);
    }
};

struct AvPacket {
    AVPacket* p = av().loaded ? av().av_packet_alloc() : nullptr;
    ~AvPacket()
    {
        if (p)
            av().av_packet_free(&p);
    }
};

} // namespace

// Makes an opaque picture of one colour. Negative sizes become 0 and give a frame without pixels.
Frame Frame::filled(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    Frame f;
    f.width = std::max(0, width);
    f.height = std::max(0, height);
    // The cast comes first so that the product is computed in size_t and does not overflow int.
    f.rgba.resize(static_cast<size_t>(f.width) * f.height * 4);
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
        f.rgba[i] = r;
        f.rgba[i + 1] = g;
        f.rgba[i + 2] = b;
        f.rgba[i + 3] = 255;
    }
    return f;
}

// Turns the pixels by the nearest quarter and keeps the frame's time; with nothing to turn it
// returns a plain copy.
Frame rotated(const Frame& frame, int degreesClockwise)
{
    int r = normalizedRotation(degreesClockwise);
    if (r == 0 || frame.empty())
        return frame;
    Frame out;
    out.time = frame.time;
    // A quarter turn swaps the sides, a half turn keeps them.
    out.width = r == 180 ? frame.width : frame.height;
    out.height = r == 180 ? frame.height : frame.width;
    out.rgba.resize(frame.rgba.size());
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            int nx = 0, ny = 0;
            if (r == 90) {
                // Turning a 3 x 2 picture by 90 gives 2 x 3, and its top left pixel (0, 0) lands
                // at (1, 0), the top right.
                nx = frame.height - 1 - y;
                ny = x;
            } else if (r == 180) {
                nx = frame.width - 1 - x;
                ny = frame.height - 1 - y;
            } else {
                // Turning the same 3 x 2 picture by 270 puts pixel (0, 0) at (0, 2), the bottom
                // left.
                nx = y;
                ny = frame.width - 1 - x;
            }
            std::copy_n(frame.pixel(x, y), 4, out.pixel(nx, ny));
        }
    }
    return out;
}

Frame rotated(Frame&& frame, int degreesClockwise)
{
    if (normalizedRotation(degreesClockwise) == 0)
        return std::move(frame);
    // The cast selects the copying overload; without it this function would call itself without
    // end.
    return rotated(static_cast<const Frame&>(frame), degreesClockwise);
}

Frame fitted(Frame&& frame, int width, int height)
{
    if (frame.width == width && frame.height == height)
        return std::move(frame);
    return fitted(static_cast<const Frame&>(frame), width, height);
}

// Scales the picture, up or down, to the largest size that keeps its proportions, and centres it
// on black. A 100 x 50 frame in 200 x 200 has scale 2, becomes 200 x 100 and starts 50 rows down.
Frame fitted(const Frame& frame, int width, int height)
{
    if (frame.width == width && frame.height == height)
        return frame;
    Frame out = Frame::filled(width, height, 0, 0, 0);
    out.time = frame.time;
    if (frame.empty() || width <= 0 || height <= 0)
        return out;
    double scale = std::min(double(width) / frame.width, double(height) / frame.height);
    // A very long, thin picture could round to nothing, so at least one pixel is kept.
    int w = std::max(1, int(std::lround(frame.width * scale)));
    int h = std::max(1, int(std::lround(frame.height * scale)));
    int ox = (width - w) / 2, oy = (height - h) / 2;
    for (int y = 0; y < h; ++y) {
        // Takes the nearest source row by dividing back through the scale; the limit keeps
        // rounding from stepping past the last row.
        int sy = std::min(frame.height - 1, int(y / scale));
        for (int x = 0; x < w; ++x) {
            int sx = std::min(frame.width - 1, int(x / scale));
            std::copy_n(frame.pixel(sx, sy), 4, out.pixel(ox + x, oy + y));
        }
    }
    return out;
}

// ---- writing

struct VideoWriter::Impl {
    // Kept so that abandon() can delete the file.
    std::string path;
    AVFormatContext* fmt = nullptr;
    CodecContext codec;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AvFrame yuv;
    int width = 0, height = 0, rate = 30;
    // The timestamp of the last written frame, in frames. Starting at -1 makes the first frame 0.
    int64_t lastPts = -1;
    int frames = 0;
    // True from a successful header until closeFile(); a writer destroyed in that state deletes
    // its file.
    bool open = false;
    // Set when encoding or writing fails. write() then refuses further frames, and finish()
    // deletes the movie.
    bool failed = false;

    ~Impl()
    {
        if (open)
            abandon();
        if (sws)
            av().sws_freeContext(sws);
    }

    // The file handle is closed before the context that holds it is freed. Freeing the context
    // also frees its streams, so `stream` must not be used afterwards.
    void closeFile()
    {
        if (fmt) {
            if (fmt->pb)
                av().avio_closep(&fmt->pb);
            av().avformat_free_context(fmt);
            fmt = nullptr;
        }
        open = false;
    }

    // Closes the output before deleting it. The error_code form does not throw on a failed
    // removal, which matters because the destructor calls this too.
    void abandon()
    {
        closeFile();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }

    // Sends one picture to the encoder and writes whatever packets are ready, possibly none. A
    // null frame tells the encoder that no more will come, so it gives up what it still holds.
    bool drain(AVFrame* frame, std::string* error)
    {
        int rc = av().avcodec_send_frame(codec.ctx, frame);
        if (rc < 0) {
            fail(error, "encoding failed: " + avError(rc));
            return false;
        }
        AvPacket packet;
        for (;;) {
            rc = av().avcodec_receive_packet(codec.ctx, packet.p);
            // EAGAIN means the encoder wants another picture, EOF that a flush is complete; both
            // are normal ends.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                fail(error, "encoding failed: " + avError(rc));
                return false;
            }
            // Each picture lasts one frame, so the track ends one frame after its last picture.
            if (packet.p->duration <= 0)
                packet.p->duration = 1;
            // The encoder counts in frames, but the muxer may choose a finer unit when the header
            // is written. From 1/30 to 1/600, for example, tick 3 becomes 60.
            av().av_packet_rescale_ts(packet.p, codec.ctx->time_base, stream->time_base);
            packet.p->stream_index = stream->index;
            // This call takes over the packet's data and leaves it blank, so the same packet can
            // be filled again in the next round.
            rc = av().av_interleaved_write_frame(fmt, packet.p);
            if (rc < 0) {
                fail(error, "cannot write the movie: " + avError(rc));
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() : d(std::make_unique<Impl>()) { }
VideoWriter::~VideoWriter() = default;

int VideoWriter::framesWritten() const { return d->frames; }

// Sets up container, stream, encoder and file in that order, and writes the header last. Failures
// return false with the reason in `error`; once the file has been created, a failure also deletes
// it.
bool VideoWriter::open(const std::string& path, int width, int height, int frameRate, int rotation, bool fastStart, std::string* error)
{
    if (!movieLibrariesLoaded(error))
        return false;
    quietLibraries();
    if (d->open) {
        fail(error, "the writer is already open");
        return false;
    }
    if (width <= 0 || height <= 0 || frameRate <= 0) {
        fail(error, "bad picture size or frame rate");
        return false;
    }
    // The codec works on 2 x 2 blocks of colour.
    width += width % 2;
    // Odd sizes grow by one, so 101 x 75 becomes 102 x 76, and write() fits frames to the enlarged
    // size.
    height += height % 2;
    d->path = path;
    // The container is named outright, so the extension of `path` does not decide it.
    int rc = av().avformat_alloc_output_context2(&d->fmt, nullptr, "mp4", path.c_str());
    if (rc < 0 || !d->fmt) {
        fail(error, "no MPEG-4 writer: " + avError(rc));
        return false;
    }
    const AVCodec* encoder = av().avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) {
        d->closeFile();
        fail(error, "no MPEG-4 video encoder");
        return false;
    }
    d->stream = av().avformat_new_stream(d->fmt, nullptr);
    d->codec.ctx = av().avcodec_alloc_context3(encoder);
    AVCodecContext* c = d->codec.ctx;
    c->width = width;
    c->height = height;
    // One tick is one frame, which lets write() use frame numbers as timestamps.
    c->time_base = AVRational { 1, frameRate };
    c->framerate = AVRational { frameRate, 1 };
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Asks for a key frame about once a second, which keeps seeking quick.
    c->gop_size = frameRate;
    // Without B-frames, packets leave the encoder in the order the pictures are shown.
    c->max_b_frames = 0;
    // Three bits per pixel each second, whatever the frame rate: 1280 x 720 gives 2,764,800 bits a
    // second. The cast keeps large sizes from overflowing int.
    c->bit_rate = int64_t(width) * height * 3;
    // Such containers keep the codec's setup data in the file header and not in the packets. The
    // flag has to be set before the encoder is opened.
    if (d->fmt->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = av().avcodec_open2(c, encoder, nullptr);
    if (rc < 0) {
        d->closeFile();
        fail(error, "cannot start the encoder: " + avError(rc));
        return false;
    }
    // Copied after the encoder is opened, because opening is what produces the setup data the
    // header needs.
    av().avcodec_parameters_from_context(d->stream->codecpar, c);
    d->stream->time_base = c->time_base;
    d->stream->avg_frame_rate = c->framerate;
    // The pixels are stored unturned and a matrix tells players how to show them, so it must be in
    // place before the header is written. The setter takes clockwise degrees, hence no sign change
    // as in streamRotation().
    int turn = normalizedRotation(rotation);
    if (turn) {
        auto* matrix = reinterpret_cast<int32_t*>(av().av_stream_new_side_data(d->stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (matrix)
            av().av_display_rotation_set(matrix, turn);
    }
    if (!(d->fmt->oformat->flags & AVFMT_NOFILE)) {
        rc = av().avio_open(&d->fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            d->closeFile();
            fail(error, "cannot create " + path + ": " + avError(rc));
            return false;
        }
    }
    AVDictionary* options = nullptr;
    if (fastStart)
        av().av_dict_set(&options, "movflags", "faststart", 0);
    // "faststart" moves the index to the front when the movie is finished, so playback can begin
    // before the whole file has arrived. Options the muxer did not use remain in the dictionary,
    // which is freed either way.
    rc = av().avformat_write_header(d->fmt, &options);
    av().av_dict_free(&options);
    if (rc < 0) {
        d->open = true;
        // The output file exists by now, so it is deleted and not merely closed.
        d->abandon();
        fail(error, "cannot write the movie header: " + avError(rc));
        return false;
    }
    // Source and target have the same size; this converts colour only, as write() has already
    // fitted the frame.
    d->sws = av().sws_getCachedContext(d->sws, width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P,
        SWS_BILINEAR, nullptr, nullptr, nullptr);
    d->yuv.f->format = AV_PIX_FMT_YUV420P;
    d->yuv.f->width = width;
    d->yuv.f->height = height;
    // Allocates the picture planes, which requires the format and size set just above.
    av().av_frame_get_buffer(d->yuv.f, 0);
    d->width = width;
    d->height = height;
    d->rate = frameRate;
    d->lastPts = -1;
    d->frames = 0;
    d->open = true;
    d->failed = false;
    return true;
}

// Places the frame right after the last one: with lastPts 4 at 30 frames a second the time is
// 5/30, which rounds back to tick 5.
bool VideoWriter::write(const Frame& frame, std::string* error)
{
    return write(frame, double(d->lastPts + 1) / d->rate, error);
}

// Writes a frame at a time in seconds, fitting it to the opened size when it differs.
bool VideoWriter::write(const Frame& input, double time, std::string* error)
{
    if (!d->open || d->failed) {
        fail(error, "the writer is not open");
        return false;
    }
    const Frame& frame = (input.width == d->width && input.height == d->height) ? input : fitted(input, d->width, d->height);
    // The converter reads height rows of width * 4 bytes, so a shorter buffer would be read past
    // its end.
    if (frame.rgba.size() < static_cast<size_t>(frame.width) * frame.height * 4) {
        fail(error, "a frame without its pixels");
        return false;
    }
    int64_t pts = std::llround(time * d->rate);
    // The encoder needs rising timestamps. At 30 frames a second, times 0.00 and 0.01 both round
    // to 0, so the second frame moves to 1 and is not dropped.
    if (pts <= d->lastPts)
        pts = d->lastPts + 1;
    // The encoder may still refer to the last picture's buffer; this gives the frame a buffer of
    // its own before it is overwritten.
    av().av_frame_make_writable(d->yuv.f);
    const uint8_t* src[1] = { frame.rgba.data() };
    int stride[1] = { frame.width * 4 };
    av().sws_scale(d->sws, src, stride, 0, frame.height, d->yuv.f->data, d->yuv.f->linesize);
    d->yuv.f->pts = pts;
    if (!d->drain(d->yuv.f, error)) {
        d->failed = true;
        return false;
    }
    d->lastPts = pts;
    ++d->frames;
    return true;
}

// Flushes the encoder, writes the trailer and closes the file, in that order. A movie that failed
// or has no frames is deleted and reported as an error.
bool VideoWriter::finish(std::string* error)
{
    if (!d->open) {
        fail(error, "the writer is not open");
        return false;
    }
    if (d->failed || d->frames == 0) {
        d->abandon();
        fail(error, d->failed ? "the movie could not be written" : "a movie needs at least one frame");
        return false;
    }
    // Delayed packets must be written before the trailer, which indexes them.
    if (!d->drain(nullptr, error)) {
        d->abandon();
        return false;
    }
    // The trailer holds the index of an MP4 file, without which players cannot find the pictures.
    int rc = av().av_write_trailer(d->fmt);
    if (rc < 0) {
        d->abandon();
        fail(error, "cannot finish the movie: " + avError(rc));
        return false;
    }
    d->closeFile();
    return true;
}

// ---- reading

struct VideoReader::Impl {
    FormatInput input;
    CodecContext codec;
    SwsContext* sws = nullptr;
    int streamIndex = -1;
    VideoInfo info;
    AvPacket packet;
    AvFrame decoded;
    // Set once the file has no more packets and the decoder has been told so; pictures may still
    // come out.
    bool flushing = false;
    // Set when no more pictures will come; next() then returns nothing until rewind().
    bool ended = false;

    ~Impl()
    {
        if (sws)
            av().sws_freeContext(sws);
    }

    // Converts the decoded picture to RGBA at its stored size. The rotation in VideoInfo is not
    // applied, so callers turn the frame themselves.
    std::optional<Frame> convert()
    {
        AVFrame* f = decoded.f;
        // Reuses the converter while size and format stay the same and rebuilds it if they change
        // within the movie.
        sws = av().sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height, AV_PIX_FMT_RGBA,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return std::nullopt;
        Frame out;
        out.width = f->width;
        out.height = f->height;
        out.rgba.resize(static_cast<size_t>(f->width) * f->height * 4);
        uint8_t* dst[1] = { out.rgba.data() };
        int stride[1] = { f->width * 4 };
        av().sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        AVStream* st = input.ctx->streams[streamIndex];
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (ts != AV_NOPTS_VALUE) {
            // Times count from the start of the stream: with start 1000, timestamp 1500 and unit
            // 1/1000 the frame is at 0.5 s. Earlier timestamps are raised to 0.
            int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            out.time = std::max(0.0, double(ts - start) * av_q2d(st->time_base));
        }
        // Releases the picture's buffers but keeps the AVFrame for the next one.
        av().av_frame_unref(f);
        return out;
    }
};

VideoReader::VideoReader() : d(std::make_unique<Impl>()) { }
VideoReader::~VideoReader() = default;

const VideoInfo& VideoReader::info() const { return d->info; }

// Opens the container, picks the video track, starts its decoder and fills in the info. Pictures
// are read later, by next().
bool VideoReader::open(const std::string& path, std::string* error)
{
    if (!movieLibrariesLoaded(error))
        return false;
    // A movie is a file: the libraries would wait for ever on a pipe, and take other names for
    // addresses to fetch.
    if (std::string why; core::files::entryAt(path, &why) != core::files::Entry::File) {
        fail(error, "cannot open " + path + ": " + (why.empty() ? std::string("no such file") : why));
        return false;
    }
    quietLibraries();
    // A fresh Impl closes any movie opened before and clears its info and flags.
    d = std::make_unique<Impl>();
    int rc = av().avformat_open_input(&d->input.ctx, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        d->input.ctx = nullptr;
        fail(error, "cannot open " + path + ": " + avError(rc));
        return false;
    }
    // Reads a little of the file to learn what the container header leaves out.
    rc = av().avformat_find_stream_info(d->input.ctx, nullptr);
    if (rc < 0) {
        fail(error, "not a movie: " + avError(rc));
        return false;
    }
    const AVCodec* decoder = nullptr;
    d->streamIndex = av().av_find_best_stream(d->input.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->streamIndex < 0 || !decoder) {
        fail(error, "the movie has no video track");
        return false;
    }
    AVStream* st = d->input.ctx->streams[d->streamIndex];
    d->codec.ctx = av().avcodec_alloc_context3(decoder);
    av().avcodec_parameters_to_context(d->codec.ctx, st->codecpar);
    rc = av().avcodec_open2(d->codec.ctx, decoder, nullptr);
    if (rc < 0) {
        fail(error, "cannot decode the movie: " + avError(rc));
        return false;
    }
    VideoInfo& info = d->info;
    // The size as stored, before any rotation; at 90 or 270 the shown picture has width and height
    // swapped.
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    info.rotation = streamRotation(st);
    info.codec = av().avcodec_get_name(st->codecpar->codec_id);
    info.format = d->input.ctx->iformat ? d->input.ctx->iformat->name : "";
    AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    info.frameRate = rate.den ? av_q2d(rate) : 0;
    // Taken from the container, which may not state it and then gives 0; probe() can count the
    // frames instead.
    info.frameCount = static_cast<int>(st->nb_frames);
    // The track's own duration is preferred, in the track's time unit. The fallback is that of the
    // whole file, in units of AV_TIME_BASE.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        info.duration = double(st->duration) * av_q2d(st->time_base);
    else if (d->input.ctx->duration != AV_NOPTS_VALUE)
        info.duration = double(d->input.ctx->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < d->input.ctx->nb_streams; ++i)
        if (d->input.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            info.hasAudio = true;
    return true;
}

// Asks the decoder for a picture and feeds it packets until one comes out, since a packet need not
// yield a picture at once. At the end of the file the decoder is flushed for the pictures it still
// holds.
std::optional<Frame> VideoReader::next()
{
    if (!d->codec.ctx || d->ended)
        return std::nullopt;
    for (;;) {
        int rc = av().avcodec_receive_frame(d->codec.ctx, d->decoded.f);
        if (rc == 0)
            return d->convert();
        if (rc == AVERROR_EOF) {
            d->ended = true;
            return std::nullopt;
        }
        // A decoding error ends the reading just as the end of the movie does; callers get no
        // frame in either case.
        if (rc != AVERROR(EAGAIN)) {
            d->ended = true;
            return std::nullopt;
        }
        // With no more input to give, a decoder that still asks for some would keep this loop
        // running for ever.
        if (d->flushing) {
            d->ended = true;
            return std::nullopt;
        }
        rc = av().av_read_frame(d->input.ctx, d->packet.p);
        if (rc < 0) {
            d->flushing = true;
            // A null packet starts the flush; the loop then collects the remaining pictures.
            av().avcodec_send_packet(d->codec.ctx, nullptr);
            continue;
        }
        if (d->packet.p->stream_index == d->streamIndex)
            av().avcodec_send_packet(d->codec.ctx, d->packet.p);
        // Packets of other tracks are released here too, as each read hands over a new buffer.
        av().av_packet_unref(d->packet.p);
    }
}

// Seeks back to the first key frame. The decoder must be flushed, because after a null packet it
// accepts no more input, and it may hold old pictures. If the seek fails, the flags stay as they
// were.
bool VideoReader::rewind()
{
    if (!d->codec.ctx)
        return false;
    if (av().av_seek_frame(d->input.ctx, d->streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    av().avcodec_flush_buffers(d->codec.ctx);
    d->flushing = false;
    d->ended = false;
    return true;
}

// With `countFrames` the whole movie is decoded for an exact count, which takes time in proportion
// to its length; otherwise the container's figure is returned.
std::optional<VideoInfo> probe(const std::string& path, std::string* error, bool countFrames)
{
    VideoReader reader;
    if (!reader.open(path, error))
        return std::nullopt;
    VideoInfo info = reader.info();
    if (countFrames) {
        info.frameCount = 0;
        while (reader.next())
            ++info.frameCount;
    }
    return info;
}

// Joins the clips one after another into a single movie of pictures. Each frame is turned, fitted
// to the render size and then to the output size; when a step fails, no movie is left behind.
bool exportComposition(const std::vector<CompositionClip>& clips, int renderWidth, int renderHeight,
    const std::string& outputPath, int frameRate, int boxLong, int boxShort, std::string* error)
{
    if (clips.empty()) {
        fail(error, "nothing to export: no clip");
        return false;
    }
    if (renderWidth <= 0 || renderHeight <= 0 || frameRate <= 0) {
        fail(error, "bad picture size or frame rate");
        return false;
    }
    int outW = renderWidth, outH = renderHeight;
    if (boxLong > 0 && boxShort > 0) {
        int longSide = std::max(outW, outH), shortSide = std::min(outW, outH);
        // Comparing long with long and short with short lets one box serve both orientations: 1280
        // and 720 turn 1920 x 1080 into 1280 x 720, and 1080 x 1920 into 720 x 1280. The limit of
        // 1.0 prevents enlarging.
        double scale = std::min({ 1.0, double(boxLong) / longSide, double(boxShort) / shortSide });
        outW = std::max(2, int(std::lround(outW * scale)));
        outH = std::max(2, int(std::lround(outH * scale)));
    }
    VideoWriter writer;
    if (!writer.open(outputPath, outW, outH, frameRate, 0, true, error))
        return false;
    double start = 0;
    for (const auto& clip : clips) {
        VideoReader reader;
        if (!reader.open(clip.path, error)) {
            // Frames of earlier clips would let finish() complete a valid but partial movie, so
            // the file is removed explicitly. `error` is not passed, which keeps the reader's
            // message.
            writer.finish();
            std::error_code ec;
            std::filesystem::remove(outputPath, ec);
            return false;
        }
        double clipEnd = 0;
        while (auto frame = reader.next()) {
            // Read before the frame is moved from below.
            double time = frame->time;
            clipEnd = std::max(clipEnd, time + 1.0 / frameRate);
            Frame shown = fitted(fitted(rotated(std::move(*frame), clip.rotation), renderWidth, renderHeight), outW, outH);
            if (!writer.write(shown, start + time, error)) {
                // The failed write has marked the writer, so this deletes the file; the write's
                // message stays in `error`.
                writer.finish();
                return false;
            }
        }
        // The next clip starts after the last frame's end or the stated duration, whichever is
        // later. At 10 frames a second a last frame at 1.9 s ends at 2.0, but a duration of 2.5
        // moves the start by 2.5.
        start += std::max(clipEnd, reader.info().duration);
    }
    return writer.finish(error);
}

} // namespace media
