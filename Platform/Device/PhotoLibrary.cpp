/*
 * Keeps one shared list of pictures behind a mutex and fills it with the default ones when it is
 * first read. A flag, not an empty list, records whether the list is filled, so a list set to
 * empty stays empty. Resetting clears the flag and leaves the refill to the next read.
 */
#include "Platform/Device/PhotoLibrary.h"

namespace device {

namespace {
// Plain 640 x 480 photos in a few colours.
std::vector<gfx::ImagePtr> defaultPhotos()
{
    const gfx::Color colours[] = { gfx::Color::rgb(120, 170, 220), gfx::Color::rgb(240, 180, 90), gfx::Color::rgb(130, 200, 140),
        gfx::Color::rgb(220, 120, 140), gfx::Color::rgb(170, 140, 220), gfx::Color::rgb(90, 180, 180) };
    std::vector<gfx::ImagePtr> out;
    for (const auto& c : colours)
        out.push_back(gfx::Image::blank({ 640, 480 }, 1, c));
    return out;
}
} // namespace

PhotoLibrary& PhotoLibrary::current()
{
    static PhotoLibrary library;
    return library;
}

void PhotoLibrary::reset()
{
    std::lock_guard lock(m_mutex);
    m_filled = false;
    m_photos.clear();
}

std::vector<gfx::ImagePtr> PhotoLibrary::photos() const
{
    std::lock_guard lock(m_mutex);
    if (!m_filled) {
        m_photos = defaultPhotos();
        m_filled = true;
    }
    return m_photos;
}

void PhotoLibrary::setPhotos(std::vector<gfx::ImagePtr> photos)
{
    std::lock_guard lock(m_mutex);
    m_photos = std::move(photos);
    m_filled = true;
}

void PhotoLibrary::addPhoto(gfx::ImagePtr photo)
{
    // Called for its side effect: the defaults are loaded first, so the new picture joins them. It
    // must come before the lock, because photos() takes the same non-recursive mutex.
    photos();
    std::lock_guard lock(m_mutex);
    m_photos.push_back(std::move(photo));
}

} // namespace device
