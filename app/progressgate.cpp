#include "progressgate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

int showAfter = 1000;
int refreshEvery = 100;

int clampToInt(qint64 n)
{
    return int(qBound(qint64(0), n, qint64(std::numeric_limits<int>::max())));
}

// Keeps the user's input away from a window while a command runs there
// with no modal dialog up yet, as the dialog will once it shows.
class InputHold : public QObject
{
public:
    explicit InputHold(QWidget *window)
        : window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin: {
            const auto *widget = qobject_cast<const QWidget *>(watched);
            return window && widget && widget->window() == window;
        }
        default:
            return false;
        }
    }

private:
    QWidget *window;
};

} // namespace

void ProgressGate::setTiming(int showAfterMs, int refreshEveryMs)
{
    showAfter = showAfterMs;
    refreshEvery = refreshEveryMs;
}

bool ProgressGate::showsEveryStep()
{
    return refreshEvery <= 0;
}

ProgressGate::ProgressGate(QWidget *parent, const QString &labelFormat, qint64 total)
    : parent(parent)
    , format(labelFormat)
    , total(total)
    , showAt(showAfter)
{
    clock.start();
}

ProgressGate::~ProgressGate() = default;

void ProgressGate::showWithin(int ms)
{
    showAt = std::min(showAt, ms);
}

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
    if (!present(done))
        return true;
    // The cancel button and the repaints of the dialog and the window need
    // their events; the window itself takes no input while the dialog is up.
    QCoreApplication::processEvents();
    return !stopped;
}

bool ProgressGate::update(qint64 done)
{
    if (stopped)
        return false;
    if (!dialog && !inputHold && parent)
        inputHold = std::make_unique<InputHold>(parent->window());
    if (present(done))
        inputHold.reset(); // the modal dialog holds the input from now on
    return !stopped;
}

bool ProgressGate::present(qint64 done)
{
    const qint64 now = clock.elapsed();
    if (!dialog) {
        if (now < showAt)
            return false;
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
        QObject::connect(dialog.get(), &QProgressDialog::canceled, dialog.get(), [this] { onCancelled(); });
    } else if (now - lastRefresh < refreshEvery) {
        return false;
    }
    lastRefresh = now;
    refresh(done);
    if (!dialog->isVisible())
        dialog->show();
    return true;
}

void ProgressGate::onCancelled()
{
    if (stopped)
        return;
    stopped = true;
    dialog->hide();
    if (cancelHandler)
        cancelHandler();
}

// The bar and the number beside it always show the same count.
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
