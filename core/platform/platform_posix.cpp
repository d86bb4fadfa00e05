// POSIX side of the platform layer: permission bits, nanosecond time stamps
// and replace-by-rename. Linux first; builds on the BSDs and macOS too.
#include "atomicfile.h"
#include "fileattributes.h"
#include "files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Birth times come from statx (glibc 2.28 and later declare it).
#if defined(__linux__) && defined(STATX_BTIME)
#define VANTELLE_HAVE_STATX 1
#endif

namespace fs = std::filesystem;

namespace {

constexpr long kNanosPerSecond = 1000000000L;

#if defined(__APPLE__)
inline const timespec &accessTime(const struct stat &st) { return st.st_atimespec; }
inline const timespec &writeTime(const struct stat &st) { return st.st_mtimespec; }
#else
inline const timespec &accessTime(const struct stat &st) { return st.st_atim; }
inline const timespec &writeTime(const struct stat &st) { return st.st_mtim; }
#endif

// Seconds may be negative and the nanoseconds still count forward: tv_sec -2 with tv_nsec
// 500000000 is 1.5 seconds before the epoch. toTimespec expects the same form back.
fileattr::FileTime fromTimespec(const timespec &ts)
{
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// false when the time does not fit a timespec (nanoseconds or a time_t range)
bool toTimespec(const fileattr::FileTime &t, timespec &ts)
{
    if (t.nanoseconds >= static_cast<std::uint32_t>(kNanosPerSecond))
        return false;
    const auto seconds = static_cast<time_t>(t.seconds);
    // The cast must survive the round trip. With a 32-bit time_t, 2147483648 would come back as
    // -2147483648 and is refused instead of being stored as a date in 1901.
    if (static_cast<std::int64_t>(seconds) != t.seconds)
        return false;
    ts.tv_sec = seconds;
    ts.tv_nsec = static_cast<long>(t.nanoseconds);
    return true;
}

// Longest piece of the target's name that goes into a temporary name, so
// that ".<piece>.<16 hex digits>.vtmp" stays within NAME_MAX (255 bytes).
constexpr std::size_t kMaxNamePiece = 200;

// Builds a hidden sibling name for the temporary file. The name is only probably unique;
// AtomicFile::open creates it with O_EXCL and asks for another one on a clash.
std::string tempNameFor(const std::string &name)
{
    std::string piece = name;
    if (piece.size() > kMaxNamePiece) {
        // If a three-byte character fills bytes 199 to 201, byte 200 is a continuation byte, so
        // cut moves back to 199 and the whole character is dropped. The longest result is 1 + 200
        // + 1 + 16 + 5 = 223 bytes.
        std::size_t cut = kMaxNamePiece;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80)
            --cut;
        piece.resize(cut);
    }
    // Seeded once per thread, so threads need no lock and draw from separate sequences. Clock and
    // process id are mixed in so that the seed does not rest on random_device alone.
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now
            ^ (static_cast<std::uint64_t>(::getpid()) << 48);
    }());
    // Sixteen hex digits and the terminating null.
    char random[17];
    std::snprintf(random, sizeof random, "%016llx",
                  static_cast<unsigned long long>(generator()));
    return "." + piece + "." + random + ".vtmp";
}

// Follows symbolic links from path to the file they finally name, which may
// not exist yet (a dangling link names the file it would create).
bool resolveLinks(const fs::path &path, fs::path &resolved, int &error)
{
    resolved = path;
    // Each pass follows one link, and the next pass finds out whether the result is a link again.
    // A chain of 39 links therefore still resolves, while 40 links or a loop end in ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true; // a missing file or folder is reported when creating beside it
        std::string buffer(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(resolved.c_str(), buffer.data(), buffer.size());
            if (n < 0) {
                error = errno;
                return false;
            }
            // readlink cuts a long result silently and adds no null, so a completely filled buffer
            // may be truncated. A link text of exactly 256 bytes is read again with 512.
            if (static_cast<std::size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(n));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
        const fs::path link(buffer);
        // A relative link counts from the folder that holds the link, not from the working
        // directory: /a/b/x pointing to ../c becomes /a/b/../c. The dots stay for the kernel to
        // resolve.
        resolved = link.is_absolute() ? link : resolved.parent_path() / link;
    }
    error = ELOOP;
    return false;
}

