#pragma once
// A dictionary kept in one file of the cache folder under `Key` until logout clears it, read from the
// file at each use so that a change is seen at once. The session and the profile record are two.

#include "Platform/Core/Value.h"

#include <optional>
#include <string>

namespace kestro {

template <const char* Key>
class CachedRecord {
public:
    // The record as stored; nothing before it was first stored (or when the file cannot be read).
    static std::optional<core::Value> read();
    // The record, or an empty dictionary.
    static core::Value dictionary();
    static bool store(const core::Value& record);
    // Read, change one key, write back. A null value removes the key.
    static bool setValue(const std::string& key, const core::Value& value);
    static bool removeKey(const std::string& key);
    // Writes an empty dictionary (logout).
    static bool clear();

    // Text of one key ("" when absent), read leniently.
    static std::string text(const std::string& key);
};

} // namespace kestro
