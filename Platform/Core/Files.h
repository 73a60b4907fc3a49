#pragma once
// The app home and its folders, and file writes that never leave a half-written file behind.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

namespace fs = std::filesystem;

class AppHome {
public:
    // The folder chosen by `--home`, else $KESTRO_HOME, else $XDG_DATA_HOME/kestro when that is an
    // absolute path, else ~/.local/share/kestro (the user's home from the password database when
    // HOME is unset); absolute (a relative one stays as given only when the working folder is gone).
    // Empty when none of them is known.
    static fs::path resolve(const std::optional<std::string>& homeFlag = std::nullopt);
    // Makes `dir` the app home, creates its folders, and makes every per-home store (user
    // defaults, keychain, ...) read from it afresh.
    static void set(const fs::path& dir);
    static fs::path root();
    static fs::path documents();
    static fs::path library();
    static fs::path caches();
    static fs::path preferences();
    static fs::path temporary();
    // Bumped by every set() (a launch): per-home stores reload, and what lives for one run of the app
    // (the services it starts) starts afresh, when it changes.
    static uint64_t generation();
    // Bumped by set() when the home is not the one set last as the app left it: another folder, or
    // the same folder made anew or emptied since. What outlives the app's process on its home (the
    // simulated phone, the messaging service) starts afresh when it changes; a relaunch on the same
    // home keeps it.
    static uint64_t identity();
};

namespace files {

enum class Mode { Normal, Secret };

// Writes bytes to a temporary file beside `path`, flushes it and renames it over `path`.
// Secret files are created readable by the owner only (0600).
bool writeAtomically(const fs::path& path, std::string_view bytes, Mode mode = Mode::Normal);

// The files read here are often ones someone else may have put in place or changed (the home's, the
// sandbox's data folder's, a file named on the command line): they are looked at and read without
// ever waiting on what is no file (a pipe, a device), without throwing, and, where they cannot be,
// with the reason in words for a message ("Permission denied", "it is a pipe, not a file").

// The bytes of the regular file at `path` (a link to one is followed); nothing for what is no regular
// file, which is never waited on nor read.
std::optional<std::string> read(const fs::path& path);
// Nothing either when the file holds more than `limit` bytes: what the app reads of its own records
// is small, and a huge file (damaged, or grown by someone else) would only stall the start.
std::optional<std::string> read(const fs::path& path, size_t limit);
// The same, with why it gave nothing in `why`.
std::optional<std::string> read(const fs::path& path, size_t limit, std::string* why);

// What stands at a path, links followed. Where it is no file, `why` says what it is ("it is a pipe,
// not a file") or why the system cannot tell.
enum class Entry {
    // Nothing (nor a folder on the way to it).
    Missing,
    File,
    Folder,
    // A pipe, a device or a socket.
    Other,
    // The system cannot tell (a link that leads round in a loop, a folder on the way this user may
    // not search): `why` says why.
    Unknown,
};
Entry entryAt(const fs::path& path, std::string* why = nullptr);
// The limit for the app's own records: user defaults, keychain, keyed archives, the calendar.
inline constexpr size_t kLargestRecord = 8 * 1024 * 1024;
// Whether a record that gave nothing to read is there all the same, shut to this user (the file or
// its folder) or something other than a file: a later start that can read it finds it as it was, so
// nothing is to be written over it meanwhile. Not when it is absent, nor when it is only too large
// (read as damaged, as one that does not parse).
bool thereButUnreadable(const fs::path& record);
bool exists(const fs::path& path);
bool remove(const fs::path& path);
// Makes the folder (and those missing on the way to it); false, with why in `why`, when there is no
// folder there in the end.
bool ensureDirectory(const fs::path& dir, std::string* why = nullptr);
// `path` from the working folder; as it is when the working folder cannot be named (it was removed).
fs::path absolutePath(const fs::path& path);
// True when `path`, once normalised, lies inside `dir`.
bool isInside(const fs::path& path, const fs::path& dir);

} // namespace files
} // namespace core
