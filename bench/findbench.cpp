// Times the window's find command against `find DIR -type f` over the same
// tree of 100,000 empty image files in 1,000 folders. Both run in this one
// process run, in alternating rounds with a warm directory cache; the median
// of the rounds is reported, with the ratio. The find command is timed from
// the click on "查找文件" until it returns with every row listed and sorted,
// whatever progress dialog it showed on the way.
//
//   vantelle-bench-find [--rounds N] [--keep DIR]
#include "imagewalk.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Folders = 1000;
constexpr int FilesPerFolder = 100;

// 10 top folders of 100 folders each, 100 files in each of those; the
// suffixes vary in letter case and kind as photos do.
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
    return v[v.size() / 2];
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

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int rounds = 5;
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

    std::vector<double> findMs, walkMs, windowMs, paintMs;
    qint64 lines = 0;
    // One round of each warms the caches; the window's first search, in a
    // process that has not yet made any rows, is shown on its own.
    timeFind(root, lines);
    clock.restart();
    findButton->click();
    const double firstMs = clock.nsecsElapsed() / 1e6;
    for (int r = 0; r < rounds; ++r) {
        const double f = timeFind(root, lines);
        if (f < 0 || lines != Folders * FilesPerFolder) {
            std::fprintf(stderr, "find failed or saw %lld files\n", static_cast<long long>(lines));
            return 1;
        }
        findMs.push_back(f);

        // The walk alone, as the find command makes it, without rows.
        clock.restart();
        std::vector<vantelle::FoundImage> found;
        vantelle::ImageWalk().walk(QFile::encodeName(root).toStdString(), found);
        walkMs.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        findButton->click();
        windowMs.push_back(clock.nsecsElapsed() / 1e6);
        if (list->topLevelItemCount() != Folders * FilesPerFolder) {
            std::fprintf(stderr, "the window listed %d rows\n", list->topLevelItemCount());
            return 1;
        }
        // The first paint of the new list, not part of the command itself.
        clock.restart();
        QCoreApplication::processEvents();
        paintMs.push_back(clock.nsecsElapsed() / 1e6);
    }

    const double f = median(findMs);
    const double w = median(windowMs);
    std::printf("rounds: %d (median)\n", rounds);
    std::printf("find DIR -type f:        %8.1f ms\n", f);
    std::printf("window find command:     %8.1f ms  (rows listed, filtered, sorted)\n", w);
    std::printf("  of which the walk:     %8.1f ms  (the core's walk alone)\n", median(walkMs));
    std::printf("  then first repaint:    %8.1f ms\n", median(paintMs));
    std::printf("first search of the run: %8.1f ms  (not in the median)\n", firstMs);
    std::printf("ratio window / find:     %8.2f x  (goal: 3 x or less)\n", w / f);
    return 0;
}
