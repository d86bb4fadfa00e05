// Open files and folders, as the cleaning core reads them: a source is
// opened once and every later look at it goes through that one handle, and
// a folder tree is walked through open folders, so that no name is resolved
// twice. Standard library only; one implementation per platform.
//
// Paths are std::filesystem::path: the bytes of the name on POSIX (never
// decoded), UTF-16 on Windows.
#ifndef VANTELLE_FILES_H
#define VANTELLE_FILES_H

#include "platform/fileattributes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace platform {

// Which file an open handle or a folder entry is: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
inline bool operator==(const FileId &a, const FileId &b)
{
    return a.device == b.device && a.inode == b.inode;
}
inline bool operator!=(const FileId &a, const FileId &b) { return !(a == b); }
inline bool operator<(const FileId &a, const FileId &b)
{
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

// What a file is at one moment; two equal snapshots mean it did not change
// in between (as far as the system can tell).
struct FileSnapshot {
    FileId id;
    std::uint64_t size = 0;
    fileattr::FileTime write;  // last write
    fileattr::FileTime change; // last status change (POSIX ctime; Windows: the write time)
    bool regular = false;
    std::uint64_t links = 1;   // how many names the file has (hard links); not compared
};
inline bool operator==(const FileSnapshot &a, const FileSnapshot &b)
{
    return a.id == b.id && a.size == b.size && a.write == b.write && a.change == b.change
        && a.regular == b.regular;
}
inline bool operator!=(const FileSnapshot &a, const FileSnapshot &b) { return !(a == b); }

// What a source is as it is opened, from one look at it: its snapshot, its
// attribute word (POSIX permission bits, Windows attributes) and its times.
struct SourceState {
    FileSnapshot snapshot;
    std::optional<std::uint32_t> attributes;
    fileattr::FileTimes times;
};

// Whether another program writes a file the cleaning has open (see
// SourceFile::watchWriters).
enum class WriterWatch {
    Watching,   // nobody has it open for writing; one who opens it now is seen
    Writing,    // another open handle may write it
    Unavailable // the system cannot tell here (not the file's owner, a network or
                // other filesystem without leases, no such facility)
};

// An image opened for reading. Links in the path are followed once, when it
// is opened; from then on the handle is the file.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(SourceFile &&other) noexcept;
    SourceFile &operator=(SourceFile &&other) noexcept;
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    // Opens path for reading without blocking on a FIFO or device; the
    // system's code on failure (no_such_file_or_directory, permission_denied).
    std::error_code open(const std::filesystem::path &path);
    // Opens the entry name of folder without following a link there
    // (too_many_symbolic_link_levels when name is a link).
    std::error_code openIn(const class Folder &folder, const std::filesystem::path &name);
    // Takes a handle of its own on a file a caller has open (a POSIX
    // descriptor, a Windows HANDLE); the caller's stays theirs to close.
    std::error_code openDuplicate(std::intptr_t handle);
    bool isOpen() const { return m_handle != -1; }

    std::error_code snapshot(FileSnapshot &out) const;
    // snapshot(), attributes() and times() together: one statx on Linux.
    std::error_code examine(SourceState &out) const;
    // Reads up to size bytes at offset; got is 0 only at the end of the file.
    std::error_code readAt(std::uint64_t offset, void *buffer, std::size_t size,
                           std::size_t &got) const;
    // The attribute word and the three times, as fileattr reads them by path.
    std::optional<std::uint32_t> attributes() const;
    fileattr::FileTimes times() const;

    // Whether anyone has the file open for writing now and, until close(),
    // whether anyone opens it so. Linux: a read lease (refused while a
    // writer has the file open; a writer opening it breaks it and waits until
    // close() or the system's lease-break time). Windows: a second handle
    // that shares no write access, so no writer can open it meanwhile.
    // Elsewhere, and where the lease is refused for another reason:
    // Unavailable.
    WriterWatch watchWriters();
    // True when, since watchWriters() said Watching, a writer opened the
    // file (or the system took the watch back); false without a watch.
    bool writerArrived() const;

    std::intptr_t nativeHandle() const { return m_handle; }
    // Closes the file and ends the watch, letting a waiting writer go on.
    void close();

private:
    std::intptr_t m_handle = -1;
    std::intptr_t m_guard = -1; // Windows: the handle that keeps writers out
    bool m_watching = false;
};

enum class EntryType : std::uint8_t {
    File,      // a regular file (through links)
    Folder,    // a folder (through links)
    Other,     // a device, FIFO, socket
    Unreadable // a broken link, or an entry whose type could not be found
};

