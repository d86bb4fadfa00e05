// POSIX side of AtomicFile: the new file is made, filled, given its mode,
// times and extended attributes, and swapped in, all relative to the open
// folder that holds the target.
#include "platform/atomicfile.h"

#include "platform/posix_common.h"
#include "platform/provenance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace fs = std::filesystem;

namespace {

// Longest piece of the target's name that goes into a temporary name, so
// that ".<piece>.<16 hex digits>.vtmp" stays within NAME_MAX (255 bytes).
constexpr std::size_t kMaxNamePiece = 200;

std::string tempNameFor(const std::string &name)
{
    std::string piece = name;
    if (piece.size() > kMaxNamePiece) {
        std::size_t cut = kMaxNamePiece;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80)
            --cut;
        piece.resize(cut);
    }
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now
            ^ (static_cast<std::uint64_t>(::getpid()) << 48);
    }());
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(generator()));
    return "." + piece + "." + random + ".vtmp";
}

// The mode a new file gets from the umask, read without changing it (the
// umask() call would, for a moment, for every thread).
mode_t defaultFileMode()
{
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value);
                    break;
                }
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Sets the access and write times of an open file (creation time cannot be
// set on POSIX); false with errno on failure.
bool setTimesOf(int fd, const fileattr::FileTimes &times)
{
    timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (times.access && !posix::toTimespec(*times.access, ts[0])) {
        errno = EINVAL;
        return false;
    }
    if (times.write && !posix::toTimespec(*times.write, ts[1])) {
        errno = EINVAL;
        return false;
    }
    if (!times.access && !times.write)
        return true;
    return ::futimens(fd, ts) == 0;
}

// The failure errno holds, as an error code.
std::error_code lastError()
{
    return std::error_code(errno, std::system_category());
}

// Copies every extended attribute of one open file to another but the notes
// of where it came from (provenance.h). Attributes the process may not set
// (security.* for a normal user) and a target filesystem without them at all
// are passed over.
std::error_code copyExtendedAttributes(int from, int to)
{
#if defined(__linux__)
    std::vector<char> names(1024);
    ssize_t length;
    while ((length = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (length < 0)
        return errno == ENOTSUP ? std::error_code() : lastError();
    std::vector<char> value;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char *name = names.data() + at;
        if (platform::isProvenanceAttribute(name))
            continue;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size) + 1);
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size < 0)
            continue;
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (errno == ENOTSUP || ((errno == EPERM || errno == EACCES) && std::strncmp(name, "user.", 5) != 0))
                continue;
            return lastError();
        }
    }
#else
    (void)from;
    (void)to;
#endif
    return {};
}

// Renames from onto to (both in folder) only if nothing is called to, atomically.
std::error_code renameNoReplace(int folder, const char *from, const char *to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return lastError();
    // Kernel or filesystem without the flag: a hard link does the same.
#endif
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return {};
    }
    return lastError();
}

// The failure of naming the new file where something is already: EEXIST,
// told apart as a replacing commit tells it (a link, a folder).
int takenNameError(int folder, const char *name, int error)
{
    struct stat st;
    if (error != EEXIST || ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return error;
    return S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

} // namespace

AtomicFile::~AtomicFile()
{
    cancel();
}

void AtomicFile::closeHandle()
{
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle));
        m_handle = -1;
    }
}

void AtomicFile::cancel()
{
    closeHandle();
    if (!m_temp.empty()) {
        ::unlinkat(static_cast<int>(m_folder), m_temp.c_str(), 0);
        m_temp.clear();
    }
    m_unnamed = false;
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
        return fail(ENOENT);
    fs::path resolved;
    if (const std::error_code error = platform::resolveLinks(target, resolved))
        return fail(error.value());
    platform::Folder folder;
    const fs::path parent = resolved.parent_path();
    if (const std::error_code error = folder.open(parent.empty() ? fs::path(".") : parent))
        return fail(error.value());
    // Opened by path, a folder at the name fails at once.
    struct stat st;
    if (::fstatat(static_cast<int>(folder.nativeHandle()), resolved.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    m_ownFolder = std::move(folder);
    return open(m_ownFolder, resolved.filename(), replaceExisting);
}

namespace {

#if defined(__linux__) && defined(O_TMPFILE)
// Whether /proc is there to name an unnamed file through: asked once.
bool procFdAvailable()
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}
#endif

} // namespace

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
    m_folder = folder.nativeHandle();
    if (m_folder < 0)
        return fail(EBADF);
    m_target = name;
    const int dir = static_cast<int>(m_folder);

#if defined(__linux__) && defined(O_TMPFILE)
    // No name until the commit: a killed process leaves nothing behind. The
    // commit names it through /proc, so only where /proc is there.
    if (procFdAvailable()) {
        const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_handle = fd;
            m_unnamed = true;
            return {};
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return fail(errno);
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = tempNameFor(name.native());
        // No access for others while it is being written; the mode it ends
        // with is set at the commit.
        const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            m_handle = fd;
            m_temp = temp;
            return {};
        }
        if (errno != EEXIST && errno != EINTR)
            return fail(errno);
    }
    return fail(EEXIST);
}

