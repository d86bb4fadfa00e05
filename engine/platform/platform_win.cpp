// Windows side of the platform layer: kernel32 with wide-character paths.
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
#define _WIN32_WINNT 0x0601 // Windows 7: GetFinalPathNameByHandleW
#endif

#include "atomicfile.h"
#include "fileattributes.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
// 369 years with 89 leap days make 134774 days of 86400 seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Attributes SetFileAttributesW accepts; the others are Windows' own to set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN
    | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY
    | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Drops bits such as DIRECTORY or REPARSE_POINT that a read returns but a write cannot set. NORMAL
// is valid only on its own, so it stands in when no other bit is left.
DWORD settable(DWORD word)
{
    word &= kSettableAttributes;
    return word ? word : FILE_ATTRIBUTE_NORMAL;
}

// A zero FILETIME is what filesystems without that time report.
std::optional<fileattr::FileTime> fromFiletime(const FILETIME &ft)
{
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0 || ticks > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    const auto signedTicks = static_cast<std::int64_t>(ticks);
    fileattr::FileTime t;
    // Ticks are positive here, so the remainder below is too: a time before 1970 gets negative
    // seconds plus nanoseconds that count forward. 116444736000000000 ticks give exactly 0
    // seconds.
    t.seconds = signedTicks / kTicksPerSecond - kSecondsFrom1601To1970;
    t.nanoseconds = static_cast<std::uint32_t>(signedTicks % kTicksPerSecond) * 100;
    return t;
}

// false when the time is not a valid FILETIME: before 1601, past year 30828,
// or nanoseconds of a second or more. Finer than 100 ns is truncated.
bool toFiletime(const fileattr::FileTime &t, FILETIME &ft)
{
    if (t.nanoseconds >= 1000000000u)
        return false;
    // The final -1 leaves a whole second of headroom, so adding up to 9999999 fractional ticks to
    // the product below cannot overflow the signed 64-bit value.
    constexpr std::int64_t maxSeconds = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970 - 1;
    if (t.seconds < -kSecondsFrom1601To1970 || t.seconds > maxSeconds)
        return false;
    const std::int64_t ticks = (t.seconds + kSecondsFrom1601To1970) * kTicksPerSecond
        + t.nanoseconds / 100;
    if (ticks <= 0) // zero means "leave alone" to SetFileTime
        return false;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return true;
}

// Opens a file or folder for its attributes only, which other programs'
// sharing modes never block.
HANDLE openForAttributes(const fs::path &path, DWORD access)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. The caller checks for
    // INVALID_HANDLE_VALUE and closes the handle.
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Longest piece of the target's name that goes into a temporary name, so
// that ".<piece>.<16 hex digits>.vtmp" stays within 255 UTF-16 units.
constexpr std::size_t kMaxNamePiece = 200;

// The longest result is 1 + 200 + 1 + 16 + 5 = 223 units.
std::wstring tempNameFor(const std::wstring &name)
{
    std::wstring piece = name;
    if (piece.size() > kMaxNamePiece) {
        std::size_t cut = kMaxNamePiece;
        // piece[cut] is the first unit dropped. If it is a low surrogate at index 200, its high
        // half at 199 would be left alone at the end, so the cut moves to 199.
        if (cut > 0 && piece[cut] >= 0xDC00 && piece[cut] <= 0xDFFF) // keep surrogate pairs whole
            --cut;
        piece.resize(cut);
    }
    // Each thread seeds its own generator on its first call, so no lock is needed. Clock and
    // process id are mixed in so that seeds still differ between processes if random_device
    // repeats its sequence.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now
            ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 48);
    }());
    wchar_t random[17];
    std::swprintf(random, 17, L"%016llx", static_cast<unsigned long long>(generator()));
    return L"." + piece + L"." + random + L".vtmp";
}

// The file a symbolic link (or other name surrogate) finally leads to; the
// path itself when it is no link or leads nowhere.
fs::path resolveLinks(const fs::path &path)
{
    // A missing file also takes this early return, which lets open() create a new target.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its end, and fails if that
    // is missing. Access 0 is enough to ask for the name.
    const HANDLE h = ::CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            ::CloseHandle(h);
            return path;
        }
        // On success n excludes the terminating zero, so it is smaller than the buffer. Otherwise
        // n is the size needed, and the loop asks again with more room. The name returned starts
        // with "\\?\".
        if (n < buffer.size()) {
            ::CloseHandle(h);
            return fs::path(std::wstring(buffer.data(), n));
        }
        buffer.resize(n + 1);
    }
}

} // namespace

