// Temporary files that a killed run left behind, where the system has no
// unnamed temporary files (Windows, POSIX systems without O_TMPFILE): each
// folder the cleaning writes into is looked through once per process, and
// what is recognisably Vantelle's own, old and plain is removed.
#ifndef VANTELLE_LEFTOVERS_H
#define VANTELLE_LEFTOVERS_H

#include "platform/files.h"

#include <filesystem>

namespace vantelle {

// True for a name ".<name>.<16 hex digits>.vtmp", as AtomicFile makes them.
bool isLeftoverTemporaryName(const std::filesystem::path &name);

// Removes the leftover temporary files of folder that are older than an hour
// (and, on POSIX, this user's), the first time it is called for that folder
// in this process. Returns how many went.
int removeLeftoverTemporaries(const platform::Folder &folder);

} // namespace vantelle

#endif
