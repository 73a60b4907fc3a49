#pragma once
// Generic-password items (service, account) -> bytes, kept in one owner-only file under the app home.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Core/Value.h"

namespace core {

class Keychain {
public:
    static Keychain& standard();

    std::optional<std::string> read(const std::string& service, const std::string& account) const;
    // Stores or replaces the item. False when the keychain file cannot be written, and while the run
    // could not read it (it is there, but shut to this user): nothing is written over it then, so a
    // later start that can read it finds every item as it was.
    bool store(const std::string& service, const std::string& account, const std::string& bytes);
    bool remove(const std::string& service, const std::string& account);

    // Makes every store() and remove() fail (tests of callers' failure paths).
    void setFailWritesForTesting(bool fail);

private:
    void ensureLoaded() const;
    bool save(const Value& items);

    mutable std::mutex m_mutex;
    mutable Value m_items = Value::object();
    mutable uint64_t m_generation { UINT64_MAX };
    bool m_failWrites { false };
    // The file is there but could not be read at the start of this run.
    mutable bool m_unreadable { false };
};

} // namespace core
