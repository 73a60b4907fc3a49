#pragma once
// Small persistent settings of the app (one owner-only JSON file under Library/Preferences). Changes
// are seen at once by every reader in the process; the file is rewritten (atomically) once per burst
// of changes, at the main loop's next turn, and at once by synchronize() and at the end of the process,
// so a new process (a relaunch) reads what the last one stored. A key that other processes on the
// same home change too (the app opened twice on a desktop) is read and written in the file itself
// through objectForKeyInFile and setObjectInFile.

#include "Platform/Core/Value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

    // The value the file holds for `key` now, which this process's copy takes: what another process
    // on the same home wrote since this one read the file. From the first call with a key on, that
    // key is kept in the file: a change of it (setObject included) is written there at once, and a
    // write of this process's other keys leaves it as the file holds it, never as this process last
    // saw it.
    std::optional<Value> objectForKeyInFile(const std::string& key);
    // Sets (null: removes) `key` in the file at once, over what the file holds then rather than over
    // this process's copy, which takes the value; the key is kept in the file from then on. Such
    // reads and writes, and every write of a process that keeps keys so, wait for each other across
    // processes. Returns whether the file was written.
    bool setObjectInFile(const Value& value, const std::string& key);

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
    // Keys read or written through the file (objectForKeyInFile, setObjectInFile).
    std::set<std::string> m_keptInFile;
};

} // namespace core
