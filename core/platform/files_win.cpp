// Windows side of the platform layer's files and folders: kernel32 with
// wide-character paths.
//
// How the layer's notions map onto Windows:
// - attribute word: GetFileAttributesW / SetFileAttributesW, settable bits
//   only; times: FILETIME (100 ns) through GetFileTime / SetFileTime.
// - FileId: volume serial number and file index (GetFileInformationByHandle);
//   FileSnapshot.links: nNumberOfLinks.
// - FileSnapshot.change: ChangeTime of FileBasicInfo where the system keeps
//   it, the last-write time otherwise.
// - link: a name-surrogate reparse point (symbolic link, junction). Other
//   reparse points (cloud placeholders, deduplicated files) are ordinary
//   files and folders.
// - SourceFile: CreateFileW for reading, sharing read, write and delete as
//   POSIX does (others may rename or replace a file being read); readAt is
//   ReadFile at an OVERLAPPED offset, so reads share no file position.
// - Folder: a handle opened with FILE_FLAG_BACKUP_SEMANTICS gives its id and
//   volume; everything else works on its absolute path, so unlike POSIX the
//   names below it are resolved again each time. Entries that must not be
//   followed are opened with FILE_FLAG_OPEN_REPARSE_POINT and checked.
//   hidden = FILE_ATTRIBUTE_HIDDEN.
// - flushFilesystemOf: FlushFileBuffers on the volume, which flushes all of
//   it but needs administrator rights; otherwise on each temporary file this
//   process is writing on that volume. isWritable: the READONLY attribute.
// - Paths of MAX_PATH - 12 characters or more get the \\?\ prefix.
#include "platform/fileattributes.h"
#include "platform/files.h"

#include "platform/win_common.h"

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using win::apiPath;
using win::asHandle;
using win::asInt;
using win::lastError;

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
    return ::SetFileAttributesW(apiPath(path).c_str(), win::settable(word)) != 0;
}

FileTimes readTimes(const fs::path &path)
{
    FileTimes times;
    const HANDLE h = win::openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return times;
    FILETIME creation{}, access{}, write{};
    if (::GetFileTime(h, &creation, &access, &write)) {
        times.creation = win::fromFiletime(creation);
        times.access = win::fromFiletime(access);
        times.write = win::fromFiletime(write);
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
        if (*t && !win::toFiletime(**t, unused))
            return 0;
    }
    // FILE_WRITE_ATTRIBUTES is granted on read-only files too.
    const HANDLE h = win::openForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const bool ok = win::setTimesOf(h, times);
    ::CloseHandle(h);
    return ok ? mask : 0;
}

} // namespace fileattr

namespace platform {

SourceFile::~SourceFile()
{
    close();
}

SourceFile::SourceFile(SourceFile &&other) noexcept
    : m_handle(other.m_handle), m_guard(other.m_guard), m_watching(other.m_watching)
{
    other.m_handle = asInt(INVALID_HANDLE_VALUE);
    other.m_guard = asInt(INVALID_HANDLE_VALUE);
    other.m_watching = false;
}

SourceFile &SourceFile::operator=(SourceFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        m_guard = other.m_guard;
        m_watching = other.m_watching;
        other.m_handle = asInt(INVALID_HANDLE_VALUE);
        other.m_guard = asInt(INVALID_HANDLE_VALUE);
        other.m_watching = false;
    }
    return *this;
}

void SourceFile::close()
{
    if (asHandle(m_guard) != INVALID_HANDLE_VALUE)
        ::CloseHandle(asHandle(m_guard));
    m_guard = asInt(INVALID_HANDLE_VALUE);
    m_watching = false;
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle(asHandle(m_handle));
    m_handle = asInt(INVALID_HANDLE_VALUE);
}