// Sets the access and write times of an open file (creation time cannot be
// set on POSIX); false with errno on failure.
bool setTimesOf(int fd, const fileattr::FileTimes &times)
{
    // Slot 0 is the access time and slot 1 the write time, as futimens expects. UTIME_OMIT leaves
    // a time that was not asked for as it is.
    timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (times.access && !toTimespec(*times.access, ts[0])) {
        // toTimespec does not set errno, and commit reads errno to report why this failed.
        errno = EINVAL;
        return false;
    }
    if (times.write && !toTimespec(*times.write, ts[1])) {
        errno = EINVAL;
        return false;
    }
    if (!times.access && !times.write)
        return true;
    return ::futimens(fd, ts) == 0;
}

timespec changeTime(const struct stat &st)
{
#if defined(__APPLE__)
    return st.st_ctimespec;
#else
    return st.st_ctim;
#endif
}

// Shared by SourceFile::snapshot and AtomicFile::commit, so that both sides of the comparison in
// commit are filled in the same way.
void snapshotOf(const struct stat &st, platform::FileSnapshot &out)
{
    out.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.write = fromTimespec(writeTime(st));
    // The kernel moves the change time itself and utimensat cannot set it back, so it shows a
    // rewrite even when the write time was restored afterwards. A chmod moves it too.
    out.change = fromTimespec(changeTime(st));
    out.regular = S_ISREG(st.st_mode);
}

// Must run before another call can overwrite errno; cleanup such as close comes after it.
std::error_code lastError()
{
    return std::error_code(errno, std::system_category());
}

// A rename is a change to the folder, so syncing the file alone does not make its new name
// durable. An empty folder is what parent_path gives for a bare file name and means the working
// directory.
void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The new contents are in place whatever this says; some filesystems
    // cannot sync a folder at all (EINVAL), so it is best effort.
    ::fsync(fd);
    ::close(fd);
}

// Renames from onto to only if nothing is called to, atomically.
int renameNoReplace(const char *from, const char *to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only errors that say the flag is unsupported lead on to the hard link. Others, such as
    // EEXIST for a taken name, are the final answer, returned as an errno value.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // Kernel or filesystem without the flag: a hard link does the same.
#endif
    // link fails with EEXIST when the name is taken, which gives the no-replace guarantee. For a
    // moment the file has both names, then the temporary one is removed.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    return errno;
}

} // namespace

namespace fileattr {

std::optional<std::uint32_t> readAttributes(const fs::path &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Keeps the nine permission bits plus set-user-ID, set-group-ID and sticky, and drops the file
    // type: 0100644 becomes 0644.
    return static_cast<std::uint32_t>(st.st_mode & 07777);
}

bool writeAttributes(const fs::path &path, std::uint32_t word)
{
    return ::chmod(path.c_str(), static_cast<mode_t>(word & 07777)) == 0;
}

// A time that could not be read stays empty, so a failed call returns a FileTimes with nothing
// set. Symbolic links are followed.
FileTimes readTimes(const fs::path &path)
{
    FileTimes times;
#if defined(VANTELLE_HAVE_STATX)
    struct statx stx;
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT,
                STATX_ATIME | STATX_MTIME | STATX_BTIME, &stx) == 0) {
        const auto convert = [](const struct statx_timestamp &ts) {
            return FileTime{ts.tv_sec, ts.tv_nsec};
        };
        // The call can succeed without delivering each requested field. The mask tells which ones
        // the filesystem really filled in; birth time is the one often missing.
        if (stx.stx_mask & STATX_BTIME)
            times.creation = convert(stx.stx_btime);
        if (stx.stx_mask & STATX_ATIME)
            times.access = convert(stx.stx_atime);
        if (stx.stx_mask & STATX_MTIME)
            times.write = convert(stx.stx_mtime);
        return times;
    }
    // Other errors concern the path itself, and plain stat would meet them as well.
    if (errno != ENOSYS)
        return times;
    // No statx in the kernel: plain stat, without birth time.
#endif
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return times;
    times.access = fromTimespec(accessTime(st));
    times.write = fromTimespec(writeTime(st));
#if defined(__APPLE__)
    // A birth time of zero or below is taken as not known and left empty.
    if (st.st_birthtimespec.tv_sec > 0)
        times.creation = fromTimespec(st.st_birthtimespec);
#endif
    return times;
}

