#pragma once
// Internal to the lesson store: the check of its file the first time this process opens it, and what
// is done with a file that cannot be read (kept aside under a new name, never deleted, and a new one
// started). openStore (LessonStoreSql.h) opens through it.

#include "Class/Service/LessonStoreSql.h"

#include <string>

namespace kestro::lessonstore {

// A stamp for a file this process has just made: its size, so that an emptied or removed file is
// told, but no signature, so that the next process still checks it (its pages were written without
// waiting for the disk).
void rememberSizeOfNew(const core::fs::path& path);

// Keeps the file at `path`, which could not be read (`message` says why), aside under a new name and
// starts a new store there with the signs the list beside it names put back. False when it cannot be
// moved aside.
bool setAsideUnreadable(const core::fs::path& path, const std::string& message);

} // namespace kestro::lessonstore
