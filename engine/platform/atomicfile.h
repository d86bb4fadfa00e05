// Writes a file's new contents beside it and swaps them in atomically: on any
// failure the target is left exactly as it was and no temporary file stays
// behind (except after a hard kill, which can leave a hidden
// ".<name>.<random>.vtmp" in the target's folder).
//
// The temporary file is created in the target's own folder so that the swap
// is a rename within one filesystem. If the target is a symbolic link, the
// file it points to is replaced and the link stays a link. A replaced file's
// permission bits (POSIX) or attributes (Windows) carry over to the new one;
// on POSIX its owner and group too, where the process may set them (root).
// Other metadata (extended attributes, ACLs, hard links to the old file) is
// not carried over. Standard library only; one implementation per platform.
#ifndef VANTELLE_ATOMICFILE_H
#define VANTELLE_ATOMICFILE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile(); // cancels an uncommitted write
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Starts writing new contents for target; a write already in progress is
    // cancelled first. Fails at once when the folder is missing or not
    // writable, or when target is a folder. With replaceExisting false the
    // commit fails with std::errc::file_exists if the target exists by then
    // (checked by the swap itself, so a file appearing meanwhile is never
    // overwritten).
    bool open(const std::filesystem::path &target, bool replaceExisting);
    // Appends size bytes: all of them or failure (which cancels the write).
    bool write(const void *data, std::size_t size);
    // Swaps the new contents in. durable: the data reaches the disk before
    // the swap, and on POSIX the folder entry after it. False on failure,
    // with the target untouched and the temporary file removed.
    bool commit(bool durable);
    // Drops the new contents; the target stays as it was.
    void cancel();
    // The first failure since open(), in the system category (errno values
    // on POSIX, Windows error codes on Windows); compare with std::errc.
    std::error_code error() const { return m_error; }

private:
    bool fail(int code);    // records code if first, cancels; returns false
    void closeHandle();

    std::filesystem::path m_target; // the file that gets replaced, links resolved
    std::filesystem::path m_temp;   // empty when nothing is open
    std::intptr_t m_handle = -1;    // POSIX descriptor or Windows HANDLE
    bool m_replace = true;
    std::error_code m_error;
};

#endif // VANTELLE_ATOMICFILE_H
