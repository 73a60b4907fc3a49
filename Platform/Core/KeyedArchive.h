#pragma once
// Archives of one value in a named file, faithful to the value's kind (integer, fraction, bool, text,
// null, list, dictionary). Archive files are private to the user (0600): session records hold tokens.

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <optional>

namespace core {

class KeyedArchiver {
public:
    static bool archiveRootObject(const Value& root, const fs::path& path);
};

class KeyedUnarchiver {
public:
    // Nothing when the file is missing or cannot be decoded.
    static std::optional<Value> unarchiveObjectWithFile(const fs::path& path);
};

} // namespace core
