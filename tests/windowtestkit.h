#ifndef VANTELLE_WINDOWTESTKIT_H
#define VANTELLE_WINDOWTESTKIT_H

// What the tests that drive the real main window share: finding its widgets,
// small file helpers, reading the rows of the list, and answering the modal
// boxes and progress dialogs that a command opens while it runs.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

#include "testfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return widget;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Sets a file's access and write times to a fixed moment in the past, with
// nanoseconds, so that a kept time is told apart from a fresh one.
bool ageFile(const QString &path)
{
    const struct timespec times[2] = {{1262304000, 123456789}, {1293840000, 987654321}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool hasAgedWriteTime(const QString &path)
{
    const struct stat st = statOf(path);
    return st.st_mtim.tv_sec == 1293840000 && st.st_mtim.tv_nsec == 987654321;
}

// One row of the list as text: "folder|name|status", the status followed
// by " (red)" when drawn in red, and "hidden:" in front of a hidden row.
QString rowText(const QTreeWidgetItem *row)
{
    QString text = row->text(0) + QLatin1Char('|') + row->text(1) + QLatin1Char('|') + row->text(2);
    const QVariant foreground = row->data(2, Qt::ForegroundRole);
    if (foreground.isValid()) {
        const QBrush brush = foreground.value<QBrush>();
        if (brush.color() == QColor(Qt::red) && brush.style() == Qt::SolidPattern)
            text += QStringLiteral(" (red)");
        else
            text += QStringLiteral(" (coloured)");
    }
    return row->isHidden() ? QStringLiteral("hidden:") + text : text;
}

// Every row of the list, top to bottom.
QStringList rowTexts(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << rowText(list->topLevelItem(i));
    return rows;
}

// What one modal message box showed.
struct BoxSeen {
    bool shown = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;
    bool escapeButtonSet = false;
};

// Watches for modal message boxes while a command runs; each one is
// recorded and answered by clicking the button with the next text of
// `answers`. onShown runs while a box is up, before it is answered.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QStringList answers, std::function<void()> onShown = {})
        : answers(std::move(answers))
        , onShown(std::move(onShown))
    {
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start(0);
    }

    QList<BoxSeen> seen;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last)
            return;
        last = box;
        BoxSeen record;
        record.shown = true;
        record.icon = box->icon();
        record.title = box->windowTitle();
        record.text = box->text();
        for (QAbstractButton *button : box->buttons())
            record.buttons << button->text();
        record.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        record.escapeButtonSet = box->escapeButton() != nullptr;
        seen << record;
        if (onShown)
            onShown();
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == answer) {
                button->click();
                return;
            }
        }
        box->close(); // no such button: the test fails on what it recorded
    }

    QStringList answers;
    std::function<void()> onShown;
    QTimer timer;
    QMessageBox *last = nullptr;
};

// Watches for the progress dialog of a long command and clicks its cancel
// button as soon as `when` holds for it. Records the label it showed then.
class ProgressCanceller : public QObject
{
public:
    explicit ProgressCanceller(std::function<bool(QProgressDialog *)> when)
        : when(std::move(when))
    {
        connect(&timer, &QTimer::timeout, this, &ProgressCanceller::poll);
        timer.start(0);
    }

    bool cancelled = false;
    bool modal = false;
    QString label;
    int maximum = -1;
    int value = -1;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (cancelled || !dialog || !dialog->isVisible() || !when(dialog))
            return;
        modal = dialog->windowModality() != Qt::NonModal;
        label = dialog->labelText();
        maximum = dialog->maximum();
        value = dialog->value();
        if (auto *button = dialog->findChild<QPushButton *>())
            button->click();
        cancelled = true;
    }

    std::function<bool(QProgressDialog *)> when;
    QTimer timer;
};

// Counts the progress dialogs that were shown.
class ProgressWatcher : public QObject
{
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(watched))
            ++shown;
        return false;
    }
};

} // namespace

#endif
