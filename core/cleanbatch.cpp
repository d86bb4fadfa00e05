#include "cleanbatch.h"

#include <map>
#include <set>
#include <utility>

namespace vantelle {

namespace {

// How often a batch looks whether a writer waits for one of its pending
// files: often enough that the writer hardly notices, seldom enough that
// the looks cost nothing beside the cleaning (each is one call per file).
constexpr std::chrono::milliseconds WriterLookInterval{25};

} // namespace

std::error_code FilesystemFlush::flush(std::uint64_t device, std::intptr_t handle)
{
    std::unique_lock<std::mutex> hold(m_lock);
    Device &state = m_devices[device];
    // A flush running now may have begun before the caller's last write:
    // only one begun from now on counts.
    const std::uint64_t needed = state.started + 1;
    while (state.finished < needed) {
        if (state.running) {
            m_ended.wait(hold);
            continue;
        }
        state.running = true;
        const std::uint64_t mine = ++state.started;
        hold.unlock();
        const std::error_code error = platform::flushFilesystemOf(handle);
        hold.lock();
        state.running = false;
        state.finished = mine;
        if (error)
            state.lastFailed = mine;
        m_ended.notify_all();
    }
    // Any failure since: the caller flushes its files one by one.
    if (state.lastFailed >= needed)
        return std::make_error_code(std::errc::io_error);
    return {};
}

void FilesystemFlush::swapped(std::uint64_t device, const std::filesystem::path &folder)
{
    std::unique_lock<std::mutex> hold(m_lock);
    Device &state = m_devices[device];
    state.swaps = true;
    state.swappedAt = state.started;
    if (state.folder)
        return;
    hold.unlock();
    auto opened = std::make_unique<platform::Folder>();
    if (opened->open(folder.empty() ? std::filesystem::path(".") : folder) || opened->id().device != device)
        return;
    hold.lock();
    if (!state.folder)
        state.folder = std::move(opened);
}

void FilesystemFlush::settle()
{
    std::vector<std::pair<std::uint64_t, std::intptr_t>> wanted;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto &[device, state] : m_devices) {
            // Covered when a flush begun after the last swap has ended.
            if (state.swaps && state.folder && state.finished <= state.swappedAt)
                wanted.emplace_back(device, state.folder->nativeHandle());
            state.swaps = false;
        }
    }
    for (const auto &[device, handle] : wanted)
        (void)flush(device, handle);
}

void ReplacedFiles::close(std::vector<std::intptr_t> &handles)
{
    std::vector<std::intptr_t> here; // beyond MaxWaiting, or without a thread
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::intptr_t handle : handles) {
            if (handle < 0)
                continue;
            if (m_idle == 0 && m_threads.size() < Closers && !m_noThreads && !m_ending) {
                try {
                    m_threads.emplace_back([this] { closeWaiting(); });
                } catch (const std::system_error &) {
                    m_noThreads = m_threads.empty(); // none to be had: closed here
                }
            }
            if (!m_threads.empty() && !m_ending && m_waiting.size() < MaxWaiting)
                m_waiting.push_back(handle);
            else
                here.push_back(handle);
        }
        m_queued.notify_all();
    }
    handles.clear();
    for (const std::intptr_t handle : here)
        platform::closeKept(handle);
}

void ReplacedFiles::closeWaiting()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        ++m_idle;
        while (m_waiting.empty() && !m_ending)
            m_queued.wait(hold);
        --m_idle;
        if (m_waiting.empty())
            return;
        const std::intptr_t handle = m_waiting.back();
        m_waiting.pop_back();
        hold.unlock();
        platform::closeKept(handle);
        hold.lock();
    }
}

void ReplacedFiles::finish()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
        m_queued.notify_all();
        threads.swap(m_threads);
    }
    for (std::thread &thread : threads)
        thread.join();
}

// A program that opened a pending file for writing waits on the job's watch
// until the job ends: ended now. The files kept go on.
static void dropWritten(std::vector<PendingClean> &files)
{
    std::vector<PendingClean> kept;
    kept.reserve(files.size());
    for (PendingClean &pending : files) {
        if (pending.job->writerArrived())
            pending.done(pending.job->cancel(CleanError::BeingWritten));
        else
            kept.push_back(std::move(pending));
    }
    files = std::move(kept);
}

BatchCommitter::BatchCommitter(bool threaded, std::size_t maxInHand)
    : m_threaded(threaded), m_maxInHand(maxInHand ? maxInHand : 1)
{
}

