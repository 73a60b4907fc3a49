#pragma once
// The fixed web pages of the campus web site.

#include <optional>
#include <string>

namespace sandbox {

// The HTML of a page by its path under the site ("privacy.html", "phone.html", "", "index.html",
// "egg/index.html", "badge.html"); `jifen` is the points the reward page shows. Nothing for an
// unknown path.
std::optional<std::string> fixedPage(const std::string& path, const std::string& jifen);

} // namespace sandbox
