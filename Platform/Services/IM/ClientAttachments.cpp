// The files of a received message's bodies, or their thumbnails, fetched from the service off the
// main loop into the account's files folder, under names the sender cannot choose.

#include "Platform/Services/IM/Client.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Services/IM/ClientInternals.h"
#include "Platform/Services/IM/Store.h"

#include <algorithm>
#include <cctype>

namespace im {

namespace {

// A file name for a fetched attachment that names no folder whatever the sender wrote.
std::string attachmentFileName(const std::string& messageId, const std::string& displayName, bool thumbnail)
{
    // The sender's message id enters the name as a hash, so a slash or ".." in it cannot reach the
    // path. The stem is 32 hexadecimal digits, and "-thumb" after it keeps a picture's thumbnail
    // apart from the picture.
    std::string name = core::sha256Hex(messageId).substr(0, 32) + (thumbnail ? "-thumb" : "");
    auto dot = displayName.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = displayName.substr(dot + 1);
        // An extension is kept when it has one to five letters or digits: "photo.JPEG" gives
        // ".JPEG" and "a.tar.gz" gives ".gz", while "x.markdown" and "a./b" give none. The
        // unsigned char parameter matters, since isalnum is undefined for negative values.
        bool plain = !ext.empty() && ext.size() <= 5
            && std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); });
        if (plain)
            name += "." + ext;
    }
    return name;
}

// Which file of a body a fetch brings: the attachment itself or its thumbnail.
struct FileKind {
    const char* name; // for the call log and error texts
    bool thumbnail;
    bool (*applies)(const MessageBody&);
    // These member pointers let fetchFiles read and write either set of fields with the same code.
    std::string MessageBody::*remote;
    std::string MessageBody::*local;
    DownloadState MessageBody::*state;
};

const FileKind kAttachment { "attachment", false, [](const MessageBody& b) { return b.hasFile(); }, &MessageBody::remotePath,
    &MessageBody::localPath, &MessageBody::downloadState };
const FileKind kThumbnail { "thumbnail", true,
    [](const MessageBody& b) { return b.type == BodyType::Image || b.type == BodyType::Video; }, &MessageBody::thumbnailRemotePath,
    &MessageBody::thumbnailLocalPath, &MessageBody::thumbnailDownloadState };

} // namespace

// Marks the attachments as Downloading before fetchFiles starts. One that already Succeeded keeps
// that state, although fetchFiles asks for it again.
void Client::fetchMessageAttachment(const MessagePtr& message, FetchCompletion completion)
{
    if (message)
        client::onMain([message] {
            for (auto& b : message->bodies)
                if (b.hasFile() && b.downloadState != DownloadState::Succeeded)
                    b.downloadState = DownloadState::Downloading;
        });
    fetchFiles(message, false, std::move(completion));
}

// Sets no Downloading state: a thumbnail's state changes once its result is known.
void Client::fetchMessageThumbnail(const MessagePtr& message, FetchCompletion completion)
{
    fetchFiles(message, true, std::move(completion));
}

// Works in three stages: the main loop picks the bodies, the calls queue downloads and stores
// their files, and the main loop writes the results into the message. The queue works on copied
// values and leaves the message's fields alone, because the main loop may change them meanwhile.
void Client::fetchFiles(const MessagePtr& message, bool thumbnails, FetchCompletion completion)
{
    // Both constants live as long as the program, so the lambdas below may hold this reference
    // after the function has returned.
    const FileKind& kind = thumbnails ? kThumbnail : kAttachment;
    checkProcess();
    // A null message ends here, and neither the completion nor the delegates hear of it.
    if (!message)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_log.record(kind.thumbnail ? "fetchMessageThumbnail" : "fetchMessageAttachment", { { "messageId", message->messageId } });
    }
    post([this, message, &kind, completion = std::move(completion)] {
        auto finish = [this, message, completion](const OptionalError& error) {
            {
                std::lock_guard lock(m_mutex);
                // Saved only when the open store already holds the message. One that was removed,
                // or that belongs to an account whose session ended during the fetch, is not
                // written into the database open now.
                if (m_store && m_store->message(message->messageId))
                    m_store->saveMessage(*message);
            }
            if (completion)
                completion(message, error);
            notify([message, error](ClientDelegate& d) { d.didMessageAttachmentsStatusChanged(message, error); });
        };
        OptionalError error;
        std::string username = requester(error);
        // The bodies to fetch, read here on the main loop where the message may change.
        struct Wanted {
            size_t index;
            std::string remotePath;
            std::string fileName;
            std::optional<std::string> localPath; // once stored
            OptionalError error;
        };
        std::vector<Wanted> wanted;
        for (size_t i = 0; i < message->bodies.size(); ++i) {
            auto& body = message->bodies[i];
            if (!kind.applies(body))
                continue;
            // The loop runs even when no request can go out, so that attachments marked
            // Downloading end as Failed instead of staying as they are.
            if (error) {
                body.*kind.state = DownloadState::Failed;
                continue;
            }
            wanted.push_back({ i, body.*kind.remote, attachmentFileName(message->messageId, body.displayName, kind.thumbnail), {}, {} });
        }
        // Reached with the reason when no request can go out, or without an error when no body has
        // such a file; the completion runs in both cases.
        if (wanted.empty())
            return finish(error);
        auto dir = storeDir() / username / "files";
        offLoop(Line::Calls, [message, &kind, username, dir, wanted, finish](Transport& service) mutable {
            for (auto& w : wanted) {
                auto bytes = service.fetchFile(username, w.remotePath);
                if (!bytes) {
                    w.error = makeError(kErrorAttachmentNotFound, std::string("the ") + kind.name + " is not at the service");
                    continue;
                }
                core::files::ensureDirectory(dir);
                auto path = dir / w.fileName;
                if (!core::files::writeAtomically(path, *bytes, core::files::Mode::Secret)) {
                    w.error = makeError(kErrorFileWrite, std::string("the ") + kind.name + " cannot be stored");
                    continue;
                }
                w.localPath = path.string();
            }
            return [message, &kind, wanted, finish] {
                OptionalError error;
                for (const auto& w : wanted) {
                    // The message may have lost bodies while the files were on their way.
                    if (w.index >= message->bodies.size())
                        continue;
                    auto& body = message->bodies[w.index];
                    if (!w.localPath) {
                        // The last failure is the one reported. If the first of three files is
                        // missing, the second arrives and the third cannot be written, the
                        // completion gets the write error while the second body is Succeeded.
                        error = w.error;
                        body.*kind.state = DownloadState::Failed;
                        continue;
                    }
                    body.*kind.local = *w.localPath;
                    body.*kind.state = DownloadState::Succeeded;
                    // A picture is its own thumbnail.
                    if (!kind.thumbnail && body.type == BodyType::Image && body.thumbnailLocalPath.empty()) {
                        body.thumbnailLocalPath = body.localPath;
                        body.thumbnailDownloadState = DownloadState::Succeeded;
                    }
                }
                finish(error);
            };
        });
    });
}

} // namespace im
