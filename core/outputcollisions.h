// Files of one batch that would be written to the same place. With an output
// folder two sources can map to one target (cam1/IMG_0001.jpg and
// cam2/IMG_0001.jpg, both searched folders); deciding this before anything
// is cleaned keeps the outcome independent of the order in which parallel
// jobs finish: the first job in order keeps the target, each later one is
// refused.
#ifndef VANTELLE_OUTPUTCOLLISIONS_H
#define VANTELLE_OUTPUTCOLLISIONS_H

#include "platform/files.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace vantelle {

// The form of a path in which two spellings of one name are equal, as far as
// the text can tell (links are not looked at). POSIX: the bytes of the
// lexically normal path. Windows: the lexically normal path with "\" for
// every separator, upper-cased as the file system compares names.
std::filesystem::path::string_type comparablePath(const std::filesystem::path &path);

// True when both paths open as one folder (device and inode, or volume and
// file index): "." and "./", a link and what it leads to, are the same.
bool isSameFolder(const std::filesystem::path &a, const std::filesystem::path &b);

// True when inner lies below outer, as the system resolves both (links
// followed, "." and ".." resolved); false for the same folder.
bool isInsideFolder(const std::filesystem::path &inner, const std::filesystem::path &outer);

// Adds the identity of each file, as its folder entry is (a link not
// followed, as the cleaning job sees a target), to ids. A file that cannot
// be looked at is left out: a copy cannot replace what is not there.
void addEntryIds(const std::vector<std::filesystem::path> &files, std::set<platform::FileId> &ids);

// For each target in order: the index of the first earlier target with the
// same comparablePath, or nullopt for the first of its name. Targets are
// compared as given, so they should all be absolute or all relative to one
// folder.
std::vector<std::optional<std::size_t>> earlierSameTargets(const std::vector<std::filesystem::path> &targets);

} // namespace vantelle

#endif
