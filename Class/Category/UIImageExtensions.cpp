/*
 * Encodes photos as JPEG, in two passes when no quality is given: the first, at quality 1.0, only
 * measures the size from which the second takes its quality.
 */
#include "Class/Category/UIImageExtensions.h"

#include <stdexcept>

namespace kestro {

namespace {
constexpr double kTargetBytes = 150000;
}

double compressionQualityForSize(size_t bytes)
{
    if (bytes <= kTargetBytes)
        return 1.0;
    // 600,000 bytes give 0.75.
    return 1.0 - kTargetBytes / static_cast<double>(bytes);
}

double compressionQuality(const ui::Image& image)
{
    return compressionQualityForSize(image.jpegData(1.0).size());
}

std::string compressedData(const ui::Image& image, double quality)
{
    // Written as a negation so that NaN is rejected too.
    if (!(quality >= 0 && quality <= 1))
        throw std::invalid_argument("JPEG quality must lie in [0, 1]");
    return image.jpegData(quality);
}

std::string compressedData(const ui::Image& image)
{
    return compressedData(image, compressionQuality(image));
}

} // namespace kestro