// Returns the mask of times that were set. If one of the requested times does not fit a timespec,
// nothing is written and the result is 0.
unsigned writeTimes(const fs::path &path, const FileTimes &times)
{
    // Creation (birth) time cannot be set through POSIX: not attempted.
    timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    unsigned mask = 0;
    if (times.access) {
        if (!toTimespec(*times.access, ts[0]))
            return 0;
        mask |= Access;
    }
    if (times.write) {
        if (!toTimespec(*times.write, ts[1]))
            return 0;
        mask |= Write;
    }
    if (mask == 0)
        return 0;
    // One call carries both times, so the answer is the full mask or 0, not a part of it.
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 ? mask : 0;
}

} // namespace fileattr

// Without a successful commit this deletes the temporary file. After one, the handle is -1 and
// m_temp is empty, so nothing happens.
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

// fdatasync leaves out metadata that is not needed to read the data back. A failure goes through
// fail, which also discards the temporary file.
bool AtomicFile::flush()
{
    if (m_handle < 0)
        return fail(EBADF);
#if defined(__APPLE__)
    const int synced = ::fsync(static_cast<int>(m_handle));
#else
    const int synced = ::fdatasync(static_cast<int>(m_handle));
#endif
    return synced == 0 || fail(errno);
}

// Appends size bytes of source, starting at offset, at the current end of what was written. On
// Linux the kernel copy goes first; the buffer loop takes over from wherever it stopped, because
// offset and size advance with each piece.
bool AtomicFile::copyFrom(const platform::SourceFile &source, std::uint64_t offset, std::uint64_t size)
{
    if (m_handle < 0)
        return fail(EBADF);
    const int in = static_cast<int>(source.nativeHandle());
    const int out = static_cast<int>(m_handle);
#if defined(__linux__)
    // Inside the kernel: the bytes never come up to this process.
    while (size > 0) {
        // Passing the offset through a pointer leaves the source's own file position alone. The
        // null for the output makes it use and advance the position that write uses too, so both
        // can be mixed.
        off64_t from = static_cast<off64_t>(offset);
        // At most 1 GiB per call: 2.5 GiB takes at least three calls of 1, 1 and 0.5 GiB. The
        // kernel may copy less than asked, which the loop handles.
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
        return true;
    // At most 1 MiB, less for a small remainder. It is never empty here, since size 0 has returned
    // above.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 20)));
    while (size > 0) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        if (const std::error_code error = source.readAt(offset, buffer.data(), want, got))
            return fail(error.value());
        // A successful read of nothing means the end of the source. Without this check the loop
        // would not end when the source is shorter than size.
        if (got == 0)
            return fail(EIO);
        // write has already recorded the error and cleaned up, so fail is not called again.
        if (!write(buffer.data(), got))
            return false;
        offset += got;
        size -= got;
    }
    (void)in;
    return true;
}

