/*
 * Checks how remote images are fetched, cached and put into image views and buttons, against a
 * local HTTP server that counts its hits. The load helper starts a request on a new view and waits
 * for its completion, so tests can look at the view, the hit count and the cache folder right
 * after it. A real picture is told from the placeholder by its 8 by 6 size or by the placeholder's
 * name. The service is a shared instance, so the setup clears its memory and sets its size limit.
 */
#include "HttpTestServer.h"
#include "LoopbackServer.h"
#include "UI/UITest.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageService.h"
#include "Platform/UI/ImageView.h"

#include <filesystem>
#include <set>

using namespace kestro::testing;
namespace fs = std::filesystem;

namespace {

std::set<std::string> filesUnder(const fs::path& root)
{
    std::set<std::string> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing. The walk ends at the
    // first error and returns what it has collected so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            out.insert(it->path().string());
    return out;
}

class ImageServiceTest : public UITest {
protected:
    void SetUp() override
    {
        UITest::SetUp();
        // Made before the server starts, as the handlers send these bytes. Tests also compare them
        // with the file in the cache.
        png = ui::Image::blank({ 8, 6 }, 1, ui::Color::red())->pngData();
        server.server.Get(R"(/img/.*)", [this](const httplib::Request&, httplib::Response& res) { res.set_content(png, "image/png"); });
        server.server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.server.Get("/text.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("not a picture", "text/plain"); });
        server.server.Get("/huge.png", [this](const httplib::Request&, httplib::Response& res) {
            // A real PNG with 2 MiB of filler behind it, so the body starts like a good picture
            // and goes over the 1 MiB limit set below.
            res.set_content(png + std::string(2 * 1024 * 1024, 'x'), "image/png");
        });
        server.start();
        service = ui::RemoteImageService::shared();
        // A picture left in memory by an earlier test would answer without a hit on the server and
        // upset the counts.
        service->clearMemory();
        service->maxDownloadBytes = 1024 * 1024;
        placeholder = ui::Image::placeholder("avatar_default");
    }
    // Loads into a fresh image view and waits until the service answered.
    std::shared_ptr<ui::ImageView> load(const std::string& url)
    {
        auto view = ui::make<ui::ImageView>(ui::Rect { 0, 0, 40, 40 });
        bool done = false;
        ui::setImageWithURL(view, url, placeholder, [&](ui::ImagePtr) { done = true; });
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(waitFor([&] { return done; }));
        return view;
    }

    LoopbackServer server;
    std::string png;
    std::shared_ptr<ui::RemoteImageService> service;
    ui::ImagePtr placeholder;
};

} // namespace

TEST_F(ImageServiceTest, DownloadsOnceThenServesFromMemoryAndDisk)
{
    auto url = server.url("/img/a.png");
    auto view = load(url);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), (ui::Size { 8, 6 }));
    EXPECT_EQ(server.hits, 1);
    // Kept on disk under the hash of the URL.
    auto path = ui::RemoteImageService::cachePathForURL(url);
    EXPECT_EQ(path.filename().string(), core::sha256Hex(url));
    EXPECT_EQ(core::files::read(path), png);

    // The count stays at 1 twice for different reasons: this load is answered from memory, the one
    // after clearMemory from disk.
    load(url);
    EXPECT_EQ(server.hits, 1);
    service->clearMemory();
    auto again = load(url);
    EXPECT_EQ(server.hits, 1);
    ASSERT_TRUE(again->image());

    // Both stores have to be emptied. With either one left, the load below would not reach the
    // server and the count would stay at 1.
    service->clearDisk();
    service->clearMemory();
    EXPECT_EQ(service->diskCount(), 0u);
    load(url);
    EXPECT_EQ(server.hits, 2);
}