std::error_code AtomicFile::write(const void *data, std::size_t size)
{
    if (m_handle < 0)
        return fail(EBADF);
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(m_handle), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code AtomicFile::copyFrom(const platform::SourceFile &source, std::uint64_t offset, std::uint64_t size)
{
    if (m_handle < 0)
        return fail(EBADF);
#if defined(__linux__)
    // Inside the kernel: the bytes never come up to this process.
    const int in = static_cast<int>(source.nativeHandle());
    const int out = static_cast<int>(m_handle);
    while (size > 0) {
        off64_t from = static_cast<off64_t>(offset);
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, chunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                || errno == EBADF || errno == EPERM || errno == ETXTBSY)
                break; // no such copy between these two files: through a buffer below
            return fail(errno);
        }
        if (n == 0)
            return fail(EIO); // the source is shorter than planned
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
    }
#endif
    if (size == 0)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    while (size > 0) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (const std::error_code error = source.readAt(offset, buffer.data(), want, got))
            return fail(error.value());
        if (got == 0)
            return fail(EIO);
        if (write(buffer.data(), got))
            return m_error;
        offset += got;
        size -= got;
    }
    return {};
}

std::error_code AtomicFile::copyExtendedAttributesFrom(const platform::SourceFile &source)
{
    if (m_handle < 0)
        return fail(EBADF);
    if (const std::error_code error = copyExtendedAttributes(static_cast<int>(source.nativeHandle()), static_cast<int>(m_handle)))
        return fail(error.value());
    return {};
}

std::error_code AtomicFile::flush()
{
    if (m_handle < 0)
        return fail(EBADF);
#if defined(__APPLE__)
    const int synced = ::fsync(static_cast<int>(m_handle));
#else
    const int synced = ::fdatasync(static_cast<int>(m_handle));
#endif
    return synced == 0 ? std::error_code() : fail(errno);
}

std::error_code AtomicFile::commit(bool durable)
{
    if (m_handle < 0)
        return fail(EBADF);
    const int fd = static_cast<int>(m_handle);
    const int dir = static_cast<int>(m_folder);
    const char *name = m_target.c_str();

    // What is at the name now. A file replaced in place must still be the
    // file that was read; a link is never written through. Without
    // replacing, the naming below fails on whatever is there.
    struct stat old;
    const bool exists = (m_replace || m_expected) && ::fstatat(dir, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (m_expected) {
        platform::FileSnapshot now;
        if (exists)
            posix::snapshotOf(old, now);
        if (!exists || now != *m_expected)
            return fail(EAGAIN);
    }
    if (exists && S_ISLNK(old.st_mode))
        return fail(ELOOP);
    if (exists && S_ISDIR(old.st_mode))
        return fail(EISDIR);

    // An existing file hands on its owner, group and permission bits. Owner
    // first: changing it may clear set-user-ID bits that fchmod then puts back.
    mode_t wanted = defaultFileMode();
    if (exists) {
        struct stat mine;
        if (::fstat(fd, &mine) != 0)
            return fail(errno);
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            // Only root may give a file away; without it the new file stays
            // the writer's, which is what saving a file does anyway.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
        wanted = old.st_mode & 07777;
    }
    if (m_attributes)
        wanted = static_cast<mode_t>(*m_attributes & 07777);
    if (::fchmod(fd, wanted) != 0) {
        const int error = errno;
        struct stat mine;
        if (::fstat(fd, &mine) != 0 || (mine.st_mode & 07777) != wanted)
            return fail(error);
    }
    if (m_times && !setTimesOf(fd, *m_times))
        return fail(errno ? errno : EINVAL);
    if (durable && flush())
        return m_error;

    // The target must still be the file that was read, unchanged: a name
    // swapped meanwhile for another file is not replaced.
    if (m_expected) {
        platform::FileSnapshot now;
        struct stat st;
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(EAGAIN);
        posix::snapshotOf(st, now);
        if (now != *m_expected)
            return fail(EAGAIN);
    }

    if (m_unnamed) {
        // Give the unnamed file a name: straight at the target when nothing
        // may be replaced (fails if something is there), else beside it first.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (!m_replace) {
            if (::linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW) != 0)
                return fail(takenNameError(dir, name, errno));
            closeHandle();
            m_unnamed = false;
            if (durable)
                ::fsync(dir);
            return {};
        }
        for (int attempt = 0; m_temp.empty() && attempt < 100; ++attempt) {
            const fs::path temp = tempNameFor(m_target.native());
            if (::linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_temp = temp;
            else if (errno != EEXIST)
                return fail(errno);
        }
        if (m_temp.empty())
            return fail(EEXIST);
        m_unnamed = false;
    }

    // Last: a writer that opened the source meanwhile still waits on its
    // lease, so it is seen here. One that opens it between this look and the
    // rename is not: no rename can be atomic with the opens of others.
    if (m_source && m_source->writerArrived()) {
        m_sourceWritten = true;
        return fail(ETXTBSY);
    }

    // Still open for writing while it has a name: that is how a later run
    // tells a live temporary file from one a killed run left (leftovers.h).
    if (m_replace) {
        if (::renameat(dir, m_temp.c_str(), dir, name) != 0)
            return fail(errno);
    } else if (const std::error_code error = renameNoReplace(dir, m_temp.c_str(), name)) {
        return fail(takenNameError(dir, name, error.value()));
    }
    m_temp.clear();
    closeHandle();
    // The new contents are in place whatever this says; some filesystems
    // cannot sync a folder at all, so it is best effort.
    if (durable)
        ::fsync(dir);
    return {};
}
