// Windows side of the platform layer: kernel32 with wide-character paths.
//
// How the layer's notions map onto Windows:
// - attribute word: GetFileAttributesW / SetFileAttributesW, settable bits
//   only; times: FILETIME (100 ns) through GetFileTime / SetFileTime.
// - FileId: volume serial number and file index (GetFileInformationByHandle).
// - FileSnapshot.change: ChangeTime of FileBasicInfo where the system keeps
//   it, the last-write time otherwise.
// - SourceFile: CreateFileW for reading, sharing read, write and delete as
//   POSIX does (others may rename or replace a file being read); readAt is
//   ReadFile at an OVERLAPPED offset, so reads share no file position.
// - Folder: a handle opened with FILE_FLAG_BACKUP_SEMANTICS gives its id; it
//   is listed by its (absolute) path with FindFirstFileExW, so unlike POSIX
//   the names are resolved again. hidden = FILE_ATTRIBUTE_HIDDEN; link = a
//   name-surrogate reparse point (symbolic link, junction), whose type and
//   id are those of what it leads to.
// - AtomicFile: the temporary file is created with CREATE_NEW and swapped in
//   with MoveFileExW (MOVEFILE_REPLACE_EXISTING unless told not to,
//   MOVEFILE_WRITE_THROUGH when durable). Times go on the open handle, the
//   attribute word on the closed temporary file, both before the swap, which
//   carries them over; a failure leaves the target as it was.
// - flushFilesystemOf: FlushFileBuffers on the volume, which flushes all of
//   it but needs administrator rights; otherwise on each temporary file this
//   process is writing on that volume. isWritable: the READONLY attribute.
// - Paths of MAX_PATH - 12 characters or more get the \\?\ prefix.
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

#include "atomicfile.h"
#include "fileattributes.h"
#include "files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Windows has no error codes for these two outcomes; these are codes that
// std::system_category maps to the std::errc values the callers test for.
constexpr int kSourceEndedEarly = ERROR_IO_DEVICE;       // std::errc::io_error
constexpr int kTargetChanged = ERROR_MAX_THRDS_REACHED;  // std::errc::resource_unavailable_try_again

