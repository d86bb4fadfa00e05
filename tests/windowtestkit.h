#ifndef VANTELLE_WINDOWTESTKIT_H
#define VANTELLE_WINDOWTESTKIT_H

// What the tests that drive the real main window share: finding its widgets,
// small file helpers, reading the rows of the list, answering the modal
// boxes and progress dialogs that a command opens while it runs, and a photo
// turned by its Exif orientation.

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

#include "planning.h"
#include "testfiles.h"
#include "testimages.h"

#include "model/bytesource.h"
#include "model/plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The report box after dropped or opened files are cleaned: the counts,
// then a line "PATH：reason" per failure.
[[maybe_unused]] QString report(int handled, int succeeded, int failed, const QStringList &failures = {})
{
    QString text = QStringLiteral("拖放文件[ %1 ]个。\n清理成功[ %2 ]个。\n清理失败[ %3 ]个。")
                       .arg(handled).arg(succeeded).arg(failed);
    for (const QString &failure : failures)
        text += QLatin1Char('\n') + failure;
    return text;
}

template <typename T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return widget;
}

[[maybe_unused]] bool isRoot()
{
    return ::geteuid() == 0;
}

[[maybe_unused]] struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Sets a file's access and write times to a fixed moment in the past, with
// nanoseconds, so that a kept time is told apart from a fresh one.
[[maybe_unused]] bool ageFile(const QString &path)
{
    const struct timespec times[2] = {{1262304000, 123456789}, {1293840000, 987654321}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

[[maybe_unused]] bool hasAgedWriteTime(const QString &path)
{
    const struct stat st = statOf(path);
    return st.st_mtim.tv_sec == 1293840000 && st.st_mtim.tv_nsec == 987654321;
}

// One row of the list as text: "folder|name|status", the status followed
// by " (red)" when drawn in red, and "hidden:" in front of a hidden row.
[[maybe_unused]] QString rowText(const QTreeWidgetItem *row)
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
[[maybe_unused]] QStringList rowTexts(const QTreeWidget *list)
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

// A photo taken on its side: SOI, an Exif APP1 whose first IFD holds
// Orientation 6 and a pointer to a GPS IFD, then a complete 8x8 grey image
// (DQT, SOF0, DHT, SOS, scan data, EOI). Big-endian TIFF.
const QByteArray TurnedJpegGps = QByteArray(
    // GPS IFD: GPSVersionID, GPSLatitudeRef "N", GPSLatitude at 80.
    "\x00\x03"
    "\x00\x00\x00\x01\x00\x00\x00\x04\x02\x03\x00\x00"
    "\x00\x01\x00\x02\x00\x00\x00\x02N\x00\x00\x00"
    "\x00\x02\x00\x05\x00\x00\x00\x03\x00\x00\x00\x50"
    "\x00\x00\x00\x00"
    // 52/1, 31/1, 1234/100 degrees, minutes, seconds.
    "\x00\x00\x00\x34\x00\x00\x00\x01\x00\x00\x00\x1F\x00\x00\x00\x01"
    "\x00\x00\x04\xD2\x00\x00\x00\x64", 66);
const QByteArray TurnedJpegImage =
    segment('\xDB', QByteArray(1, '\x00') + QByteArray(64, '\x01'))
    + segment('\xC0', QByteArray("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9))
    // One DC and one AC code, each the single bit 0 (DC size 0, AC EOB).
    + segment('\xC4', QByteArray("\x00\x01", 2) + QByteArray(15, '\x00') + QByteArray(1, '\x00'))
    + segment('\xC4', QByteArray("\x10\x01", 2) + QByteArray(15, '\x00') + QByteArray(1, '\x00'))
    + segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6)) + QByteArray("\x3F", 1)
    + QByteArray("\xFF\xD9", 2);
const QByteArray TurnedJpeg = QByteArray("\xFF\xD8", 2)
    + segment('\xE1', QByteArray("Exif\0\0MM\x00\x2A\x00\x00\x00\x08", 14)
                          // IFD0: Orientation 6, GPS IFD pointer to 38.
                          + QByteArray("\x00\x02"
                                       "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                                       "\x88\x25\x00\x04\x00\x00\x00\x01\x00\x00\x00\x26"
                                       "\x00\x00\x00\x00", 30)
                          + TurnedJpegGps)
    + TurnedJpegImage;
// The same with nothing kept.
const QByteArray TurnedJpegCleaned = QByteArray("\xFF\xD8", 2) + TurnedJpegImage;

// What the Exif APP1 segments of a JPEG say: how many there are, the
// orientation of the first one's IFD0 (0: none) and whether that IFD points
// to GPS data.
struct ExifSeen {
    int segments = 0;
    int orientation = 0;
    bool gpsPointer = false;
};

[[maybe_unused]] ExifSeen exifOf(const QByteArray &jpeg)
{
    ExifSeen seen;
    const auto byte = [&jpeg](qsizetype at) { return quint8(jpeg.at(at)); };
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && byte(pos) == 0xFF) {
        const quint8 marker = byte(pos + 1);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = (byte(pos + 2) << 8) | byte(pos + 3);
        const QByteArray payload = jpeg.mid(pos + 4, length - 2);
        pos += 2 + length;
        if (marker != 0xE1 || !payload.startsWith(QByteArray("Exif\0\0", 6)))
            continue;
        if (++seen.segments > 1)
            continue;
        const QByteArray tiff = payload.mid(6);
        const bool big = tiff.startsWith("MM");
        const auto number = [&tiff, big](qsizetype at, int size) {
            quint32 value = 0;
            for (int i = 0; i < size; ++i) {
                const quint32 b = at + i < tiff.size() ? quint8(tiff.at(at + i)) : 0;
                value |= big ? b << (8 * (size - 1 - i)) : b << (8 * i);
            }
            return value;
        };
        const quint32 ifd = number(4, 4);
        const quint32 count = number(ifd, 2);
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype entry = ifd + 2 + 12 * i;
            const quint32 tag = number(entry, 2);
            if (tag == 0x0112)
                seen.orientation = int(number(entry + 8, 2));
            else if (tag == 0x8825)
                seen.gpsPointer = true;
        }
    }
    return seen;
}

// Whether the core writes the orientation into the cleaned file when asked:
// its plan for TurnedJpeg, carried out in memory.
[[maybe_unused]] bool coreKeepsOrientation()
{
    vantelle::PlanChoices choices;
    choices.keepOrientation = true;
    vantelle::MemorySource source(reinterpret_cast<const std::uint8_t *>(TurnedJpeg.constData()),
                                  std::size_t(TurnedJpeg.size()));
    vantelle::Plan plan;
    if (vantelle::makePlan(source, choices, plan))
        return false;
    QByteArray output;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            output.append(reinterpret_cast<const char *>(piece.bytes.data()), qsizetype(piece.bytes.size()));
        else
            output += TurnedJpeg.mid(qsizetype(piece.offset), qsizetype(piece.size));
    }
    return exifOf(output).orientation == 6;
}

} // namespace

#endif
