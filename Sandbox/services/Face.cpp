// The face service stand-in: a registration stores an image signature under a new group id, a
// verification compares a new image's signature with the group's.

#include "Sandbox/base/Memory.h"
#include "Sandbox/hub/Service.h"

#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <ctime>
#include <jpeglib.h>
#include <thread>

namespace sandbox {

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

constexpr unsigned kMaxSide = 8192;
constexpr unsigned long long kMaxPixels = 24ULL * 1000 * 1000;
constexpr long kDecoderMemory = 32L * 1024 * 1024;
// A progressive picture is a series of scans, each refining the last, and each costs a pass over every
// coefficient: a camera writes about ten, while a small file may repeat one scan tens of thousands of
// times and keep a core busy for minutes. Pictures of more scans are refused, and any decoding is
// given up once it has taken a few seconds of CPU (Service::setFaceDecodeSeconds). The limit counts
// the CPU time of the decoding thread, not the time that passes: under load an honest picture
// waiting for a core is not cut short, and a costly one is cut at the same work however busy the
// machine is.
constexpr int kMaxScans = 100;
// After decoding a picture this large, the memory its decoder held is handed back to the system at
// once: a burst of uploads would otherwise leave the process holding the peak for good.
constexpr unsigned long long kTrimAfterPixels = 1000ULL * 1000;

double threadCpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Why a picture was not decoded, told in the refusal.
enum class Unread { Unreadable, TooLarge, TooManyScans, TooCostly };

const char* unreadText(Unread why)
{
    switch (why) {
    case Unread::TooLarge:
        return "image is larger than 8192 pixels a side or 24 megapixels";
    case Unread::TooManyScans:
        return "image has more than 100 scans";
    case Unread::TooCostly:
        return "image took too long to decode";
    case Unread::Unreadable:
        break;
    }
    return "image could not be read";
}

// Looked at by the decoder after each scan header and each row of blocks it reads.
struct JpegProgress {
    jpeg_progress_mgr mgr;
    double giveUpAtCpu;
    Unread why = Unread::Unreadable;
};

void onJpegProgress(j_common_ptr info)
{
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans)
        progress->why = Unread::TooManyScans;
    else if (threadCpuSeconds() > progress->giveUpAtCpu)
        progress->why = Unread::TooCostly;
    else
        return;
    (*info->err->error_exit)(info);
}

