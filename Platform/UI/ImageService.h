#pragma once
// The image download and cache service behind ImageView::setImageWithURL and the button helpers
// below: a memory cache, a disk cache under Library/Caches/ImageCache (one file per URL, named by
// the SHA-256 of the URL, so no part of a URL ever becomes a path), downloads over http and https
// only with a size limit, completions on the main loop. A failed or refused load calls back with
// nothing, so the view keeps its placeholder. Requests for the same URL in flight share one download.
//
// The app installs it once at start: ui::RemoteImageService::installShared().

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class RemoteImageService : public ImageService, public std::enable_shared_from_this<RemoteImageService> {
public:
    using Completion = std::function<void(ImagePtr)>;
    // A raw download: the image, or nothing and an error text.
    using DownloadCompletion = std::function<void(ImagePtr, const std::string& error)>;

    RemoteImageService();
    // The shared service, created and installed as the image views' service on first use.
    static std::shared_ptr<RemoteImageService> shared();
    static std::shared_ptr<RemoteImageService> installShared() { return shared(); }

    // Largest body accepted (default 10 MB); larger downloads fail.
    size_t maxDownloadBytes = 10 * 1024 * 1024;
    double downloadTimeout = 30;
    // Memory cache budget in decoded pixel bytes (default 64 MB); least recently used images go first.
    size_t memoryCapacity = 64 * 1024 * 1024;

    // Memory, then disk, then the network; the downloaded bytes are kept on disk.
    void loadImage(const std::string& url, std::function<void(ImagePtr)> done) override;
    // Downloads without reading or filling the caches.
    void downloadImage(const std::string& url, DownloadCompletion done);

    ImagePtr imageFromMemoryCache(const std::string& url);
    ImagePtr imageFromDiskCache(const std::string& url);
    // Keeps an image's bytes for a URL (e.g. a picture the user just uploaded).
    void storeImageData(const std::string& url, const std::string& bytes);
    void clearMemory();
    void clearDisk();
    // Number and total bytes of the files in the disk cache.
    size_t diskCount() const;
    size_t diskSize() const;

    static std::filesystem::path cacheDirectory();
    // Where a URL's bytes are kept.
    static std::filesystem::path cachePathForURL(const std::string& url);
    static bool isDownloadableURL(const std::string& url);

    // Downloads started (for tests: a cached image starts none).
    int downloadCount() const { return m_downloads; }

private:
    void remember(const std::string& url, const ImagePtr& image);
    void finish(const std::string& url, const ImagePtr& image);

    struct MemoryEntry {
        ImagePtr image;
        size_t cost;
        std::list<std::string>::iterator order;
    };
    std::map<std::string, MemoryEntry> m_memory;
    std::list<std::string> m_lru; // most recent first
    size_t m_memoryUsed = 0;
    std::map<std::string, std::vector<Completion>> m_waiting;
    int m_downloads = 0;
};

// The button's image (or background image) for a state from a URL, showing `placeholder` meanwhile.
// A later call for the same button and state wins; a destroyed button is left alone.
void setImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                     ImagePtr placeholder = nullptr, std::function<void(ImagePtr)> completion = {});
void setBackgroundImageWithURL(const std::shared_ptr<Button>& button, const std::string& url, unsigned state,
                               ImagePtr placeholder = nullptr, std::function<void(ImagePtr)> completion = {});
// The image view's image from a URL with a completion (the image, or nothing on failure).
void setImageWithURL(const std::shared_ptr<ImageView>& view, const std::string& url, ImagePtr placeholder,
                     std::function<void(ImagePtr)> completion);

} // namespace ui
