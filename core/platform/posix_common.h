// What the POSIX implementation files of the platform layer share: time
// conversions, snapshots from stat, errno as an error_code. Internal.
#ifndef VANTELLE_POSIX_COMMON_H
#define VANTELLE_POSIX_COMMON_H

#include "platform/fileattributes.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

// Birth times come from statx (glibc 2.28 and later declare it).
#if defined(__linux__) && defined(STATX_BTIME)
#define VANTELLE_HAVE_STATX 1
#endif

namespace posix {

#if defined(__APPLE__)
inline const timespec &accessTime(const struct stat &st) { return st.st_atimespec; }
inline const timespec &writeTime(const struct stat &st) { return st.st_mtimespec; }
inline const timespec &changeTime(const struct stat &st) { return st.st_ctimespec; }
#else
inline const timespec &accessTime(const struct stat &st) { return st.st_atim; }
inline const timespec &writeTime(const struct stat &st) { return st.st_mtim; }
inline const timespec &changeTime(const struct stat &st) { return st.st_ctim; }
#endif

inline fileattr::FileTime fromTimespec(const timespec &ts)
{
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// false when the time does not fit a timespec (nanoseconds or a time_t range)
inline bool toTimespec(const fileattr::FileTime &t, timespec &ts)
{
    if (t.nanoseconds >= 1000000000u)
        return false;
    const auto seconds = static_cast<time_t>(t.seconds);
    if (static_cast<std::int64_t>(seconds) != t.seconds)
        return false;
    ts.tv_sec = seconds;
    ts.tv_nsec = static_cast<long>(t.nanoseconds);
    return true;
}

inline void snapshotOf(const struct stat &st, platform::FileSnapshot &out)
{
    out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.write = fromTimespec(writeTime(st));
    out.change = fromTimespec(changeTime(st));
    out.regular = S_ISREG(st.st_mode);
    out.links = static_cast<std::uint64_t>(st.st_nlink);
}

// The three times of a file from statx, birth time included where the
// filesystem keeps one. False only when the kernel has no statx, so that the
// caller falls back to stat; a file statx cannot examine leaves times empty.
inline bool timesFromStatx(int folder, const char *path, int flags, fileattr::FileTimes &times)
{
#if defined(VANTELLE_HAVE_STATX)
    struct statx stx;
    if (::statx(folder, path, flags | AT_STATX_SYNC_AS_STAT, STATX_ATIME | STATX_MTIME | STATX_BTIME, &stx) != 0)
        return errno != ENOSYS;
    const auto convert = [](const struct statx_timestamp &ts) { return fileattr::FileTime{ts.tv_sec, ts.tv_nsec}; };
    if (stx.stx_mask & STATX_BTIME)
        times.creation = convert(stx.stx_btime);
    if (stx.stx_mask & STATX_ATIME)
        times.access = convert(stx.stx_atime);
    if (stx.stx_mask & STATX_MTIME)
        times.write = convert(stx.stx_mtime);
    return true;
#else
    (void)folder;
    (void)path;
    (void)flags;
    (void)times;
    return false;
#endif
}

inline std::error_code lastError()
{
    return std::error_code(errno, std::system_category());
}

} // namespace posix

#endif
