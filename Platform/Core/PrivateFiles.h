#pragma once
// Files of the app home are the user's only: writeAtomically creates them 0600 and ensureDirectory
// makes the home's folders 0700. These cover files that a library creates itself (a database), which
// would otherwise be readable by everyone.

#include "Platform/Core/Files.h"

#include <string>
#include <string_view>

namespace core::files {

// Creates `path` empty and owner-only (0600) when missing, and makes an existing regular file
// owner-only; false for anything that is not a regular file.
bool preparePrivateFile(const fs::path& path);
// Writes `bytes` into the file at `path` in place (created as preparePrivateFile does; no temporary
// file, no sync): for a note that a crash may lose at no cost. False for anything that is not a
// regular file, which is left as it is.
bool writePrivateFileInPlace(const fs::path& path, std::string_view bytes);
// Whether what stands beside an SQLite database at the names of its journal, write-ahead log and
// shared memory is nothing or a regular file: SQLite opens them without looking, and would wait for
// ever on a pipe there, or write through a link into a file elsewhere. False, with the file and why
// in `why`, otherwise.
bool databaseSideFilesAreFiles(const fs::path& database, std::string* why = nullptr);
// preparePrivateFile for an SQLite database, whose journal and write-ahead files are made owner-only
// too. False, with why in `why`, when the database is no regular file (a link neither) or a file
// beside it is not (databaseSideFilesAreFiles, which names that file).
bool preparePrivateDatabase(const fs::path& path, std::string* why = nullptr);
// Whether preparePrivateDatabase would take what stands at `path` now, looked at only (nothing is
// made or changed): nothing there, or a regular file the user may open for writing, with nothing but
// files beside it. False, with why in `why` as preparePrivateDatabase says it, otherwise.
bool privateDatabaseCanBePrepared(const fs::path& path, std::string* why = nullptr);

} // namespace core::files
