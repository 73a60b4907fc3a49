#include "Class/Service/LessonStoreWaitingSigns.h"

#include "Class/Service/UserDefaultsKeys.h"
#include "Platform/Core/Files.h"
#include "Platform/Core/Log.h"
#include "Platform/Core/UserDefaults.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

// ---- The signs waiting for upload, kept beside the store ----
//
// A sign made without a network lives only in the store until its upload: it is the student's only
// proof of presence. A store whose rows were deleted or whose tables were dropped still opens and
// reads as sound, and a removed, emptied, damaged or replaced file is started anew: the store alone
// can neither tell that it lost them nor give them back. So the records whose sign-in or sign-out
// waits are kept in a small file beside it as well, each with a copy of the record (what its upload
// sends: the sign times, late and early minutes, the rating...) and of its lesson, rewritten with
// every write of an offline flag and compared with the store at its first opening in a process and
// whenever the offline records are read. A sign the store lost is put back from its copy; the user
// is told it was recovered, and only a sign with no copy (a list an earlier version wrote, which
// named the records only) is told as lost. A copy leaves the list only once the store holds its sign
// again: while the store cannot be written or opened, the list keeps it and the user is told the
// sign waits but cannot be read now. The file is there only while something waits; how many signs it
// names is also kept in the user defaults, so that a list gone or emptied with the store is told; it
// follows every change of a flag even when the list cannot be written. When the defaults cannot be
// written instead, the count the next start reads still names signs that went up since: the list then
// says which count stands in the defaults and how many signs wait in its stead, so that a sign the
// server holds is never told lost, until the count can follow again. A run that cannot even read the
// defaults does not know the count they hold: the list alone vouches for what waits then, and keeps
// what it says of their count for the start that can read them again.

