// Windows side of AtomicFile: the temporary file is created with CREATE_NEW
// beside the target and swapped in with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING unless told not to, MOVEFILE_WRITE_THROUGH when
// durable). Times go on the open handle, the attribute word on the closed
// temporary file, both before the swap, which carries them over; a failure
// leaves the target as it was. Everything works on the folder's path (see
// files_win.cpp); m_folder and m_unnamed are POSIX's and stay unused here.
#include "platform/atomicfile.h"

#include "platform/win_common.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using win::apiPath;
using win::asHandle;
using win::asInt;

namespace {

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

} // namespace

AtomicFile::~AtomicFile()
{
    cancel();
}

void AtomicFile::closeHandle()
{
    if (asHandle(m_handle) != INVALID_HANDLE_VALUE) {
        win::tempFilesInProgress().close(asHandle(m_handle));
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

std::error_code AtomicFile::fail(int code)
{
    if (!m_error)
        m_error = std::error_code(code, std::system_category());
    cancel();
    return m_error;
}

std::error_code AtomicFile::open(const fs::path &target, bool replaceExisting)
{
    cancel();
    m_error.clear();
    if (target.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    // Opened by path, a link is replaced through: the file it leads to is
    // the target, in its own folder.
    fs::path resolved;
    if (const std::error_code error = platform::resolveLinks(target, resolved)) {
        m_error = error;
        return fail(0);
    }
    platform::Folder folder;
    const fs::path parent = resolved.parent_path();
    if (const std::error_code error = folder.open(parent.empty() ? fs::path(".") : parent)) {
        m_error = error;
        return fail(0);
    }
    return open(folder, resolved.filename(), replaceExisting);
}

std::error_code AtomicFile::open(const platform::Folder &folder, const fs::path &name, bool replaceExisting)
{
    cancel();
    m_error.clear();
    m_replace = replaceExisting;
    m_attributes.reset();
    m_times.reset();
    m_expected.reset();
    m_source = nullptr;
    m_sourceWritten = false;
    if (!folder.isOpen() || name.empty())
        return fail(ERROR_INVALID_PARAMETER);
    m_target = folder.path() / name;

    // A folder at the name fails now; a link there fails at the commit.
    win::Entry entry;
    if (!win::openEntry(m_target, entry) && entry.folder() && !entry.link)
        return fail(ERROR_ACCESS_DENIED); // what opening a folder as a file gives

    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = folder.path() / tempNameFor(name.native());
        const HANDLE h = ::CreateFileW(apiPath(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = asInt(h);
            m_temp = temp;
            win::tempFilesInProgress().add(h);
            return {};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return fail(static_cast<int>(error));
    }
    return fail(ERROR_FILE_EXISTS);
}

std::error_code AtomicFile::write(const void *data, std::size_t size)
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
    return {};
}

std::error_code AtomicFile::copyFrom(const platform::SourceFile &source, std::uint64_t offset, std::uint64_t size)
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
            return fail(win::kSourceEndedEarly);
        if (write(buffer.data(), got))
            return m_error;
        offset += got;
        size -= got;
    }
    return {};
}

// The extended attributes of NTFS, its alternate data streams (the
// Zone.Identifier of a download among them) and the file's own ACL are not
// carried over; the new file inherits its folder's ACL like any new file.
std::error_code AtomicFile::copyExtendedAttributesFrom(const platform::SourceFile &)
{
    return m_handle != -1 ? std::error_code() : fail(ERROR_INVALID_HANDLE);
}

std::error_code AtomicFile::flush()
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    return ::FlushFileBuffers(asHandle(m_handle)) ? std::error_code() : fail(static_cast<int>(::GetLastError()));
}

std::error_code AtomicFile::commit(bool durable)
{
    if (asHandle(m_handle) == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    const HANDLE h = asHandle(m_handle);
    // Times on the handle: the writes through it are done, so nothing moves
    // them again before the close.
    if (m_times && !win::setTimesOf(h, *m_times))
        return fail(static_cast<int>(::GetLastError()));
    if (durable && flush())
        return m_error;

    // What is at the name now, a link not followed: a link is never
    // written through, nor a folder replaced.
    win::Entry old;
    bool exists = true;
    if (const std::error_code error = win::openEntry(m_target, old)) {
        const bool missing = error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND;
        if (!missing || old.handle != INVALID_HANDLE_VALUE)
            return fail(error.value());
        exists = false;
    }
    if (exists && old.link) {
        m_error = win::linkError();
        return fail(0);
    }
    if (exists && old.folder())
        return fail(ERROR_ACCESS_DENIED);
    // The target must still be the file that was read, unchanged: a name
    // swapped meanwhile for another file is not replaced.
    if (m_expected) {
        platform::FileSnapshot now;
        if (!exists || !win::snapshotOf(old.handle, now) || now != *m_expected)
            return fail(win::kTargetChanged);
    }
    const DWORD oldWord = exists ? old.info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
    // Windows refuses to move a file over one that is open anywhere, this
    // look at it included.
    if (exists)
        ::CloseHandle(old.release());

    m_handle = asInt(INVALID_HANDLE_VALUE);
    if (!win::tempFilesInProgress().close(h))
        return fail(static_cast<int>(::GetLastError()));

    // The watched source kept writers out until now; Windows will not
    // replace it while it is open.
    if (m_source) {
        if (m_source->writerArrived()) {
            m_sourceWritten = true;
            return fail(ERROR_SHARING_VIOLATION);
        }
        m_source->close();
    }

    // The new file takes the attributes asked for, else the old file's. They
    // go on before the move, which keeps them, so that the target never
    // shows the new contents without them. MoveFileExW cannot replace a
    // READONLY file, so the old one loses READONLY for the move and gets it
    // back if the move fails.
    const std::wstring target = apiPath(m_target);
    const std::wstring temp = apiPath(m_temp);
    std::optional<DWORD> word;
    if (m_attributes)
        word = static_cast<DWORD>(*m_attributes);
    else if (exists)
        word = oldWord;
    if (word && !::SetFileAttributesW(temp.c_str(), win::settable(*word)))
        return fail(static_cast<int>(::GetLastError()));
    bool clearedReadOnly = false;
    if (m_replace && exists && (oldWord & FILE_ATTRIBUTE_READONLY)) {
        if (!::SetFileAttributesW(target.c_str(), win::settable(oldWord & ~FILE_ATTRIBUTE_READONLY)))
            return fail(static_cast<int>(::GetLastError()));
        clearedReadOnly = true;
    }

    DWORD flags = durable ? MOVEFILE_WRITE_THROUGH : 0;
    if (m_replace)
        flags |= MOVEFILE_REPLACE_EXISTING;
    if (!::MoveFileExW(temp.c_str(), target.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (clearedReadOnly)
            ::SetFileAttributesW(target.c_str(), win::settable(oldWord));
        return fail(static_cast<int>(error));
    }
    m_temp.clear();
    return {};
}