WriterWatch SourceFile::watchWriters()
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return WriterWatch::Unavailable;
    if (m_watching)
        return WriterWatch::Watching;
    // A handle that shares no write access: refused while a writer has the
    // file open, and while it is held no writer can open it.
    const HANDLE guard = ::ReOpenFile(asHandle(m_handle), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
    if (guard == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? WriterWatch::Writing : WriterWatch::Unavailable;
    m_guard = asInt(guard);
    m_watching = true;
    return WriterWatch::Watching;
}

bool SourceFile::writerArrived() const
{
    return false; // the guard keeps every writer out
}

namespace {

// FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that a folder given as
// a source is told apart by snapshot() as on POSIX, not refused.
HANDLE openForReading(const fs::path &path, DWORD flags)
{
    return ::CreateFileW(apiPath(path).c_str(), GENERIC_READ, win::kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first, second;
    return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second)
        && win::idOf(first) == win::idOf(second);
}

} // namespace

std::error_code SourceFile::open(const fs::path &path)
{
    close();
    const HANDLE h = openForReading(path, 0);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    m_handle = asInt(h);
    return {};
}

std::error_code SourceFile::openIn(const Folder &folder, const fs::path &name)
{
    close();
    const fs::path path = folder.path() / name;
    const HANDLE own = openForReading(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (own == INVALID_HANDLE_VALUE)
        return lastError();
    bool link = false;
    if (!win::isLinkHandle(own, link)) {
        const std::error_code error = lastError();
        ::CloseHandle(own);
        return error;
    }
    if (link) {
        ::CloseHandle(own);
        return win::linkError();
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(own, &info)) {
        const std::error_code error = lastError();
        ::CloseHandle(own);
        return error;
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        m_handle = asInt(own);
        return {};
    }
    // Another kind of reparse point (a cloud placeholder, a deduplicated
    // file): its contents come through the filter that owns it, so it is
    // opened again the ordinary way. Something else at the name by then
    // counts as a link that appeared meanwhile.
    const HANDLE h = openForReading(path, 0);
    if (h == INVALID_HANDLE_VALUE) {
        const std::error_code error = lastError();
        ::CloseHandle(own);
        return error;
    }
    const bool same = sameFile(own, h);
    ::CloseHandle(own);
    if (!same) {
        ::CloseHandle(h);
        return win::linkError();
    }
    m_handle = asInt(h);
    return {};
}

std::error_code SourceFile::snapshot(FileSnapshot &out) const
{
    if (!win::snapshotOf(asHandle(m_handle), out))
        return lastError();
    return {};
}

std::error_code SourceFile::examine(SourceState &out) const
{
    out = SourceState();
    if (const std::error_code error = snapshot(out.snapshot))
        return error;
    out.attributes = attributes();
    out.times = times();
    return {};
}

std::error_code SourceFile::openDuplicate(std::intptr_t handle)
{
    close();
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), asHandle(handle), ::GetCurrentProcess(), &own, GENERIC_READ,
                           FALSE, 0))
        return lastError();
    m_handle = asInt(own);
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
        return win::errorOf(error);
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
        times.creation = win::fromFiletime(creation);
        times.access = win::fromFiletime(access);
        times.write = win::fromFiletime(write);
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

// Opens what path leads to (links followed) for its id and attributes;
// false with the last error set.
bool examine(const fs::path &path, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE h = win::openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

std::error_code Folder::open(const fs::path &path)
{
    const fs::path full = win::absoluteOf(path);
    const HANDLE h = win::openForAttributes(full, FILE_READ_ATTRIBUTES);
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
        return win::errorOf(ERROR_DIRECTORY); // not_a_directory
    }
    Folder fresh;
    fresh.m_handle = asInt(h);
    fresh.m_id = win::idOf(info);
    fresh.m_path = full;
    *this = std::move(fresh);
    return {};
}

std::error_code Folder::openChild(const fs::path &name, Folder &child) const
{
    return child.open(m_path / name);
}

