#pragma once
// Internal to the lesson store: the list of signs waiting for upload kept beside the store, each with
// a copy of its record and lesson, and what is put back or told when the store has lost them (see
// LessonStoreWaitingSigns.cpp).

#include "Class/Service/LessonStoreSql.h"

#include <optional>
#include <string>

namespace kestro::lessonstore {

// The offline flags a row or record writes, with the record's key: null when it writes none.
core::Value offlineFlagsOf(const core::Value& row, const core::Value& key);

// Runs an insert or update; when it wrote offline flags, the list of waiting signs follows.
RunResult runWrite(const SqlStatement& statement);

// Compares the store with the list beside it: fewer signs waiting in the store than the list names
// are put back from their copies (told as recovered), kept on the list while the store cannot take
// them (told as unreadable for now) or told as lost. Fewer signs in the store and the list together
// than the count in the user defaults are told as lost (the list went with them, or was emptied).
// The list then names what the store holds and what it could not take. False when the count could
// not be compared (the user defaults cannot be read now, or the store): a start that can compare
// is to check again.
bool checkWaiting(sqlite3* db, const core::fs::path& path);

// The store at `path` cannot be opened now: when the list beside it (or the count in the user
// defaults) names signs waiting, the user is told they cannot be read now. The list stays as it is.
void storeCannotBeOpened(const core::fs::path& path);

// Whether the list beside the store is to be written anew at the next check: it names a sign without
// a copy to put back (an earlier version wrote it), or stands in for a count in the user defaults that
// could not follow it (signs went up while the defaults could not be written).
bool listToWriteAnew(const core::fs::path& path);

// The store at `path` has lost signs, or was started anew (`keptAside` names what was kept aside of
// it; nothing when nothing was kept): what the list beside it names is put back or told.
void recoverFromList(sqlite3* db, const core::fs::path& path, const std::optional<std::string>& keptAside);

} // namespace kestro::lessonstore
