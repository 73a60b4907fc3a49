#pragma once
// Server texts that name pictures of the app itself. A name from the server becomes the name of a
// local image only when it is a plain name ([A-Za-z0-9_-] after the ".png" parts are dropped: no
// "/", "\", "..", no spaces) and the app has an image of that name.

#include <optional>
#include <string>

namespace kestro {

// `prefix` + the server's name without any ".png", when that is a plain name of an image resource.
std::optional<std::string> localImageName(const std::string& prefix, const std::string& serverName);
// Whether a text is a plain resource name: non-empty and only letters, digits, "_" and "-".
bool isPlainResourceName(const std::string& name);

// Whether an address may be opened: http or https only.
bool isWebAddress(const std::string& url);
// Whether an address names a scheme other than http and https ("file:", "javascript:"...). An
// address without a scheme ("example.com/a", "127.0.0.1:8080/a") names none.
bool hasOtherScheme(const std::string& url);

} // namespace kestro
