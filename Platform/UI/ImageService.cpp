/*
 * Answers image requests from memory, then disk, then an HTTP download, and puts the results into
 * buttons and image views. loadImage queues callers by URL in m_waiting; the first starts the
 * download, whose answer goes through storeImageData for the caches and then finish, which calls
 * the whole queue. m_memory, m_lru and m_memoryUsed describe the same set of images and must
 * change together. The view helpers compare URLs when an answer arrives, so a late one can't
 * replace a newer request.
 */
#include "Platform/UI/ImageService.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/RunLoop.h"
#include "Platform/Net/HttpClient.h"

#include <system_error>

namespace ui {

namespace fs = std::filesystem;

RemoteImageService::RemoteImageService() = default;

// The static service is built once; a later call puts it back if another service, or none, is
// installed by then.
std::shared_ptr<RemoteImageService> RemoteImageService::shared()
{
    static std::shared_ptr<RemoteImageService> service = [] {
        auto s = std::make_shared<RemoteImageService>();
        ImageService::install(s);
        return s;
    }();
    // Re-installed when a test reset the installed service.
    if (ImageService::shared() != service)
        ImageService::install(service);
    return service;
}

fs::path RemoteImageService::cacheDirectory()
{
    return core::AppHome::caches() / "ImageCache";
}

fs::path RemoteImageService::cachePathForURL(const std::string& url)
{
    return cacheDirectory() / core::sha256Hex(url);
}

bool RemoteImageService::isDownloadableURL(const std::string& url)
{
    return net::HttpClient::isHttpURL(url);
}

// Memory cache -------------------------------------------------------------------------------------

void RemoteImageService::remember(const std::string& url, const ImagePtr& image)
{
    if (!image)
        return;
    // Counts four bytes per decoded pixel: 1000 by 1000 costs 4,000,000. Sixteen such images fit
    // the default budget of 67,108,864; a seventeenth brings the sum to 68,000,000, so the loop
    // below drops the least recently used one and returns to 64,000,000.
    size_t cost = static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() * 4;
    // An old entry for the URL goes first, so its cost isn't counted twice and m_lru doesn't list
    // the URL twice.
    if (auto it = m_memory.find(url); it != m_memory.end()) {
        m_memoryUsed -= it->second.cost;
        m_lru.erase(it->second.order);
        m_memory.erase(it);
    }
    // An image over the whole budget isn't kept; letting it in would push out every other entry
    // and then itself.
    if (cost > memoryCapacity)
        return;
    m_lru.push_front(url);
    m_memory[url] = { image, cost, m_lru.begin() };
    m_memoryUsed += cost;
    while (m_memoryUsed > memoryCapacity && !m_lru.empty()) {
        auto last = m_lru.back();
        m_lru.pop_back();
        auto it = m_memory.find(last);
        m_memoryUsed -= it->second.cost;
        m_memory.erase(it);
    }
}

ImagePtr RemoteImageService::imageFromMemoryCache(const std::string& url)
{
    auto it = m_memory.find(url);
    if (it == m_memory.end())
        return nullptr;
    // Erasing the node invalidates the stored iterator, so the entry must take the new front
    // position.
    m_lru.erase(it->second.order);
    m_lru.push_front(url);
    it->second.order = m_lru.begin();
    return it->second.image;
}

void RemoteImageService::clearMemory()
{
    m_memory.clear();
    m_lru.clear();
    m_memoryUsed = 0;
}

// Disk cache ---------------------------------------------------------------------------------------

ImagePtr RemoteImageService::imageFromDiskCache(const std::string& url)
{
    // Nothing larger was ever kept there.
    auto bytes = core::files::read(cachePathForURL(url), maxDownloadBytes);
    if (!bytes)
        return nullptr;
    auto image = Image::fromData(*bytes);
    if (!image) {
        // A damaged file is dropped so the next load downloads again.
        core::files::remove(cachePathForURL(url));
        return nullptr;
    }
    remember(url, image);
    return image;
}

// Bytes that don't decode leave both caches as they were. The file gets the bytes as received, not
// a re-encoded image, and a failed write is only logged.
void RemoteImageService::storeImageData(const std::string& url, const std::string& bytes)
{
    auto image = Image::fromData(bytes);
    if (!image)
        return;
    remember(url, image);
    if (!core::files::writeAtomically(cachePathForURL(url), bytes))
        core::log::warning("image", "could not keep a downloaded image in the cache");
}

void RemoteImageService::clearDisk()
{
    std::error_code ec;
    fs::remove_all(cacheDirectory(), ec);
}

size_t RemoteImageService::diskCount() const
{
    size_t n = 0;
    std::error_code ec;
    // With error codes instead of exceptions, a missing cache directory gives a count of 0 and a
    // failed step ends the loop.
    for (auto it = fs::directory_iterator(cacheDirectory(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (std::error_code entryError; it->is_regular_file(entryError))
            ++n;
    return n;
}

size_t RemoteImageService::diskSize() const
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(cacheDirectory(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (std::error_code entryError; it->is_regular_file(entryError)) {
            auto size = it->file_size(entryError);
            n += entryError ? 0 : size;
        }
    return n;
}

// Loading ------------------------------------------------------------------------------------------

void RemoteImageService::finish(const std::string& url, const ImagePtr& image)
{
    // The queue is taken out and its entry erased before the callbacks run, so a callback may ask
    // for the same URL again: that starts a new queue instead of growing the one being walked.
    auto waiting = std::move(m_waiting[url]);
    m_waiting.erase(url);
    for (auto& done : waiting)
        if (done)
            done(image);
}

void RemoteImageService::loadImage(const std::string& url, std::function<void(ImagePtr)> done)
{
    // Throws if no shared_ptr owns the service, so create it with make_shared or use shared().
    auto self = shared_from_this();
    if (url.empty() || !isDownloadableURL(url)) {
        // Other schemes (file:, data:, ftp:...) are never read: the placeholder stays.
        if (!url.empty())
            core::log::warning("image", "refused an image address that is not http or https");
        // Posted rather than called here, as with the cache hits below, so the callback doesn't
        // run before loadImage has returned to its caller.
        core::RunLoop::main().post([done] {
            if (done)
                done(nullptr);
        });
        return;
    }
    if (auto image = imageFromMemoryCache(url)) {
        core::RunLoop::main().post([done, image] {
            if (done)
                done(image);
        });
        return;
    }
    if (auto image = imageFromDiskCache(url)) {
        core::RunLoop::main().post([done, image] {
            if (done)
                done(image);
        });
        return;
    }
    // The first caller makes the queue one long and goes on to download; a second for the same URL
    // makes it two and returns, to be answered by finish with the same image.
    auto& waiting = m_waiting[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1)
        return; // a download of this URL is already running
    ++m_downloads;
    net::Request request;
    request.method = "GET";
    request.url = url;
    request.timeout = downloadTimeout;
    request.maxBytes = maxDownloadBytes;
    // The request doesn't keep the service alive; if the service is gone, its waiting callbacks
    // went with it and none is called.
    std::weak_ptr<RemoteImageService> weak = self;
    net::HttpClient::shared().send(request, [weak, url](const net::Response& r) {
        auto s = weak.lock();
        if (!s)
            return;
        ImagePtr image;
        if (r.status >= 200 && r.status < 300)
            image = Image::fromData(r.body);
        if (image)
            s->storeImageData(url, r.body);
        s->finish(url, image);
    }, [weak, url](const net::HttpError&) {
        if (auto s = weak.lock())
            s->finish(url, nullptr);
    });
}

// Each call makes its own request, even for a URL already loading. An empty error text means
// success, which is why an error without a description gets a text of its own below.
void RemoteImageService::downloadImage(const std::string& url, DownloadCompletion done)
{
    if (!isDownloadableURL(url)) {
        core::RunLoop::main().post([done] {
            if (done)
                done(nullptr, "unsupported URL");
        });
        return;
    }
    ++m_downloads;
    net::Request request;
    request.url = url;
    request.timeout = downloadTimeout;
    request.maxBytes = maxDownloadBytes;
    net::HttpClient::shared().send(request, [done](const net::Response& r) {
        if (r.status < 200 || r.status >= 300) {
            if (done)
                done(nullptr, "HTTP " + std::to_string(r.status));
            return;
        }
        auto image = Image::fromData(r.body);
        if (done)
            done(image, image ? "" : "not an image");
    }, [done](const net::HttpError& e) {
        if (done)
            done(nullptr, e.description.empty() ? "download failed" : e.description);
    });
}

// Views --------------------------------------------------------------------------------------------

namespace {

// The URL each button state is waiting for, so a later call wins.
struct ButtonRequests {
    std::map<std::pair<const Button*, unsigned>, std::string> pending;
    static ButtonRequests& shared()
    {
        static ButtonRequests r;
        return r;
    }
};

void loadIntoButton(const std::shared_ptr<Button>& button, const std::string& url, unsigned state, ImagePtr placeholder,
                    std::function<void(ImagePtr)> completion, bool background)
{
    if (!button)
        return;
    // Set even when null, so a reused button doesn't go on showing an earlier image.
    if (background)
        button->setBackgroundImage(placeholder, state);
    else
        button->setImage(placeholder, state);
    // Background and foreground requests of one state are told apart by a high bit.
    auto key = std::make_pair(button.get(), state | (background ? 0x80000000u : 0u));
    // Overwrites the URL of an earlier request, which makes that request's answer stale. It comes
    // before the exit for an empty URL, so clearing a button also drops an answer still on its
    // way.
    ButtonRequests::shared().pending[key] = url;
    auto service = ImageService::shared();
    if (!service || url.empty()) {
        if (completion)
            completion(nullptr);
        return;
    }
    std::weak_ptr<Button> weak = button;
    service->loadImage(url, [weak, key, url, state, background, completion](ImagePtr image) {
        auto b = weak.lock();
        auto& pending = ButtonRequests::shared().pending;
        auto it = pending.find(key);
        // Ask for A, then B: the entry holds B, so A's answer returns here without setting an
        // image or calling its completion, while B's answer matches and removes the entry.
        if (!b || it == pending.end() || it->second != url)
            return;
        pending.erase(it);
        if (image) {
            if (background)
                b->setBackgroundImage(image, state);
            else
                b->setImage(image, state);
        }
        if (completion)
            completion(image);
    });
}

} // namespace

void setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state, ImagePtr placeholder,
                     std::function<void(ImagePtr)> completion)
{
    loadIntoButton(button, url, state, std::move(placeholder), std::move(completion), false);
}

void setBackgroundImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                               ImagePtr placeholder, std::function<void(ImagePtr)> completion)
{
    loadIntoButton(button, url, state, std::move(placeholder), std::move(completion), true);
}

void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImagePtr placeholder,
                     std::function<void(ImagePtr)> completion)
{
    if (!view)
        return;
    // Goes first so that, on a shared download, the view's callback is queued ahead of the
    // completion's and the image is in place when the completion runs.
    view->setImageWithURL(url, placeholder);
    auto service = ImageService::shared();
    if (!completion)
        return;
    if (!service || url.empty()) {
        completion(nullptr);
        return;
    }
    // The view's own request puts the image in; this one only reports (the cache makes it cheap).
    std::weak_ptr<ImageView> weak = view;
    service->loadImage(url, [weak, url, completion](ImagePtr image) {
        auto v = weak.lock();
        if (!v || v->imageURL() != url)
            return;
        completion(image);
    });
}

} // namespace ui
