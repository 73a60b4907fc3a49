#pragma once
// A folder that one process at a time works in, as one copy of an app runs on a phone's data: the
// app's home, a sandbox's data folder. The kernel's lock on the folder itself (through its own
// descriptor) is taken when the program starts and held until the process ends, however it ends: the
// kernel lets go of it with the process's files, so a killed program leaves nothing behind that holds
// the next one back, and nothing placed in the folder (a file, a folder, a link at any name) can keep
// the lock from being taken or let a second process take it too.

#include "Platform/Core/Files.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace core {

struct FolderHold {
    enum class Outcome { Held, InUse, Failed };
    Outcome outcome = Outcome::Failed;
    // InUse: the process that holds the folder, as its note in the folder names it; 0 when there is
    // no note of the holder's (it is taking the lock this moment, or could not leave one).
    long holder = 0;
    // The holder as a message names it: "process N", or "another process" when it is not known.
    std::string holderText() const;
    // Failed: why no lock can be taken (the folder cannot be opened, or the system refuses a lock on
    // it); a program then does not work in the folder.
    std::string error;
};

// Takes the lock on `folder` (which exists) and holds it for the rest of the process's life (the
// descriptor is closed on exec, so a program this one starts does not hold it on). A folder this
// process holds already is held again. When another process holds it, nothing is written: the outcome
// is InUse, naming that process.
//
// Once held, the file `noteName` in the folder names this process, for the next start's message and
// for a person who looks: a new regular file, locked and written before it is renamed into place, so
// that a note is never read half written nor taken for the holder's while it is a left-over of an
// ended one. It takes the place of what stood at that name (a link is replaced, never followed);
// where nothing can (a folder stands there, an unchangeable file) the folder is held all the same,
// unnamed. The note's lock also keeps off a copy of a program that locks only the note.
//
// `ownersMode`, when not 0, is the mode a program makes its folder anyway: a folder of this user is
// given it once held (before the note is put in it), or first, when it cannot be opened for want of
// its read permission.
FolderHold holdFolderForLife(const fs::path& folder, const std::string& noteName, mode_t ownersMode = 0);

// A test's seam: runs in holdFolderForLife once the folder's lock is taken, before the note names the
// holder.
void setHeldBeforeNamedForTesting(std::function<void()> seam);

} // namespace core
