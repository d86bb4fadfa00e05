// Writes a file's new contents beside it and swaps them in atomically: on any
// failure the target is left exactly as it was and no temporary file stays
// behind. A hard kill can leave a hidden ".<name>.<random>.vtmp" in the
// target's folder: at any point where unnamed temporary files are not to be
// had, and on Linux in the instant of a replacing commit between naming the
// file and renaming it. The file is held open for writing as long as it has
// that name, which is how a later run knows a leftover (leftovers.h).
//
// The temporary file is created in the target's own folder so that the swap
// is a rename within one filesystem; on Linux it has no name at all until the
// commit (O_TMPFILE), and it is never readable by others while it is written. Opened by path, a target that
// is a symbolic link has the file it points to replaced and stays a link;
// opened in a folder, a link at the name is never written through. A replaced file's
// permission bits (POSIX) or attributes (Windows) carry over to the new one;
// on POSIX its owner and group too, where the process may set them (root).
// Attributes and times asked for with setAttributes/setTimes are put on the
// new file before the swap where the system allows it (POSIX), right after it
// otherwise. Hard links to the old file keep the old contents. Standard library only; one implementation per
// platform.
#ifndef VANTELLE_ATOMICFILE_H
#define VANTELLE_ATOMICFILE_H

#include "platform/fileattributes.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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
    //
    // Every step returns the first failure since open(), in the system
    // category (errno values on POSIX, Windows error codes on Windows;
    // compare with std::errc), and none on success; after a failure the write
    // is cancelled and later steps return the same failure.
    std::error_code open(const std::filesystem::path &target, bool replaceExisting);
    // The same for the entry name of an open folder: everything happens
    // relative to that folder, and a link at name is never written through
    // (the commit fails with std::errc::too_many_symbolic_link_levels). The
    // folder must stay open until the commit or cancel: it is used, not
    // copied. What is at name is left to the steps that meet it: a folder
    // there fails here or at the commit.
    std::error_code open(const platform::Folder &folder, const std::filesystem::path &name, bool replaceExisting);
    // Appends size bytes: all of them or failure (which cancels the write).
    std::error_code write(const void *data, std::size_t size);
    // Appends size bytes of source from offset, inside the kernel where the
    // system can (copy_file_range), through a buffer otherwise. A source
    // that ends early fails with std::errc::io_error.
    std::error_code copyFrom(const platform::SourceFile &source, std::uint64_t offset, std::uint64_t size);
    // What the new file gets besides its contents.
    void setAttributes(std::uint32_t word) { m_attributes = word; }
    void setTimes(const fileattr::FileTimes &times) { m_times = times; }
    // Copies the extended attributes (and with them POSIX ACLs) of source
    // onto the new file, now, except the notes of where the file came from
    // (provenance.h), which never go over; where the system has none,
    // nothing happens. The mode set at the commit keeps an ACL's mask as it is.
    std::error_code copyExtendedAttributesFrom(const platform::SourceFile &source);
    // The swap happens only while the target is still this very file,
    // unchanged; otherwise the commit fails with std::errc::resource_unavailable_try_again.
    void requireTarget(const platform::FileSnapshot &target) { m_expected = target; }
    // The swap happens only while no writer has opened source since its
    // watch began (SourceFile::watchWriters), checked as the very last step;
    // otherwise the commit fails and sourceWritten() says so. Windows cannot
    // replace a file open anywhere: there source is closed right before the
    // move.
    void guardSource(platform::SourceFile &source) { m_source = &source; }
    bool sourceWritten() const { return m_sourceWritten; }
    // Brings the new contents to the disk now (before a commit(false)).
    std::error_code flush();
    // Swaps the new contents in. durable: the data reaches the disk before
    // the swap, and on POSIX the folder entry after it. On failure the
    // target is untouched and the temporary file removed.
    std::error_code commit(bool durable);
    // Drops the new contents; the target stays as it was.
    void cancel();
    // The open temporary file, for platform::flushFilesystemOf; -1 when none.
    std::intptr_t nativeHandle() const { return m_handle; }

private:
    std::error_code fail(int code); // records code if first, cancels; returns the first
    void closeHandle();

    std::filesystem::path m_target; // the file that gets replaced (its name in m_folder on POSIX)
    std::filesystem::path m_temp;   // empty when nothing is named yet
    std::intptr_t m_handle = -1;    // POSIX descriptor or Windows HANDLE
    std::intptr_t m_folder = -1;    // POSIX: the folder everything is relative to (not owned)
    platform::Folder m_ownFolder;   // the target's folder when opened by path
    bool m_unnamed = false;         // POSIX: an O_TMPFILE file, named only by the commit
    bool m_replace = true;
    std::optional<std::uint32_t> m_attributes;
    std::optional<fileattr::FileTimes> m_times;
    std::optional<platform::FileSnapshot> m_expected;
    platform::SourceFile *m_source = nullptr;
    bool m_sourceWritten = false;
    std::error_code m_error;
};

#endif // VANTELLE_ATOMICFILE_H
