#pragma once
// The head picture the profile editor and the first-run profile form take: from the camera or the
// album, upright, cut square and scaled to 200 points, then uploaded and recorded by ProfileService.
// The uploaded bytes go into the image cache under the address the upload gave whether or not the
// screen is still there, so the new address shows without a download.

#include "Class/App/CPBaseViewController.h"

#include "Platform/UI/Image.h"

#include <functional>
#include <string>

namespace kestro::headpicture {

constexpr double kSide = 200;

// Presents the camera (`camera`) or the album picker for one picture over `host`; `picked` gets the
// picture taken or ticked, upright, cut to its centred square and scaled to kSide; nothing on cancel.
// Either closes itself.
void choose(ui::ViewController& host, bool camera, std::function<void(ui::ImagePtr)> picked);

// Uploads the picture and records its address. `uploaded` sees the upload's reply. A step that does
// not go through is toasted on `screen` while it exists (after `uploaded` ran): the server's info
// of a refusal when it has one, else `failureText`; a reply to the recording step that the client
// cannot read is toasted only with `toastUnreadableChange`.
void upload(CPBaseViewController& screen, const ui::ImagePtr& picture, const std::string& failureText,
    bool toastUnreadableChange, std::function<void(const Reply&)> uploaded);

} // namespace kestro::headpicture
