#pragma once
// The pictures of an internship log or a community topic travel as one ","-joined text of their
// addresses.

#include <string>
#include <vector>

namespace kestro {

// The addresses of a joined text, in order; empty parts are dropped.
std::vector<std::string> splitPictureAddresses(const std::string& joined);
std::string joinPictureAddresses(const std::vector<std::string>& addresses);

} // namespace kestro