void BatchCommitter::handOver(std::vector<PendingClean> &files)
{
    if (files.empty())
        return;
    std::unique_lock<std::mutex> hold(m_lock);
    while (m_inHand > 0 && m_inHand + files.size() > m_maxInHand)
        m_changed.wait(hold);
    if (m_threaded && !m_ending && !m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: committed here, as unthreaded.
        }
    }
    if (!m_thread.joinable() || m_ending) {
        hold.unlock();
        commit(files);
        files.clear();
        return;
    }
    m_inHand += files.size();
    for (PendingClean &pending : files)
        m_queue.push_back(std::move(pending));
    files.clear();
    m_changed.notify_all();
}

void BatchCommitter::run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        while (m_queue.empty() && !m_ending)
            m_changed.wait(hold);
        if (m_queue.empty())
            return;
        std::vector<PendingClean> round;
        round.swap(m_queue);
        hold.unlock();
        const std::size_t count = round.size();
        commit(round);
        round.clear(); // the jobs' descriptors go
        hold.lock();
        m_inHand -= count;
        m_changed.notify_all();
    }
}

void BatchCommitter::wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    while (m_inHand > 0)
        m_changed.wait(hold);
}

void BatchCommitter::finish()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_finished)
            return;
        m_finished = true;
        m_ending = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_replaced.finish();
    m_flush.settle();
}

void BatchCommitter::commit(std::vector<PendingClean> &files)
{
    // Writers that came while the files waited go on now, not after the flush.
    dropWritten(files);
    if (files.empty())
        return;
    // One flush per filesystem brings every new file of the round to the
    // disk; where that fails, each file is flushed on its own.
    std::set<std::uint64_t> flushed;
    std::set<std::uint64_t> failed;
    for (PendingClean &pending : files) {
        const std::uint64_t device = pending.job->device();
        if (flushed.count(device) || failed.count(device))
            continue;
        if (m_flush.flush(device, pending.job->writtenHandle()))
            failed.insert(device);
        else
            flushed.insert(device);
    }
    std::map<std::uint64_t, std::filesystem::path> swapped;
    std::vector<std::intptr_t> replaced; // freed where nothing waits for them
    replaced.reserve(files.size());
    for (PendingClean &pending : files) {
        CleanResult result = flushed.count(pending.job->device()) ? CleanResult() : pending.job->flush();
        if (result.ok())
            replaced.push_back(platform::keepOpen(pending.job->sourceHandle()));
        if (result.ok())
            result = pending.job->commit();
        if (result.ok())
            swapped.emplace(pending.job->device(), result.target.parent_path());
        pending.done(result);
    }
    m_replaced.close(replaced);
    // The new names reach the disk with a later flush: the next round's, or
    // the last one (FilesystemFlush::settle).
    for (const auto &[device, folder] : swapped)
        m_flush.swapped(device, folder);
}

CleanBatch::CleanBatch(std::size_t capacity, std::shared_ptr<BatchCommitter> committer)
    : m_capacity(capacity ? capacity : 1), m_committer(std::move(committer)),
      m_lookedForWriters(std::chrono::steady_clock::now())
{
    if (!m_committer)
        m_committer = std::make_shared<BatchCommitter>(false);
}

CleanBatch::~CleanBatch()
{
    finish();
}

void CleanBatch::add(const std::filesystem::path &source, const CleanOptions &options, Done done)
{
    add(FoundFile{source, options.searchRoot}, options, nullptr, std::move(done));
}

void CleanBatch::add(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, Done done)
{
    CleanOptions batched = options;
    batched.durable = false; // the committer flushes for the whole batch
    auto job = std::make_unique<CleanJob>();
    const CleanResult result = job->prepare(source, batched, folders);
    if (!result.ok()) {
        done(result);
        return;
    }
    // The disk gets to work on it now, while the next files are cleaned:
    // the flush then waits for little.
    platform::startWriteback(job->writtenHandle());
    m_pending.push_back({std::move(job), std::move(done)});
    releaseWritten(false);
    if (m_pending.size() >= m_capacity)
        send();
}

// A writer waits for a pending file until its job ends: ended soon, not at
// the batch's end. now: look whatever the time since the last look.
void CleanBatch::releaseWritten(bool now)
{
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - m_lookedForWriters < WriterLookInterval)
        return;
    m_lookedForWriters = time;
    dropWritten(m_pending);
}

void CleanBatch::send()
{
    m_committer->handOver(m_pending);
}

void CleanBatch::finish()
{
    send();
    m_committer->wait();
}

} // namespace vantelle
