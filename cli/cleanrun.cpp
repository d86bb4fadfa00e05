#include "cleanrun.h"

#include "imageinfocleaner.h"
#include "jobs.h"
#include "progressline.h"
#include "xpath.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The counts of a run, shared by the workers.
struct Tally {
    std::atomic<qint64> done{0};
    std::atomic<qint64> cleaned{0};
    std::atomic<qint64> failed{0};
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> bytesRemoved{0};
};

// The options map onto the settings record that the window uses, so that
// both clean through the same code. TopPath is set per job.
void applyRequest(const CleanRequest &request, XPath &settings)
{
    settings.NewFile = !request.inPlace;
    settings.NewPath = request.inPlace ? QString() : absoluteClean(request.outputDir);
    settings.Overwrite = request.force;
    settings.ReserveAttribute = request.keepAttributes;
    settings.ReserveWriteTime = request.keepWriteTime;
    settings.ReserveCreationTime = request.keepCreationTime;
}

} // namespace

int runClean(const CleanRequest &request, QTextStream &out, QTextStream &err)
{
    const std::vector<Job> jobs = collectJobs(request);
    const int workerCount = int(std::min<std::size_t>(
        std::max(1, request.jobs > 0 ? request.jobs : QThread::idealThreadCount()),
        std::max<std::size_t>(1, jobs.size())));

    Tally tally;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> current{0}; // a job in hand, for the status line
    std::mutex reportLock;               // failure lines, and the end of the run
    std::condition_variable finished;

    auto work = [&] {
        XPath mine; // each worker its own record: TopPath changes per job
        applyRequest(request, mine);
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            current = i;
            const Job &job = jobs[i];
            mine.TopPath = job.top;
            ImageInfoCleaner cleaner;
            const bool ok = cleaner.cleanFile(job.source, &mine) == 0;
            tally.bytesRead += cleaner.bytesRead();
            if (ok) {
                ++tally.cleaned;
                tally.bytesRemoved += cleaner.bytesRemoved();
            } else {
                ++tally.failed;
            }
            std::lock_guard<std::mutex> lock(reportLock);
            if (!ok)
                err << job.shown << ": " << failureReason(cleaner) << Qt::endl;
            ++tally.done;
            finished.notify_all();
        }
    };

    {
        ProgressLine progress(stderr, qint64(jobs.size()));
        std::vector<std::thread> workers;
        for (int w = 0; w < workerCount; ++w)
            workers.emplace_back(work);
        std::unique_lock<std::mutex> lock(reportLock);
        while (tally.done < qint64(jobs.size())) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            progress.update(tally.done, tally.bytesRead,
                            jobs.empty() ? QString() : jobs[std::min(current.load(), jobs.size() - 1)].shown);
        }
        progress.clear();
        lock.unlock();
        for (std::thread &worker : workers)
            worker.join();
    }

    if (!request.quiet) {
        out << qint64(jobs.size()) << (jobs.size() == 1 ? " file: " : " files: ") << tally.cleaned
            << " cleaned, " << tally.failed << " failed, " << tally.bytesRemoved << " bytes removed"
            << Qt::endl;
    }
    return tally.failed == 0 ? 0 : 1;
}
