#include "Class/Service/LessonStoreFileCheck.h"

#include "Class/Service/LessonStoreWaitingSigns.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace kestro::lessonstore {

namespace {

// Moves an unreadable database (and its journal files) aside under a new name: it may still hold sign
// records made offline that nothing else has, so it is never deleted. The new name, or nothing.
std::optional<core::fs::path> moveAside(const core::fs::path& path)
{
    auto now = wallClockNow();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04lld%02lld%02lld-%02lld%02lld%02lld", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    core::fs::path aside;
    std::error_code ec;
    for (int n = 0; n < 100; ++n) {
        aside = path;
        aside += std::string(".unreadable-") + stamp + (n ? "-" + std::to_string(n) : "");
        if (!core::fs::exists(aside, ec))
            break;
    }
    core::fs::rename(path, aside, ec);
    if (ec)
        return std::nullopt;
    for (const char* suffix : { "-journal", "-wal", "-shm" }) {
        core::fs::path side = path;
        side += suffix;
        if (core::fs::exists(side, ec)) {
            core::fs::path sideAside = aside;
            sideAside += suffix;
            core::fs::rename(side, sideAside, ec);
        }
    }
    return aside;
}

enum class Integrity { Sound, Damaged, Locked, Unknown };

// A quick check of every page: a file whose header is intact may still have pages that every query
// reading them fails on ("malformed").
Integrity checkIntegrity(sqlite3* db, std::string& why)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string verdict;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
        }
    }
    int code = sqlite3_extended_errcode(db);
    why = rc == SQLITE_ROW ? verdict : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_ROW)
        return verdict == "ok" ? Integrity::Sound : Integrity::Damaged;
    if (isUnreadableDatabase(code))
        return Integrity::Damaged;
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        return Integrity::Locked;
    return Integrity::Unknown;
}

// The files checked in this process: the store is opened for every operation, so each file is
// checked once, by its identity on the disk within the app home it belongs to.
struct CheckedFiles {
    std::mutex mutex;
    std::set<std::tuple<uint64_t, dev_t, ino_t>> files;
    // The file was found locked by another process and the user is to be told (once until a check
    // passes again).
    bool lockNoticePending = false;
    bool lockNoticeGiven = false;
    // The store can neither be opened nor started anew: said in the log once, and the user told once,
    // until an opening succeeds again. Every operation opens the store, so a failure that lasts would
    // otherwise fill the log.
    bool cannotKeep = false;
    bool cannotKeepNoticePending = false;
};

CheckedFiles& checkedFiles()
{
    static CheckedFiles checked;
    return checked;
}

std::optional<std::tuple<uint64_t, dev_t, ino_t>> identityOf(const core::fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_tuple(core::AppHome::generation(), st.st_dev, st.st_ino);
}

// What a file was like when a check last found it sound, kept beside it: its identity, size and the
// times of its last write and last change. The check reads every page (several times a query's cost
// on a full store), so a process that opens a file nobody has touched since then does not read it
// through again. Any write, replacement or copy changes at least the change time, which no program
// can set back. A file with a journal beside it is checked anyway: opening it may roll a transaction
// back. Written without a sync: a stamp lost to a crash only costs the next check.
core::fs::path soundStampPath(const core::fs::path& path)
{
    core::fs::path stamp = path;
    stamp += "-checked";
    return stamp;
}

std::string fileSignature(const core::fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    for (const char* suffix : { "-journal", "-wal" }) {
        core::fs::path side = path;
        side += suffix;
        struct stat sideSt {};
        if (::stat(side.c_str(), &sideSt) == 0 && sideSt.st_size > 0)
            return {};
    }
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " "
        + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " "
        + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

bool foundSoundAsItIs(const core::fs::path& path, const std::string& signature)
{
    return !signature.empty() && core::files::read(soundStampPath(path), 256) == signature;
}

void rememberSound(const core::fs::path& path, const std::string& signature)
{
    // Nothing else than a file of its own is written at the stamp's name: what stands there (a pipe,
    // a link) is left, and the next opening checks the file again.
    if (!signature.empty())
        core::files::writePrivateFileInPlace(soundStampPath(path), signature);
}

// Whether the file is empty (or was missing and made anew by this opening) while its stamp says a
// check found it sound with something in it: emptied or removed since, and with it any sign record
// made offline that was not uploaded yet.
bool lostSinceLastCheck(const core::fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size != 0)
        return false;
    std::istringstream stamp(core::files::read(soundStampPath(path), 256).value_or(""));
    std::string device, inode;
    long long size = 0;
    stamp >> device >> inode >> size;
    return size > 0;
}

