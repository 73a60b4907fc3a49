#pragma once
// The lessons of the days the user has looked at and the user's sign records of them, kept in a small
// SQLite database in Documents so the study tab can list a day, find the lesson open for sign-in or
// sign-out, and keep a sign made without a network for a later upload.
//
// Every operation opens the database file, runs one statement and closes it again; nothing is held
// between calls. Statements are always prepared with their values bound: a column name only ever
// comes from the table's own column list and a table name from the two tables below, so nothing a
// server row holds can change what a statement does.

#include "Platform/Core/Files.h"
#include "Platform/Core/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace kestro {

// One statement and the values for its "?" placeholders, in order (text, integer, real or null).
struct SqlStatement {
    std::string sql;
    std::vector<core::Value> bindings {};
    // Set for inserts and updates: they succeed only when they wrote a row.
    bool mustChangeRow = false;
    // Set by the builders when the statement writes a sign record's offline flags: the record's key
    // and the flags written. Once the statement has run, the list of signs waiting for upload kept
    // beside the store follows it.
    core::Value offlineFlags {};
};

class LessonStore {
public:
    static constexpr const char* kDatabaseFileName = "kestro_db.sqlite";
    static constexpr const char* kCourseTable = "kestro_syllabus";
    static constexpr const char* kRecordTable = "kestro_syllabus_user";

    LessonStore() = delete;

    // Documents/<fileName>.
    static core::fs::path databasePath(const std::string& fileName = kDatabaseFileName);

    // Creates both tables and their indexes in Documents/<fileName>. Run at every launch: when the
    // tables exist already nothing changes and the stored rows stay.
    static void createTable(const std::string& fileName);

    // The first time this process opens a database file its pages are checked. A file that cannot
    // be read (its header or later pages damaged, or shut to the user), or a folder, a link (wherever
    // it leads: never followed, its target never touched) or anything else that is no file where the
    // database belongs, is moved aside under a new name, never deleted, and a new one is started.
    // A file found empty or missing where a check found one with tables before (the stamp beside it
    // says so) has lost what it held, and so has a store holding fewer signs waiting for upload than
    // the list kept beside it names (rows deleted, tables dropped, flags cleared). That list follows
    // every write of an offline flag with a copy of the record and its lesson, and is compared at this
    // first opening and whenever the offline records are read: every sign it names that the store
    // lost is put back from its copy, and "kestro_recovered_signs" counts them for the user to be
    // told. A sign the store cannot take back now (it cannot be written) stays on the list with its
    // copy until it can (see takeUnreadableSignsNotice). When signs were lost for good, some having
    // no copy (a list of an earlier version) or the list being gone or emptied too (the user defaults
    // keep how many it named, in their file, compared whenever the list is read),
    // "kestro_unreadable_lessons" names what was kept aside, or is the empty text when nothing was;
    // where no sign waited, what was kept aside is told in the log only. A store that cannot be
    // moved aside is told as one that cannot be opened. Either way the day stamps of today's lessons
    // and records are cleared, so that they are downloaded again. A file locked by another process
    // is left as it is; takeLockedNotice() is then true once (until a later check passes): the
    // offline records cannot be read now.
    static bool takeLockedNotice();
    // Whether the store can neither be opened nor started anew now: a damaged file, a file the user
    // may not read, or anything but a file at its name, that cannot be moved aside, or a Documents
    // folder no database can be made in. The phone then keeps no lessons nor sign records, so no
    // lesson is found open for a sign. Until an opening succeeds again.
    static bool cannotKeepRecords();
    // True once when the store has become unusable so (again after an opening succeeded meanwhile):
    // the student is to be told.
    static bool takeCannotKeepNotice();
    // How many signs waiting for upload the store cannot give now: it cannot be opened (unreadable
    // for the app's user), or signs it lost cannot be written back into it (read-only, full). The
    // list beside it keeps them until the store takes them back, as the next comparison does once it
    // can. Non-zero once until the store holds every sign the list names again; 0: nothing to tell.
    static long long takeUnreadableSignsNotice();
    // How many of them wait, as the last comparison or failed opening found: the same count, not
    // taken by reading it, until the store holds every sign the list names again.
    static long long signsWaitingUnreadable();

