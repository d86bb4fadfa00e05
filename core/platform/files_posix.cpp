// POSIX side of the platform layer's files and folders: permission bits,
// nanosecond times, sources opened once, folders listed and entered through
// their descriptors. Linux first; builds on the BSDs and macOS too.
#include "platform/fileattributes.h"
#include "platform/files.h"

#include "platform/posix_common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fileattr {

// Gives nullopt when stat fails. The mask drops the file type and keeps the permission, set-ID and
// sticky bits: st_mode 0100644 comes back as 0644. Links are followed, so the word is the
// target's.
std::optional<std::uint32_t> readAttributes(const fs::path &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

bool writeAttributes(const fs::path &path, std::uint32_t word)
{
    return ::chmod(path.c_str(), static_cast<mode_t>(word & 07777)) == 0;
}

FileTimes readTimes(const fs::path &path)
{
    FileTimes times;
    if (posix::timesFromStatx(AT_FDCWD, path.c_str(), 0, times))
        return times;
    // No statx in the kernel: plain stat, without birth time.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return times;
    times.access = posix::fromTimespec(posix::accessTime(st));
    times.write = posix::fromTimespec(posix::writeTime(st));
#if defined(__APPLE__)
    // Zero or less counts as no birth time known, and creation then stays unset.
    if (st.st_birthtimespec.tv_sec > 0)
        times.creation = posix::fromTimespec(st.st_birthtimespec);
#endif
    return times;
}

// All or nothing: one utimensat call sets both times, and the result is the mask of those set, or
// 0. With only write given, ts[0] keeps UTIME_OMIT, the access time stays as it was, and the
// result is Write.
unsigned writeTimes(const fs::path &path, const FileTimes &times)
{
    // Creation (birth) time cannot be set through POSIX: not attempted.
    timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    unsigned mask = 0;
    if (times.access) {
        // A time that does not fit a timespec fails the whole call before the file is touched.
        if (!posix::toTimespec(*times.access, ts[0]))
            return 0;
        mask |= Access;
    }
    if (times.write) {
        if (!posix::toTimespec(*times.write, ts[1]))
            return 0;
        mask |= Write;
    }
    // A creation time alone also ends here, since it sets no bit.
    if (mask == 0)
        return 0;
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 ? mask : 0;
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
    // Both destructors run, so only one object may keep the descriptor. The lease goes with the
    // open file, so m_watching moves along with it.
    other.m_handle = -1;
    other.m_watching = false;
}

SourceFile &SourceFile::operator=(SourceFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        m_watching = other.m_watching;
        other.m_handle = -1;
        other.m_watching = false;
    }
    return *this;
}