// The average hash of an image (see imageSignature); `pixels` tells the size the picture declared,
// once its header is read, and `why` why there is none.
std::optional<unsigned long long> signatureOf(const std::string& bytes, double cpuSeconds, unsigned long long& pixels, Unread& why)
{
    jpeg_decompress_struct info {};
    JpegError err {};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.output_message = [](j_common_ptr) { };
    std::vector<unsigned char> grey;
    unsigned width = 0, height = 0;
    JpegProgress progress {};
    if (setjmp(err.jump)) {
        why = progress.why;
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    // A few kilobytes of header may claim a picture of gigapixels: the decoder's working memory is
    // capped, and a declared size beyond any camera's is refused before anything is decoded.
    info.mem->max_memory_to_use = kDecoderMemory;
    progress.mgr.progress_monitor = onJpegProgress;
    progress.giveUpAtCpu = threadCpuSeconds() + cpuSeconds;
    info.progress = &progress.mgr;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    pixels = static_cast<unsigned long long>(info.image_width) * info.image_height;
    if (info.image_width > kMaxSide || info.image_height > kMaxSide || pixels > kMaxPixels) {
        why = Unread::TooLarge;
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    info.out_color_space = JCS_GRAYSCALE;
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    if (width == 0 || height == 0 || width > 10000 || height > 10000) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    grey.resize(static_cast<size_t>(width) * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = grey.data() + static_cast<size_t>(info.output_scanline) * width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    double cells[64] = {};
    int counts[64] = {};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            int cell = static_cast<int>(y * 8 / height) * 8 + static_cast<int>(x * 8 / width);
            cells[cell] += grey[static_cast<size_t>(y) * width + x];
            ++counts[cell];
        }
    double mean = 0;
    for (int i = 0; i < 64; ++i) {
        cells[i] = counts[i] ? cells[i] / counts[i] : 0;
        mean += cells[i] / 64;
    }
    unsigned long long bits = 0;
    for (int i = 0; i < 64; ++i)
        if (cells[i] > mean)
            bits |= 1ULL << i;
    return bits;
}

// The average hash of an image: 64 bits, one per cell of an 8 x 8 grid of grey levels, set where
// the cell is brighter than the image's mean. Close images give close hashes whatever the JPEG
// quality they were saved with. Decoding stops after `cpuSeconds` of its thread's CPU time.
std::optional<unsigned long long> imageSignature(const std::string& bytes, double cpuSeconds, Unread& why)
{
    unsigned long long pixels = 0;
    auto signature = signatureOf(bytes, cpuSeconds, pixels, why);
    if (pixels >= kTrimAfterPixels && pixels <= kMaxPixels)
        giveBackFreeMemory();
    return signature;
}

core::Value faceError(const std::string& sst, int code, const std::string& text)
{
    return core::Value { { "sst", sst }, { "ret", code }, { "rst", text } };
}

// Pictures that wait for a turn to be decoded, for each turn: a picture waits at most for this many
// decodings to end, each cut off after Options::faceDecodeSeconds of CPU, well within a client's
// minute.
constexpr size_t kFaceDecodesWaitingPerTurn = 8;

// Hashes that differ in at most this many of their 64 bits count as the same face.
constexpr int kMatchDistance = 10;
// Faces one user may have enrolled side by side; a registration that replaces them all is always
// taken.
constexpr long long kGroupsPerUser = 8;
} // namespace

void Service::setFaceDecodesAtOnce(size_t atOnce)
{
    if (atOnce == 0)
        atOnce = std::max(1u, std::thread::hardware_concurrency());
    m_faceDecodes = std::make_unique<Turns>(atOnce, atOnce * kFaceDecodesWaitingPerTurn);
    // Callers with the service's key alone are a lane of their own, half as wide: the key is in every
    // app's configuration, so whoever floods with it takes these turns and never the signed-in
    // students' ones.
    size_t keyed = std::max<size_t>(1, atOnce / 2);
    m_keyedFaceDecodes = std::make_unique<Turns>(keyed, keyed * kFaceDecodesWaitingPerTurn);
}

core::Value Service::face(const std::map<std::string, std::string>& fields, const std::string& image, const FaceCaller& caller)
{
    auto field = [&](const char* k) {
        auto it = fields.find(k);
        return it == fields.end() ? std::string() : it->second;
    };
    std::string sst = field("sst");
    if (sst != "reg" && sst != "verify")
        return faceError(sst, 10106, "unsupported session type");
    if (field("appid").empty())
        return faceError(sst, 10107, "missing appid");
    std::string authId = field("auth_id");
    if (authId.empty())
        return faceError(sst, 10108, "missing auth_id");
    if (!caller.keyed && !caller.session)
        return faceError(sst, 10105, "invalid app_key or token");
    if (caller.session && caller.session->pkUser != authId)
        return faceError(sst, 10112, "auth_id is not the signed-in user");
    // From here a session is the owner's own: the user checking or enrolling their face.
    const bool owner = caller.session.has_value();
    bool replace = field("property") == "del";
    if (sst == "reg" && replace && !owner)
        return faceError(sst, 10113, "only the signed-in user may remove their faces");
    // Everything that can be refused without the picture is, before it takes a place or a turn: a
    // made-up auth_id or group costs the service nothing.
    std::optional<unsigned long long> enrolled;
    if (sst == "reg") {
        if (!owner && !m_db.queryOne("SELECT 1 AS one FROM users WHERE pk_user = ?", { authId }))
            return faceError(sst, 10109, "auth_id is not a user of the platform");
        if (!replace) {
            auto row = m_db.queryOne("SELECT COUNT(*) AS n FROM face_groups WHERE auth_id = ?", { authId });
            if (row && core::intAt(*row, "n") >= kGroupsPerUser)
                return faceError(sst, 10114, "too many faces enrolled for this auth_id");
        }
    } else {
        auto group = m_db.queryOne("SELECT auth_id, signature FROM face_groups WHERE gid = ?", { field("gid") });
        if (!group)
            return faceError(sst, 10110, "group not found");
        if (core::textAt(*group, "auth_id") != authId)
            return faceError(sst, 10111, "group belongs to another user");
        enrolled = std::stoull(core::textAt(*group, "signature"), nullptr, 16);
    }
    // Each picture may take seconds of a core to decode: one account has only a few decoded at once,
    // and the others are refused rather than queued. The owner's places are not those of callers
    // with the key alone, who may name any auth_id: borrowing a student's never locks the student out.
    Places::Place place = (owner ? m_ownFacePlaces : m_keyedFacePlaces).take(authId);
    if (!place)
        return faceError(sst, 10115, "more than " + std::to_string(m_ownFacePlaces.perKey()) + " pictures of this auth_id at once");
    // Each decoding takes a core and its decoder's memory (tens of MB for a large picture): only so
    // many run at once, and only so many more wait their turn. Beyond, the caller hears at once that
    // the service is busy. The signed-in owners and the callers with the key wait in lines of their
    // own, so that no flood with the key holds back a student's check.
    std::optional<unsigned long long> signature;
    Unread why = Unread::Unreadable;
    {
        Turns::Turn turn = (owner ? *m_faceDecodes : *m_keyedFaceDecodes).take();
        if (!turn)
            return faceError(sst, 10116, "the face service is decoding as many pictures as it can: try again shortly");
        signature = imageSignature(image, m_faceDecodeSeconds, why);
    }
    if (!signature)
        return faceError(sst, 10701, unreadText(why));
    if (sst == "reg") {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", *signature);
        std::string gid = randomHex(12);
        m_db.transaction([&] {
            if (replace)
                m_db.run("DELETE FROM face_groups WHERE auth_id = ?", { authId });
            m_db.run("INSERT INTO face_groups (gid, auth_id, signature, created) VALUES (?, ?, ?, ?)",
                { gid, authId, std::string(hex), m_clock.dateTimeText(m_clock.now()) });
        });
        core::Value reply { { "sst", "reg" }, { "ret", 0 }, { "rst", "success" }, { "gid", gid } };
        return reply;
    }
    int distance = __builtin_popcountll(*enrolled ^ *signature);
    return core::Value { { "sst", "verify" }, { "ret", 0 }, { "rst", "success" }, { "verf", distance <= kMatchDistance },
        { "score", 100 - distance * 100 / 64 } };
}

} // namespace sandbox