// Attributes SetFileAttributesW accepts; the others are Windows' own to set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN
    | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY
    | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD settable(DWORD word)
{
    word &= kSettableAttributes;
    return word ? word : FILE_ATTRIBUTE_NORMAL;
}

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t asInt(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

std::error_code lastError()
{
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// The path as the wide-character API takes it: as it is while it is short
// enough, otherwise absolute with the \\?\ prefix, which lifts the MAX_PATH
// limit (CreateDirectoryW's limit is 12 characters less). A relative path
// counts with the current folder in front of it.
std::wstring apiPath(const fs::path &path)
{
    constexpr std::size_t kLimit = MAX_PATH - 12;
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    const auto startsWith = [](const std::wstring &s, const wchar_t *prefix) { return s.rfind(prefix, 0) == 0; };
    if (startsWith(text, L"\\\\?\\") || startsWith(text, L"\\\\.\\"))
        return text;
    const bool absolute = startsWith(text, L"\\\\")
        || (text.size() >= 3 && text[1] == L':' && text[2] == L'\\');
    if (absolute && text.size() < kLimit)
        return text;
    const DWORD needed = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed <= kLimit) // needed counts the terminating zero
        return text;
    std::wstring full(needed, L'\0');
    const DWORD n = ::GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed)
        return text;
    full.resize(n);
    // \\?\ paths are taken literally: GetFullPathNameW made this one absolute
    // and dropped its "." and ".." parts.
    if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\"))
        return full;
    if (startsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A zero FILETIME is what filesystems without that time report.
std::optional<fileattr::FileTime> fromFiletime(const FILETIME &ft)
{
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0 || ticks > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    const auto signedTicks = static_cast<std::int64_t>(ticks);
    fileattr::FileTime t;
    t.seconds = signedTicks / kTicksPerSecond - kSecondsFrom1601To1970;
    t.nanoseconds = static_cast<std::uint32_t>(signedTicks % kTicksPerSecond) * 100;
    return t;
}

std::optional<fileattr::FileTime> fromTicks(LONGLONG ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return fromFiletime(ft);
}

// false when the time is not a valid FILETIME: before 1601, past year 30828,
// or nanoseconds of a second or more. Finer than 100 ns is truncated.
bool toFiletime(const fileattr::FileTime &t, FILETIME &ft)
{
    if (t.nanoseconds >= 1000000000u)
        return false;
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
// sharing modes never block. Links are followed.
HANDLE openForAttributes(const fs::path &path, DWORD access)
{
    return ::CreateFileW(apiPath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Sets the given times on an open handle; false with the last error set.
bool setTimesOf(HANDLE h, const fileattr::FileTimes &times)
{
    FILETIME ft[3]{};
    const std::optional<fileattr::FileTime> *given[3] = {&times.creation, &times.access, &times.write};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!*given[i])
            continue;
        if (!toFiletime(**given[i], ft[i])) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        any = true;
    }
    if (!any)
        return true;
    return ::SetFileTime(h, times.creation ? &ft[0] : nullptr, times.access ? &ft[1] : nullptr,
                         times.write ? &ft[2] : nullptr) != 0;
}

platform::FileId idOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// What an open file is now; false with the last error set.
bool snapshotOf(HANDLE h, platform::FileSnapshot &out)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    out.id = idOf(info);
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const fileattr::FileTime none;
    out.write = fromFiletime(info.ftLastWriteTime).value_or(none);
    // ChangeTime also moves when only the attributes, the name or the
    // security change; where the filesystem does not keep it, the write
    // time stands in.
    FILE_BASIC_INFO basic;
    std::optional<fileattr::FileTime> change;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        change = fromTicks(basic.ChangeTime.QuadPart);
    out.change = change.value_or(out.write);
    out.regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        && ::GetFileType(h) == FILE_TYPE_DISK;
    return true;
}

// Longest piece of the target's name that goes into a temporary name, so
// that ".<piece>.<16 hex digits>.vtmp" stays within 255 UTF-16 units.
constexpr std::size_t kMaxNamePiece = 200;

std::wstring tempNameFor(const std::wstring &name)
{
    std::wstring piece = name;
    if (piece.size() > kMaxNamePiece) {
        std::size_t cut = kMaxNamePiece;
        if (cut > 0 && piece[cut] >= 0xDC00 && piece[cut] <= 0xDFFF) // keep surrogate pairs whole
            --cut;
        piece.resize(cut);
    }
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
    const DWORD attributes = ::GetFileAttributesW(apiPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    const HANDLE h = openForAttributes(path, 0);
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
        if (n < buffer.size()) {
            ::CloseHandle(h);
            return fs::path(std::wstring(buffer.data(), n));
        }
        buffer.resize(n + 1);
    }
}

// The temporary files being written, so that flushFilesystemOf can flush
// those on one volume where flushing the volume itself is not allowed.
// A handle leaves the list before it is closed, so that no flush ever uses
// a closed (or reused) handle.
class TempFilesInProgress {
public:
    void add(HANDLE h)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.push_back(h);
    }
    bool close(HANDLE h)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), h), m_handles.end());
        return ::CloseHandle(h) != 0;
    }
    // Flushes each one on the volume with this serial number, and also,
    // which may be none of them; the first failure's code, or 0.
    DWORD flushOnVolume(DWORD serial, HANDLE also)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_handles.begin(), m_handles.end(), also) == m_handles.end()
            && !::FlushFileBuffers(also))
            return ::GetLastError();
        for (const HANDLE h : m_handles) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(h, &info))
                return ::GetLastError();
            if (info.dwVolumeSerialNumber == serial && !::FlushFileBuffers(h))
                return ::GetLastError();
        }
        return 0;
    }

private:
    std::mutex m_mutex;
    std::vector<HANDLE> m_handles;
};

TempFilesInProgress &tempFilesInProgress()
{
    static TempFilesInProgress files;
    return files;
}

} // namespace

