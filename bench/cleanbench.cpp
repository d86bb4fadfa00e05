// Times the cleaning engine against the physical floor: a plain copy that
// reads each file whole and writes it whole. Both run in the same process,
// in alternating rounds, over the same files with a warm page cache; the
// median of the rounds is reported, with the ratio and the peak memory of
// cleaning one file.
//
//   vantelle-bench-clean [--rounds N] SET_DIR...
//   vantelle-bench-clean --peak FILE      (internal: clean one file, print peak RSS)
#include "cleanedoutput.h"
#include "imagefinder.h"
#include "imageinfocleaner.h"
#include "xpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The peak resident size of this process in KB. VmHWM starts afresh at exec,
// unlike getrusage's maximum, which a child inherits from its parent's fork.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Cleans one file into a temporary folder; prints the peak resident size.
int peakOfOneFile(const QString &file)
{
    QTemporaryDir out;
    XPath settings;
    settings.NewPath = out.path();
    settings.TopPath = QFileInfo(file).path();
    ImageInfoCleaner cleaner;
    const int result = cleaner.cleanFile(file, &settings);
    std::printf("%ld\n", peakRssKb());
    return result == 0 ? 0 : 1;
}

long peakInChild(const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), file});
    child.waitForFinished(-1);
    return child.readAllStandardOutput().trimmed().toLong();
}

double plainCopy(const QList<QFileInfo> &files, const QString &outDir)
{
    QElapsedTimer timer;
    timer.start();
    for (const QFileInfo &file : files) {
        QByteArray bytes;
        QString error;
        if (!readWholeFile(file.filePath(), bytes, error))
            qFatal("cannot read %s", qPrintable(file.filePath()));
        QFile out(outDir + QLatin1Char('/') + file.fileName());
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(out.fileName()));
    }
    return timer.nsecsElapsed() / 1e9;
}

double engineClean(const QList<QFileInfo> &files, const QString &top, const QString &outDir)
{
    XPath settings; // the window's defaults: new files, attributes and times kept
    settings.TopPath = top;
    settings.NewPath = outDir;
    QElapsedTimer timer;
    timer.start();
    for (const QFileInfo &file : files) {
        ImageInfoCleaner cleaner;
        if (cleaner.cleanFile(file.filePath(), &settings) != 0)
            qFatal("cannot clean %s", qPrintable(file.filePath()));
    }
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchSet(const QString &dir, int rounds)
{
    const QString top = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QList<QFileInfo> files;
    ImageFinder().scan(top, 1, files);
    if (files.isEmpty()) {
        std::printf("%s: no image files\n", qPrintable(dir));
        return;
    }
    qint64 bytes = 0;
    QFileInfo largest = files.first();
    for (const QFileInfo &file : files) {
        bytes += file.size();
        if (file.size() > largest.size())
            largest = file;
    }

    QTemporaryDir scratch(QDir(top).filePath(QStringLiteral("../.vantelle-bench-XXXXXX")));
    std::vector<double> copyTimes, cleanTimes;
    for (int round = -1; round < rounds; ++round) { // round -1 warms the cache
        const QString copyDir = scratch.filePath(QStringLiteral("copy"));
        const QString cleanDir = scratch.filePath(QStringLiteral("clean"));
        QDir().mkpath(copyDir);
        const double copy = plainCopy(files, copyDir);
        const double clean = engineClean(files, top, cleanDir);
        if (round >= 0) {
            copyTimes.push_back(copy);
            cleanTimes.push_back(clean);
        }
        QDir(copyDir).removeRecursively();
        QDir(cleanDir).removeRecursively();
    }

    const double copy = median(copyTimes);
    const double clean = median(cleanTimes);
    const long base = peakInChild(QString()); // a process that cleans nothing
    const long peak = peakInChild(largest.filePath());
    std::printf("%-28s %6lld files %8.1f MB | plain copy %7.3f s | clean %7.3f s (%6.0f files/s) | "
                "ratio %.2f | peak for one %.1f MB file: %.1f MB above a bare process\n",
                qPrintable(QFileInfo(top).fileName()), qint64(files.size()), bytes / 1e6, copy, clean,
                files.size() / clean, clean / copy, largest.size() / 1e6, (peak - base) / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.first() == QLatin1String("--peak"))
        return args.last().isEmpty() ? (std::printf("%ld\n", peakRssKb()), 0) : peakOfOneFile(args.last());
    int rounds = 5;
    if (args.size() >= 2 && args.first() == QLatin1String("--rounds")) {
        rounds = std::max(1, args.at(1).toInt());
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vantelle-bench-clean [--rounds N] SET_DIR...\n");
        return 2;
    }
    for (const QString &dir : args)
        benchSet(dir, rounds);
    return 0;
}