namespace fileattr {

std::optional<std::uint32_t> readAttributes(const fs::path &path)
{
    const DWORD word = ::GetFileAttributesW(path.c_str());
    if (word == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return static_cast<std::uint32_t>(word);
}

// Replaces the whole settable set instead of adding to it: a bit missing from word is cleared, and
// a word of 0 becomes NORMAL.
bool writeAttributes(const fs::path &path, std::uint32_t word)
{
    return ::SetFileAttributesW(path.c_str(), settable(word)) != 0;
}

// If the file cannot be opened or queried, all three times stay empty; a single time the
// filesystem does not report is empty on its own.
FileTimes readTimes(const fs::path &path)
{
    FileTimes times;
    const HANDLE h = openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return times;
    FILETIME creation{}, access{}, write{};
    if (::GetFileTime(h, &creation, &access, &write)) {
        times.creation = fromFiletime(creation);
        times.access = fromFiletime(access);
        times.write = fromFiletime(write);
    }
    ::CloseHandle(h);
    return times;
}

// Returns the bits of the times set, or 0 when nothing was changed. The arrays ft, given and bits
// share one index order: creation, access, write.
unsigned writeTimes(const fs::path &path, const FileTimes &times)
{
    FILETIME ft[3]{};
    const std::optional<FileTime> *given[3] = {&times.creation, &times.access, &times.write};
    const unsigned bits[3] = {Creation, Access, Write};
    unsigned mask = 0;
    for (int i = 0; i < 3; ++i) {
        if (!*given[i])
            continue;
        // Every given time is converted before the file is opened, so one invalid time leaves the
        // others unwritten too.
        if (!toFiletime(**given[i], ft[i]))
            return 0;
        mask |= bits[i];
    }
    if (mask == 0)
        return 0;
    // FILE_WRITE_ATTRIBUTES is granted on read-only files too.
    const HANDLE h = openForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    // A null pointer tells SetFileTime to leave that time as it is.
    const BOOL ok = ::SetFileTime(h, (mask & Creation) ? &ft[0] : nullptr,
                                  (mask & Access) ? &ft[1] : nullptr,
                                  (mask & Write) ? &ft[2] : nullptr);
    ::CloseHandle(h);
    return ok ? mask : 0;
}

} // namespace fileattr

namespace {
// INVALID_HANDLE_VALUE is -1, the value m_handle starts with, so a new object already counts as
// closed.
HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
} // namespace

AtomicFile::~AtomicFile()
{
    cancel();
}

void AtomicFile::closeHandle()
{
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE) {
        ::CloseHandle(asHandle(m_handle));
        m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    }
}

// The handle has to be closed first: it was opened without FILE_SHARE_DELETE, so deleting the file
// would fail while it is open. Calling this again, or after a successful commit(), does nothing.
void AtomicFile::cancel()
{
    closeHandle();
    if (!m_temp.empty()) {
        // The temporary file may carry the target's READONLY by now.
        ::SetFileAttributesW(m_temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_temp.c_str());
        m_temp.clear();
    }
}

bool AtomicFile::fail(int code)
{
    // A later call on the cancelled write fails with ERROR_INVALID_HANDLE; keeping the first code
    // preserves the real cause.
    if (!m_error)
        m_error = std::error_code(code, std::system_category());
    cancel();
    return false;
}

bool AtomicFile::open(const fs::path &target, bool replaceExisting)
{
    cancel();
    m_error.clear();
    m_replace = replaceExisting;

    if (target.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    // Resolving first puts the temporary file beside the real file, on the same volume, and makes
    // the move replace that file and not the link.
    m_target = resolveLinks(target);
    const DWORD attributes = ::GetFileAttributesW(m_target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED); // what opening a folder as a file gives

    const std::wstring name = m_target.filename().wstring();
    // Only a name collision is worth another random name; other errors, such as a missing folder,
    // end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = m_target.parent_path() / tempNameFor(name);
        // CREATE_NEW refuses an existing name, so another file is never opened or truncated. While
        // the handle is open, others may read the file but not write or delete it.
        const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(h);
            m_temp = temp;
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return fail(static_cast<int>(error));
    }
    return fail(ERROR_FILE_EXISTS);
}

bool AtomicFile::write(const void *data, std::size_t size)
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so data goes out in pieces of at most 1 GiB; 2.5 GiB
        // takes at least three rounds.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(asHandle(m_handle), p, chunk, &written, nullptr))
            return fail(static_cast<int>(::GetLastError()));
        // Success with no bytes written would otherwise repeat this loop forever.
        if (written == 0)
            return fail(ERROR_WRITE_FAULT);
        p += written;
        size -= written;
    }
    return true;
}

// The order matters: flushing needs the open handle, the move needs it closed, and the attributes
// must be on the temporary file before it takes the target's name.
bool AtomicFile::commit(bool durable)
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    if (durable && !::FlushFileBuffers(asHandle(m_handle)))
        return fail(static_cast<int>(::GetLastError()));
    const HANDLE h = asHandle(m_handle);
    // Cleared before the close, so that cancel(), reached through fail(), cannot close the same
    // handle twice.
    m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    if (!::CloseHandle(h))
        return fail(static_cast<int>(::GetLastError()));

    // The new file takes the old one's attributes. MoveFileExW cannot replace
    // a READONLY file, so the old one loses READONLY for the move and gets it
    // back if the move fails.
    const DWORD old = ::GetFileAttributesW(m_target.c_str());
    bool clearedReadOnly = false;
    if (old != INVALID_FILE_ATTRIBUTES) {
        // A folder may have appeared under this name since open() looked.
        if (old & FILE_ATTRIBUTE_DIRECTORY)
            return fail(ERROR_ACCESS_DENIED);
        // Done before the target is touched, so a failure here leaves the old file unchanged.
        if (!::SetFileAttributesW(m_temp.c_str(), settable(old)))
            return fail(static_cast<int>(::GetLastError()));
        if (m_replace && (old & FILE_ATTRIBUTE_READONLY)) {
            if (!::SetFileAttributesW(m_target.c_str(), settable(old & ~FILE_ATTRIBUTE_READONLY)))
                return fail(static_cast<int>(::GetLastError()));
            clearedReadOnly = true;
        }
    }

    DWORD flags = durable ? MOVEFILE_WRITE_THROUGH : 0;
    // Without this flag the move itself fails if the target exists, which leaves no gap between a
    // check and the swap.
    if (m_replace)
        flags |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(m_temp.c_str(), m_target.c_str(), flags)) {
        // Saved first because restoring the attributes can overwrite the last error.
        const DWORD error = ::GetLastError();
        if (clearedReadOnly)
            ::SetFileAttributesW(m_target.c_str(), settable(old));
        return fail(static_cast<int>(error));
    }
    // The temporary name is gone now; emptying m_temp leaves the destructor's cancel() nothing to
    // delete.
    m_temp.clear();
    return true;
}
