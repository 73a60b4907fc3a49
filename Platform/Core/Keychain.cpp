/*
 * Keeps byte strings under a (service, account) pair in one JSON file below the app home, with the
 * whole table cached in memory. read(), store() and remove() take m_mutex and then call
 * ensureLoaded(), which reads the file again only when the app home's generation has changed. The
 * two writers edit a copy, hand it to save(), and adopt the copy only once the file is written, so
 * a failed write leaves the cached table as it was. While the file is there but cannot be read,
 * refuse() answers the writers instead.
 */
#include "Platform/Core/Keychain.h"

#include "Platform/Core/Encoding.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace core {

namespace {
fs::path keychainFile()
{
    return AppHome::library() / "Keychains" / "keychain.json";
}

// Why a keychain file that is there could not be read, from its modes alone (opening it again could
// wait on a pipe).
std::string whyUnreadable(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // AT_EACCESS asks on behalf of the effective user, the one that opening a file is judged by;
    // without it the real user's rights would be tested.
    if (::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0)
        return std::strerror(errno);
    return "it could not be read";
}

// Whether a new file can be made in `dir`, or in the nearest folder above it that is there (the
// write makes the missing ones).
bool takesNewFiles(fs::path dir)
{
    struct stat st {};
    // Climbs only past names that do not exist: for a/b/c where only a is there, it ends at a. The
    // root has no relative path and is its own parent, so that test is what ends the climb there.
    while (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || !dir.has_relative_path())
            return false;
        dir = dir.parent_path();
    }
    // Adding an entry to a folder needs search permission as well as write permission.
    return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string itemKey(const std::string& service, const std::string& account)
{
    // Length-prefixed so ("a\x1fb", "c") and ("a", "b\x1fc") never collide.
    return std::to_string(service.size()) + ":" + service + "/" + account;
}
}

Keychain& Keychain::standard()
{
    // Never deleted, so code that runs while static objects are destroyed at exit can still use
    // it.
    static auto* keychain = new Keychain();
    return *keychain;
}

// The caller holds m_mutex, which is not recursive. The generation is noted before the read, so a
// read that fails is not tried again until the generation changes.
void Keychain::ensureLoaded() const
{
    uint64_t gen = AppHome::generation();
    if (m_generation == gen)
        return;
    m_generation = gen;
    m_items = Value::object();
    m_unreadable = false;
    m_unreadableReason.clear();
    if (auto text = files::read(keychainFile(), files::kLargestRecord)) {
        if (auto parsed = parseJson(*text); parsed && parsed->is_object())
            m_items = std::move(*parsed);
    } else if (files::thereButUnreadable(keychainFile())) {
        // Shut to this run: what it holds (the phone's identity, the stored sign-in) is not known,
        // and a write would put this run's items in the place of all of them.
        m_unreadable = true;
        m_unreadableReason = whyUnreadable(keychainFile());
        log::warning("keychain", "the keychain " + keychainFile().string() + " cannot be read (" + m_unreadableReason
                + "): this run starts without it and leaves the file as it is");
    }
}

std::optional<std::string> Keychain::read(const std::string& service, const std::string& account) const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    auto it = m_items.find(itemKey(service, account));
    if (it == m_items.end() || !it->is_object())
        return std::nullopt;
    return base64Decode(textAt(*it, "data"));
}

bool Keychain::store(const std::string& service, const std::string& account, const std::string& bytes)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_failWrites || m_unreadable)
        return refuse();
    Value items = m_items;
    // The bytes go in as base64 because a JSON string must be valid text, which arbitrary bytes
    // need not be.
    items[itemKey(service, account)] = Value { { "service", service }, { "account", account }, { "data", base64Encode(bytes) } };
    if (!save(items))
        return false;
    m_items = std::move(items);
    m_lastProblem.clear();
    return true;
}

bool Keychain::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    if (m_failWrites || m_unreadable)
        return refuse();
    Value items = m_items;
    // An absent item is no failure: nothing is written and the last problem is cleared, so false
    // with an empty lastProblem() tells this case from a failed write.
    if (items.erase(itemKey(service, account)) == 0) {
        m_lastProblem.clear();
        return false;
    }
    if (!save(items))
        return false;
    m_items = std::move(items);
    m_lastProblem.clear();
    return true;
}

void Keychain::setFailWritesForTesting(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

fs::path Keychain::file()
{
    return keychainFile();
}

bool Keychain::storedKnown() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return !m_unreadable;
}

// Looks at permissions without writing anything, so true is no promise: a full disk, for one,
// shows up only when save() runs.
bool Keychain::writable() const
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return !m_failWrites && !m_unreadable && takesNewFiles(keychainFile().parent_path());
}

std::string Keychain::lastProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_lastProblem;
}

// Runs under the caller's m_mutex. The unreadable file is named first, even when a test has also
// turned writes off.
bool Keychain::refuse()
{
    if (m_unreadable)
        m_lastProblem = "the keychain " + keychainFile().string() + " cannot be read (" + m_unreadableReason + ")";
    else
        m_lastProblem = "the keychain " + keychainFile().string() + " takes no writes (a test holds it)";
    return false;
}

bool Keychain::save(const Value& items)
{
    auto file = keychainFile();
    files::ensureDirectory(file.parent_path());
    // Cleared so that an error left by an earlier call is not reported for this write; if it is
    // still 0 after a failure, the message falls back to "the write failed".
    errno = 0;
    if (files::writeAtomically(file, items.dump(), files::Mode::Secret))
        return true;
    // Copied at once, since takesNewFiles() below makes system calls that can change errno.
    int error = errno;
    m_lastProblem = "the keychain " + file.string() + " cannot be written ("
        + (!takesNewFiles(file.parent_path()) ? "its folder takes no new file" : error ? std::strerror(error) : "the write failed")
        + ")";
    return false;
}

} // namespace core
