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
// are put back from their copies (told as recovered) or told as lost. Without a list, fewer signs
// than the count in the user defaults are told as lost (the list went with them). The list then
// names what the store holds.
void checkWaiting(sqlite3* db, const core::fs::path& path);

// Whether the list beside the store names a sign without a copy to put back (an earlier version
// wrote it).
bool listLacksCopies(const core::fs::path& path);

// The store at `path` has lost signs, or was started anew (`keptAside` names what was kept aside of
// it; nothing when nothing was kept): what the list beside it names is put back or told.
void recoverFromList(sqlite3* db, const core::fs::path& path, const std::optional<std::string>& keptAside);

} // namespace kestro::lessonstore