std::error_code Folder::openOrMakeChild(const fs::path &name, Folder &child) const
{
    const fs::path path = m_path / name;
    if (!::CreateDirectoryW(apiPath(path).c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return win::errorOf(error);
    }
    // Made now or there before: either way it is entered only if it is a
    // folder itself, not a link to one.
    win::Entry entry;
    if (const std::error_code error = win::openEntry(path, entry))
        return error;
    if (entry.link)
        return win::linkError();
    if (!entry.folder())
        return win::errorOf(ERROR_DIRECTORY); // not_a_directory
    Folder fresh;
    fresh.m_id = win::idOf(entry.info);
    fresh.m_handle = asInt(entry.release());
    fresh.m_path = path;
    child = std::move(fresh);
    return {};
}

std::error_code Folder::stateOf(const fs::path &name, EntryState &state) const
{
    state = EntryState();
    win::Entry entry;
    if (const std::error_code error = win::openEntry(m_path / name, entry)) {
        if (entry.handle == INVALID_HANDLE_VALUE && isMissing(static_cast<DWORD>(error.value())))
            return {};
        return error;
    }
    if (!win::snapshotOf(entry.handle, state.snapshot))
        return lastError();
    state.exists = true;
    state.link = entry.link;
    state.folder = entry.folder();
    if (entry.link)
        state.snapshot.regular = false; // the link itself, as POSIX's lstat tells
    return {};
}

bool Folder::removeLeftover(const fs::path &name, std::int64_t olderThanSeconds) const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring path = apiPath(m_path / name);
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)
        || (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)))
        return false;
    FILETIME nowFt;
    ::GetSystemTimeAsFileTime(&nowFt);
    const auto ticks = [](const FILETIME &ft) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    };
    if ((ticks(nowFt) - ticks(data.ftLastWriteTime)) / 10000000 < olderThanSeconds)
        return false;
    return ::DeleteFileW(path.c_str()) != 0;
}

std::error_code Folder::checkWritable(const fs::path &name) const
{
    // A volume mounted read-only (or write-protected media) first: that is
    // the reason whatever the file's own attributes say.
    DWORD flags = 0;
    if (::GetVolumeInformationByHandleW(asHandle(m_handle), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
        && (flags & FILE_READ_ONLY_VOLUME))
        return win::errorOf(ERROR_WRITE_PROTECT); // read_only_file_system
    const DWORD attributes = ::GetFileAttributesW(apiPath(m_path / name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    // READONLY on a folder only marks it as special to the shell.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return win::errorOf(ERROR_ACCESS_DENIED); // permission_denied
    return {};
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
        return win::errorOf(error);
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
        // dwReserved0 holds the reparse tag.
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
                    entry.id = win::idOf(info);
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
        error = win::errorOf(last);
    ::FindClose(search);
    return error;
}

namespace {

// A path without the \\?\ prefix where it has a plain form (a drive or a
// share), as people know it; apiPath puts the prefix back where the length
// needs it.
fs::path withoutLongPrefix(const std::wstring &path)
{
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return fs::path(L"\\\\" + path.substr(8));
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 7 && path[5] == L':')
        return fs::path(path.substr(4));
    return fs::path(path);
}

// Where the link open as h leads, as its reparse data spells it; relative
// tells a target relative to the link's folder. false for links whose data
// is not a path (WSL's links, say) or cannot be read.
bool readLinkTarget(HANDLE h, std::wstring &target, bool &relative)
{
    std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD size = 0;
    if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                           &size, nullptr))
        return false;
    // REPARSE_DATA_BUFFER, which only the driver kit declares: the tag (4
    // bytes), the data length and a reserved word (2 each), the offsets and
    // lengths in bytes of the substitute and print names (2 each), for
    // symbolic links 4 bytes of flags, then the names.
    const auto u16 = [&data](std::size_t at) {
        USHORT v;
        std::memcpy(&v, data.data() + at, sizeof v);
        return std::size_t(v);
    };
    if (size < 16)
        return false;
    ULONG tag, flags = 0;
    std::memcpy(&tag, data.data(), sizeof tag);
    std::size_t names = 16;
    if (tag == IO_REPARSE_TAG_SYMLINK) {
        if (size < 20)
            return false;
        std::memcpy(&flags, data.data() + 16, sizeof flags);
        names = 20;
    } else if (tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return false;
    }
    const std::size_t offset = u16(8), length = u16(10);
    if (length == 0 || length % 2 != 0 || names + offset + length > size)
        return false;
    target.assign(length / 2, L'\0');
    std::memcpy(&target[0], data.data() + names + offset, length);
    relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
    return true;
}

// An absolute target from reparse data, an NT path, as a Win32 path:
// \??\C:\x is C:\x, \??\UNC\server\share\x is \\server\share\x, and
// \??\Volume{...}\x is \\?\Volume{...}\x. false for other NT paths.
bool win32PathOf(const std::wstring &nt, fs::path &out)
{
    if (nt.rfind(L"\\??\\", 0) != 0)
        return false;
    out = withoutLongPrefix(L"\\\\?\\" + nt.substr(4));
    return true;
}

// The final path of what path leads to, as Windows follows it.
std::error_code finalPathOf(const fs::path &path, fs::path &out)
{
    const HANDLE h = win::openForAttributes(path, 0);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            const std::error_code error = lastError();
            ::CloseHandle(h);
            return error;
        }
        if (n < buffer.size()) {
            ::CloseHandle(h);
            out = withoutLongPrefix(std::wstring(buffer.data(), n));
            return {};
        }
        buffer.resize(n + 1);
    }
}

} // namespace

