#pragma once
// Small persistent settings of the app (one owner-only JSON file under Library/Preferences). Changes
// are seen at once by every reader in the process; the file is rewritten (atomically) once per burst
// of changes, at the main loop's next turn, and at once by synchronize() and at the end of the process,
// so a new process (a relaunch) reads what the last one stored. One process at a time runs the app
// on a home, so the file holds what this process last wrote.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <memory>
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
    // Writes what is still waiting for its write now (the app calls it when it goes to the background
    // or ends). Returns whether the file is current.
    bool synchronize();
    // Everything stored (a copy).
    Value dictionaryRepresentation() const;

    // The value of `key` as the file holds it: as this process last read or wrote it there. It
    // differs from objectForKey while a change waits for its write, or when the write failed (the
    // folder cannot be written): what the next start would read. Nothing said while !storedKnown().
    std::optional<Value> storedObjectForKey(const std::string& key) const;
    // False while the file is there but could not be read at the start of this run (its folder or
    // the file itself shut to this user, a folder at its place): the run starts without what it
    // holds, knows nothing of it, and never writes over it (a write would put this run's few values
    // in the place of everything it holds), so a later start that can read it finds it as it was.
    // Changes are kept for the run alone meanwhile: synchronize() says false.
    bool storedKnown() const;

private:
    void ensureLoaded() const;
    bool save();
    void scheduleSave();

    mutable std::recursive_mutex m_mutex;
    mutable Value m_values = Value::object();
    mutable uint64_t m_generation { UINT64_MAX };
    mutable std::string m_file;
    mutable bool m_dirty { false };
    bool m_saveScheduled { false };
    // What the file holds, as last read or written.
    mutable Value m_stored = Value::object();
    // The file could not be read at the start of this run (see storedKnown).
    mutable bool m_unreadable { false };
};

} // namespace core
