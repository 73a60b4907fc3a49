#pragma once
// A person's head picture, drawn by one rule wherever the person appears (the mine tab, the side
// menu, chat bubbles and rows, contact lists, search results, friend requests, daily logs...): the
// picture at the person's address once it has loaded; while it loads, when it cannot, and without
// an address, the letter avatar of the person's name; for a person without a name, the screen's
// default head picture cut to a circle.

#include "Platform/UI/ImageView.h"

#include <string>

namespace kestro {

// `fallbackImage`: the screen's default head picture ("mrtx_n" in most lists, "mrtx_s" in the side
// menu).
void setHeadImage(ui::ImageView& view, const std::string& url, const std::string& displayName,
                  const std::string& fallbackImage = "mrtx_n");
// What the above shows until (and unless) the picture loads.
ui::ImagePtr headPlaceholder(const std::string& displayName, const std::string& fallbackImage = "mrtx_n");
// The signed-in student, by the same rule: the name and picture address of the cached profile, or,
// before the profile has come after a sign-in, those the sign-in's own record holds.
void setOwnHeadImage(ui::ImageView& view, const std::string& fallbackImage = "mrtx_n");

} // namespace kestro
