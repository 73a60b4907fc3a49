/*
 * Looks up user-facing texts in a JSON table shared by the whole process under g_mutex, and fills
 * printf-style formats with typed arguments. The first lookup loads the default table unless
 * reload() has already run. loadLocked() empties the table before it reads, so after a refused one
 * string() answers with the key itself. LF() joins the two halves: it fetches the format by key
 * and passes it to formatString(), which rebuilds each numeric conversion to fit the type it hands
 * to snprintf.
 */
#include "Platform/Core/Localization.h"

#include "Platform/Core/Bundle.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/Value.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace core {

namespace {
std::mutex g_mutex;
// Set once a load has been tried, even one that failed, so a missing table is not read and logged
// again at each lookup.
bool g_loaded = false;
Value g_table = Value::object();
std::string g_loadError;

// The first key that an object of the JSON text names twice, if any. The parser keeps only one
// of the two members, so this looks at the keys as the parser meets them.
std::optional<std::string> repeatedKey(std::string_view text)
{
    // One set of keys for each object still open, the innermost last. The same key in different
    // objects is therefore no repeat: {"a":{"b":1},"b":2} passes, while {"a":1,"a":2} reports a.
    std::vector<std::set<std::string>> open;
    std::optional<std::string> repeated;
    Value::parser_callback_t check = [&](int, Value::parse_event_t event, Value& parsed) {
        switch (event) {
        case Value::parse_event_t::object_start:
            open.emplace_back();
            break;
        case Value::parse_event_t::object_end:
            if (!open.empty())
                open.pop_back();
            break;
        case Value::parse_event_t::key:
            if (!open.empty() && parsed.is_string()) {
                const auto& key = parsed.get_ref<const std::string&>();
                // insert() gives false in second when the key is in the set already; only the
                // first repeat found is kept.
                if (!open.back().insert(key).second && !repeated)
                    repeated = key;
            }
            break;
        default:
            break;
        }
        return true;
    };
    // Parsed for the callback's sake alone. The last argument turns exceptions off, so a syntax
    // error would not throw from here.
    [[maybe_unused]] Value unused = Value::parse(text.begin(), text.end(), check, false);
    return repeated;
}

// The caller holds g_mutex. The checks run in order, and the repeated-key pass, a second parse, is
// made only on text already known to be a JSON object.
void loadLocked(const std::string& path)
{
    g_table = Value::object();
    g_loadError.clear();
    g_loaded = true;
    std::string file = path.empty() ? Bundle::pathForResource("Localizable", "json") : path;
    auto text = files::read(file);
    if (!text) {
        g_loadError = "no localisation table at " + file;
    } else if (auto parsed = parseJson(*text); !parsed || !parsed->is_object()) {
        g_loadError = "the localisation table " + file + " is not a JSON object";
    } else if (auto key = repeatedKey(*text)) {
        g_loadError = "the localisation table " + file + " names the key " + *key + " twice";
    } else {
        // parsed was declared in a condition further up this chain and stays in scope in the later
        // branches.
        g_table = std::move(*parsed);
        return;
    }
    log::error("localization", g_loadError);
}
}

std::string Localization::string(const std::string& key)
{
    std::lock_guard lock(g_mutex);
    if (!g_loaded)
        loadLocked("");
    auto it = g_table.find(key);
    if (it == g_table.end() || !it->is_string())
        return key;
    return it->get<std::string>();
}

bool Localization::hasKey(const std::string& key)
{
    std::lock_guard lock(g_mutex);
    if (!g_loaded)
        loadLocked("");
    return g_table.contains(key);
}

bool Localization::reload(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    loadLocked(path);
    return g_loadError.empty();
}

std::string Localization::loadError()
{
    std::lock_guard lock(g_mutex);
    return g_loadError;
}

namespace {
// A fraction is cut towards zero: 3.9 gives 3 and -3.9 gives -3.
long long asInt(const FormatArg& a)
{
    if (auto* i = std::get_if<long long>(&a))
        return *i;
    if (auto* d = std::get_if<double>(&a))
        return static_cast<long long>(*d);
    return intValue(std::get<std::string>(a));
}

double asDouble(const FormatArg& a)
{
    if (auto* i = std::get_if<long long>(&a))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&a))
        return *d;
    return doubleValue(std::get<std::string>(a));
}

std::string asText(const FormatArg& a)
{
    if (auto* s = std::get_if<std::string>(&a))
        return *s;
    if (auto* i = std::get_if<long long>(&a))
        return std::to_string(*i);
    return textOf(Value(std::get<double>(a)));
}
} // namespace

std::string formatString(const std::string& format, const std::vector<FormatArg>& args)
{
    std::string out;
    // Moves on only when a conversion uses an argument; "%%" and unknown conversions leave it
    // where it is.
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        size_t j = i + 1;
        std::string conversion = "%";
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            conversion.push_back(format[j++]);
        // The size limits here and on the precision bound the digits taken. A digit past the limit
        // ends the loop and is then read as the conversion letter, so "%12345678d" falls to the
        // default case and comes out unchanged.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && conversion.size() < 8)
            conversion.push_back(format[j++]);
        if (j < format.size() && format[j] == '.') {
            conversion.push_back(format[j++]);
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && conversion.size() < 12)
                conversion.push_back(format[j++]);
        }
        // Length letters are skipped, not kept: integers are passed as long long, so %d, %ld and
        // %lld all become %lld below.
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q' || format[j] == 'z'))
            ++j;
        // The format ended inside a conversion, as in "50%": the rest is copied as it stands.
        if (j >= format.size()) {
            out.append(format, i, std::string::npos);
            break;
        }
        char conv = format[j];
        const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
        char buf[512];
        switch (conv) {
        case '@':
        case 's':
            if (arg) {
                ++next;
                // Appended directly, so the text is not bound by the size of buf and a % inside it
                // is not read as a conversion.
                out += asText(*arg);
            }
            break;
        case 'd':
        case 'i':
            if (arg) {
                ++next;
                // snprintf writes at most 511 characters and the terminator, so a wider result is
                // cut: %600d gives 511 characters.
                std::snprintf(buf, sizeof buf, (conversion + "lld").c_str(), asInt(*arg));
                out += buf;
            }
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (arg) {
                ++next;
                // The cast shows a negative number as its 64-bit pattern: -1 under %x gives
                // ffffffffffffffff.
                std::snprintf(buf, sizeof buf, (conversion + "ll" + conv).c_str(), static_cast<unsigned long long>(asInt(*arg)));
                out += buf;
            }
            break;
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'e':
        case 'E':
            if (arg) {
                ++next;
                std::snprintf(buf, sizeof buf, (conversion + conv).c_str(), asDouble(*arg));
                out += buf;
            }
            break;
        case 'c':
            if (arg) {
                ++next;
                out.push_back(static_cast<char>(asInt(*arg)));
            }
            break;
        default:
            // Not a conversion we know: keep the text as it stands.
            out.append(format, i, j - i + 1);
            break;
        }
        // j stands on the conversion letter, and the loop's ++i steps past it. In "%5.2f km" j is
        // 4, conversion is "%5.2", and copying goes on at the space.
        i = j;
    }
    return out;
}

std::string LF(const std::string& key, const std::vector<FormatArg>& args)
{
    return formatString(L(key), args);
}

} // namespace core
