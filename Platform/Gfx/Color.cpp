/*
 * Turns colour names and hex strings into colours and colours back into hex text. Parsing returns
 * an empty optional for what it does not know, and names match by exact case.
 */
#include "Platform/Gfx/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace gfx {

std::optional<Color> Color::named(const std::string& name)
{
    static const std::map<std::string, Color> table = {
        { "black", black() }, { "white", white() }, { "clear", clear() }, { "red", red() },
        { "green", green() }, { "blue", blue() }, { "lightGray", lightGray() }, { "gray", gray() },
        { "darkGray", darkGray() }, { "yellow", yellow() }, { "orange", orange() }, { "cyan", cyan() },
        { "magenta", magenta() }, { "purple", purple() }, { "brown", brown() },
    };
    if (auto it = table.find(name); it != table.end())
        return it->second;
    if (name.size() == 7 && name[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(name.c_str() + 1, &end, 16);
        // The parse must reach the end of the string, so "#12345G" is refused.
        if (end && *end == 0)
            return hex(static_cast<uint32_t>(v));
    }
    return std::nullopt;
}

std::string Color::description() const
{
    // Clamped before rounding so that each component fits two hex digits; 127.5 rounds to 128 and
    // prints as 80.
    auto c = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 255.0))); };
    char buf[16];
    if (c(a) == 255)
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c(r), c(g), c(b));
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c(r), c(g), c(b), c(a));
    return buf;
}

} // namespace gfx