namespace kestro::lessonstore {

namespace {

constexpr const char* kRecordKey = "pk_kestro_syllabus_user";
constexpr const char* kLessonKey = "pk_kestro_syllabus";
constexpr const char* kSignInWaits = "course_signed_in_off_line";
constexpr const char* kSignOutWaits = "course_signed_out_off_line";
// The list's copies of a record and of its lesson.
constexpr const char* kRecordCopy = "record";
constexpr const char* kLessonCopy = "lesson";
// The list's entry for a count in the user defaults that could not follow it: that count, and how
// many signs waited when the list was written.
constexpr const char* kCountInDefaults = "count_in_defaults";
constexpr const char* kCount = "count";

struct WaitingSign {
    bool signIn = false;
    bool signOut = false;
    // The record as the last write of an offline flag left it, every column, and its lesson: null
    // when the list has no copy.
    core::Value record {};
    core::Value lesson {};
    bool operator==(const WaitingSign&) const = default;
    size_t count() const { return (signIn ? 1 : 0) + (signOut ? 1 : 0); }
};
// By record key.
using WaitingSigns = std::map<std::string, WaitingSign>;

// The list as read: the signs it names and, when the user defaults could not be written as it was,
// the count they kept then (higher: signs went up since) and how many signs waited in truth. While the
// defaults still count that, the list's count stands for theirs.
struct KeptList {
    WaitingSigns signs;
    std::optional<long long> countInDefaults;
    size_t count = 0;
};

size_t waitingCount(const WaitingSigns& signs)
{
    size_t n = 0;
    for (const auto& [key, sign] : signs)
        n += sign.count();
    return n;
}

core::fs::path waitingListPath(const core::fs::path& path)
{
    core::fs::path list = path;
    list += "-waiting";
    return list;
}

// Held while the list is read and written. Taken after the checked files' lock, never before it:
// nothing done while it is held opens the store.
std::mutex& waitingListMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The list kept beside the store; nothing when there is none (nothing waited when it was last
// written, or the store was made by a version that kept none) or it cannot be read.
std::optional<KeptList> keptWaiting(const core::fs::path& path)
{
    auto text = core::files::read(waitingListPath(path), core::files::kLargestRecord);
    if (!text)
        return std::nullopt;
    auto list = core::parseJson(*text);
    if (!list || !list->is_array())
        return std::nullopt;
    KeptList kept;
    auto& signs = kept.signs;
    for (const auto& entry : *list) {
        std::string key = core::textAt(entry, kRecordKey);
        if (key.empty() && core::member(entry, kCountInDefaults)) {
            kept.countInDefaults = core::intAt(entry, kCountInDefaults);
            kept.count = static_cast<size_t>(std::max(0LL, core::intAt(entry, kCount)));
            continue;
        }
        WaitingSign sign { core::intAt(entry, kSignInWaits) == 1, core::intAt(entry, kSignOutWaits) == 1 };
        if (key.empty() || !(sign.signIn || sign.signOut))
            continue;
        // A copy counts only as a record of this key with its lesson's key.
        auto* record = core::member(entry, kRecordCopy);
        if (record && record->is_object() && core::textAt(*record, kRecordKey) == key
            && !core::textAt(*record, kLessonKey).empty()) {
            sign.record = *record;
            if (auto* lesson = core::member(entry, kLessonCopy); lesson && lesson->is_object())
                sign.lesson = *lesson;
        }
        signs[key] = std::move(sign);
    }
    return kept;
}

// The count the user defaults' file holds as the list `kept` tells it, for a run that could not read
// them: the one the list stands in for, else the list's own (written with it), else none.
long long countByTheList(const std::optional<KeptList>& kept)
{
    if (!kept)
        return 0;
    return kept->countInDefaults ? *kept->countInDefaults : static_cast<long long>(waitingCount(kept->signs));
}

// Writes the list naming `signs` in the place of `before` (the list as read before the change).
// `lossTold`: the change follows a loss just told (fewer signs than the list or the count vouched for).
void keepWaiting(const core::fs::path& path, const WaitingSigns& signs, const std::optional<KeptList>& before,
    bool lossTold = false)
{
    // How many signs it names, kept apart from it: a list gone, emptied or cut short names fewer.
    // Written at once: a count left higher by a crash would tell the signs that went up as lost.
    size_t n = waitingCount(signs);
    auto& defaults = core::UserDefaults::standard();
    defaults.setObject(n ? core::Value(static_cast<long long>(n)) : core::Value(), kWaitingSignsKey);
    // The defaults cannot be written (their folder read-only, something else at their file's place):
    // the count the next start reads is the one written last. When it names more than wait now (signs
    // went up meanwhile), the list says so, and stays while it does.
    std::optional<long long> stale;
    size_t vouched = n;
    if (!defaults.synchronize()) {
        if (defaults.storedKnown()) {
            auto stored = defaults.storedObjectForKey(kWaitingSignsKey);
            if (long long counted = stored ? core::intOf(*stored) : 0; counted > static_cast<long long>(n))
                stale = counted;
        } else if (!lossTold) {
            // This run could not even read them: they hold the count the list stood for as it was.
            if (long long counted = countByTheList(before); counted > static_cast<long long>(n))
                stale = counted;
        } else if (before && before->countInDefaults) {
            // A loss told by a run that cannot keep it told (the defaults keep what is to be told):
            // what the list said of their count stays, so that the start that can read them tells it.
            stale = before->countInDefaults;
            vouched = std::max(n, before->count);
        }
        if (stale) {
            core::log::warning(kLogArea, std::string("the user defaults cannot be ") + (defaults.storedKnown() ? "written" : "read")
                                         + ": they still count " + std::to_string(*stale) + " sign(s) waiting for upload, "
                                         "and the list beside the lesson database says " + std::to_string(vouched));
        }
    }
    if (signs.empty() && !stale) {
        std::error_code ec;
        core::fs::remove(waitingListPath(path), ec);
        return;
    }
    core::Value list = core::Value::array();
    for (const auto& [key, sign] : signs) {
        core::Value entry { { kRecordKey, key }, { kSignInWaits, sign.signIn ? 1 : 0 }, { kSignOutWaits, sign.signOut ? 1 : 0 } };
        if (!sign.record.is_null()) {
            entry[kRecordCopy] = sign.record;
            entry[kLessonCopy] = sign.lesson;
        }
        list.push_back(std::move(entry));
    }
    if (stale)
        list.push_back(core::Value { { kCountInDefaults, *stale }, { kCount, static_cast<long long>(vouched) } });
    if (!core::files::writeAtomically(waitingListPath(path), list.dump(), core::files::Mode::Secret))
        core::log::error(kLogArea, "cannot keep the list of signs waiting for upload beside the lesson database");
}

// How many signs waited when the list was last written, as the user defaults count them; the list's
// own count while the defaults still hold the one that could not follow it, or while this run cannot
// read them (the count they hold is not known: the list alone vouches, and a start that can read them
// compares).
size_t countedWaiting(const std::optional<KeptList>& kept)
{
    auto& defaults = core::UserDefaults::standard();
    if (!defaults.storedKnown())
        return kept ? (kept->countInDefaults ? kept->count : waitingCount(kept->signs)) : 0;
    long long counted = defaults.integerForKey(kWaitingSignsKey);
    if (kept && kept->countInDefaults == counted)
        return kept->count;
    return static_cast<size_t>(std::max(0LL, counted));
}

// The records of the store whose sign-in or sign-out waits, with their copies: none when the table
// (or one of its columns) is gone; nothing when the store cannot be read now.
std::optional<WaitingSigns> waitingInStore(sqlite3* db)
{
    SqlStatement query { std::string("SELECT * FROM kestro_syllabus_user WHERE ") + kSignInWaits + " = 1 OR " + kSignOutWaits + " = 1" };
    Statement stmt(db, query);
    if (!stmt) {
        std::string message = sqlite3_errmsg(db);
        if (message.starts_with("no such table") || message.starts_with("no such column"))
            return WaitingSigns {};
        return std::nullopt;
    }
    WaitingSigns signs;
    int rc;
    while ((rc = sqlite3_step(stmt.handle())) == SQLITE_ROW) {
        core::Value record = core::Value::object();
        for (int i = 0, n = sqlite3_column_count(stmt.handle()); i < n; ++i)
            record[sqlite3_column_name(stmt.handle(), i)] = columnValue(stmt.handle(), i);
        std::string key = core::textAt(record, kRecordKey);
        if (key.empty())
            continue;
        auto& sign = signs[key];
        sign.signIn = sign.signIn || core::intAt(record, kSignInWaits) == 1;
        sign.signOut = sign.signOut || core::intAt(record, kSignOutWaits) == 1;
        sign.record = std::move(record);
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    for (auto& [key, sign] : signs)
        sign.lesson = storedRow(db, LessonStore::kCourseTable, kLessonKey, core::textAt(sign.record, kLessonKey));
    return signs;
}

// How many signs the list names as waiting that the store does not hold waiting.
size_t lostSigns(const WaitingSigns& kept, const WaitingSigns& stored)
{
    size_t lost = 0;
    for (const auto& [key, sign] : kept) {
        auto found = stored.find(key);
        WaitingSign now = found == stored.end() ? WaitingSign {} : found->second;
        lost += (sign.signIn && !now.signIn ? 1 : 0) + (sign.signOut && !now.signOut ? 1 : 0);
    }
    return lost;
}

// The columns a sign writes to its record: what a record downloaded again lacks of it.
const std::vector<std::string>& signColumns()
{
    static const std::vector<std::string> columns { "sign_in_type", "u_begin_time", "course_signed_in_status", "ok_num",
        "late_num", "late_time_length", "ask_leave_num", "sign_out_type", "u_end_time", "course_signed_out_status",
        "leave_num", "leave_ago_time_length", "reviewscore", "reviewcontent" };
    return columns;
}

// Writes the copied columns of `row` that are columns of `table`, values bound as they were read.
bool insertCopy(sqlite3* db, const char* table, const core::Value& row, const char* verb)
{
    SqlStatement insert;
    std::string names, marks;
    for (const auto& column : LessonStore::columnsOfTable(table)) {
        auto* v = core::member(row, column);
        if (!v || v->is_object() || v->is_array())
            continue;
        names += (names.empty() ? "\"" : ", \"") + column + "\"";
        marks += marks.empty() ? "?" : ", ?";
        insert.bindings.push_back(*v);
    }
    if (names.empty())
        return false;
    insert.sql = std::string(verb) + " INTO \"" + table + "\" (" + names + ") VALUES (" + marks + ")";
    return run(db, insert) != RunResult::Failed;
}

// Puts the signs of `lost` back into the store from their copies: the lesson when the store lacks
// it, the record whole when the store lacks it, else the record's sign columns and the flags of what
// waits over what the store holds now (a record downloaded again, or one whose flag was cleared).
// Signs without a copy stay lost. The tables are made first, for a store started anew.
void putBack(sqlite3* db, const WaitingSigns& lost)
{
    static const std::string schema = schemaSql();
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        core::log::error(kLogArea, std::string("cannot make the lesson tables for the signs to put back: ") + sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    for (const auto& [key, sign] : lost) {
        if (sign.record.is_null())
            continue;
        if (sign.lesson.is_object())
            insertCopy(db, LessonStore::kCourseTable, sign.lesson, "INSERT OR IGNORE");
        if (storedRow(db, LessonStore::kRecordTable, kRecordKey, key).is_null()) {
            core::Value record = sign.record;
            record[kSignInWaits] = sign.signIn ? 1 : 0;
            record[kSignOutWaits] = sign.signOut ? 1 : 0;
            insertCopy(db, LessonStore::kRecordTable, record, "INSERT");
            continue;
        }
        SqlStatement update;
        std::string sets;
        for (const auto& column : signColumns()) {
            auto* v = core::member(sign.record, column);
            if (!v || v->is_object() || v->is_array())
                continue;
            sets += "\"" + column + "\" = ?, ";
            update.bindings.push_back(*v);
        }
        // A flag the store holds set stays set.
        update.sql = "UPDATE kestro_syllabus_user SET " + sets + kSignInWaits + " = max(ifnull(" + kSignInWaits + ", 0), ?), "
            + kSignOutWaits + " = max(ifnull(" + kSignOutWaits + ", 0), ?) WHERE " + kRecordKey + " = ?";
        update.bindings.insert(update.bindings.end(), { core::Value(sign.signIn ? 1 : 0), core::Value(sign.signOut ? 1 : 0), core::Value(key) });
        run(db, update);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        core::log::error(kLogArea, std::string("cannot put the lost signs back: ") + sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// The signs of `kept` that `held` does not hold waiting (a sign-in or a sign-out of them), as `kept`
// names them.
WaitingSigns notHeld(const WaitingSigns& kept, const WaitingSigns& held)
{
    WaitingSigns missing;
    for (const auto& [key, sign] : kept) {
        auto found = held.find(key);
        if (found == held.end() || (sign.signIn && !found->second.signIn) || (sign.signOut && !found->second.signOut))
            missing.emplace(key, sign);
    }
    return missing;
}

// `held` with the signs of `waiting` added to it: what either has waiting, with the copy `waiting`
// keeps (the one the last write of a flag left).
WaitingSigns withSigns(WaitingSigns held, const WaitingSigns& waiting)
{
    for (const auto& [key, sign] : waiting) {
        auto& entry = held[key];
        bool signIn = entry.signIn || sign.signIn;
        bool signOut = entry.signOut || sign.signOut;
        entry = sign;
        entry.signIn = signIn;
        entry.signOut = signOut;
    }
    return held;
}

// Signs waiting for upload that the store cannot give now: it cannot be opened, or signs it lost
// cannot be written back into it. Told once, until the store holds every sign the list names again;
// how many wait so stays known meanwhile, for the offline list to say so rather than that nothing
// waits.
struct UnreadableSigns {
    std::mutex mutex;
    size_t pending = 0;
    size_t waiting = 0;
    bool told = false;
};

UnreadableSigns& unreadableSigns()
{
    static UnreadableSigns signs;
    return signs;
}

// False when the user was told already.
bool tellUnreadable(size_t count)
{
    auto& signs = unreadableSigns();
    std::lock_guard lock(signs.mutex);
    signs.waiting = count;
    if (signs.told)
        return false;
    signs.told = true;
    signs.pending = count;
    return true;
}

void storeHoldsEverySign()
{
    auto& signs = unreadableSigns();
    std::lock_guard lock(signs.mutex);
    signs.told = false;
    signs.pending = 0;
    signs.waiting = 0;
}

void tellStartedAnew(const std::string& kept);
void tellRecovered(size_t count);
void downloadTodayAgain();

// The store has lost signs, or was started anew (`keptAside` names what was kept aside of it; nothing
// when nothing was kept). Every sign `kept` names that the store no longer holds waiting is put back
// from its copy; those back are told as recovered. One the store does not take now (it cannot be
// written: read-only, full, gone bad) stays on the list with its copy, to be put back at a later
// check, and is told as waiting but unreadable for now. Told as lost (or as kept aside under its
// name): a sign without a copy to put back, fewer signs on the list and in the store than the list
// named when it was written (the user defaults keep how many, or the list when they could not), and
// a loss that no list can vouch for (there is none, and the user defaults cannot be read). Where
// nothing waited, a store kept aside or started anew is told in the log only. Today's lessons and
// records are downloaded again. The list then names what the store holds and what it did not take.
// Called with the list's lock held.
void recover(sqlite3* db, const core::fs::path& path, const std::optional<KeptList>& kept,
    const std::optional<std::string>& keptAside)
{
    size_t counted = countedWaiting(kept);
    static const WaitingSigns none;
    const WaitingSigns& keptSigns = kept ? kept->signs : none;
    auto before = waitingInStore(db).value_or(WaitingSigns {});
    size_t lost = lostSigns(keptSigns, before);
    if (lost)
        putBack(db, notHeld(keptSigns, before));
    auto held = waitingInStore(db).value_or(WaitingSigns {});
    WaitingSigns notTaken;
    WaitingSigns gone;
    for (auto& [key, sign] : notHeld(keptSigns, held))
        (sign.record.is_null() ? gone : notTaken).emplace(key, sign);
    size_t stillLost = lostSigns(keptSigns, held);
    size_t waitingBack = lostSigns(notTaken, held);
    auto list = withSigns(held, notTaken);
    if (lost > stillLost) {
        core::log::warning(kLogArea, std::to_string(lost - stillLost) + " sign(s) made offline were put back into the "
                                     "lesson database from the list kept beside it");
        tellRecovered(lost - stillLost);
    }
    if (waitingBack) {
        core::log::warning(kLogArea, std::to_string(waitingBack) + " sign(s) made offline cannot be put back into the "
                                     "lesson database now; the list beside it keeps them");
        tellUnreadable(waitingBack);
    } else {
        storeHoldsEverySign();
    }
    if (!gone.empty()) {
        core::log::warning(kLogArea, std::to_string(stillLost - waitingBack) + " sign(s) made offline and not uploaded are "
                                     "no longer in the lesson database and have no copy to put back");
    }
    // Without a list, what is lost is what the count names beyond what the store holds: with no count
    // either, nothing waited (the list is there only while something does), unless the count cannot
    // be read, when the list may have gone with the store.
    bool lossTold = (!kept && !core::UserDefaults::standard().storedKnown()) || !gone.empty() || waitingCount(list) < counted;
    if (lossTold)
        tellStartedAnew(keptAside.value_or(""));
    downloadTodayAgain();
    if (!kept || kept->signs != list || kept->countInDefaults || waitingCount(list) != counted)
        keepWaiting(path, list, kept, lossTold);
    // What is to be told outlives a crash right after.
    core::UserDefaults::standard().synchronize();
}

// The record of `key` and its lesson as the store holds them now, for the list's copy.
WaitingSign copyForTheList(sqlite3* db, const std::string& key)
{
    WaitingSign sign;
    sign.record = storedRow(db, LessonStore::kRecordTable, kRecordKey, key);
    if (sign.record.is_object())
        sign.lesson = storedRow(db, LessonStore::kCourseTable, kLessonKey, core::textAt(sign.record, kLessonKey));
    return sign;
}

// A statement that wrote offline flags has run on `db` (or, clearing them, is about to): the list
// follows it, with the copy of the record read just after the write. A list that cannot be read
// (gone, or something else stands at its path) is taken to name what the store holds waiting: the
// list and the count beside it follow the change all the same, so that a sign uploaded while the
// list cannot be written no longer counts as waiting.
void noteOfflineFlags(sqlite3* db, const core::Value& flags, WaitingSign copy)
{
    std::string key = core::textAt(flags, kRecordKey);
    if (key.empty())
        return;
    auto path = LessonStore::databasePath();
    std::lock_guard lock(waitingListMutex());
    auto kept = keptWaiting(path);
    auto signs = kept ? kept->signs : db ? waitingInStore(db).value_or(WaitingSigns {}) : WaitingSigns {};
    auto& sign = signs[key];
    if (auto* v = core::member(flags, kSignInWaits))
        sign.signIn = core::intOf(*v) == 1;
    if (auto* v = core::member(flags, kSignOutWaits))
        sign.signOut = core::intOf(*v) == 1;
    if (copy.record.is_object()) {
        sign.record = std::move(copy.record);
        sign.lesson = std::move(copy.lesson);
    }
    if (!sign.signIn && !sign.signOut)
        signs.erase(key);
    if (!kept || signs != kept->signs)
        keepWaiting(path, signs, kept);
}

// The database was started anew, or lost signs it cannot give back: the study tab tells the user
// once, naming the file kept aside (the empty text: nothing was kept; a kept file not told yet is
// told first).
void tellStartedAnew(const std::string& kept)
{
    auto& defaults = core::UserDefaults::standard();
    if (!kept.empty() || !defaults.stringForKey(kUnreadableLessonsKey))
        defaults.setString(kept, kUnreadableLessonsKey);
}

// Signs the store lost were put back: the study tab tells the user how many, once.
void tellRecovered(size_t count)
{
    auto& defaults = core::UserDefaults::standard();
    defaults.setInteger(std::max(0LL, defaults.integerForKey(kRecoveredSignsKey)) + static_cast<long long>(count), kRecoveredSignsKey);
}

// Today's lessons and records were in what the store lost: they are downloaded again rather than
// read from what is left.
void downloadTodayAgain()
{
    auto& defaults = core::UserDefaults::standard();
    defaults.removeObjectForKey(kTodayCourseKey);
    defaults.removeObjectForKey(kTodayRecordKey);
}

} // namespace

bool checkWaiting(sqlite3* db, const core::fs::path& path)
{
    auto stored = waitingInStore(db);
    if (!stored)
        return false;
    std::lock_guard lock(waitingListMutex());
    bool countKnown = core::UserDefaults::standard().storedKnown();
    auto kept = keptWaiting(path);
    if (kept && lostSigns(kept->signs, *stored)) {
        recover(db, path, kept, std::nullopt);
        return countKnown;
    }
    // However the list reads (gone, emptied, cut short), the store and the list together hold at
    // least as many waiting signs as it named when it was written.
    if (waitingCount(withSigns(*stored, kept ? kept->signs : WaitingSigns {})) < countedWaiting(kept)) {
        core::log::warning(kLogArea, kept ? "signs made offline and not uploaded are no longer in the lesson database, "
                                            "and the list kept beside it names fewer than were waiting"
                                          : "signs made offline and not uploaded are no longer in the lesson database, "
                                            "nor is the list kept beside it");
        recover(db, path, kept, std::nullopt);
        return countKnown;
    }
    storeHoldsEverySign();
    // A list that stands in for a count the user defaults could not follow is written anew: once they
    // can be written, the count follows and the list's stand-in goes. (Not by a run that could not
    // read them: it cannot write them either.)
    if (kept ? kept->signs != *stored || (kept->countInDefaults && countKnown) : !stored->empty())
        keepWaiting(path, *stored, kept);
    return countKnown;
}

void storeCannotBeOpened(const core::fs::path& path)
{
    std::lock_guard lock(waitingListMutex());
    auto kept = keptWaiting(path);
    size_t waiting = std::max(kept ? waitingCount(kept->signs) : 0, countedWaiting(kept));
    if (waiting && tellUnreadable(waiting))
        core::log::warning(kLogArea, std::to_string(waiting) + " sign(s) made offline wait for their upload in a lesson "
                                     "database that cannot be opened now");
}

bool listToWriteAnew(const core::fs::path& path)
{
    std::lock_guard lock(waitingListMutex());
    auto kept = keptWaiting(path);
    return kept
        && ((kept->countInDefaults && core::UserDefaults::standard().storedKnown())
            || std::any_of(kept->signs.begin(), kept->signs.end(), [](const auto& entry) { return entry.second.record.is_null(); }));
}

void recoverFromList(sqlite3* db, const core::fs::path& path, const std::optional<std::string>& keptAside)
{
    std::lock_guard lock(waitingListMutex());
    recover(db, path, keptWaiting(path), keptAside);
}

core::Value offlineFlagsOf(const core::Value& row, const core::Value& key)
{
    core::Value flags;
    for (const char* flag : { kSignInWaits, kSignOutWaits }) {
        auto* v = core::member(row, flag);
        if (auto written = v ? writableValue(*v) : std::nullopt)
            flags[flag] = core::intOf(*written);
    }
    if (!flags.is_null())
        flags[kRecordKey] = core::textOf(key);
    return flags;
}

RunResult runWrite(const SqlStatement& statement)
{
    Connection db(LessonStore::databasePath());
    // An update that clears a flag (the server took the sign) takes it off the list first: a list
    // that names a sign the store no longer holds waiting is a loss, whose sign would be put back and
    // sent again. One that names less than the store holds is only rewritten at the next check.
    if (!statement.offlineFlags.is_null() && statement.sql.starts_with("UPDATE")) {
        core::Value cleared;
        for (const char* flag : { kSignInWaits, kSignOutWaits })
            if (auto* v = core::member(statement.offlineFlags, flag); v && core::intOf(*v) != 1)
                cleared[flag] = 0;
        if (!cleared.is_null()) {
            cleared[kRecordKey] = statement.offlineFlags[kRecordKey];
            noteOfflineFlags(db.handle(), cleared, {});
        }
    }
    if (!db)
        return RunResult::Failed;
    RunResult result = run(db.handle(), statement);
    if (result == RunResult::Done && !statement.offlineFlags.is_null())
        noteOfflineFlags(db.handle(), statement.offlineFlags,
            copyForTheList(db.handle(), core::textAt(statement.offlineFlags, kRecordKey)));
    return result;
}

} // namespace kestro::lessonstore

namespace kestro {

long long LessonStore::takeUnreadableSignsNotice()
{
    auto& signs = lessonstore::unreadableSigns();
    std::lock_guard lock(signs.mutex);
    return static_cast<long long>(std::exchange(signs.pending, 0));
}

long long LessonStore::signsWaitingUnreadable()
{
    auto& signs = lessonstore::unreadableSigns();
    std::lock_guard lock(signs.mutex);
    return static_cast<long long>(signs.waiting);
}

} // namespace kestro