namespace fileattr {

std::optional<std::uint32_t> readAttributes(const fs::path &path)
{
    const DWORD word = ::GetFileAttributesW(apiPath(path).c_str());
    if (word == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return static_cast<std::uint32_t>(word);
}

bool writeAttributes(const fs::path &path, std::uint32_t word)
{
    return ::SetFileAttributesW(apiPath(path).c_str(), settable(word)) != 0;
}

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

unsigned writeTimes(const fs::path &path, const FileTimes &times)
{
    const unsigned mask = (times.creation ? Creation : 0u) | (times.access ? Access : 0u)
        | (times.write ? Write : 0u);
    if (mask == 0)
        return 0;
    FILETIME unused;
    for (const auto *t : {&times.creation, &times.access, &times.write}) {
        if (*t && !toFiletime(**t, unused))
            return 0;
    }
    // FILE_WRITE_ATTRIBUTES is granted on read-only files too.
    const HANDLE h = openForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const bool ok = setTimesOf(h, times);
    ::CloseHandle(h);
    return ok ? mask : 0;
}

} // namespace fileattr

AtomicFile::~AtomicFile()
{
    cancel();
}

void AtomicFile::closeHandle()
{
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE) {
        tempFilesInProgress().close(asHandle(m_handle));
        m_handle = asInt(INVALID_HANDLE_VALUE);
    }
}

void AtomicFile::cancel()
{
    closeHandle();
    if (!m_temp.empty()) {
        // The temporary file may carry READONLY by now.
        const std::wstring temp = apiPath(m_temp);
        ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temp.c_str());
        m_temp.clear();
    }
}

bool AtomicFile::fail(int code)
{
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
    m_attributes.reset();
    m_times.reset();
    m_expected.reset();

    if (target.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    m_target = resolveLinks(target);
    const DWORD attributes = ::GetFileAttributesW(apiPath(m_target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED); // what opening a folder as a file gives

    const std::wstring name = m_target.filename().wstring();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = m_target.parent_path() / tempNameFor(name);
        const HANDLE h = ::CreateFileW(apiPath(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = asInt(h);
            m_temp = temp;
            tempFilesInProgress().add(h);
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
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(asHandle(m_handle), p, chunk, &written, nullptr))
            return fail(static_cast<int>(::GetLastError()));
        if (written == 0)
            return fail(ERROR_WRITE_FAULT);
        p += written;
        size -= written;
    }
    return true;
}

bool AtomicFile::copyFrom(const platform::SourceFile &source, std::uint64_t offset, std::uint64_t size)
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    // Windows has no copy between two open files inside the kernel (CopyFile
    // copies whole files by name): through a buffer.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    while (size > 0) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (const std::error_code error = source.readAt(offset, buffer.data(), want, got))
            return fail(error.value());
        if (got == 0)
            return fail(kSourceEndedEarly);
        if (!write(buffer.data(), got))
            return false;
        offset += got;
        size -= got;
    }
    return true;
}

bool AtomicFile::flush()
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    return ::FlushFileBuffers(asHandle(m_handle)) || fail(static_cast<int>(::GetLastError()));
}

bool AtomicFile::commit(bool durable)
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    const HANDLE h = asHandle(m_handle);
    // Times on the handle: the writes through it are done, so nothing moves
    // them again before the close.
    if (m_times && !setTimesOf(h, *m_times))
        return fail(static_cast<int>(::GetLastError()));
    if (durable && !flush())
        return false;

    const std::wstring target = apiPath(m_target);
    // The target must still be the file that was read, unchanged: a name
    // swapped meanwhile for another file is not replaced.
    if (m_expected) {
        platform::FileSnapshot now;
        const HANDLE there = openForAttributes(m_target, FILE_READ_ATTRIBUTES);
        const bool same = there != INVALID_HANDLE_VALUE && snapshotOf(there, now) && now == *m_expected;
        if (there != INVALID_HANDLE_VALUE)
            ::CloseHandle(there);
        if (!same)
            return fail(kTargetChanged);
    }

    m_handle = asInt(INVALID_HANDLE_VALUE);
    if (!tempFilesInProgress().close(h))
        return fail(static_cast<int>(::GetLastError()));

    // The new file takes the attributes asked for, else the old file's. They
    // go on before the move, which keeps them, so that the target never
    // shows the new contents without them. MoveFileExW cannot replace a
    // READONLY file, so the old one loses READONLY for the move and gets it
    // back if the move fails.
    const std::wstring temp = apiPath(m_temp);
    const DWORD old = ::GetFileAttributesW(target.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);
    std::optional<DWORD> word;
    if (m_attributes)
        word = static_cast<DWORD>(*m_attributes);
    else if (old != INVALID_FILE_ATTRIBUTES)
        word = old;
    if (word && !::SetFileAttributesW(temp.c_str(), settable(*word)))
        return fail(static_cast<int>(::GetLastError()));
    bool clearedReadOnly = false;
    if (m_replace && old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) {
        if (!::SetFileAttributesW(target.c_str(), settable(old & ~FILE_ATTRIBUTE_READONLY)))
            return fail(static_cast<int>(::GetLastError()));
        clearedReadOnly = true;
    }

    DWORD flags = durable ? MOVEFILE_WRITE_THROUGH : 0;
    if (m_replace)
        flags |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(temp.c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (clearedReadOnly)
            ::SetFileAttributesW(target.c_str(), settable(old));
        return fail(static_cast<int>(error));
    }
    m_temp.clear();
    return true;
}