// May be called repeatedly: -1 marks nothing open. Each way of opening calls it first, so after a
// failed open the object holds no file, not the previous one.
void SourceFile::close()
{
    // A lease belongs to the open file, which has no other descriptor: the
    // close ends the watch without an unlock before it.
    m_watching = false;
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

namespace {

#if defined(F_SETLEASE)
// The system tells a lease holder that its lease is being broken with
// SIGIO, whose default action ends the process. The watch asks the lease
// itself (F_GETLEASE) instead, so the signal is ignored unless the program
// handles it already.
void ignoreLeaseSignal()
{
    // Signal handling belongs to the whole process, so it is looked at once, whichever thread
    // takes the first lease.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // With SA_SIGINFO the handler is in sa_sigaction, which may share storage with sa_handler.
        // The flag is therefore tested before sa_handler is compared.
        if (::sigaction(SIGIO, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

// A read lease on fd (open for reading only): granted only while nobody has
// the file open for writing.
WriterWatch takeReadLease(int fd)
{
    // Must come before the lease is taken: a writer could break it right after the grant.
    ignoreLeaseSignal();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        return WriterWatch::Watching;
    // EAGAIN: a writer has it open. EACCES: another owner's file without
    // CAP_LEASE; EINVAL: not a local regular file, or leases turned off.
    return errno == EAGAIN || errno == EBUSY ? WriterWatch::Writing : WriterWatch::Unavailable;
}
#endif

} // namespace

WriterWatch SourceFile::watchWriters()
{
    if (m_handle < 0)
        return WriterWatch::Unavailable;
    // A repeated call takes no second lease but asks after the one held. Once that is broken the
    // answer stays Writing until close(), because m_watching is not cleared here.
    if (m_watching)
        return writerArrived() ? WriterWatch::Writing : WriterWatch::Watching;
#if defined(F_SETLEASE)
    const WriterWatch watch = takeReadLease(static_cast<int>(m_handle));
    // Only a granted lease starts the watch. After Writing or Unavailable the next call tries for
    // a lease again.
    m_watching = watch == WriterWatch::Watching;
    return watch;
#else
    return WriterWatch::Unavailable;
#endif
}

// False when no watch was started. During a watch a failing fcntl returns -1, which differs from
// F_RDLCK and so counts as a writer too.
bool SourceFile::writerArrived() const
{
#if defined(F_SETLEASE)
    // A lease being broken already reads as what the breaker needs: none.
    return m_watching && ::fcntl(static_cast<int>(m_handle), F_GETLEASE) != F_RDLCK;
#else
    return false;
#endif
}

// Follows links and accepts folders and devices as well; snapshot() tells through its regular
// field what was opened.
std::error_code SourceFile::open(const fs::path &path)
{
    close();
    // O_NONBLOCK: a FIFO named like a photo must not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return posix::lastError();
    m_handle = fd;
    return {};
}

// The name is looked up from the folder's descriptor, so renaming or replacing the folder's path
// meanwhile does not lead elsewhere. O_NOFOLLOW refuses a link only as the last component of name.
std::error_code SourceFile::openIn(const Folder &folder, const fs::path &name)
{
    close();
    const int fd = ::openat(static_cast<int>(folder.nativeHandle()), name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return posix::lastError();
    m_handle = fd;
    return {};
}

// The caller keeps its own handle and still has to close it; this object closes only the
// duplicate. Both share one file position, which readAt does not use.
std::error_code SourceFile::openDuplicate(std::intptr_t handle)
{
    close();
    // Checked before the cast to int: where intptr_t has 64 bits, 0x100000001 would be cut to 1,
    // another valid descriptor.
    if (handle < 0 || handle > INT_MAX)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return posix::lastError();
    m_handle = fd;
    return {};
}

// Writes at the handle's current position until every byte is out. After an error, part of the
// data may already be in the file.
std::error_code writeAllTo(std::intptr_t handle, const void *data, std::size_t size)
{
    if (handle < 0 || handle > INT_MAX)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from what was taken.
        // Requests are capped at 1 GiB: 2.5 GiB needs at least three calls, of 1, 1 and 0.5 GiB.
        const ssize_t n = ::write(static_cast<int>(handle), bytes, std::min<std::size_t>(size, 1u << 30));
        if (n < 0) {
            // Interrupted before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return posix::lastError();
        }
        // No progress and no errno: without this the loop might never end.
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        bytes += n;
        size -= std::size_t(n);
    }
    return {};
}

// Tells what the platform can do, not what a given pair of files allows: copyRangeTo may still go
// through its buffer.
bool copiesInKernel()
{
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

// Reads from offset in source and writes at the handle's current position. Both loops advance the
// same offset and size, so the second continues where the first stopped: if the kernel copies 1
// GiB of 3 and then refuses, the buffer loop starts at offset + 1 GiB with 2 GiB left.
std::error_code copyRangeTo(std::intptr_t handle, const SourceFile &source, std::uint64_t offset, std::uint64_t size)
{
    if (handle < 0 || handle > INT_MAX)
        return std::make_error_code(std::errc::bad_file_descriptor);
#if defined(__linux__)
    // Inside the kernel where both ends allow it: the bytes never come up here.
    while (size > 0) {
        // The call updates the offset it is given, so it gets a copy. Passing one also leaves the
        // source's own file position alone. The null output offset makes the kernel advance the
        // handle's position, from which writeAllTo can carry on.
        off64_t from = static_cast<off64_t>(offset);
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        const ssize_t n = ::copy_file_range(static_cast<int>(source.nativeHandle()), &from, static_cast<int>(handle),
                                            nullptr, chunk, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF
                || errno == EPERM || errno == ETXTBSY)
                break; // no such copy between these two: through a buffer below
            return posix::lastError();
        }
        // Nothing more to read at offset although size bytes were promised, as when the source has
        // shrunk. A short copy must not pass for success.
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::uint64_t>(n);
    }
#endif
    // Either the kernel copied it all or nothing was asked for; no buffer is needed.
    if (size == 0)
        return {};
    // At most 1 MiB, and no larger than the rest: 10 bytes left get a 10-byte buffer.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    while (size > 0) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (const std::error_code error = source.readAt(offset, buffer.data(), want, got))
            return error;
        if (got == 0)
            return std::make_error_code(std::errc::io_error);
        // Writes got, not want, because a read may come up short; the next round asks for the
        // remainder.
        if (const std::error_code error = writeAllTo(handle, buffer.data(), got))
            return error;
        offset += got;
        size -= got;
    }
    return {};
}

namespace {

// One look at an open file: its snapshot and, when asked, its permission
// bits and times. statx where the kernel has it, so that the birth time
// comes with the rest; fstat otherwise, or for what statx left out.
std::error_code lookAt(int fd, FileSnapshot &snapshot, std::optional<std::uint32_t> *attributes,
                       fileattr::FileTimes *times)
{
#if defined(VANTELLE_HAVE_STATX)
    // What the answer cannot do without. The birth time is requested as an extra and left out
    // here, since many file systems have none.
    constexpr unsigned Needed = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME
        | STATX_CTIME | STATX_ATIME;
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, Needed | STATX_BTIME, &stx) == 0) {
        // statx can succeed without supplying every field. If a needed one is absent, control
        // falls through to fstat, which fills everything itself.
        if ((stx.stx_mask & Needed) == Needed) {
            const auto timeOf = [](const struct statx_timestamp &ts) {
                return fileattr::FileTime{ts.tv_sec, ts.tv_nsec};
            };
            // The encoding fstat gives st_dev, so that identities compare
            // with those of fstatat.
            snapshot.id = {static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor)),
                           static_cast<std::uint64_t>(stx.stx_ino)};
            snapshot.size = static_cast<std::uint64_t>(stx.stx_size);
            snapshot.write = timeOf(stx.stx_mtime);
            snapshot.change = timeOf(stx.stx_ctime);
            snapshot.regular = S_ISREG(stx.stx_mode);
            snapshot.links = static_cast<std::uint64_t>(stx.stx_nlink);
            if (attributes)
                *attributes = static_cast<std::uint32_t>(stx.stx_mode & 07777);
            if (times) {
                *times = fileattr::FileTimes();
                times->access = timeOf(stx.stx_atime);
                times->write = timeOf(stx.stx_mtime);
                if (stx.stx_mask & STATX_BTIME)
                    times->creation = timeOf(stx.stx_btime);
            }
            return {};
        }
    } else if (errno != ENOSYS) {
        // Only ENOSYS, a kernel without statx, goes on to fstat; other errors are final.
        return posix::lastError();
    }
#endif
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return posix::lastError();
    posix::snapshotOf(st, snapshot);
    if (attributes)
        *attributes = static_cast<std::uint32_t>(st.st_mode & 07777);
    if (times) {
        *times = fileattr::FileTimes();
        times->access = posix::fromTimespec(posix::accessTime(st));
        times->write = posix::fromTimespec(posix::writeTime(st));
#if defined(__APPLE__)
        if (st.st_birthtimespec.tv_sec > 0)
            times->creation = posix::fromTimespec(st.st_birthtimespec);
#endif
    }
    return {};
}

} // namespace

