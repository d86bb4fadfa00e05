// Cleans files in place in batches: each batch's new files are written, then
// brought to the disk with one flush of the filesystem, then swapped in. A
// power cut still leaves every file old or new, never neither, at a fraction
// of the cost of flushing each file on its own.
#ifndef VANTELLE_CLEANBATCH_H
#define VANTELLE_CLEANBATCH_H

#include "cleanjob.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantelle {

// The flushes of whole filesystems that several batches share: a batch
// whose files were all written before a flush began needs no flush of its
// own, so batches finishing at once (one per worker) wait for one flush
// rather than each running its own. It also remembers the swaps made since,
// so that settle() brings the last of them to the disk.
class FilesystemFlush {
public:
    FilesystemFlush() = default;
    FilesystemFlush(const FilesystemFlush &) = delete;
    FilesystemFlush &operator=(const FilesystemFlush &) = delete;

    // Brings everything written so far on device to the disk: a flush that
    // begins after this call, run here (through handle, an open file there)
    // or by another caller. The failure of such a flush, if one failed.
    std::error_code flush(std::uint64_t device, std::intptr_t handle);
    // Swaps have been made in the folder at path (on device): the folder is
    // kept open to flush them by.
    void swapped(std::uint64_t device, const std::filesystem::path &folder);
    // Flushes each filesystem with swaps that no flush has covered since
    // they were made. Best effort: the swaps are done whatever it says.
    void settle();

private:
    struct Device {
        std::uint64_t started = 0;  // flushes begun
        std::uint64_t finished = 0; // of those, the ones ended: the first `finished`
        std::uint64_t lastFailed = 0;
        bool running = false;
        std::uint64_t swappedAt = 0; // flushes begun when the last swap was made
        bool swaps = false;
        std::unique_ptr<platform::Folder> folder; // to flush the swaps by
    };
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::map<std::uint64_t, Device> m_devices;
};

// Closes the last handles of files replaced in place on a thread of its
// own. Freeing a replaced file happens at that close and on some
// filesystems waits for the disk (a discard of its blocks): meanwhile the
// next files are cleaned. At most MaxWaiting handles wait to be closed; a
// handle beyond them is closed at once by its caller.
class ReplacedFiles {
public:
    static constexpr std::size_t MaxWaiting = 128;
    // Closes at a time: a disk takes several discards at once.
    static constexpr std::size_t Closers = 8;

    ReplacedFiles() = default;
    ~ReplacedFiles() { finish(); }
    ReplacedFiles(const ReplacedFiles &) = delete;
    ReplacedFiles &operator=(const ReplacedFiles &) = delete;

    // Closes the handles (from platform::keepOpen; -1 for none), now or
    // soon; handles is left empty.
    void close(std::vector<std::intptr_t> &handles);
    // Returns once every handle given is closed.
    void finish();

private:
    void closeWaiting();

    std::mutex m_lock;
    std::condition_variable m_queued;
    std::vector<std::intptr_t> m_waiting;
    bool m_ending = false;
    bool m_noThreads = false;
    std::size_t m_idle = 0; // closers waiting for a handle
    std::vector<std::thread> m_threads;
};

// A file written and waiting to be flushed and swapped in.
struct PendingClean {
    std::unique_ptr<CleanJob> job;
    std::function<void(const CleanResult &result)> done;
};

// Flushes and swaps in the files that batches hand over. Threaded, on a
// thread of its own, so that the batches go on cleaning while the disk is
// flushed: each round takes every file handed over so far, brings them to
// the disk with one flush per filesystem and swaps them in. At most
// maxInHand files wait or are in a round at once (each holds a few open
// descriptors); a batch that would go beyond waits. Not threaded (or with
// no thread to be had), each hand-over is done at once by its caller.
class BatchCommitter {
public:
    explicit BatchCommitter(bool threaded, std::size_t maxInHand = 128);
    ~BatchCommitter() { finish(); }
    BatchCommitter(const BatchCommitter &) = delete;
    BatchCommitter &operator=(const BatchCommitter &) = delete;

    // Takes the files (files is left empty); their done is called from the
    // committing thread.
    void handOver(std::vector<PendingClean> &files);
    // Returns once every file handed over so far is done.
    void wait();
    // wait(), then the replaced files freed and the last swaps flushed.
    void finish();

private:
    void run();
    void commit(std::vector<PendingClean> &files);

    const bool m_threaded;
    const std::size_t m_maxInHand;
    FilesystemFlush m_flush;
    ReplacedFiles m_replaced;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<PendingClean> m_queue;
    std::size_t m_inHand = 0; // queued, or in the round being committed
    bool m_ending = false;
    bool m_finished = false;
    std::thread m_thread;
};

class CleanBatch {
public:
    using Done = std::function<void(const CleanResult &result)>;

    // committer: shared with other batches of a run; null for one of its
    // own that commits on the caller's thread.
    explicit CleanBatch(std::size_t capacity = 64, std::shared_ptr<BatchCommitter> committer = nullptr);
    ~CleanBatch();
    CleanBatch(const CleanBatch &) = delete;
    CleanBatch &operator=(const CleanBatch &) = delete;

    // Cleans source as options say; done is called with its result, at once
    // for a failure found while writing, once the file is swapped in
    // otherwise (on the committer's thread, when it has one). Each file goes
    // through its own CleanJob, checks and all; a job whose file changed or
    // was opened for writing meanwhile reports that, and is never tried
    // again.
    void add(const std::filesystem::path &source, const CleanOptions &options, Done done);
    // The same for a file a run found, with the folders its thread keeps.
    void add(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, Done done);
    // Hands what is pending over to be flushed and swapped in.
    void send();
    // send(), and returns once it is swapped in.
    void finish();

private:
    void releaseWritten(bool now);

    std::size_t m_capacity;
    std::shared_ptr<BatchCommitter> m_committer;
    std::vector<PendingClean> m_pending;
    std::chrono::steady_clock::time_point m_lookedForWriters;
};

} // namespace vantelle

#endif
