#pragma once
// JPEG encoding of photos for the face service: a quality that keeps large photos near 150,000
// bytes, and encoding at a given quality.

#include "Platform/UI/Image.h"

#include <cstddef>
#include <string>

namespace kestro {

// The quality for a photo whose JPEG at quality 1.0 has `bytes` bytes: 1.0 up to 150,000 bytes,
// otherwise 1 − 150,000 / bytes.
double compressionQualityForSize(size_t bytes);
// compressionQualityForSize of the image's JPEG at quality 1.0.
double compressionQuality(const ui::Image& image);
// JPEG at `quality`, which must lie in [0, 1] (std::invalid_argument otherwise).
std::string compressedData(const ui::Image& image, double quality);
// JPEG at compressionQuality().
std::string compressedData(const ui::Image& image);

} // namespace kestro