std::error_code SourceFile::snapshot(FileSnapshot &out) const
{
    return lookAt(static_cast<int>(m_handle), out, nullptr, nullptr);
}

// One look fills everything, so size, permission bits and times belong together. Calling
// snapshot(), attributes() and times() in turn could straddle a change. On failure out holds its
// default state.
std::error_code SourceFile::examine(SourceState &out) const
{
    out = SourceState();
    return lookAt(static_cast<int>(m_handle), out.snapshot, &out.attributes, &out.times);
}

// Success with got at 0 means the end of the file, provided size is not 0. Fewer bytes than asked
// is no error, so callers loop. pread takes its own offset, so reads do not disturb each other's
// position.
std::error_code SourceFile::readAt(std::uint64_t offset, void *buffer, std::size_t size,
                                   std::size_t &got) const
{
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(m_handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            got = 0;
            return posix::lastError();
        }
    }
}

std::optional<std::uint32_t> SourceFile::attributes() const
{
    struct stat st;
    if (::fstat(static_cast<int>(m_handle), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

fileattr::FileTimes SourceFile::times() const
{
    fileattr::FileTimes times;
    const int fd = static_cast<int>(m_handle);
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so a rename of the file
    // makes no difference.
    if (posix::timesFromStatx(fd, "", AT_EMPTY_PATH, times))
        return times;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return times;
    times.access = posix::fromTimespec(posix::accessTime(st));
    times.write = posix::fromTimespec(posix::writeTime(st));
    return times;
}

Folder::~Folder()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

Folder::Folder(Folder &&other) noexcept : m_handle(other.m_handle), m_id(other.m_id), m_path(std::move(other.m_path))
{
    other.m_handle = -1;
}

Folder &Folder::operator=(Folder &&other) noexcept
{
    // Moving onto itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        if (m_handle >= 0)
            ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        m_id = other.m_id;
        m_path = std::move(other.m_path);
        other.m_handle = -1;
    }
    return *this;
}

namespace {

// Takes over fd: on success it passes to handle, on failure it is closed here. Call it straight
// after the open, because a negative fd is explained by errno.
std::error_code adopt(int fd, std::intptr_t &handle, FileId &id)
{
    if (fd < 0)
        return posix::lastError();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Read before the close, which may change errno.
        const std::error_code error = posix::lastError();
        ::close(fd);
        return error;
    }
    handle = fd;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

} // namespace

// Opens a folder one component at a time, for paths longer than the system
// takes in one call; links are followed as open() would.
static int openLongFolderPath(const fs::path &path)
{
    // Each step hands the kernel a single name relative to the folder just opened, so the length
    // limit on whole paths does not apply. For /a/b it opens "/", then "a" from there, then "b".
    int current = ::open(path.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const fs::path &part : path.relative_path()) {
        // After a failure the remaining parts are passed over. A trailing slash yields an empty
        // last part, which names nothing to open.
        if (current < 0 || part.empty())
            continue;
        const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Kept across the close, so that Folder::open's adopt reports why openat failed.
        const int error = errno;
        ::close(current);
        current = next;
        errno = error;
    }
    return current;
}

std::error_code Folder::open(const fs::path &path)
{
    // Built aside and moved in only on success: a failed open leaves the folder held before
    // untouched.
    Folder fresh;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG)
        fd = openLongFolderPath(path);
    const std::error_code error = adopt(fd, fresh.m_handle, fresh.m_id);
    if (!error) {
        fresh.m_path = path;
        *this = std::move(fresh);
    }
    return error;
}

// Follows a link at name, unlike openOrMakeChild. The new path is put together before child is
// replaced, so child may be this very folder.
std::error_code Folder::openChild(const fs::path &name, Folder &child) const
{
    Folder fresh;
    const std::error_code error = adopt(
        ::openat(static_cast<int>(m_handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        fresh.m_handle, fresh.m_id);
    if (!error) {
        fresh.m_path = m_path / name;
        child = std::move(fresh);
    }
    return error;
}

std::error_code Folder::openOrMakeChild(const fs::path &name, Folder &child) const
{
    const int dir = static_cast<int>(m_handle);
    // EEXIST is fine, whether the entry is old or another process just made it. It may be
    // something other than a folder, which the O_DIRECTORY open below refuses. The umask narrows
    // 0777.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)
        return posix::lastError();
    Folder fresh;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // O_NOFOLLOW on a link gives ELOOP, or ENOTDIR with O_DIRECTORY.
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return posix::lastError();
    }
    const std::error_code error = adopt(fd, fresh.m_handle, fresh.m_id);
    if (!error) {
        fresh.m_path = m_path / name;
        child = std::move(fresh);
    }
    return error;
}

std::error_code Folder::stateOf(const fs::path &name, EntryState &state) const
{
    state = EntryState();
    struct stat st;
    // A missing name is an answer, not an error: exists stays false. Other failures are returned.
    // The entry itself is described, so a link to a folder has link true and folder false.
    if (::fstatat(static_cast<int>(m_handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::error_code() : posix::lastError();
    state.exists = true;
    state.link = S_ISLNK(st.st_mode);
    state.folder = S_ISDIR(st.st_mode);
    posix::snapshotOf(st, state.snapshot);
    return {};
}

std::error_code Folder::checkWritable(const fs::path &name) const
{
    // Asks with the real user and group IDs and follows links. A file system mounted read-only is
    // refused as well, with EROFS.
    if (::faccessat(static_cast<int>(m_handle), name.c_str(), W_OK, 0) == 0)
        return {};
    return posix::lastError();
}

// Tries two proofs that a file is abandoned. A read lease shows that nobody has it open for
// writing; where no lease can be had, its age has to do. Links, folders and other users' files are
// left alone.
bool Folder::removeLeftover(const fs::path &name, std::int64_t olderThanSeconds) const
{
    const int dir = static_cast<int>(m_handle);
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || st.st_uid != ::geteuid())
        return false;
#if defined(F_SETLEASE)
    // Nobody writing it: no live run has it, so it goes now, while the lease
    // keeps a writer from opening it. The name must still be the file leased.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat opened;
        WriterWatch watch = WriterWatch::Unavailable;
        // The name may have been given to another file since fstatat, so device and inode must
        // match before a lease is asked for.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino)
            watch = takeReadLease(fd);
        bool removed = false;
        if (watch == WriterWatch::Watching) {
            struct stat now;
            // Checked once more under the lease: same file at the name, lease still unbroken, and
            // only then the unlink.
            removed = ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
                && now.st_ino == st.st_ino && ::fcntl(fd, F_GETLEASE) == F_RDLCK
                && ::unlinkat(dir, name.c_str(), 0) == 0;
        }
        ::close(fd); // ends the lease
        if (watch != WriterWatch::Unavailable)
            return removed; // a live run's, or gone
    }
#endif
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With a limit of 3600, a file written 3599 seconds ago stays and one written 3600 seconds ago
    // goes. A write time in the future gives a negative age and keeps the file for any limit of 0
    // or more.
    if (static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(posix::writeTime(st).tv_sec) < olderThanSeconds)
        return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

// Resolves only the last component, one link per round; links among the parent folders are left to
// the system.
std::error_code resolveLinks(const fs::path &path, fs::path &resolved)
{
    resolved = path;
    // The limit ends loops such as a link to itself. A chain of 39 links still resolves, as the
    // last round is needed to see that the end is no link; 40 give the error.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return {}; // a missing file is reported by whoever opens it
        std::string buffer(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(resolved.c_str(), buffer.data(), buffer.size());
            if (n < 0)
                return posix::lastError();
            // readlink cuts a long target without saying so and adds no terminator. A full buffer
            // may therefore be a cut one: a target of 256 bytes is read again with 512.
            if (static_cast<std::size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(n));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
        const fs::path link(buffer);
        // A relative target counts from the link's own folder: /a/b/link leading to ../c becomes
        // /a/b/../c. The ".." is kept for the system to resolve, since b may itself be a link.
        resolved = link.is_absolute() ? link : resolved.parent_path() / link;
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::error_code Folder::list(std::vector<FolderEntry> &entries) const
{
    const int fd = static_cast<int>(m_handle);
    // closedir closes the descriptor given to fdopendir, and m_handle must outlive the listing.
    // The duplicate shares its read position, so without the rewinddir a second listing would
    // start where the first one ended.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return posix::lastError();
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        // fdopendir takes over the descriptor only when it succeeds, so here it still has to be
        // closed.
        const std::error_code error = posix::lastError();
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    std::error_code error;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart. After a failure the entries read so far stay in the list.
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                error = posix::lastError();
            break;
        }
        const char *name = d->d_name;
        // Skips exactly "." and ".."; a name such as "..x" is an ordinary hidden entry.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        FolderEntry entry;
        entry.name = fs::path(name);
        entry.hidden = name[0] == '.';
        // Plain files need no stat: their type is in the listing.
        if (d->d_type == DT_REG) {
            entry.type = EntryType::File;
        } else {
            entry.link = d->d_type == DT_LNK;
            struct stat st;
            // Follows links, so type is that of what the link leads to. A dangling link becomes
            // Unreadable, with link still true.
            if (::fstatat(fd, name, &st, 0) != 0) {
                entry.type = EntryType::Unreadable;
            } else if (S_ISREG(st.st_mode)) {
                entry.type = EntryType::File;
            } else if (S_ISDIR(st.st_mode)) {
                entry.type = EntryType::Folder;
                entry.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            } else {
                entry.type = EntryType::Other;
            }
            // Some file systems do not give the type in the listing. The stat above went through
            // any link, so a second look at the entry itself is needed.
            if (d->d_type == DT_UNKNOWN) {
                struct stat own;
                entry.link = ::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return error;
}

// Folders already there are no error, and missing parents are made too.
std::error_code makeFolders(const fs::path &path)
{
    std::error_code error;
    fs::create_directories(path, error);
    return error;
}

// Names are compared byte for byte here: A.jpg and a.jpg stay two different names.
fs::path::string_type comparableName(const fs::path &path)
{
    return path.native();
}

// False for a missing file too, since access fails on it.
bool isWritable(const fs::path &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

std::error_code flushFilesystemOf(std::intptr_t nativeHandle)
{
    const int fd = static_cast<int>(nativeHandle);
#if defined(__linux__)
    // Covers the whole file system holding the file, so one call serves many files written there.
    // The fsync in the other branch covers this one file.
    if (::syncfs(fd) == 0)
        return {};
#else
    if (::fsync(fd) == 0)
        return {};
#endif
    return posix::lastError();
}

// Only starts the writing, over the whole file, as a length of 0 means up to its end. It gives no
// promise that data is on disk, so its result is ignored and flushFilesystemOf is still needed.
void startWriteback(std::intptr_t nativeHandle)
{
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    ::sync_file_range(static_cast<int>(nativeHandle), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)nativeHandle;
#endif
}

// The duplicate keeps the file's contents in existence even after its last name is removed or
// replaced. It is the caller's to end with closeKept. On failure it is -1, which closeKept
// accepts.
std::intptr_t keepOpen(std::intptr_t nativeHandle)
{
    return ::fcntl(static_cast<int>(nativeHandle), F_DUPFD_CLOEXEC, 0);
}

void closeKept(std::intptr_t handle)
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

} // namespace platform
