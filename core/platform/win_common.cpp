// Helpers shared by the Windows implementation files of the platform layer.
#include "platform/win_common.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace win {

namespace {

// A FILETIME counts 100 ns ticks from 1601, a FileTime seconds from 1970; these two constants
// convert between them. Second 0 of a FileTime is tick 116444736000000000.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Attributes SetFileAttributesW accepts; the others are Windows' own to set.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN
    | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY
    | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Every code maps to the same portable condition, so a caller can compare either error with
// std::errc::too_many_symbolic_link_levels without knowing this category.
class LinkCategory : public std::error_category {
public:
    static constexpr int kNotFollowed = 1;
    static constexpr int kLoop = 2;

    const char *name() const noexcept override { return "link"; }
    std::string message(int code) const override
    {
        if (code == kLoop)
            return "Too many levels of symbolic links or junctions.";
        return "The name is a symbolic link or junction, which is not followed here.";
    }
    std::error_condition default_error_condition(int) const noexcept override
    {
        return std::errc::too_many_symbolic_link_levels;
    }
};

const LinkCategory &linkCategory()
{
    // An error_code compares categories by address, so both link errors must use this one object.
    static const LinkCategory category;
    return category;
}

// Splits the number into halves so that fromFiletime's rules hold here too: zero gives nothing,
// and so does a negative value, which becomes larger than INT64_MAX when taken as unsigned.
std::optional<fileattr::FileTime> fromTicks(LONGLONG ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return fromFiletime(ft);
}

} // namespace

std::error_code linkError()
{
    return std::error_code(LinkCategory::kNotFollowed, linkCategory());
}

std::error_code linkLoopError()
{
    return std::error_code(LinkCategory::kLoop, linkCategory());
}

DWORD settable(DWORD word)
{
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is returned just when the mask leaves
    // nothing: 0x21 (read-only, archive) stays 0x21, while 0x10 (a directory) becomes 0x80.
    word &= kSettableAttributes;
    return word ? word : FILE_ATTRIBUTE_NORMAL;
}

// CreateDirectoryW's limit is 12 characters less than MAX_PATH, hence the
// margin. A relative path counts with the current folder in front of it.
std::wstring apiPath(const fs::path &path)
{
    constexpr std::size_t kLimit = MAX_PATH - 12;
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    const auto startsWith = [](const std::wstring &s, const wchar_t *prefix) { return s.rfind(prefix, 0) == 0; };
    if (startsWith(text, L"\\\\?\\") || startsWith(text, L"\\\\.\\"))
        return text;
    // "C:a.jpg" and "\a.jpg" do not count as absolute: they depend on the current folder or drive,
    // so their real length has to be asked for below.
    const bool absolute = startsWith(text, L"\\\\")
        || (text.size() >= 3 && text[1] == L':' && text[2] == L'\\');
    if (absolute && text.size() < kLimit)
        return text;
    const DWORD needed = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed <= kLimit) // needed counts the terminating zero
        return text;
    std::wstring full(needed, L'\0');
    const DWORD n = ::GetFullPathNameW(text.c_str(), needed, full.data(), nullptr);
    // The current folder belongs to the whole process and can change between the two calls; a
    // result that no longer fits is dropped and the text is returned as it was.
    if (n == 0 || n >= needed)
        return text;
    full.resize(n);
    // \\?\ paths are taken literally: GetFullPathNameW made this one absolute
    // and dropped its "." and ".." parts.
    if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\"))
        return full;
    // A share needs its own prefix in place of its two backslashes: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (startsWith(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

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

std::optional<fileattr::FileTime> fromFiletime(const FILETIME &ft)
{
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (ticks == 0 || ticks > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    const auto signedTicks = static_cast<std::int64_t>(ticks);
    fileattr::FileTime t;
    // The ticks are positive here, so the remainder is too, and for times before 1970 the
    // nanoseconds still count forward: tick 5 gives -11644473600 s and 500 ns.
    t.seconds = signedTicks / kTicksPerSecond - kSecondsFrom1601To1970;
    t.nanoseconds = static_cast<std::uint32_t>(signedTicks % kTicksPerSecond) * 100;
    return t;
}

// Also false for nanoseconds of a second or more; finer than 100 ns is truncated.
bool toFiletime(const fileattr::FileTime &t, FILETIME &ft)
{
    if (t.nanoseconds >= 1000000000u)
        return false;
    // The last 1 leaves room for a fraction of up to 9999999 ticks: the whole second that
    // INT64_MAX falls in has only 4775807 of them. Checking the range first also keeps the sum and
    // product below from overflowing.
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

// All given times are converted before the file is touched, so one that does not fit changes none
// of them. A time not given is passed as null, which keeps the file's own; with none given the
// call succeeds without using the handle.
bool setTimesOf(HANDLE h, const fileattr::FileTimes &times)
{
    FILETIME ft[3]{};
    const std::optional<fileattr::FileTime> *given[3] = {&times.creation, &times.access, &times.write};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (!*given[i])
            continue;
        // toFiletime sets no error code, so one is set here for callers that read GetLastError
        // after a false.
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

HANDLE openForAttributes(const fs::path &path, DWORD access)
{
    // Backup semantics are needed to open a folder. Links are followed here, unlike in openEntry.
    return ::CreateFileW(apiPath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

platform::FileId idOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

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
    // Covers both a failed query and a change time of zero.
    out.change = change.value_or(out.write);
    out.regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        && ::GetFileType(h) == FILE_TYPE_DISK;
    out.links = info.nNumberOfLinks;
    return true;
}

// The handle must have been opened with FILE_FLAG_OPEN_REPARSE_POINT, or it describes the link's
// target. Reparse points that do not stand for another name are not links. On failure link is left
// unset.
bool isLinkHandle(HANDLE h, bool &link)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
    return true;
}

Entry::~Entry()
{
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
}

HANDLE Entry::release()
{
    const HANDLE h = handle;
    // Keeps the destructor from closing a handle that now belongs to the caller.
    handle = INVALID_HANDLE_VALUE;
    return h;
}

std::error_code openEntry(const fs::path &path, Entry &entry)
{
    const HANDLE h = ::CreateFileW(apiPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    // The old handle is closed only once the new one is open, so a failed open leaves entry as it
    // was. If a query below fails, entry keeps the new handle and its destructor closes it.
    if (entry.handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(entry.handle);
    entry.handle = h;
    if (!::GetFileInformationByHandle(h, &entry.info) || !isLinkHandle(h, entry.link))
        return lastError();
    return {};
}

void TempFilesInProgress::add(HANDLE h)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.push_back(h);
}

// Removal and closing share one lock, so flushOnVolume cannot meet a listed handle that is already
// closed, or whose value Windows has reused. A handle passed to add must therefore be closed here.
bool TempFilesInProgress::close(HANDLE h)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), h), m_handles.end());
    return ::CloseHandle(h) != 0;
}

// Returns 0 or the first Windows error, at which it stops. An unlisted also is flushed first,
// whatever its volume; a listed one is left to the loop, so it is flushed once, and only if its
// volume matches serial. The lock is held during the flushes, so add and close wait.
DWORD TempFilesInProgress::flushOnVolume(DWORD serial, HANDLE also)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_handles.begin(), m_handles.end(), also) == m_handles.end() && !::FlushFileBuffers(also))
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

TempFilesInProgress &tempFilesInProgress()
{
    static TempFilesInProgress files;
    return files;
}

} // namespace win
