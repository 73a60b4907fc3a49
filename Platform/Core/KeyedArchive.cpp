/*
 * Wraps a value in a JSON object that carries an archiver name and a version, writes it
 * atomically, and on reading hands back the value under "root".
 */
#include "Platform/Core/KeyedArchive.h"

namespace core {

namespace {
constexpr const char* kArchiver = "kestro.keyed-archive";
constexpr int kVersion = 1;
}

bool KeyedArchiver::archiveRootObject(const Value& root, const fs::path& path)
{
    Value file = Value::object();
    file["$archiver"] = kArchiver;
    file["$version"] = kVersion;
    file["root"] = root;
    return files::writeAtomically(path, file.dump(), files::Mode::Secret);
}

std::optional<Value> KeyedUnarchiver::unarchiveObjectWithFile(const fs::path& path)
{
    auto text = files::read(path, files::kLargestRecord);
    if (!text)
        return std::nullopt;
    auto parsed = parseJson(*text);
    // The archiver name keeps out other JSON files that happen to have a "root".
    if (!parsed || !parsed->is_object() || textAt(*parsed, "$archiver") != kArchiver || !has(*parsed, "root"))
        return std::nullopt;
    return (*parsed)["root"];
}

} // namespace core