    // Statement builders. Entries with a non-empty text or a number (as its 32-bit integer value)
    // are written; empty texts, nulls, lists and dictionaries are passed over, and so are keys that
    // are no column of the table. Nothing for an unknown table.
    //
    // INSERT of one row; nothing when the row lacks its primary key (the record key for
    // "kestro_syllabus_user", the lesson key for "kestro_syllabus") or has no column to write.
    static std::optional<SqlStatement> createInsertSql(const core::Value& row, const std::string& table);
    // UPDATE of the current user's copy of one sign record, selected by the row's
    // "pk_kestro_syllabus_user" and the session's "pk_user". Nothing without that key or with
    // nothing to set.
    static std::optional<SqlStatement> createUpdateSql(const core::Value& record, const std::string& table);
    // SELECT * of the rows whose column query["key"] equals query["value"]. Nothing for an unknown
    // table or column, or without a value.
    static std::optional<SqlStatement> createSelectSql(const core::Value& query, const std::string& table);

    // Runs an INSERT. True when the row was stored; false when there was no statement, the key was
    // stored already (the stored row is kept as it is) or the database refused it.
    static bool insertData(const std::optional<SqlStatement>& statement);
    // Runs a statement that returns no rows. True when it ran (and, for an update, changed a row).
    static bool operateDBWithData(const std::optional<SqlStatement>& statement);
    // Runs a query: a JSON array of row dictionaries keyed by bare column name, every column
    // present (a NULL as null). Empty when nothing matches or the query cannot run.
    static core::Value selectData(const std::optional<SqlStatement>& query);

    // Writes into the session user's stored copy of a sign record what the server's copy of it
    // (`serverRecord`, a row of a sign-record reply) holds and the phone does not: the sign-in when the
    // phone's record has no sign-in time, the sign-out when it has no sign-out time. A sign the phone
    // holds (sent, or kept for the upload) is never written over, nor are the offline flags. True when
    // the stored record changed.
    static bool takeServerSigns(const core::Value& serverRecord);

    // The lessons of a day ("yyyy-MM-dd") joined with their sign records. For a student and a day
    // that is not in the future, only the lessons with a record of this user.
    static core::Value getCourseInfo(const std::string& day, bool isFuture);
    // Today's lesson of the user whose sign-in window (before_class_time up to before end_time)
    // holds the time of day ("HH:mm:ss").
    static core::Value selectCourseWillSignIn(const std::string& time);
    // The same on a given day ("yyyy-MM-dd"): the day of the server's time when the app has it.
    static core::Value selectCourseWillSignIn(const std::string& time, const std::string& day);
    // The statement selectCourseWillSignIn runs (for the user and day of now).
    static SqlStatement selectCourseWillSignInSql(const std::string& time);
    // Today's lesson of the user whose sign-out window (begin_time up to before
    // after_class_over_time) holds the time of day ("HH:mm:ss").
    static core::Value selectCourseWillSignOut(const std::string& time);
    static core::Value selectCourseWillSignOut(const std::string& time, const std::string& day);
    // The user's records, of any day, whose sign-in or sign-out was made offline and still waits
    // for its upload. The store is first compared with the list of waiting signs kept beside it, so
    // lost signs are put back (or told, as at the first opening) rather than shown as nothing to upload.
    static core::Value selectCourseOffLineSign();
    // Walks today's lessons; always 0.
    static int todayCourseCount();

    // The session user's key and role (2 is a student).
    static std::string getUserPk();
    static long long getUserRole();

    // The columns of a table in declaration order; empty for any other name.
    static const std::vector<std::string>& columnsOfTable(const std::string& table);

    // Kept for old callers; they do nothing.
    static void updateCourseAfterSignIn() { }
    static void updateCourseAfterSignOut() { }
    // The table's name followed by field names (the record list also names a few fields of the
    // server's record that are no columns).
    static std::vector<std::string> courseTableKey();
    static std::vector<std::string> recordTableKey();
    // Marks the fixed test record as signed in ("OK"); both arguments are ignored.
    static bool myUpdate(const core::Value& record, const std::string& table);
    static constexpr const char* kTestRecordKey = "kestro-test-syllabus-user";
};

} // namespace kestro
