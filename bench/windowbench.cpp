// Times the window's find command over a tree of 100,000 empty image files
// in 1,000 folders, as the user lives it: from the click on "查找文件" to the
// last row listed, the longest the event loop went without turning (a
// heartbeat timer measures the gaps), the process's resident memory once the
// list is full, how soon Cancel stops a fill, and `find DIR -type f` on the
// same tree for comparison. Median of the rounds, warm directory cache.
//
//   vantelle-bench-window [--rounds N] [--keep DIR]
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Folders = 1000;
constexpr int FilesPerFolder = 100;

// 10 top folders of 100 folders each, 100 files in each of those.
bool makeTree(const QString &root)
{
    static const char *const suffixes[] = {"jpg", "JPG", "jpeg", "png", "PNG"};
    for (int f = 0; f < Folders; ++f) {
        const QString folder = QStringLiteral("%1/set%2/day%3").arg(root).arg(f / 100, 2, 10, QLatin1Char('0'))
                                   .arg(f % 100, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < FilesPerFolder; ++i) {
            QFile file(QStringLiteral("%1/IMG_%2.%3").arg(folder).arg(f * FilesPerFolder + i, 6, 10, QLatin1Char('0'))
                           .arg(QLatin1String(suffixes[i % 5])));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The process's resident set in MB, from /proc (Linux); -1 elsewhere.
double residentMb(const char *field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// `find DIR -type f`, its output read and counted. Milliseconds, or -1.
double timeFind(const QString &root, qint64 &lines)
{
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    if (!find.waitForFinished(-1) || find.exitCode() != 0)
        return -1;
    lines = find.readAllStandardOutput().count('\n');
    return clock.nsecsElapsed() / 1e6;
}

// Beats every millisecond while a command runs and keeps the longest gap
// between two beats: the longest the window could not react.
class Heartbeat
{
public:
    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start(1);
    }
    // The longest gap in ms, the time since the last beat included.
    double stop()
    {
        timer.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return longest / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int rounds = 3;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
    }

    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The window reads and writes its settings file in the working folder.
    QDir::setCurrent(temp.path());
    const QString root = keep.isEmpty() ? temp.filePath(QStringLiteral("tree")) : keep;
    QElapsedTimer clock;
    clock.start();
    if (!QFileInfo::exists(root + QStringLiteral("/set09/day099")) && !makeTree(root)) {
        std::fprintf(stderr, "could not build the tree under %s\n", qPrintable(root));
        return 1;
    }
    std::printf("tree: %d files in %d folders under %s (%.1f s to make)\n", Folders * FilesPerFolder,
                Folders, qPrintable(root), clock.elapsed() / 1000.0);

    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    auto *path = window.findChild<QLineEdit *>(QStringLiteral("lePath"));
    auto *findButton = window.findChild<QToolButton *>(QStringLiteral("tbFindFile"));
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("twFileList"));
    path->setText(root);
    const double idleMb = residentMb();

    qint64 lines = 0;
    timeFind(root, lines); // warms the directory cache
    std::vector<double> findMs, clickMs, freezeMs, cancelMs, rowsAfterCancel;
    double firstRssMb = 0;
    Heartbeat heartbeat;
    for (int r = 0; r < rounds; ++r) {
        const double f = timeFind(root, lines);
        if (f < 0 || lines != Folders * FilesPerFolder) {
            std::fprintf(stderr, "find failed or saw %lld files\n", static_cast<long long>(lines));
            return 1;
        }
        findMs.push_back(f);

        // The click returns once the last row is in; the first paint of
        // the full list counts towards the longest freeze.
        heartbeat.start();
        clock.restart();
        findButton->click();
        clickMs.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        freezeMs.push_back(heartbeat.stop());
        if (list->topLevelItemCount() != Folders * FilesPerFolder) {
            std::fprintf(stderr, "the window listed %d rows\n", list->topLevelItemCount());
            return 1;
        }
        if (r == 0)
            firstRssMb = residentMb();

        // Cancel once half the rows are in: the time from the click on
        // Cancel to the command's return.
        QElapsedTimer sinceCancel;
        QTimer canceller;
        QObject::connect(&canceller, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (sinceCancel.isValid() || !dialog || list->topLevelItemCount() < Folders * FilesPerFolder / 2)
                return;
            if (auto *button = dialog->findChild<QPushButton *>()) {
                sinceCancel.start();
                button->click();
            }
        });
        canceller.start(0);
        findButton->click();
        canceller.stop();
        if (sinceCancel.isValid()) {
            cancelMs.push_back(sinceCancel.nsecsElapsed() / 1e6);
            rowsAfterCancel.push_back(list->topLevelItemCount());
        }
    }
    // A last full list, for the memory it holds.
    findButton->click();
    QCoreApplication::processEvents();

    std::printf("rounds: %d (median)\n", rounds);
    std::printf("find DIR -type f:              %8.1f ms\n", median(findMs));
    std::printf("click to last row:             %8.1f ms  (%.1f x find)\n", median(clickMs),
                median(clickMs) / median(findMs));
    std::printf("longest event-loop freeze:     %8.1f ms  (worst round %.1f ms)\n", median(freezeMs),
                *std::max_element(freezeMs.begin(), freezeMs.end()));
    std::printf("cancel at half the fill:       %8.1f ms  to return, %.0f rows listed (%zu of %d rounds cancelled)\n",
                median(cancelMs), median(rowsAfterCancel), cancelMs.size(), rounds);
    std::printf("window RSS, empty list:        %8.1f MB\n", idleMb);
    std::printf("window RSS, 100,000 rows:      %8.1f MB  (first search; after the last: %.1f MB, peak %.1f MB)\n",
                firstRssMb, residentMb(), residentMb("VmHWM:"));
    return 0;
}
