#pragma once
// The simulated phone's photo library: the pictures an image picker offers. Tests and scripts put
// pictures in it; by default it holds a few plain coloured photos.

#include "Platform/Gfx/Image.h"

#include <mutex>
#include <vector>

namespace device {

class PhotoLibrary {
public:
    static PhotoLibrary& current();

    // Back to the default photos.
    void reset();
    std::vector<gfx::ImagePtr> photos() const;
    void setPhotos(std::vector<gfx::ImagePtr> photos);
    void addPhoto(gfx::ImagePtr photo);

private:
    PhotoLibrary() = default;
    mutable std::mutex m_mutex;
    mutable bool m_filled = false;
    mutable std::vector<gfx::ImagePtr> m_photos;
};

} // namespace device
