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
    const vantelle::CleanOptions options = cleanOptionsFor(request);
    const JobList list = collectJobs(request, options);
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

    const auto report = [&](const Job &job, const vantelle::CleanResult &result) {
        std::lock_guard<std::mutex> hold(lock);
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
            current = i;
            const Job &job = jobs[i];
            vantelle::CleanOptions mine = options;
            mine.searchRoot = job.searchRoot;
            if (!request.inPlace) {
                report(job, vantelle::clean(job.source, mine));
                continue;
            }
            // A file replaced or written while its batch was pending is
            // reported as such: a second try by its path would meet whatever
            // is at that path by then, a link included.
            batch.add(job.source, mine, [&report, &job](const vantelle::CleanResult &result) { report(job, result); });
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
