#include "backgroundrun.h"

#include "progressgate.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Reports held for the window at most: enough to hide the event loop's
// pauses, few enough to hold nothing like a whole run.
constexpr std::size_t Backlog = 256;

// How often the progress is looked at (its dialog decides when to show).
constexpr int TickMs = 50;

// What the run's threads hand to the window's.
struct Mailbox {
    std::mutex lock;
    std::condition_variable room;
    std::deque<vantelle::RunReport> reports;
    bool deliveryPosted = false;
    bool finished = false;
};

} // namespace

vantelle::RunSummary runInBackground(vantelle::CleanRun &run, ProgressGate &progress, QObject *context,
                                     const std::function<void(const vantelle::RunReport &)> &show)
{
    Mailbox box;
    QEventLoop loop;
    std::size_t shown = 0;

    // The progress, and a Cancel since; not again from within itself (the
    // dialog's step processes events, a delivery among them).
    bool checking = false;
    const auto checkProgress = [&progress, &run, &shown, &checking] {
        if (checking)
            return;
        checking = true;
        if (!progress.step(qint64(shown)) && !run.cancelled())
            run.cancel();
        checking = false;
    };

    // On this thread: everything waiting is shown, in order. One delivery is
    // posted at a time; the one that finds the run finished ends the loop.
    bool over = false; // the delivery that found the run finished has run
    const auto deliver = [&box, &loop, &shown, &show, &checkProgress, &over] {
        std::deque<vantelle::RunReport> taken;
        bool finished = false;
        {
            std::lock_guard<std::mutex> hold(box.lock);
            taken.swap(box.reports);
            box.deliveryPosted = false;
            finished = box.finished;
        }
        box.room.notify_all();
        for (const vantelle::RunReport &report : taken) {
            show(report);
            ++shown;
        }
        if (finished) {
            over = true;
            loop.quit();
        } else {
            checkProgress(); // a Cancel counts at once, not at the next tick
        }
    };
    // Under box.lock.
    const auto postDelivery = [&box, context, &deliver] {
        if (box.deliveryPosted)
            return;
        box.deliveryPosted = true;
        QMetaObject::invokeMethod(context, deliver, Qt::QueuedConnection);
    };

    run.onReport([&box, &postDelivery](const vantelle::RunReport &report) {
        std::unique_lock<std::mutex> hold(box.lock);
        box.room.wait(hold, [&box] { return box.reports.size() < Backlog; });
        box.reports.push_back(report);
        postDelivery();
    });

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, checkProgress);
    tick.start(TickMs);

    checkProgress(); // work known to be long shows its dialog at once

    vantelle::RunSummary summary;
    std::thread worker;
    try {
        worker = std::thread([&run, &summary, &box, &postDelivery] {
            summary = run.run();
            std::lock_guard<std::mutex> hold(box.lock);
            box.finished = true;
            postDelivery();
        });
    } catch (const std::system_error &) {
        // No thread to be had: the run goes on here, the window waiting, and
        // its results are shown at the end (its workers are other threads).
        std::vector<vantelle::RunReport> reports;
        std::mutex reportsLock;
        run.onReport([&reports, &reportsLock](const vantelle::RunReport &report) {
            std::lock_guard<std::mutex> hold(reportsLock);
            reports.push_back(report);
        });
        summary = run.run();
        run.onReport(nullptr);
        for (const vantelle::RunReport &report : reports)
            show(report);
        return summary;
    }
    // Showing the dialog processes events: the run may be over before the
    // loop starts, and a quit before it starts would not end it.
    if (!over)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    run.onReport(nullptr);
    return summary;
}
