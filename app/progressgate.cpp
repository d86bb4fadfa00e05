#include "progressgate.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>

#include <limits>

namespace {

int showAfter = 1000;
int refreshEvery = 100;

int clampToInt(qint64 n)
{
    return int(qBound(qint64(0), n, qint64(std::numeric_limits<int>::max())));
}

} // namespace

void ProgressGate::setTiming(int showAfterMs, int refreshEveryMs)
{
    showAfter = showAfterMs;
    refreshEvery = refreshEveryMs;
}

ProgressGate::ProgressGate(QWidget *parent, const QString &labelFormat, qint64 total)
    : parent(parent)
    , format(labelFormat)
    , total(total)
{
    clock.start();
}

ProgressGate::~ProgressGate() = default;

void ProgressGate::setStage(const QString &labelFormat, qint64 newTotal)
{
    format = labelFormat;
    total = newTotal;
    lastRefresh = -refreshEvery; // show the new stage at the next step
}

bool ProgressGate::step(qint64 done)
{
    if (stopped)
        return false;
    const qint64 now = clock.elapsed();
    if (!dialog) {
        if (now < showAfter)
            return true;
        dialog = std::make_unique<QProgressDialog>(parent);
        dialog->setWindowTitle(QStringLiteral("Vantelle"));
        dialog->setCancelButtonText(tr("取消"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        // The dialog is shown here and its bar set directly, so that none of
        // the dialog's own timing rules come into play.
        dialog->setMinimumDuration(std::numeric_limits<int>::max());
        bar = new QProgressBar;
        dialog->setBar(bar);
    } else if (now - lastRefresh < refreshEvery) {
        return true;
    }
    lastRefresh = now;
    refresh(done);
    if (!dialog->isVisible())
        dialog->show();
    // The cancel button and the repaints of the dialog and the window need
    // their events; the window itself takes no input while the dialog is up.
    QCoreApplication::processEvents();
    if (dialog->wasCanceled()) {
        stopped = true;
        dialog->hide();
    }
    return !stopped;
}

void ProgressGate::refresh(qint64 done)
{
    if (total > 0) {
        bar->setRange(0, clampToInt(total));
        bar->setValue(clampToInt(done));
        dialog->setLabelText(format.arg(done).arg(total));
    } else {
        bar->setRange(0, 0); // the total is not known yet
        dialog->setLabelText(format.arg(done));
    }
}
