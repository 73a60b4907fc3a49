#pragma once
// An image service that holds every download until the test hands it its picture: which picture
// arrives when, and how late, is the test's to say.

#include "Platform/UI/ImageView.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestro::testing {

struct HeldImages : ui::ImageService {
    std::vector<std::pair<std::string, std::function<void(ui::ImagePtr)>>> pending;

    void loadImage(const std::string& url, std::function<void(ui::ImagePtr)> done) override
    {
        pending.emplace_back(url, std::move(done));
    }
    // Whether `url` was asked for.
    bool asked(const std::string& url) const
    {
        for (const auto& [u, done] : pending)
            if (u == url)
                return true;
        return false;
    }
    // Answers every download of `url` held so far with `image`; how many there were.
    int deliver(const std::string& url, const ui::ImagePtr& image)
    {
        int n = 0;
        auto held = std::move(pending);
        pending.clear();
        for (auto& [u, done] : held) {
            if (u == url) {
                done(image);
                ++n;
            } else {
                pending.emplace_back(u, std::move(done));
            }
        }
        return n;
    }
};

} // namespace kestro::testing
