#include "cleanbatch.h"

#include <set>
#include <utility>

namespace vantelle {

void CleanBatch::add(const std::filesystem::path &source, const CleanOptions &options, Done done)
{
    add(FoundFile{source, options.searchRoot}, options, nullptr, std::move(done));
}

void CleanBatch::add(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, Done done)
{
    CleanOptions batched = options;
    batched.durable = false; // finish() flushes for the whole batch
    auto job = std::make_unique<CleanJob>();
    const CleanResult result = job->prepare(source, batched, folders);
    if (!result.ok()) {
        done(result);
        return;
    }
    m_pending.push_back({std::move(job), std::move(done)});
    releaseWritten();
    if (m_pending.size() >= m_capacity)
        finish();
}

// A program that opened a pending file for writing waits on the job's watch
// until the job ends: ended now, not at the batch's end.
void CleanBatch::releaseWritten()
{
    std::vector<Pending> kept;
    kept.reserve(m_pending.size());
    for (Pending &pending : m_pending) {
        if (pending.job->writerArrived())
            pending.done(pending.job->cancel(CleanError::BeingWritten));
        else
            kept.push_back(std::move(pending));
    }
    m_pending = std::move(kept);
}

void CleanBatch::finish()
{
    if (m_pending.empty())
        return;
    // One flush per filesystem brings every new file of the batch to the
    // disk; where that fails, each file is flushed on its own.
    std::set<std::uint64_t> flushed;
    std::set<std::uint64_t> failed;
    for (Pending &pending : m_pending) {
        const std::uint64_t device = pending.job->device();
        if (flushed.count(device) || failed.count(device))
            continue;
        if (platform::flushFilesystemOf(pending.job->writtenHandle()))
            failed.insert(device);
        else
            flushed.insert(device);
    }
    for (Pending &pending : m_pending) {
        CleanResult result = flushed.count(pending.job->device()) ? CleanResult() : pending.job->flush();
        if (result.ok())
            result = pending.job->commit();
        pending.done(result);
    }
    m_pending.clear();
}

} // namespace vantelle