// Starts a new store at `path` after what stood there was moved aside as `aside`, and puts back into
// it the signs the list beside it names. Called with the checked files' lock held or before any
// opening of the new file.
sqlite3* startAnew(const core::fs::path& path, const core::fs::path& aside)
{
    core::files::preparePrivateDatabase(path);
    sqlite3* db = openFile(path);
    if (!db)
        return nullptr;
    static const std::string schema = schemaSql();
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        core::log::error(kLogArea, std::string("cannot create the lesson tables: ") + sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Offline signs not yet uploaded are in what was kept: those the list has copies of are back.
    recoverFromList(db, path, aside.filename().string());
    return db;
}

// The store cannot be used now (`why`): said in the log once, and the user told once, until an
// opening succeeds. Called with the checked files' lock held.
void cannotKeep(CheckedFiles& checked, const std::string& why)
{
    if (checked.cannotKeep) {
        core::log::debug(kLogArea, why);
        return;
    }
    checked.cannotKeep = true;
    checked.cannotKeepNoticePending = true;
    core::log::error(kLogArea, why + "; the phone keeps no lessons nor sign records until it can");
}

// Moves what stands at `path` aside (see moveAside), starts a new store there and tells the user.
// Called with the checked files' lock held; the new file needs no check.
sqlite3* keepAsideAndStartAnew(const core::fs::path& path, const std::string& why, CheckedFiles& checked)
{
    std::error_code stampError;
    core::fs::remove(soundStampPath(path), stampError);
    auto aside = moveAside(path);
    if (!aside) {
        // No new store can start in its place: what waits in it is told as in one that cannot be
        // opened, and stays on the list beside it. Nothing is opened: a link would be followed out
        // of the home, and a damaged file fails the reads and writes of every lesson and sign, which
        // would be taken for no lesson open rather than for a phone that cannot keep them.
        storeCannotBeOpened(path);
        cannotKeep(checked, "the lesson database " + why + " and cannot be moved aside");
        return nullptr;
    }
    core::log::warning(kLogArea, "the lesson database " + why + "; it was kept as "
            + aside->filename().string() + " and a new one was started");
    sqlite3* db = startAnew(path, *aside);
    if (!db) {
        cannotKeep(checked, "no new lesson database can be started in place of the one kept aside");
        return nullptr;
    }
    if (auto fresh = identityOf(path))
        checked.files.insert(*fresh);
    checked.cannotKeep = false;
    return db;
}

// What stands where the database belongs when it is no file (a folder, a device, a link wherever it
// leads: a link is never opened, which would follow it to a device or out of the home); nothing for a
// file or nothing at all.
std::optional<std::string> noFileAt(const core::fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    if (!S_ISLNK(st.st_mode))
        return std::string("is no file");
    std::error_code ec;
    auto target = core::fs::read_symlink(path, ec);
    return "is a link" + (ec ? std::string() : " to " + target.string());
}

// Whether the file at `path` is there but may not be read by this user: opening it is refused.
bool shutToUser(const core::fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

} // namespace

sqlite3* openStore(const core::fs::path& path)
{
    // SQLite opens its journal without looking at it: a pipe there would hold the app for ever, a link
    // would have it roll another file into the records. The store is not opened while one stands
    // there; what waits in it is told as in one that cannot be opened.
    auto& checked = checkedFiles();
    if (std::string why; !core::files::databaseSideFilesAreFiles(path, &why)) {
        storeCannotBeOpened(path);
        std::lock_guard lock(checked.mutex);
        cannotKeep(checked, "the lesson database cannot be opened: " + why);
        return nullptr;
    }
    if (noFileAt(path)) {
        std::lock_guard lock(checked.mutex);
        if (auto what = noFileAt(path))
            return keepAsideAndStartAnew(path, *what, checked);
    }
    std::string whyNot;
    sqlite3* db = openFile(path, &whyNot);
    if (!db && shutToUser(path)) {
        // A file the user may not read holds nothing the app can use: kept aside as a damaged one.
        std::lock_guard lock(checked.mutex);
        if (shutToUser(path))
            return keepAsideAndStartAnew(path, "cannot be read by this user (" + std::string(std::strerror(EACCES)) + ")",
                checked);
        db = openFile(path, &whyNot);
    }
    if (!db) {
        // What waits in it is told, and kept beside it.
        storeCannotBeOpened(path);
        std::lock_guard lock(checked.mutex);
        cannotKeep(checked, "the lesson database " + path.string() + " cannot be opened nor made: " + whyNot);
        return nullptr;
    }
    auto identity = identityOf(path);
    std::lock_guard lock(checked.mutex);
    // The store can be used again once an opening gives a file that is not found damaged: one that is
    // and still cannot be moved aside leaves the phone as unable to keep its records as before, said
    // once.
    if (!identity || checked.files.contains(*identity)) {
        checked.cannotKeep = false;
        return db;
    }
    if (lostSinceLastCheck(path)) {
        core::log::warning(kLogArea, "the lesson database was emptied or removed since it was last opened");
        std::error_code stampError;
        core::fs::remove(soundStampPath(path), stampError);
        recoverFromList(db, path, std::nullopt);
    }
    std::string signature = fileSignature(path);
    std::string message;
    // Nothing when a check found it sound as it is now.
    auto integrity = foundSoundAsItIs(path, signature) ? std::nullopt : std::optional(checkIntegrity(db, message));
    if (integrity != Integrity::Damaged)
        checked.cannotKeep = false;
    if (!integrity) {
        // Untouched since a check that also compared it with the signs kept beside it: every change
        // to either since came with a write to the file. A list an earlier version wrote (names
        // without copies) is written anew with the copies now, before anything can be lost; one that
        // stands in for a count the user defaults could not follow, so that the count follows once
        // it can.
        checked.files.insert(*identity);
        checked.lockNoticeGiven = false;
        if (listToWriteAnew(path))
            checkWaiting(db, path);
        return db;
    }
    switch (*integrity) {
    case Integrity::Sound:
        checked.files.insert(*identity);
        checked.lockNoticeGiven = false;
        // Stamped only when compared with the count of waiting signs too: a start that could not
        // read it leaves the comparison to the next.
        if (checkWaiting(db, path))
            rememberSound(path, signature);
        return db;
    case Integrity::Unknown:
        return db;
    case Integrity::Locked:
        // Another process holds the file: it is left where it is and checked at the next opening.
        core::log::warning(kLogArea, "the lesson database is locked by another process");
        if (!checked.lockNoticeGiven) {
            checked.lockNoticeGiven = true;
            checked.lockNoticePending = true;
        }
        return db;
    case Integrity::Damaged:
        break;
    }
    sqlite3_close_v2(db);
    return keepAsideAndStartAnew(path, "is damaged (" + message + ")", checked);
}

void rememberSizeOfNew(const core::fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        core::files::writePrivateFileInPlace(soundStampPath(path), "- - " + std::to_string(st.st_size));
}

bool setAsideUnreadable(const core::fs::path& path, const std::string& message)
{
    auto aside = moveAside(path);
    if (!aside) {
        core::log::error(kLogArea, "the lesson database cannot be read (" + message + ") nor moved aside");
        storeCannotBeOpened(path);
        return false;
    }
    core::log::warning(kLogArea, "the lesson database could not be read (" + message + "); it was kept as "
            + aside->filename().string() + " and a new one was started");
    std::error_code stampError;
    core::fs::remove(soundStampPath(path), stampError);
    sqlite3_close_v2(startAnew(path, *aside));
    return true;
}

} // namespace kestro::lessonstore

namespace kestro {

bool LessonStore::cannotKeepRecords()
{
    auto& checked = lessonstore::checkedFiles();
    std::lock_guard lock(checked.mutex);
    return checked.cannotKeep;
}

bool LessonStore::takeCannotKeepNotice()
{
    auto& checked = lessonstore::checkedFiles();
    std::lock_guard lock(checked.mutex);
    return std::exchange(checked.cannotKeepNoticePending, false) && checked.cannotKeep;
}

bool LessonStore::takeLockedNotice()
{
    auto& checked = lessonstore::checkedFiles();
    std::lock_guard lock(checked.mutex);
    return std::exchange(checked.lockNoticePending, false);
}

} // namespace kestro