struct FolderEntry {
    std::filesystem::path name; // the entry's own name, no folder part
    EntryType type = EntryType::Other;
    bool hidden = false;        // POSIX: the name starts with "."; Windows: the HIDDEN attribute
    bool link = false;          // the entry itself is a symbolic link (or junction)
    FileId id;                  // of what the entry leads to (folders only)
};

// What a folder entry itself is, its link not followed.
struct EntryState {
    bool exists = false;
    bool link = false;
    bool folder = false;
    FileSnapshot snapshot; // of the entry itself
};

// An open folder. Children are opened relative to it, so a walk never
// resolves a long path again and is not limited by the path length.
class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Opens a folder by path, following links.
    std::error_code open(const std::filesystem::path &path);
    // Opens the sub-folder name of this folder, following a link.
    std::error_code openChild(const std::filesystem::path &name, Folder &child) const;
    // Opens the sub-folder name for writing into it, creating it when
    // missing; a link there is never followed (too_many_symbolic_link_levels).
    std::error_code openOrMakeChild(const std::filesystem::path &name, Folder &child) const;
    // Every entry but "." and "..", in the order the system gives them.
    std::error_code list(std::vector<FolderEntry> &entries) const;
    // The entry name as it is, a link not followed.
    std::error_code stateOf(const std::filesystem::path &name, EntryState &state) const;
    // Whether this process may write the file name (read_only_file_system,
    // permission_denied, or nothing).
    std::error_code checkWritable(const std::filesystem::path &name) const;
    // Removes the entry name when it is a plain file (no link, no folder)
    // owned, on POSIX, by this process's user, and abandoned: a temporary
    // file a killed run left behind. A live run keeps its temporary file
    // open for writing until it is renamed away, so on Linux one that
    // nobody has open for writing (the lease of SourceFile::watchWriters
    // is granted) goes at once; where that cannot be told, one last written
    // more than olderThanSeconds ago. True when it was removed.
    bool removeLeftover(const std::filesystem::path &name, std::int64_t olderThanSeconds) const;
    FileId id() const { return m_id; }
    bool isOpen() const { return m_handle != -1; }
    std::intptr_t nativeHandle() const { return m_handle; }
    // The path it was opened by (Windows works by path; POSIX keeps it for messages).
    const std::filesystem::path &path() const { return m_path; }

private:
    std::intptr_t m_handle = -1;
    FileId m_id;
    std::filesystem::path m_path;
};

// Follows symbolic links from path, once, to the file they finally name
// (which may not exist yet); path itself when it is no link.
std::error_code resolveLinks(const std::filesystem::path &path, std::filesystem::path &resolved);

// The text of a path in which two spellings of one name are equal, as the
// filesystem compares names: POSIX, the bytes as they are; Windows, "\" for
// every separator and upper-cased the way NTFS does (one UTF-16 unit to one,
// the same for every user locale).
std::filesystem::path::string_type comparableName(const std::filesystem::path &path);

// Appends size bytes to the open file or stream handle at its own position:
// all of them or the system's error (a library caller's output descriptor).
std::error_code writeAllTo(std::intptr_t handle, const void *data, std::size_t size);
// Appends size bytes of source from offset the same way, inside the kernel
// where the system can, through a buffer otherwise; a source that ends
// early fails with std::errc::io_error.
std::error_code copyRangeTo(std::intptr_t handle, const SourceFile &source, std::uint64_t offset, std::uint64_t size);
// Whether copyRangeTo and AtomicFile::copyFrom copy inside the kernel here
// (Linux), so that a copy costs this process no reading.
bool copiesInKernel();

// Creates path and its missing parents as folders (like mkdir -p).
std::error_code makeFolders(const std::filesystem::path &path);

// False when the file at path exists and may not be written by this process
// (POSIX access W_OK; Windows: the READONLY attribute).
bool isWritable(const std::filesystem::path &path);

// Brings every file this process has written so far on the filesystem that
// holds the open file to the disk: one syncfs on Linux; on Windows the whole
// volume where the process may, otherwise each temporary file it has open
// there; elsewhere at least the file itself.
std::error_code flushFilesystemOf(std::intptr_t nativeHandle);

// Starts writing what the open file holds to the disk and returns without
// waiting, so that a later flushFilesystemOf finds little left to write; it
// promises nothing itself. Linux: sync_file_range; elsewhere nothing.
void startWriteback(std::intptr_t nativeHandle);

// A second handle on an open file that keeps it after the first is closed.
// A file replaced in place is freed when its last handle goes, which on some
// filesystems waits for the disk (a discard of its blocks): closeKept then
// does that wait where it is in nobody's way. -1 where there is none to be
// had, or where it would keep the file from being replaced (Windows).
std::intptr_t keepOpen(std::intptr_t nativeHandle);
void closeKept(std::intptr_t handle);

} // namespace platform

#endif
