#include "cleanrun.h"

#include "cleanbatch.h"
#include "imagewalk.h"
#include "outputcollisions.h"
#include "pathtext.h"
#include "targettable.h"
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;

namespace vantelle {

namespace {

// How far the search runs ahead of the cleaning, in files: what it meets
// within this many files (a folder that cannot be listed, a file passed
// over, a same output) is reported before any of them is cleaned, so that a
// small run tells its search failures first, whatever the job count.
constexpr std::size_t Lookahead = 256;
// Beyond the lookahead, how many files the search queues before it waits;
// it is woken again once the workers have taken most of them, so that the
// two sides hand over files in runs, not one wake-up per file.
constexpr std::size_t QueueRun = 64;

// A pending file holds four descriptors (its folder twice, the source and
// the new file), a replaced one one until it is freed: the committer's
// files, all workers' batches and the replaced files together stay well
// within the usual limit of 1,024 open files.
constexpr std::size_t CommitterFiles = 128;
constexpr std::size_t BatchFiles = 32; // all workers' batches together

std::uint64_t hashOf(const fs::path::string_type &text)
{
    // FNV-1a over the bytes: the same on every run and system.
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto c : text) {
        auto unit = static_cast<std::uint64_t>(c);
        for (std::size_t i = 0; i < sizeof c; ++i) {
            hash ^= (unit >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// Where the first file of a target came from: an index into the paths
// searched or named, or FileOrigins and above, into RunInput::files.
constexpr std::size_t FileOrigins = std::size_t(1) << 31;

// The names below the searched folder down to source's folder, then its
// name: the part of the target below the output folder (see targetPathFor).
fs::path placeBelowRoot(const RunItem &item)
{
    CleanOptions options;
    options.outputRoot = fs::path("/");
    return targetPathFor(item.source, item.searchRoot, options).relative_path();
}

// Files cleaned in place that are one file: the first one's job, and the
// other names that report its result.
struct InPlaceGroup {
    platform::FileId id;
    std::vector<std::pair<std::size_t, RunItem>> others;
};

struct RunJob {
    std::size_t index = 0;
    RunItem item;
    std::shared_ptr<InPlaceGroup> group;
};

} // namespace

fs::path absoluteClean(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

struct CleanRun::State {
    CleanRun &run;
    CleanOptions options;
    std::size_t workerCount = 1;
    bool inPlace = false;

    // The callbacks, the summary and the in-place groups, under one lock.
    std::mutex reportLock;
    RunSummary summary;
    std::map<platform::FileId, std::shared_ptr<InPlaceGroup>> inHand;
    std::size_t nextIndex = 0; // the walker's alone, read for progress under reportLock

    // The files found and not yet started.
    std::mutex queueLock;
    std::condition_variable workQueued; // the workers wait on it
    std::condition_variable spaceFreed; // the search waits on it
    bool searchWaits = false;
    std::deque<RunJob> queue;
    bool walkDone = false;
    CleanBatch *inlineBatch = nullptr; // one worker: files are cleaned on the search's thread
    KeptFolders *inlineFolders = nullptr;
    // In place: flushes and swaps in what the workers' batches wrote, on a
    // thread of its own.
    std::shared_ptr<BatchCommitter> committer = std::make_shared<BatchCommitter>(true, CommitterFiles);

    // Same file named twice: the named files (their comparable paths), and
    // whether each was met already.
    std::unordered_map<fs::path::string_type, bool> named;
    // Same output: the hash of each target's comparable path, and where the
    // first file with it came from (origins).
    TargetTable targets;
    // Per origin below FileOrigins: the searched folder (a found file is
    // that folder and its place below it) or the shown path of a file named.
    struct Origin {
        fs::path path;
        bool folder = false;
    };
    std::vector<Origin> origins;
    // The search, one for the whole run: a folder is walked once, whether
    // first as the output folder or as part of a searched one.
    ImageWalk walk;

    State(CleanRun &owner, const CleanOptions &opts) : run(owner), options(opts) {}

    // Reports under the lock held by the caller.
    void deliver(std::size_t index, RunItem item, RunReport &report)
    {
        report.index = index;
        report.item = std::move(item);
        const CleanResult &result = report.result;
        ++summary.entries;
        summary.bytesRead += result.bytesRead;
        if (result.ok()) {
            ++summary.succeeded;
            const bool listing = run.m_input.action != RunAction::Clean;
            summary.bytesRemoved += listing ? report.plan.removedSize() : result.bytesRemoved;
        } else {
            ++summary.failed;
        }
        if (run.m_report)
            run.m_report(report);
        if (run.m_progress)
            run.m_progress(nextIndex, summary.entries, summary.bytesRead);
    }

    void reportFailure(RunItem item, CleanError error, const std::string &detail)
    {
        RunReport report;
        report.result.error = error;
        report.result.detail = detail;
        std::lock_guard<std::mutex> hold(reportLock);
        deliver(nextIndex++, std::move(item), report);
    }

    // The job's item goes into the report: the job is done.
    void reportJob(RunJob &job, RunReport &report)
    {
        std::lock_guard<std::mutex> hold(reportLock);
        deliver(job.index, std::move(job.item), report);
        if (!job.group)
            return;
        inHand.erase(job.group->id);
        // The same bytes, counted once.
        RunReport again;
        again.result = report.result;
        again.result.bytesRead = again.result.bytesRemoved = 0;
        for (const auto &[index, item] : job.group->others)
            deliver(index, item, again);
    }

    void gatherOriginals(const RunInput &input);
    void prepareNames(const RunInput &input);
    bool add(RunItem item, std::size_t origin, const platform::FileId *known = nullptr);
    void walkAll(const RunInput &input);
    bool enqueue(RunJob job);
    void process(RunJob &job, CleanBatch &batch, KeptFolders &folders);
    void work();
    void drainInline(CleanBatch &batch, KeptFolders &folders, std::size_t keep);
};

// The originals a copy could be written over, gathered before the first
// write: the images inside the output folder where a searched folder holds
// it (passed over and reported now, as the search would meet them), the
// images of a searched folder that lies inside the output folder, and the
// files named inside it.
void CleanRun::State::gatherOriginals(const RunInput &input)
{
    if (options.outputRoot.empty())
        return;
    auto originals = std::make_shared<FileIdSet>();
    if (options.originals)
        *originals = *options.originals;
    const auto addEntry = [&originals](const fs::path &file) { addEntryIds({file}, *originals); };

    bool excludedWalked = input.excludedFolder.empty();
    for (const fs::path &path : input.paths) {
        std::error_code error;
        if (!input.searchFolders || !fs::is_directory(path, error)) {
            if (isInsideFolder(path, options.outputRoot))
                addEntry(absoluteClean(path));
            continue;
        }
        const fs::path top = absoluteClean(path);
        if (!excludedWalked && isInsideFolder(input.excludedFolder, top)) {
            excludedWalked = true;
            // As deep and as far as the search of top goes, no further.
            const fs::path below = input.excludedFolder.lexically_relative(top);
            int levels = 0;
            bool hidden = false;
            bool outside = below.empty();
            for (const fs::path &part : below) {
                ++levels;
                const std::string name = pathText(part);
                outside = outside || name == "..";
#ifndef _WIN32
                // The search passes hidden folders over (on Windows an
                // attribute, not told by the name: walked all the same).
                hidden = hidden || (!name.empty() && name[0] == '.' && name != "." && name != "..");
#endif
            }
            if (outside) // reached through a link: its depth is not known
                levels = 0;
            if (hidden || (input.depth > 0 && levels >= input.depth))
                continue;
            walk.setDepthLimit(input.depth > 0 ? input.depth - levels : 0);
            WalkListener listener;
            listener.found = [](FoundImage &&) { return true; };
            listener.failed = [this, &top](WalkFailure &&failure) {
                reportFailure({failure.path, failure.path, top}, CleanError::CannotRead, failure.error.message());
            };
            listener.passedOver = [this, &top, &originals](PassedOver &&entry) {
                if (entry.reason == CleanError::InOutputFolder)
                    originals->insert(entry.id);
                reportFailure({entry.path, entry.path, top}, entry.reason, std::string());
            };
            walk.walk(input.excludedFolder, listener);
            walk.setDepthLimit(input.depth);
        }
        if (isInsideFolder(top, options.outputRoot)) {
            ImageWalk inside;
            inside.setDepthLimit(input.depth);
            WalkListener listener;
            listener.found = [&addEntry](FoundImage &&image) {
                addEntry(image.path);
                return true;
            };
            listener.failed = [](WalkFailure &&) {};
            listener.passedOver = [](PassedOver &&) {};
            inside.walk(top, listener);
        }
    }
    for (const RunItem &item : input.files) {
        if (isInsideFolder(item.source, options.outputRoot))
            addEntry(item.source);
    }
    // An output folder that no searched folder holds by its path may still
    // be reached through a link below one. Only a copy that replaces an
    // existing file (--force) could then write over an original before the
    // search meets it: for those runs the searched folders are walked once
    // beforehand, keeping nothing but the originals met on the way.
    std::error_code missing;
    if (!excludedWalked && options.replaceExisting && input.searchFolders && fs::exists(input.excludedFolder, missing)) {
        ImageWalk ahead;
        ahead.setDepthLimit(input.depth);
        ahead.excludeFolder(input.excludedFolder);
        WalkListener listener;
        listener.found = [this](FoundImage &&) { return !run.m_cancelled; };
        listener.failed = [](WalkFailure &&) {};
        listener.passedOver = [&originals](PassedOver &&entry) {
            if (entry.reason == CleanError::InOutputFolder)
                originals->insert(entry.id);
        };
        for (const fs::path &path : input.paths) {
            std::error_code error;
            if (fs::is_directory(path, error))
                ahead.walk(absoluteClean(path), listener);
        }
    }
    if (!originals->empty())
        options.originals = std::move(originals);
}

void CleanRun::State::prepareNames(const RunInput &input)
{
    for (const fs::path &path : input.paths) {
        std::error_code error;
        if (!fs::is_directory(path, error))
            named.emplace(comparablePath(absoluteClean(path)), false);
    }
    for (const RunItem &item : input.files)
        named.emplace(comparablePath(item.source), false);
}

// Decides, in input order, what becomes of one file; false when the run is
// cancelled. known: the file's identity, when the search had it.
bool CleanRun::State::add(RunItem item, std::size_t origin, const platform::FileId *known)
{
    if (!named.empty()) {
        const auto found = named.find(comparablePath(item.source));
        if (found != named.end()) {
            if (found->second)
                return true; // named twice: done once
            found->second = true;
        }
    }
    if (!options.outputRoot.empty()) {
        const std::uint64_t hash = hashOf(comparablePath(targetPathFor(item.source, item.searchRoot, options)));
        if (const std::optional<std::uint32_t> first = targets.firstOrAdd(hash, std::uint32_t(origin))) {
            // A hash that two names share refuses the later file, never more.
            fs::path firstShown;
            if (*first >= FileOrigins) {
                firstShown = run.m_input.files[*first - FileOrigins].shown;
            } else {
                const Origin &from = origins[*first];
                firstShown = from.folder ? from.path / placeBelowRoot(item) : from.path;
            }
            reportFailure(std::move(item), CleanError::SameOutput, pathText(firstShown));
            return !run.m_cancelled;
        }
    }
    RunJob job;
    job.item = std::move(item);
    if (inPlace && run.m_input.action == RunAction::Clean) {
        // Which file it is: from the search, or from a look of its own
        // (a file named, a link).
        std::optional<platform::FileId> id;
        if (known) {
            id = *known;
        } else {
            platform::SourceFile file;
            platform::FileSnapshot snapshot;
            if (!file.open(job.item.source) && !file.snapshot(snapshot) && snapshot.regular)
                id = snapshot.id;
        }
        if (id) {
            std::lock_guard<std::mutex> hold(reportLock);
            const auto found = inHand.find(*id);
            if (found != inHand.end()) {
                found->second->others.emplace_back(nextIndex++, std::move(job.item));
                return !run.m_cancelled;
            }
            job.group = std::make_shared<InPlaceGroup>();
            job.group->id = *id;
            inHand.emplace(*id, job.group);
        }
    }
    {
        std::lock_guard<std::mutex> hold(reportLock);
        job.index = nextIndex++;
    }
    return enqueue(std::move(job));
}

void CleanRun::State::walkAll(const RunInput &input)
{
    for (const fs::path &path : input.paths) {
        if (run.m_cancelled)
            return;
        std::error_code error;
        if (fs::is_directory(path, error)) {
            if (!input.searchFolders) {
                reportFailure({absoluteClean(path), path, fs::path()}, CleanError::NotRegularFile, std::string());
                continue;
            }
            const fs::path top = absoluteClean(path);
            const std::size_t origin = origins.size();
            origins.push_back({top, true});
            WalkListener listener;
            listener.found = [this, &top, origin](FoundImage &&image) {
                fs::path shown = image.path;
                return add({std::move(image.path), std::move(shown), top, image.listedAsFile}, origin,
                           image.identified ? &image.id : nullptr);
            };
            listener.failed = [this, &top](WalkFailure &&failure) {
                reportFailure({failure.path, failure.path, top}, CleanError::CannotRead, failure.error.message());
            };
            listener.passedOver = [this, &top](PassedOver &&entry) {
                reportFailure({entry.path, entry.path, top}, entry.reason, std::string());
            };
            walk.walk(top, listener);
        } else {
            origins.push_back({path, false});
            if (!add({absoluteClean(path), path, fs::path()}, origins.size() - 1))
                return;
        }
    }
    for (std::size_t i = 0; i < input.files.size(); ++i) {
        if (run.m_cancelled || !add(input.files[i], FileOrigins + i))
            return;
    }
}

// Hands one file to a job, with the folders the thread's last job kept open.
void CleanRun::State::process(RunJob &job, CleanBatch &batch, KeptFolders &folders)
{
    const FoundFile source{job.item.source, job.item.searchRoot, job.item.listedAsFile};
    RunReport report;
    switch (run.m_input.action) {
    case RunAction::List:
        report.result = CleanJob().inspect(source, options, report.plan, nullptr, &folders);
        break;
    case RunAction::ListTelling:
        report.result = CleanJob().inspect(source, options, report.plan, &report.disclosure, &folders);
        break;
    case RunAction::Clean:
        if (inPlace) {
            // A file replaced or written while its batch was pending is
            // reported as such: a second try by its path would meet whatever
            // is at that path by then, a link included.
            auto pending = std::make_shared<RunJob>(std::move(job));
            const FoundFile held{pending->item.source, pending->item.searchRoot, pending->item.listedAsFile};
            batch.add(held, options, &folders, [this, pending](const CleanResult &result) {
                RunReport done;
                done.result = result;
                reportJob(*pending, done);
            });
            return;
        }
        {
            CleanJob cleaner;
            report.result = cleaner.prepare(source, options, &folders);
            if (report.result.ok())
                report.result = cleaner.commit();
        }
        break;
    }
    reportJob(job, report);
}

// Hands a file to the workers, or with one worker cleans the oldest file
// here once the search is far enough ahead. Waits while the queue is full.
bool CleanRun::State::enqueue(RunJob job)
{
    if (inlineBatch) {
        {
            std::lock_guard<std::mutex> hold(queueLock);
            queue.push_back(std::move(job));
        }
        drainInline(*inlineBatch, *inlineFolders, Lookahead);
        return !run.m_cancelled;
    }
    std::unique_lock<std::mutex> hold(queueLock);
    while (queue.size() >= Lookahead + QueueRun && !run.m_cancelled) {
        searchWaits = true;
        spaceFreed.wait_for(hold, std::chrono::milliseconds(50));
        searchWaits = false;
    }
    if (run.m_cancelled)
        return false;
    queue.push_back(std::move(job));
    if (queue.size() > Lookahead)
        workQueued.notify_one();
    return true;
}

void CleanRun::State::drainInline(CleanBatch &batch, KeptFolders &folders, std::size_t keep)
{
    while (!run.m_cancelled) {
        RunJob job;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            if (queue.size() <= keep)
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        process(job, batch, folders);
    }
}

void CleanRun::State::work()
{
    const std::size_t capacity = std::clamp<std::size_t>(BatchFiles / workerCount, 1, BatchFiles);
    CleanBatch batch(capacity, committer);
    KeptFolders folders;
    std::unique_lock<std::mutex> hold(queueLock);
    while (!run.m_cancelled) {
        if (queue.size() > Lookahead || (walkDone && !queue.empty())) {
            RunJob job = std::move(queue.front());
            queue.pop_front();
            if (searchWaits && queue.size() <= Lookahead + QueueRun / 4)
                spaceFreed.notify_one();
            hold.unlock();
            process(job, batch, folders);
            hold.lock();
            continue;
        }
        if (walkDone)
            break;
        // Nothing to start yet: what is pending reaches the disk now, not
        // after a slow search has found more.
        hold.unlock();
        batch.send();
        hold.lock();
        if (queue.size() <= Lookahead && !walkDone && !run.m_cancelled)
            workQueued.wait_for(hold, std::chrono::milliseconds(50));
    }
    hold.unlock();
    batch.send();
}

CleanRun::CleanRun(RunInput input, CleanOptions options, std::size_t jobs)
    : m_input(std::move(input)), m_options(std::move(options)), m_jobs(jobs)
{
}

CleanRun::~CleanRun() = default;

RunSummary CleanRun::run()
{
    State state(*this, m_options);
    state.inPlace = m_options.outputRoot.empty();
    state.workerCount = m_jobs > 0 ? m_jobs : std::max(1u, std::thread::hardware_concurrency());
    // A processor left over copies a large JPEG's kept start while the rest
    // of it is scanned.
    state.options.copyBehindScan = state.workerCount < std::thread::hardware_concurrency();
    state.walk.setDepthLimit(m_input.depth);
    state.walk.setIdentities(state.inPlace && m_input.action == RunAction::Clean);
    if (!m_input.excludedFolder.empty())
        state.walk.excludeFolder(m_input.excludedFolder);
    state.prepareNames(m_input);
    state.gatherOriginals(m_input);

    std::vector<std::thread> workers;
    for (std::size_t w = 0; state.workerCount > 1 && w < state.workerCount; ++w) {
        try {
            workers.emplace_back([&state] { state.work(); });
        } catch (const std::system_error &) {
            break; // no more threads to be had: the ones running share the work
        }
    }
    if (workers.empty()) {
        // One file at a time on this thread, between the search's steps.
        state.workerCount = 1;
        CleanBatch batch(BatchFiles, state.committer);
        KeptFolders folders;
        state.inlineBatch = &batch;
        state.inlineFolders = &folders;
        state.walkAll(m_input);
        state.drainInline(batch, folders, 0);
        batch.send();
    } else {
        state.walkAll(m_input);
        {
            std::lock_guard<std::mutex> hold(state.queueLock);
            state.walkDone = true;
        }
        state.workQueued.notify_all();
        for (std::thread &worker : workers)
            worker.join();
    }
    // Every file handed over swapped in, the replaced ones freed, and the
    // last swaps on the disk.
    state.committer->finish();
    state.summary.cancelled = m_cancelled;
    return state.summary;
}

} // namespace vantelle
