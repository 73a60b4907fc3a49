#pragma once
// A folder that one process at a time works in, as one copy of an app runs on a phone's data: the
// app's home, a sandbox's data folder. The kernel's lock on a file in the folder is taken when the
// program starts and held until the process ends, however it ends: the kernel lets go of it with the
// process's files, so a killed program leaves nothing behind that holds the next one back.

#include "Platform/Core/Files.h"

#include <string>

namespace core {

struct FolderHold {
    enum class Outcome { Held, InUse, Failed };
    Outcome outcome = Outcome::Failed;
    // InUse: the process that holds the folder, as it wrote its id into the lock file; 0 when that
    // cannot be read (it is taking the lock this moment).
    long holder = 0;
    // The holder as a message names it: "process N", or "another process" when it is not known.
    std::string holderText() const;
    // Failed: why no lock could be taken (no lock file can be made there, something else stands at
    // its place).
    std::string error;
};

// Takes the lock on `folder` (which exists) through the file `lockName` in it and holds it for the
// rest of the process's life (the descriptor is closed on exec, so a program this one starts does not
// hold it on); the file then names this process. A folder this process holds already is held again.
// When another process holds it, nothing is written: the outcome is InUse, naming that process.
FolderHold holdFolderForLife(const fs::path& folder, const std::string& lockName);

} // namespace core
