#pragma once
// Generic-password items (service, account) -> bytes, kept in one owner-only file under the app home.

#include <cstdint>
#include <filesystem>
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

    // The file of the app home's keychain.
    static std::filesystem::path file();
    // False while the file is there but could not be read at the start of this run (see store()):
    // what it holds is not known, and nothing read from it says an item is absent.
    bool storedKnown() const;
    // Whether store() and remove() can change the file now: the run read it (or found none), and its
    // folder takes a new file. A look at the modes, for a caller that must know before it acts.
    bool writable() const;
    // Why the last store() or remove() changed nothing, naming the file ("the keychain FILE cannot be
    // read (Permission denied)"); "" after one that changed it.
    std::string lastProblem() const;

    // Makes every store() and remove() fail (tests of callers' failure paths).
    void setFailWritesForTesting(bool fail);

private:
    void ensureLoaded() const;
    bool save(const Value& items);
    // Says why nothing was written while the run may not write (see store()); false.
    bool refuse();

    mutable std::mutex m_mutex;
    mutable Value m_items = Value::object();
    mutable uint64_t m_generation { UINT64_MAX };
    bool m_failWrites { false };
    // The file is there but could not be read at the start of this run, and why.
    mutable bool m_unreadable { false };
    mutable std::string m_unreadableReason;
    std::string m_lastProblem;
};

} // namespace core
