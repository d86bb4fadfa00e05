#include "cleanrun.h"

#include "cleanbatch.h"
#include "cleanjob.h"
#include "console.h"
#include "jobs.h"
#include "progressline.h"
#include "terminaltext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The counts of a run, shared by the workers under one lock.
struct Tally {
    std::size_t done = 0;
    std::size_t cleaned = 0;
    std::size_t failed = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesRemoved = 0;
};

// Cleaning in place, one file reached by several names (a link beside its
// target) is cleaned once, by the first of them: a later job on it would
// find it replaced by the first and fail as changed. The others get the
// first one's result. This only groups the reports: what is written is
// decided by the one job, which opens the file again itself.
struct SameFile {
    std::vector<std::vector<std::size_t>> others; // per job, the later jobs on its file
    std::vector<bool> later;                      // per job, whether it is one of those
};

SameFile sameFilesOf(const std::vector<Job> &jobs)
{
    SameFile same;
    same.others.resize(jobs.size());
    same.later.assign(jobs.size(), false);
    std::map<platform::FileId, std::size_t> first;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        platform::SourceFile file;
        platform::FileSnapshot snapshot;
        if (file.open(jobs[i].source) || file.snapshot(snapshot) || !snapshot.regular)
            continue;
        const auto found = first.emplace(snapshot.id, i);
        if (!found.second) {
            same.others[found.first->second].push_back(i);
            same.later[i] = true;
        }
    }
    return same;
}

} // namespace

void reportFailure(const std::filesystem::path &shown, const std::string &reason)
{
    console::write(console::Stream::Err, shownPath(shown) + ": " + terminalSafe(reason) + "\n");
}

std::size_t reportKnownFailures(const std::vector<KnownFailure> &failures)
{
    for (const KnownFailure &failure : failures)
        reportFailure(failure.shown, failure.reason);
    return failures.size();
}

std::string fileCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file: " : " files: ");
}

int runClean(const CleanRequest &request)
{
    vantelle::CleanOptions options = cleanOptionsFor(request);
    const JobList list = collectJobs(request, options);
    options.originals = list.originals;
    const std::vector<Job> &jobs = list.jobs;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(
        request.jobs > 0 ? std::size_t(request.jobs) : processors, std::max<std::size_t>(1, jobs.size()));

    Tally tally;
    tally.failed = reportKnownFailures(list.failures);
    std::mutex lock; // the tally, the progress line and the failure lines
    std::condition_variable progressed;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> current{0}; // a job in hand, for the progress line
    ProgressLine progress(jobs.size());

    const SameFile same = request.inPlace ? sameFilesOf(jobs) : SameFile();

    const auto reportOne = [&](const Job &job, const vantelle::CleanResult &result) {
        tally.bytesRead += result.bytesRead;
        if (result.ok()) {
            ++tally.cleaned;
            tally.bytesRemoved += result.bytesRemoved;
        } else {
            ++tally.failed;
            progress.clear();
            reportFailure(job.shown, result.reason());
        }
        ++tally.done;
    };
    const auto report = [&](std::size_t index, const vantelle::CleanResult &result) {
        std::lock_guard<std::mutex> hold(lock);
        reportOne(jobs[index], result);
        if (!same.others.empty()) {
            // The same bytes, counted once.
            vantelle::CleanResult again = result;
            again.bytesRead = again.bytesRemoved = 0;
            for (const std::size_t other : same.others[index])
                reportOne(jobs[other], again);
        }
        progressed.notify_all();
    };

    // A pending file holds four descriptors (its folder twice, the source
    // and the new file): all workers' batches together stay well within the
    // usual limit of 1,024 open files.
    const std::size_t batchCapacity = std::clamp<std::size_t>(256 / workerCount, 1, 64);

    const auto work = [&] {
        // Files replaced in place reach the disk a batch at a time; a worker
        // finishes its batch when it runs out of files.
        vantelle::CleanBatch batch(batchCapacity);
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            if (!same.later.empty() && same.later[i])
                continue; // reported with the first job on its file
            current = i;
            const Job &job = jobs[i];
            vantelle::CleanOptions mine = options;
            mine.searchRoot = job.searchRoot;
            if (!request.inPlace) {
                report(i, vantelle::clean(job.source, mine));
                continue;
            }
            // A file replaced or written while its batch was pending is
            // reported as such: a second try by its path would meet whatever
            // is at that path by then, a link included.
            batch.add(job.source, mine, [&report, i](const vantelle::CleanResult &result) { report(i, result); });
        }
        batch.finish();
    };

    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no more threads to be had: the ones running share the work
        }
    }
    if (workers.empty())
        work();
    {
        std::unique_lock<std::mutex> hold(lock);
        while (tally.done < jobs.size()) {
            progressed.wait_for(hold, std::chrono::milliseconds(100));
            progress.update(tally.done, tally.bytesRead, jobs[std::min(current.load(), jobs.size() - 1)].shown);
        }
        progress.clear();
    }
    for (std::thread &worker : workers)
        worker.join();

    if (!request.quiet) {
        console::write(console::Stream::Out,
                       fileCount(list.entries()) + std::to_string(tally.cleaned) + " cleaned, "
                           + std::to_string(tally.failed) + " failed, " + std::to_string(tally.bytesRemoved)
                           + " bytes removed\n");
    }
    return tally.failed == 0 ? 0 : 1;
}
