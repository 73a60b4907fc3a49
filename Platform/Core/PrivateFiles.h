#pragma once
// Files of the app home are the user's only: writeAtomically creates them 0600 and ensureDirectory
// makes the home's folders 0700. These cover files that a library creates itself (a database), which
// would otherwise be readable by everyone.

#include "Platform/Core/Files.h"

namespace core::files {

// Creates `path` empty and owner-only (0600) when missing, and makes an existing regular file
// owner-only; false for anything that is not a regular file.
bool preparePrivateFile(const fs::path& path);
// preparePrivateFile for an SQLite database, whose journal and write-ahead files are made owner-only too.
bool preparePrivateDatabase(const fs::path& path);

} // namespace core::files