// Can be called repeatedly and in every state: a closed handle and an empty m_temp are skipped.
// The recorded error is kept.
void AtomicFile::cancel()
{
    closeHandle();
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool AtomicFile::fail(int code)
{
    // The first error wins, so a later call on the closed file, which fails with EBADF, does not
    // hide the real cause.
    if (!m_error)
        m_error = std::error_code(code, std::system_category());
    cancel();
    return false;
}

// Starts over: an unfinished earlier file is discarded and the attributes, times and expected
// snapshot are cleared. Whatever commit is to apply must therefore be set after open.
bool AtomicFile::open(const fs::path &target, bool replaceExisting)
{
    cancel();
    m_error.clear();
    m_replace = replaceExisting;
    m_attributes.reset();
    m_times.reset();
    m_expected.reset();

    int error = 0;
    if (target.empty())
        return fail(ENOENT);
    // The links are resolved first because rename would replace the link itself; this way the link
    // stays and the file behind it is replaced.
    if (!resolveLinks(target, m_target, error))
        return fail(error);
    struct stat st;
    if (::stat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);

    const std::string name = m_target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary file lies in the target's own folder because rename does not work across
        // filesystems.
        const fs::path temp = m_target.parent_path() / tempNameFor(name);
        // Mode 0666 lets the umask (or a default ACL) give the mode any new
        // file gets here.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_handle = fd;
            // Stored only once the file has been created here, so cancel cannot unlink another
            // file that had the same name.
            m_temp = temp;
            return true;
        }
        // A name that is taken gets a new random one on the next attempt, up to 100 times. Errors
        // such as a missing folder would not change and end the loop at once.
        if (errno != EEXIST && errno != EINTR)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool AtomicFile::write(const void *data, std::size_t size)
{
    if (m_handle < 0)
        return fail(EBADF);
    const char *p = static_cast<const char *>(data);
    // The kernel may accept only part of the data: after 4096 of 10000 bytes, the next pass offers
    // the remaining 5904.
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
    return true;
}

// The order matters: owner, inherited mode, explicit mode, times, sync, comparison, close, rename.
// Everything up to the rename works on the temporary file, so a failure before it leaves the
// target untouched and removes the temporary file.
bool AtomicFile::commit(bool durable)
{
    if (m_handle < 0)
        return fail(EBADF);
    const int fd = static_cast<int>(m_handle);

    // An existing file hands on its owner, group and permission bits. Owner
    // first: changing it may clear set-user-ID bits that fchmod then puts back.
    struct stat old;
    // A failed stat is taken as no existing file; the new one then keeps the mode it got when it
    // was created.
    if (::stat(m_target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return fail(EISDIR);
        struct stat mine;
        if (::fstat(fd, &mine) != 0)
            return fail(errno);
        if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            // Only root may give a file away; without it the new file stays
            // the writer's, which is what saving a file does anyway.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
        const mode_t wanted = old.st_mode & 07777;
        if (::fchmod(fd, wanted) != 0) {
            const int error = errno;
            // Some filesystems refuse fchmod. That is an error only if the mode differs from the
            // wanted one, for example 0600 where 0644 was due.
            if (::fstat(fd, &mine) != 0 || (mine.st_mode & 07777) != wanted)
                return fail(error);
        }
    }

    // Comes after the inherited mode, so attributes set by the caller win over those of the old
    // file.
    if (m_attributes && ::fchmod(fd, static_cast<mode_t>(*m_attributes & 07777)) != 0)
        return fail(errno);
    if (m_times && !setTimesOf(fd, *m_times))
        return fail(errno ? errno : EINVAL);

    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on a file with missing contents.
    if (durable && !flush())
        return false;
    // The target must still be the file that was read, unchanged: a name
    // swapped meanwhile for another file is not replaced.
    if (m_expected) {
        platform::FileSnapshot now;
        struct stat st;
        // A target that has vanished counts as changed too. EAGAIN tells the caller that the
        // target moved on, as opposed to an I/O failure.
        if (::stat(m_target.c_str(), &st) != 0 || !(snapshotOf(st, now), now == *m_expected))
            return fail(EAGAIN);
    }
    // Cleared before close because fail calls cancel, which would otherwise close the same number
    // again, perhaps by then another thread's file.
    m_handle = -1;
    // close can be the first to report a delayed write error, for instance on a network
    // filesystem, so it is checked before the old file is replaced.
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);

    if (m_replace) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
            return fail(errno);
    } else if (const int error = renameNoReplace(m_temp.c_str(), m_target.c_str())) {
        return fail(error);
    }
    // The temporary name is gone now. Forgetting it keeps a later cancel or the destructor from
    // unlinking that path.
    m_temp.clear();

    if (durable)
        syncFolder(m_target.parent_path());
    return true;
}

namespace platform {

SourceFile::~SourceFile()
{
    close();
}

// The source gives up the descriptor; with -1 left behind, its destructor closes nothing.
SourceFile::SourceFile(SourceFile &&other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = -1;
}

SourceFile &SourceFile::operator=(SourceFile &&other) noexcept
{
    // Moving onto itself would close the descriptor and then keep its dead number.
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

void SourceFile::close()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

std::error_code SourceFile::open(const fs::path &path)
{
    close();
    // O_NONBLOCK: a FIFO named like a photo must not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return lastError();
    m_handle = fd;
    return {};
}

// Asks the open descriptor, so the answer describes the file being read even if its name has since
// passed to another file.
std::error_code SourceFile::snapshot(FileSnapshot &out) const
{
    struct stat st;
    if (::fstat(static_cast<int>(m_handle), &st) != 0)
        return lastError();
    snapshotOf(st, out);
    return {};
}

// Reads at an absolute offset without moving a shared position. It may deliver less than size;
// success with got at 0 means the end of the file, which callers must check for.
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
            return lastError();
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
#if defined(VANTELLE_HAVE_STATX)
    struct statx stx;
    // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. A failure of
    // whatever kind goes on to fstat below, which gives no creation time.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_ATIME | STATX_MTIME | STATX_BTIME,
                &stx) == 0) {
        const auto convert = [](const struct statx_timestamp &ts) {
            return fileattr::FileTime{ts.tv_sec, ts.tv_nsec};
        };
        if (stx.stx_mask & STATX_BTIME)
            times.creation = convert(stx.stx_btime);
        if (stx.stx_mask & STATX_ATIME)
            times.access = convert(stx.stx_atime);
        if (stx.stx_mask & STATX_MTIME)
            times.write = convert(stx.stx_mtime);
        return times;
    }
