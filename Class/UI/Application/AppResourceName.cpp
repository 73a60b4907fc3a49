/*
 * Checks texts from the server before they are used as image names or addresses. Image names are
 * reduced to a plain form and then looked up in the app's resources; addresses are sorted by their
 * scheme, without being parsed further.
 */
#include "Class/UI/Application/AppResourceName.h"

#include "Platform/Core/Bundle.h"

#include <algorithm>
#include <cctype>

namespace kestro {

bool isPlainResourceName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

std::optional<std::string> localImageName(const std::string& prefix, const std::string& serverName)
{
    std::string bare = serverName;
    // The search starts over after each removal, so a ".png" formed by joining the remains goes
    // too: "a.p.pngng" becomes "a.png", then "a".
    for (size_t at; (at = bare.find(".png")) != std::string::npos;)
        bare.erase(at, 4);
    std::string name = prefix + bare;
    // The bare name is tested separately, because a non-empty prefix alone would pass as a plain
    // name.
    if (bare.empty() || !isPlainResourceName(name))
        return std::nullopt;
    // Only images the app carries: a name the resources do not hold shows nothing.
    if (core::Bundle::pathForResource(name, "png").empty() && core::Bundle::pathForResource(name + "@2x", "png").empty())
        return std::nullopt;
    return name;
}

bool isWebAddress(const std::string& url)
{
    auto startsWithNoCase = [&](const std::string& scheme) {
        return url.size() > scheme.size()
            && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}

bool hasOtherScheme(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || isWebAddress(url))
        return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    // A character not allowed in a scheme means the colon belongs to a later part, as in
    // "example.com/a:b", where the "/" ends the check.
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = url[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    // "host:8080/..." is a port, not a scheme.
    return !(colon + 1 < url.size() && std::isdigit(static_cast<unsigned char>(url[colon + 1])));
}

} // namespace kestro
