// Cleans files in place in batches: each batch's new files are written, then
// brought to the disk with one flush of the filesystem, then swapped in. A
// power cut still leaves every file old or new, never neither, at a fraction
// of the cost of flushing each file on its own.
#ifndef VANTELLE_CLEANBATCH_H
#define VANTELLE_CLEANBATCH_H

#include "cleanjob.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vantelle {

class CleanBatch {
public:
    using Done = std::function<void(const CleanResult &result)>;

    explicit CleanBatch(std::size_t capacity = 64) : m_capacity(capacity ? capacity : 1) {}
    ~CleanBatch() { finish(); }
    CleanBatch(const CleanBatch &) = delete;
    CleanBatch &operator=(const CleanBatch &) = delete;

    // Cleans source as options say; done is called with its result, at once
    // for a failure found while writing, at the batch's end otherwise. Each
    // file goes through its own CleanJob, checks and all; a job whose file
    // changed or was opened for writing meanwhile reports that, and is never
    // tried again.
    void add(const std::filesystem::path &source, const CleanOptions &options, Done done);
    // The same for a file a run found, with the folders its thread keeps.
    void add(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, Done done);
    // Flushes and swaps in what is pending.
    void finish();

private:
    void releaseWritten();

    struct Pending {
        std::unique_ptr<CleanJob> job;
        Done done;
    };
    std::size_t m_capacity;
    std::vector<Pending> m_pending;
};

} // namespace vantelle

#endif
