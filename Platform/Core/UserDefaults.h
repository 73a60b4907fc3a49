#pragma once
// Small persistent settings of the app (one JSON file under Library/Preferences). Every change is
// written at once, atomically, so a new process (a relaunch) reads what the last one stored.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace core {

class UserDefaults {
public:
    static UserDefaults& standard();

    std::optional<Value> objectForKey(const std::string& key) const;
    // Text of a stored text or number; nothing when absent or of another kind.
    std::optional<std::string> stringForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    // Truth of a stored bool, number or text ("1"/"0", "YES"...); false when absent.
    bool boolForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const;

    // Storing null removes the key.
    void setObject(const Value& value, const std::string& key);
    void setString(const std::string& value, const std::string& key) { setObject(Value(value), key); }
    void setInteger(long long value, const std::string& key) { setObject(Value(value), key); }
    void setBool(bool value, const std::string& key) { setObject(Value(value), key); }
    void removeObjectForKey(const std::string& key);
    // Writes are immediate; kept for callers that ask for it. Returns whether the file is current.
    bool synchronize();
    // Everything stored (a copy).
    Value dictionaryRepresentation() const;

private:
    void ensureLoaded() const;
    bool save();

    mutable std::recursive_mutex m_mutex;
    mutable Value m_values = Value::object();
    mutable uint64_t m_generation { UINT64_MAX };
};

} // namespace core