#endif
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return times;
    times.access = fromTimespec(accessTime(st));
    times.write = fromTimespec(writeTime(st));
    return times;
}

Folder::~Folder()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

Folder::Folder(Folder &&other) noexcept : m_handle(other.m_handle), m_id(other.m_id)
{
    other.m_handle = -1;
}

Folder &Folder::operator=(Folder &&other) noexcept
{
    if (this != &other) {
        if (m_handle >= 0)
            ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        m_id = other.m_id;
        other.m_handle = -1;
    }
    return *this;
}

namespace {

// Takes over fd: on success it belongs to handle, on failure it is closed here. A negative fd from
// a failed open is accepted, and its errno becomes the result.
std::error_code adopt(int fd, std::intptr_t &handle, FileId &id)
{
    if (fd < 0)
        return lastError();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    handle = fd;
    id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return {};
}

} // namespace

std::error_code Folder::open(const fs::path &path)
{
    // Opening into a separate object keeps the current folder open and unchanged if the new one
    // fails.
    Folder fresh;
    const std::error_code error =
        adopt(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), fresh.m_handle, fresh.m_id);
    if (!error)
        *this = std::move(fresh);
    return error;
}

// The name is looked up from the open descriptor, so a relative name still finds its folder after
// the parent was renamed or moved.
std::error_code Folder::openChild(const fs::path &name, Folder &child) const
{
    Folder fresh;
    const std::error_code error = adopt(
        ::openat(static_cast<int>(m_handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        fresh.m_handle, fresh.m_id);
    if (!error)
        child = std::move(fresh);
    return error;
}

std::error_code Folder::list(std::vector<FolderEntry> &entries) const
{
    const int fd = static_cast<int>(m_handle);
    // fdopendir takes over its descriptor and closedir closes it, so it gets a copy. The copy
    // shares the read position with the original, which is why a second listing needs the rewind
    // below.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return lastError();
    DIR *dir = ::fdopendir(copy);
    if (!dir) {
        const std::error_code error = lastError();
        ::close(copy);
        return error;
    }
    ::rewinddir(dir);
    std::error_code error;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call. After an error the entries read so far stay in the vector.
        errno = 0;
        const dirent *d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                error = lastError();
            break;
        }
        const char *name = d->d_name;
        // Skips exactly "." and ".."; a name such as "..x" is listed, as hidden.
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
            // Follows links: a link to a folder is listed as Folder with link set, and a dangling
            // one as Unreadable. One bad entry does not end the listing.
            if (::fstatat(fd, name, &st, 0) != 0) {
                entry.type = EntryType::Unreadable;
            } else if (S_ISREG(st.st_mode)) {
                entry.type = EntryType::File;
            } else if (S_ISDIR(st.st_mode)) {
                entry.type = EntryType::Folder;
                // The folder's identity is that of the link's destination, so the same folder
                // reached by two routes has the same id.
                entry.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
            } else {
                entry.type = EntryType::Other;
            }
            // Some filesystems do not give the type in the listing. The stat above followed the
            // link, so a second one that does not follow is needed to see whether the name itself
            // is a link.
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

std::error_code makeFolders(const fs::path &path)
{
    std::error_code error;
    // The overload with an error code does not throw. Folders that already exist are not an error.
    fs::create_directories(path, error);
    return error;
}

// access tests the real user and group ids, not the effective ones, and follows links. The answer
// holds only for this moment, so a later open can still fail.
bool isWritable(const fs::path &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

// On Linux this writes out the whole filesystem that holds the handle, so one call covers many
// files. Elsewhere only the file behind the handle is synced.
std::error_code flushFilesystemOf(std::intptr_t nativeHandle)
{
    const int fd = static_cast<int>(nativeHandle);
#if defined(__linux__)
    if (::syncfs(fd) == 0)
        return {};
#else
    if (::fsync(fd) == 0)
        return {};
#endif
    return lastError();
}

} // namespace platform
