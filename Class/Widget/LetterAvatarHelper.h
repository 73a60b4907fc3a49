#pragma once
// Showing a person's head picture the way every list does: the letter avatar of the display name
// while the picture downloads (or as the picture when there is no address), and the default head
// picture cut to a circle if no avatar could be made.

#include "Platform/UI/ImageView.h"

#include <string>

namespace kestro {

// `fallbackImage`: "mrtx_n" in the lists, "mrtx_s" in the side menu.
void setHeadImage(ui::ImageView& view, const std::string& url, const std::string& displayName,
                  const std::string& fallbackImage = "mrtx_n");
// The placeholder the above shows for a name.
ui::ImagePtr headPlaceholder(const std::string& displayName, const std::string& fallbackImage = "mrtx_n");

} // namespace kestro
