#pragma once
// User-facing texts by key ("CP_..."), from Resources/Localizable.json, and a formatter for the
// table's printf-style formats that never lets an argument act as a format.

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace core {

class Localization {
public:
    // The text of `key`; the key itself when the table has no such key.
    static std::string string(const std::string& key);
    static bool hasKey(const std::string& key);
    // Reads the table again (from the default resource or the given file). A table that is not a
    // JSON object, or that names a key twice (the parser would keep one text and silently drop the
    // other), is refused: the table is left empty, the reason is logged, and false is returned.
    static bool reload(const std::string& path = "");
    // Why the last read refused its table ("" when it was taken).
    static std::string loadError();
};

inline std::string L(const std::string& key) { return Localization::string(key); }

using FormatArg = std::variant<long long, double, std::string>;

// Formats `format` with %@ %s %d %i %ld %lld %u %lu %f %.Nf %g %x %c %% and width/flags, taking the
// arguments in order. A missing argument prints nothing; a mismatched kind is converted.
std::string formatString(const std::string& format, const std::vector<FormatArg>& args);

// Localised format: formatString(L(key), args).
std::string LF(const std::string& key, const std::vector<FormatArg>& args);

} // namespace core
