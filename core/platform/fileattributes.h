// File attributes and time stamps, read and written the way the operating
// system keeps them, so that a cleaned file can be given back what the
// original had. Standard library only; one implementation per platform.
//
// Windows: the attribute word is the value of GetFileAttributesW (READONLY,
// HIDDEN, SYSTEM, ARCHIVE, ...); writing it sets the settable ones with
// SetFileAttributesW (bits Windows never lets a program set, such as
// DIRECTORY or COMPRESSED, are dropped). Creation, access and write times all
// read and write, at the 100 ns resolution of FILETIME.
//
// POSIX: the attribute word is the permission bits of the file a path leads
// to, symbolic links followed (st_mode & 07777: rwx for owner, group and
// others, plus set-user-ID, set-group-ID and sticky); writing it is chmod.
// Access and write times are the file's atime and mtime, in nanoseconds.
// Creation time is the birth time, read where the kernel and filesystem give
// it (statx STATX_BTIME on Linux, st_birthtimespec on macOS) and
// unavailable elsewhere; it is read-only: no POSIX call sets it, so
// writeTimes never sets it and never reports it as set.
#ifndef VANTELLE_FILEATTRIBUTES_H
#define VANTELLE_FILEATTRIBUTES_H

#include <cstdint>
#include <filesystem>
#include <optional>

namespace fileattr {

// A point in time as seconds since 1970-01-01 00:00:00 UTC (negative before
// it) plus 0..999'999'999 nanoseconds towards the future.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

inline bool operator==(const FileTime &a, const FileTime &b)
{
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
inline bool operator!=(const FileTime &a, const FileTime &b) { return !(a == b); }

// Each time is absent when the system or filesystem does not give it (read)
// or when it is to be left alone (write).
struct FileTimes {
    std::optional<FileTime> creation, access, write;
};

enum TimeField : unsigned { Creation = 1, Access = 2, Write = 4 };

// The attribute word, or nullopt when the file cannot be examined.
std::optional<std::uint32_t> readAttributes(const std::filesystem::path &path);
// Sets the attribute word; false on failure.
bool writeAttributes(const std::filesystem::path &path, std::uint32_t word);

// The times the system keeps for the file; those it cannot give are absent.
FileTimes readTimes(const std::filesystem::path &path);
// Sets the present times in one call and returns the TimeField mask of those
// actually set: 0 on failure (missing file, a time out of range or with
// nanoseconds of a second or more). Times not given are left as they are.
unsigned writeTimes(const std::filesystem::path &path, const FileTimes &times);

} // namespace fileattr

#endif // VANTELLE_FILEATTRIBUTES_H
