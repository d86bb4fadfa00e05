#ifndef VANTELLE_PROGRESSGATE_H
#define VANTELLE_PROGRESSGATE_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QProgressBar;
class QProgressDialog;
class QWidget;

// Progress of a command that runs to its end inside one slot. Work that is
// over within about a second never sees a dialog and processes no events.
// Longer work gets a progress dialog, modal to the window, with a cancel
// button; step() is then the one place where events are processed while the
// command runs, a few times a second.
//
// Work that runs while the event loop goes on (a worker thread, or pieces
// handed out by a timer) calls update() instead, which processes no events;
// until the dialog shows, the window takes no input all the same.
class ProgressGate
{
    Q_DECLARE_TR_FUNCTIONS(ProgressGate)

public:
    // labelFormat: %1 stands for the count done and, when total > 0, %2 for
    // the total. total 0: the total is unknown and the bar only shows activity.
    ProgressGate(QWidget *parent, const QString &labelFormat, qint64 total);
    ~ProgressGate();

    ProgressGate(const ProgressGate &) = delete;
    ProgressGate &operator=(const ProgressGate &) = delete;

    // The work moves on to another stage with its own text and total.
    void setStage(const QString &labelFormat, qint64 total);

    // Called before each piece of work with the count done so far. False
    // once the user has cancelled: the caller stops there and leaves the
    // rest as it is.
    bool step(qint64 done);
    bool cancelled() const { return stopped; }

    // The loop-driven form of step(): shows or refreshes the dialog and
    // returns false once cancelled, without processing events. onCancel
    // (setOnCancel) runs as the user cancels, so the work can stop at once.
    bool update(qint64 done);
    void setOnCancel(std::function<void()> onCancel) { cancelHandler = std::move(onCancel); }
    // The dialog shows after at most ms (less if setTiming says so).
    void showWithin(int ms);

    // How long work runs before the dialog shows, and the least time between
    // two refreshes of it: 1000 ms and 100 ms unless changed.
    static void setTiming(int showAfterMs, int refreshEveryMs);
    // A refresh every 0 ms: every count given is to be shown.
    static bool showsEveryStep();

private:
    // Creates, shows and refreshes the dialog as its timing says; false
    // when there was nothing to do yet.
    bool present(qint64 done);
    void refresh(qint64 done);
    void onCancelled();

    QWidget *parent;
    QString format;
    qint64 total;
    QElapsedTimer clock;
    qint64 lastRefresh = 0;
    int showAt;
    std::function<void()> cancelHandler;
    std::unique_ptr<QObject> inputHold; // update() before the dialog shows
    std::unique_ptr<QProgressDialog> dialog;
    QProgressBar *bar = nullptr; // owned by the dialog
    bool stopped = false;
};

#endif