// Link by link, as the link's data names the next, so that a link to a file
// that does not exist yet resolves too. Windows reads ".." in a relative
// target by the text, as GetFullPathNameW does (lexically_normal of MinGW's
// libstdc++ 12 drops a backslash from \\server\share and \\?\ paths).
std::error_code resolveLinks(const fs::path &path, fs::path &resolved)
{
    resolved = path;
    for (int hops = 0; hops < 40; ++hops) {
        win::Entry entry;
        if (win::openEntry(resolved, entry) || !entry.link)
            return {}; // a missing file is reported by whoever opens it
        std::wstring target;
        bool relative = false;
        fs::path next;
        if (!readLinkTarget(entry.handle, target, relative))
            return finalPathOf(resolved, resolved); // a link of a kind only Windows can follow
        if (relative)
            next = withoutLongPrefix(win::absoluteOf(resolved.parent_path() / target).native());
        else if (!win32PathOf(target, next))
            return finalPathOf(resolved, resolved);
        resolved = next;
    }
    return win::linkLoopError();
}

std::error_code writeAllTo(std::intptr_t handle, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!::WriteFile(asHandle(handle), bytes, want, &n, nullptr))
            return lastError();
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        bytes += n;
        size -= n;
    }
    return {};
}

bool copiesInKernel()
{
    return false;
}

std::error_code copyRangeTo(std::intptr_t handle, const SourceFile &source, std::uint64_t offset, std::uint64_t size)
{
    std::vector<char> buffer(static_cast<std::size_t>(size < (1u << 20) ? size : (1u << 20)));
    while (size > 0) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(size < buffer.size() ? size : buffer.size());
        if (const std::error_code error = source.readAt(offset, buffer.data(), want, got))
            return error;
        if (got == 0)
            return std::make_error_code(std::errc::io_error);
        if (const std::error_code error = writeAllTo(handle, buffer.data(), got))
            return error;
        offset += got;
        size -= got;
    }
    return {};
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
        return win::errorOf(ERROR_ALREADY_EXISTS); // a file is in the way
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
    return win::errorOf(error);
}

fs::path::string_type comparableName(const fs::path &path)
{
    fs::path::string_type text = path.native();
    for (wchar_t &unit : text) {
        if (unit == L'/')
            unit = L'\\';
    }
    if (text.empty())
        return text;
    // Without LCMAP_LINGUISTIC_CASING the mapping is the file system's own.
    fs::path::string_type upper(text.size(), L'\0');
    const int size = static_cast<int>(text.size());
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), size, upper.data(), size, nullptr,
                        nullptr, 0)
        == size)
        return upper;
    for (wchar_t &unit : text) {
        if (unit >= L'a' && unit <= L'z')
            unit = wchar_t(unit - L'a' + L'A');
    }
    return text;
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
    if (const DWORD error = win::tempFilesInProgress().flushOnVolume(info.dwVolumeSerialNumber, file))
        return win::errorOf(error);
    return {};
}

void startWriteback(std::intptr_t)
{
    // No write-behind request without waiting for it: the flush does it all.
}

std::intptr_t keepOpen(std::intptr_t)
{
    // A file open anywhere cannot be replaced: the source is closed before
    // the move, and nothing may hold it meanwhile.
    return -1;
}

void closeKept(std::intptr_t) {}

} // namespace platform
