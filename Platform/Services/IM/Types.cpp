/*
 * Builds message bodies, turns them into JSON-like values and back, creates message ids and checks
 * account and room names. The make functions set the type together with the fields that type uses,
 * and mark a file already on the phone as downloaded. toValue writes the fields of one type, while
 * fromValue accepts whatever is there and falls back to defaults, so the two must agree on key
 * names. Enums are written as their integers, so renumbering them would change the meaning of
 * values written before. Nothing here keeps state between calls.
 */
#include "Platform/Services/IM/Types.h"

#include "Platform/Core/Encoding.h"

#include <chrono>

namespace im {

MessageBody MessageBody::makeText(std::string text)
{
    MessageBody b;
    b.type = BodyType::Text;
    b.text = std::move(text);
    return b;
}

MessageBody MessageBody::makeCommand(std::string action)
{
    MessageBody b;
    b.type = BodyType::Command;
    b.action = std::move(action);
    return b;
}

MessageBody MessageBody::makeLocation(double latitude, double longitude, std::string address)
{
    MessageBody b;
    b.type = BodyType::Location;
    b.latitude = latitude;
    b.longitude = longitude;
    b.address = std::move(address);
    return b;
}

MessageBody MessageBody::makeImage(std::string localPath, std::string displayName, Size size, double compressionQuality)
{
    MessageBody b;
    b.type = BodyType::Image;
    b.localPath = std::move(localPath);
    // Copied from the member, not the parameter, which was moved from one line earlier. The
    // picture thus serves as its own thumbnail, and both sizes are equal.
    b.thumbnailLocalPath = b.localPath;
    b.displayName = std::move(displayName);
    b.size = size;
    b.thumbnailSize = size;
    b.compressionQuality = compressionQuality;
    // The file is already on this phone, so both states start as Succeeded; the default Pending
    // would claim there is still something to fetch.
    b.downloadState = DownloadState::Succeeded;
    b.thumbnailDownloadState = DownloadState::Succeeded;
    return b;
}

MessageBody MessageBody::makeVoice(std::string localPath, std::string displayName, int durationSeconds)
{
    MessageBody b;
    b.type = BodyType::Voice;
    b.localPath = std::move(localPath);
    b.displayName = std::move(displayName);
    b.duration = durationSeconds;
    b.downloadState = DownloadState::Succeeded;
    return b;
}

MessageBody MessageBody::makeVideo(std::string localPath, std::string displayName, int durationSeconds, Size size,
    std::string thumbnailLocalPath)
{
    MessageBody b;
    b.type = BodyType::Video;
    b.localPath = std::move(localPath);
    b.displayName = std::move(displayName);
    b.duration = durationSeconds;
    b.size = size;
    b.thumbnailSize = size;
    b.thumbnailLocalPath = std::move(thumbnailLocalPath);
    b.downloadState = DownloadState::Succeeded;
    // Tests the member because the parameter was moved from above. A video made without a
    // thumbnail path keeps its thumbnail Pending, while the video itself counts as present.
    b.thumbnailDownloadState = b.thumbnailLocalPath.empty() ? DownloadState::Pending : DownloadState::Succeeded;
    return b;
}

MessageBody MessageBody::makeFile(std::string localPath, std::string displayName)
{
    MessageBody b;
    b.type = BodyType::File;
    b.localPath = std::move(localPath);
    b.displayName = std::move(displayName);
    b.downloadState = DownloadState::Succeeded;
    return b;
}

bool MessageBody::hasFile() const
{
    return type == BodyType::Image || type == BodyType::Video || type == BodyType::Voice || type == BodyType::File;
}

// Writes the type number plus the fields of that type, so a text body yields two keys, type and
// text. A new BodyType without its own case is written as a file body.
core::Value MessageBody::toValue() const
{
    core::Value v { { "type", static_cast<int>(type) } };
    switch (type) {
    case BodyType::Text:
        v["text"] = text;
        break;
    case BodyType::Command:
        v["action"] = action;
        break;
    case BodyType::Location:
        v["latitude"] = latitude;
        v["longitude"] = longitude;
        v["address"] = address;
        break;
    // Image, video, voice and file share one layout, so a voice body also carries sizes and a
    // compression quality, left at their defaults.
    default:
        v["displayName"] = displayName;
        v["localPath"] = localPath;
        v["remotePath"] = remotePath;
        v["thumbnailLocalPath"] = thumbnailLocalPath;
        v["thumbnailRemotePath"] = thumbnailRemotePath;
        v["size"] = { size.width, size.height };
        v["thumbnailSize"] = { thumbnailSize.width, thumbnailSize.height };
        v["compressionQuality"] = compressionQuality;
        v["duration"] = duration;
        v["fileLength"] = fileLength;
        v["downloadState"] = static_cast<int>(downloadState);
        v["thumbnailDownloadState"] = static_cast<int>(thumbnailDownloadState);
        break;
    }
    return v;
}

namespace {
// Reads a [width, height] pair as toValue writes it. A missing key, another kind of value or an
// array of any other length gives 0 by 0.
Size sizeOf(const core::Value& v, const char* key)
{
    auto* m = core::member(v, key);
    if (!m || !m->is_array() || m->size() != 2)
        return {};
    return { core::doubleOf((*m)[0]), core::doubleOf((*m)[1]) };
}

DownloadState downloadStateOf(const core::Value& v, const char* key)
{
    // The range is checked before the cast, so a stored 2 becomes Succeeded, while 7 or -1 becomes
    // Pending instead of an enum value no switch knows.
    long long s = core::intAt(v, key, 0);
    return s >= 0 && s <= 3 ? static_cast<DownloadState>(s) : DownloadState::Pending;
}
} // namespace

// Reads all fields whatever the type is, since keys that toValue left out just take their
// fallbacks. An unknown type number such as 9 turns into Text rather than being refused, so
// callers get a body in either case.
MessageBody MessageBody::fromValue(const core::Value& v)
{
    MessageBody b;
    long long t = core::intAt(v, "type", 1);
    b.type = t >= 1 && t <= 7 ? static_cast<BodyType>(t) : BodyType::Text;
    b.text = core::textAt(v, "text");
    b.action = core::textAt(v, "action");
    b.latitude = core::doubleAt(v, "latitude");
    b.longitude = core::doubleAt(v, "longitude");
    b.address = core::textAt(v, "address");
    b.displayName = core::textAt(v, "displayName");
    b.localPath = core::textAt(v, "localPath");
    b.remotePath = core::textAt(v, "remotePath");
    b.thumbnailLocalPath = core::textAt(v, "thumbnailLocalPath");
    b.thumbnailRemotePath = core::textAt(v, "thumbnailRemotePath");
    b.size = sizeOf(v, "size");
    b.thumbnailSize = sizeOf(v, "thumbnailSize");
    b.compressionQuality = core::doubleAt(v, "compressionQuality", 0.6);
    b.duration = static_cast<int>(core::intAt(v, "duration"));
    b.fileLength = core::intAt(v, "fileLength");
    b.downloadState = downloadStateOf(v, "downloadState");
    b.thumbnailDownloadState = downloadStateOf(v, "thumbnailDownloadState");
    return b;
}

std::string newMessageId()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string time(6, '\0');
    // Fills the six bytes from the last to the first, most significant byte first, because that
    // makes the hex text sort by time. For example, ms = 0x0123 gives the bytes 00 00 00 00 01 23,
    // hence the prefix 000000000123. The random half separates ids made in the same millisecond,
    // whose order among themselves is not defined.
    for (int i = 5; i >= 0; --i, ms >>= 8)
        time[static_cast<size_t>(i)] = static_cast<char>(ms & 0xff);
    return core::hexEncode(time) + core::hexEncode(core::randomBytes(8));
}

bool isValidId(const std::string& id)
{
    // The size counts bytes. Refusing a leading dot also excludes "." and "..", which would name
    // existing folders; "a.b" passes. The emptiness test must come first, before id[0] is looked
    // at.
    if (id.empty() || id.size() > 64 || id[0] == '.')
        return false;
    // Taken as unsigned so that bytes of non-ASCII text are 128 or more and fail each range;
    // letters with accents are therefore refused.
    for (unsigned char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '.' || c == '@';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace im