namespace platform {

SourceFile::~SourceFile()
{
    close();
}

SourceFile::SourceFile(SourceFile &&other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = asInt(INVALID_HANDLE_VALUE);
}

SourceFile &SourceFile::operator=(SourceFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = asInt(INVALID_HANDLE_VALUE);
    }
    return *this;
}

void SourceFile::close()
{
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(asHandle(m_handle));
    m_handle = asInt(INVALID_HANDLE_VALUE);
}

std::error_code SourceFile::open(const fs::path &path)
{
    close();
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that a folder given
    // as a source is told apart by snapshot() as on POSIX, not refused.
    const HANDLE h = ::CreateFileW(apiPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    m_handle = asInt(h);
    return {};
}

std::error_code SourceFile::snapshot(FileSnapshot &out) const
{
    if (!snapshotOf(asHandle(m_handle), out))
        return lastError();
    return {};
}

std::error_code SourceFile::readAt(std::uint64_t offset, void *buffer, std::size_t size,
                                   std::size_t &got) const
{
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!::ReadFile(asHandle(m_handle), buffer, want, &n, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF)
            return {}; // at or past the end: nothing read
        return std::error_code(static_cast<int>(error), std::system_category());
    }
    got = n;
    return {};
}

std::optional<std::uint32_t> SourceFile::attributes() const
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(asHandle(m_handle), &info))
        return std::nullopt;
    return static_cast<std::uint32_t>(info.dwFileAttributes);
}

fileattr::FileTimes SourceFile::times() const
{
    fileattr::FileTimes times;
    FILETIME creation{}, access{}, write{};
    if (::GetFileTime(asHandle(m_handle), &creation, &access, &write)) {
        times.creation = fromFiletime(creation);
        times.access = fromFiletime(access);
        times.write = fromFiletime(write);
    }
    return times;
}

Folder::~Folder()
{
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(asHandle(m_handle));
}

Folder::Folder(Folder &&other) noexcept
    : m_handle(other.m_handle), m_id(other.m_id), m_path(std::move(other.m_path))
{
    other.m_handle = asInt(INVALID_HANDLE_VALUE);
}

Folder &Folder::operator=(Folder &&other) noexcept
{
    if (this != &other) {
        if (asHandle(m_handle) != INVALID_HANDLE_VALUE)
            ::CloseHandle(asHandle(m_handle));
        m_handle = other.m_handle;
        m_id = other.m_id;
        m_path = std::move(other.m_path);
        other.m_handle = asInt(INVALID_HANDLE_VALUE);
    }
    return *this;
}

namespace {

// The absolute form of path, so that a folder is listed where it was opened
// even if the current folder changes meanwhile.
fs::path absoluteOf(const fs::path &path)
{
    const std::wstring text = apiPath(path);
    const DWORD needed = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return fs::path(text);
    std::wstring full(needed, L'\0');
    const DWORD n = ::GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed)
        return fs::path(text);
    full.resize(n);
    return fs::path(full);
}

// Opens what path leads to (links followed) for its id and attributes;
// false with the last error set.
bool examine(const fs::path &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE h = openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

} // namespace

std::error_code Folder::open(const fs::path &path)
{
    const fs::path full = absoluteOf(path);
    const HANDLE h = openForAttributes(full, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        const std::error_code error = lastError();
        ::CloseHandle(h);
        return error;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        return std::error_code(ERROR_DIRECTORY, std::system_category()); // not_a_directory
    }
    Folder fresh;
    fresh.m_handle = asInt(h);
    fresh.m_id = idOf(info);
    fresh.m_path = full;
    *this = std::move(fresh);
    return {};
}

