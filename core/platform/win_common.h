// What the Windows implementation files of the platform layer share: paths
// as the wide-character API takes them, FILETIME conversions, snapshots and
// entries read through handles, the error for a link where none is
// followed, and the list of temporary files being written. Internal.
#ifndef VANTELLE_WIN_COMMON_H
#define VANTELLE_WIN_COMMON_H

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601 // Windows 7: GetFinalPathNameByHandleW, GetFileInformationByHandleEx
#endif

#include "platform/fileattributes.h"
#include "platform/files.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace win {

// Windows has no error codes for these two outcomes; these are codes that
// std::system_category maps to the std::errc values the callers test for.
constexpr int kSourceEndedEarly = ERROR_IO_DEVICE;      // std::errc::io_error
constexpr int kTargetChanged = ERROR_MAX_THRDS_REACHED; // std::errc::resource_unavailable_try_again

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline std::intptr_t asInt(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

inline std::error_code errorOf(DWORD code)
{
    return std::error_code(static_cast<int>(code), std::system_category());
}
inline std::error_code lastError() { return errorOf(::GetLastError()); }

// A symbolic link or junction where none may be followed. No Windows error
// code compares equal to std::errc::too_many_symbolic_link_levels, so this
// one has a category of its own.
std::error_code linkError();
// Links that lead on for more than 40 steps, or round in a loop; also
// compares equal to std::errc::too_many_symbolic_link_levels.
std::error_code linkLoopError();

// The attribute bits SetFileAttributesW accepts, FILE_ATTRIBUTE_NORMAL for none.
DWORD settable(DWORD word);

// The path as the wide-character API takes it: as it is while it is short
// enough, otherwise absolute with the \\?\ prefix, which lifts the MAX_PATH
// limit.
std::wstring apiPath(const std::filesystem::path &path);

// The absolute form of path, so that a folder stays where it was opened
// even if the current folder changes.
std::filesystem::path absoluteOf(const std::filesystem::path &path);

// FILETIME counts 100 ns ticks since 1601; zero means "none".
std::optional<fileattr::FileTime> fromFiletime(const FILETIME &ft);
// false when the time is no valid FILETIME (before 1601, past 30828).
bool toFiletime(const fileattr::FileTime &t, FILETIME &ft);
// Sets the given times on an open handle; false with the last error set.
bool setTimesOf(HANDLE h, const fileattr::FileTimes &times);

// Opens a file or folder for its attributes only, which other programs'
// sharing modes never block. Links are followed.
HANDLE openForAttributes(const std::filesystem::path &path, DWORD access);

platform::FileId idOf(const BY_HANDLE_FILE_INFORMATION &info);
// What an open file is now; false with the last error set.
bool snapshotOf(HANDLE h, platform::FileSnapshot &out);

// Whether an open handle is a symbolic link or junction itself (opened with
// FILE_FLAG_OPEN_REPARSE_POINT). Other reparse points, such as cloud
// placeholders and deduplicated files, are ordinary files and folders.
// false with the last error set when it cannot tell.
bool isLinkHandle(HANDLE h, bool &link);

// A folder entry itself, a link at it not followed.
struct Entry {
    HANDLE handle = INVALID_HANDLE_VALUE; // FILE_READ_ATTRIBUTES only
    BY_HANDLE_FILE_INFORMATION info{};
    bool link = false;

    Entry() = default;
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    bool folder() const { return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // Hands the handle over to the caller.
    HANDLE release();
};
// Opens the entry at path; the system's error when there is none.
std::error_code openEntry(const std::filesystem::path &path, Entry &entry);

// The temporary files being written, so that flushFilesystemOf can flush
// those on one volume where flushing the volume itself is not allowed.
// A handle leaves the list before it is closed, so that no flush ever uses
// a closed (or reused) handle.
class TempFilesInProgress {
public:
    void add(HANDLE h);
    // Takes h off the list and closes it; false with the last error set.
    bool close(HANDLE h);
    // Flushes each one on the volume with this serial number, and also,
    // which may be none of them; the first failure's code, or 0.
    DWORD flushOnVolume(DWORD serial, HANDLE also);

private:
    std::mutex m_mutex;
    std::vector<HANDLE> m_handles;
};
TempFilesInProgress &tempFilesInProgress();

} // namespace win

#endif
