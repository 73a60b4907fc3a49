#pragma once
// Cached records: one value per file in the Documents folder, the file named by the record's key,
// written atomically in the keyed-archive format and readable by the owner only (records carry the
// session token).

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

class CacheUtil {
public:
    // Writes the dictionary under Documents/<key>. Nothing happens when the value is not a dictionary,
    // the key is empty or the key is not a plain file name. Returns whether the file was written.
    static bool CacheDic(const core::Value& dictionary, const std::string& key);
    // The value stored under the key, or nothing when there is no file or it cannot be decoded.
    static std::optional<core::Value> ReadDicWithKey(const std::string& key);
    // As CacheDic for a list.
    static bool CacheArray(const core::Value& array, const std::string& key);
    static std::optional<core::Value> ReadArrayWithKey(const std::string& key);
    static core::fs::path documentPath();
    // Deletes Documents/<key> when it exists.
    static void clearCacheOfType(const std::string& key);

    // Property lists: dictionaries kept as JSON text in "<name>.plist" files. The first reads the
    // resource of that name, the other two the file in Documents; nothing when missing or not a
    // dictionary. Names that are not plain file names are refused.
    static std::optional<core::Value> readPlistWithName(const std::string& name);
    static std::optional<core::Value> readPlistFromDocWithName(const std::string& name);
    static bool writePlistToDoc(const core::Value& dictionary, const std::string& name);
};

} // namespace kestro