std::error_code Folder::openChild(const fs::path &name, Folder &child) const
{
    return child.open(m_path / name);
}

std::error_code Folder::list(std::vector<FolderEntry> &entries) const
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW(apiPath(m_path / L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {}; // nothing at all, not even "." (a drive's root)
        return std::error_code(static_cast<int>(error), std::system_category());
    }
    std::error_code error;
    do {
        const wchar_t *name = found.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)))
            continue;
        const DWORD attributes = found.dwFileAttributes;
        FolderEntry entry;
        entry.name = fs::path(name);
        entry.hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        // dwReserved0 holds the reparse tag; other reparse points (cloud
        // placeholders, deduplicated files) are ordinary files and folders.
        const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.link = reparse && IsReparseTagNameSurrogate(found.dwReserved0);
        if (attributes & FILE_ATTRIBUTE_DEVICE) {
            entry.type = EntryType::Other;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) && !reparse) {
            entry.type = EntryType::File; // no need to open it: the listing says it all
        } else {
            // A folder's id, and the type of what a link leads to, come from
            // opening it.
            BY_HANDLE_FILE_INFORMATION info;
            if (examine(m_path / entry.name, info)) {
                if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    entry.type = EntryType::Folder;
                    entry.id = idOf(info);
                } else {
                    entry.type = EntryType::File;
                }
            } else {
                // A plain folder that cannot be opened stays a folder: the
                // walk reports why when it tries to enter it.
                entry.type = reparse ? EntryType::Unreadable : EntryType::Folder;
            }
        }
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    const DWORD last = ::GetLastError();
    if (last != ERROR_NO_MORE_FILES)
        error = std::error_code(static_cast<int>(last), std::system_category());
    ::FindClose(search);
    return error;
}

std::error_code makeFolders(const fs::path &path)
{
    if (path.empty())
        return {};
    const std::wstring text = apiPath(path);
    const DWORD attributes = ::GetFileAttributesW(text.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return {};
        return std::error_code(ERROR_ALREADY_EXISTS, std::system_category()); // a file is in the way
    }
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !parent.relative_path().empty()) {
        if (const std::error_code error = makeFolders(parent))
            return error;
    }
    if (::CreateDirectoryW(text.c_str(), nullptr))
        return {};
    const DWORD error = ::GetLastError();
    // Made meanwhile by someone else: just as good.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD now = ::GetFileAttributesW(text.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
            return {};
    }
    return std::error_code(static_cast<int>(error), std::system_category());
}

bool isWritable(const fs::path &path)
{
    const DWORD attributes = ::GetFileAttributesW(apiPath(path).c_str());
    // READONLY on a folder only marks it as special to the shell.
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)
        || !(attributes & FILE_ATTRIBUTE_READONLY);
}

namespace {

// Flushes the whole volume that holds file (FlushFileBuffers on the volume
// handle); only an administrator may.
bool flushVolumeOf(HANDLE file)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_GUID);
        if (n == 0)
            return false;
        if (n < buffer.size())
            break;
        buffer.resize(n + 1);
    }
    // "\\?\Volume{...}\folder\file": up to the fourth backslash, it names
    // the volume itself.
    const std::wstring path(buffer.data(), n);
    const std::size_t end = path.find(L'\\', 4);
    if (path.rfind(L"\\\\?\\Volume{", 0) != 0 || end == std::wstring::npos)
        return false;
    const HANDLE volume = ::CreateFileW(path.substr(0, end).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                        nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(volume) != 0;
    ::CloseHandle(volume);
    return flushed;
}

} // namespace

std::error_code flushFilesystemOf(std::intptr_t nativeHandle)
{
    const HANDLE file = asHandle(nativeHandle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info))
        return lastError();
    if (flushVolumeOf(file))
        return {};
    // Without the right to flush the volume: every file this process is
    // writing on it, one by one, which is what the caller counts on.
    if (const DWORD error = tempFilesInProgress().flushOnVolume(info.dwVolumeSerialNumber, file))
        return std::error_code(static_cast<int>(error), std::system_category());
    return {};
}

} // namespace platform