TEST_F(ImageServiceTest, FailuresKeepThePlaceholder)
{
    // Three ways to fail after the server has answered: a 404 status, a body that is no image, and
    // a body over the size limit.
    for (std::string path : { "/missing.png", "/text.png", "/huge.png" }) {
        auto view = load(server.url(path));
        ASSERT_TRUE(view->image()) << path;
        EXPECT_EQ(view->image()->name(), "avatar_default") << path;
    }
    auto refused = load("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/a.png");
    EXPECT_EQ(refused->image()->name(), "avatar_default");
    // A failed answer must not be kept, or a later load would find it on disk.
    EXPECT_EQ(service->diskCount(), 0u);
}

TEST_F(ImageServiceTest, OnlyHttpAndHttpsAreFetchedAndNothingIsWrittenOutsideTheCache)
{
    auto before = filesUnder(core::AppHome::root());
    // A file the app home holds: a file: URL must not read it into a view.
    core::files::writeAtomically(core::AppHome::documents() / "secret.png", png);
    // Listed again after the write, so that secret.png does not count as a new file in the check
    // at the end.
    before = filesUnder(core::AppHome::root());
    int downloads = service->downloadCount();
    for (std::string url : { "file://" + (core::AppHome::documents() / "secret.png").string(), std::string("ftp://127.0.0.1/a.png"),
                             std::string("data:image/png;base64,AAAA"), std::string("javascript:alert(1)"), std::string("img/a.png") }) {
        auto view = load(url);
        EXPECT_EQ(view->image()->name(), "avatar_default") << url;
    }
    // The count is compared with its earlier value because the service is shared. These URLs are
    // turned down before a download starts.
    EXPECT_EQ(service->downloadCount(), downloads);

    // Paths in URLs never become paths on disk.
    for (std::string path : { "/img/../../../../etc/x.png", "/img/%2e%2e%2f%2e%2e%2fout.png", "/img/a.png?name=../../Documents/x" })
        ASSERT_TRUE(load(server.url(path))->image());
    auto after = filesUnder(core::AppHome::root());
    auto cacheDir = ui::RemoteImageService::cacheDirectory();
    for (auto& f : after) {
        if (before.count(f))
            continue;
        EXPECT_TRUE(core::files::isInside(f, cacheDir)) << f;
        // A SHA-256 hash in hex has 64 digits, so a name of that length shows that no part of the
        // URL's path was used.
        EXPECT_EQ(fs::path(f).filename().string().size(), 64u) << f;
    }
    // Makes sure files were in fact written; otherwise the loop above could pass with nothing to
    // look at.
    EXPECT_GE(service->diskCount(), 2u);
}

TEST_F(ImageServiceTest, ButtonsTakeTheLatestRequestPerState)
{
    auto button = ui::Button::create();
    int calls = 0;
    // The next request for the same state replaces this one, and its completion is not counted.
    // Three requests therefore give two calls, the other coming from the background image of the
    // selected state.
    ui::setImageWithURL(button, server.url("/missing.png"), ui::StateNormal, placeholder, [&](ui::ImagePtr) { ++calls; });
    ui::setImageWithURL(button, server.url("/img/b.png"), ui::StateNormal, placeholder, [&](ui::ImagePtr) { ++calls; });
    ui::setBackgroundImageWithURL(button, server.url("/img/c.png"), ui::StateSelected, nullptr, [&](ui::ImagePtr) { ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    ASSERT_TRUE(button->image(ui::StateNormal));
    EXPECT_EQ(button->image(ui::StateNormal)->size(), (ui::Size { 8, 6 }));
    ASSERT_TRUE(button->backgroundImage(ui::StateSelected));
    EXPECT_FALSE(button->image(ui::StateNormal)->isPlaceholder());

    // A raw download reports the image without caching it.
    ui::ImagePtr raw;
    // The completion overwrites this marker whether the download works or fails, so the wait ends
    // in both cases. The image is assigned before the error, so it is there once the marker is
    // gone.
    std::string error = "pending";
    service->downloadImage(server.url("/img/raw.png"), [&](ui::ImagePtr img, const std::string& e) { raw = img; error = e; });
    ASSERT_TRUE(waitFor([&] { return error != "pending"; }));
    EXPECT_TRUE(raw);
    EXPECT_FALSE(fs::exists(ui::RemoteImageService::cachePathForURL(server.url("/img/raw.png"))));
}
