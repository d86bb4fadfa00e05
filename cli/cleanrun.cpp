#include "cleanrun.h"

#include "imagefinder.h"
#include "imageinfocleaner.h"
#include "xpath.h"

#include <QDir>
#include <QSet>

#include <vector>

namespace {

// One file to clean: where it is, how it was named, and the searched folder
// it was found in (empty for a file named directly).
struct Job {
    QString source;
    QString shown;
    QString top;
};

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::vector<Job> collectJobs(const CleanRequest &request)
{
    ImageFinder finder;
    finder.setDepthLimit(request.depth > 0, request.depth);
    if (!request.outputDir.isEmpty())
        finder.excludeFolder(request.outputDir);

    std::vector<Job> jobs;
    QSet<QString> seen;
    auto add = [&](const QString &source, const QString &shown, const QString &top) {
        // The same file named twice (two arguments, or a file and its folder)
        // is cleaned once.
        const QString key = absoluteClean(source);
        if (seen.contains(key))
            return;
        seen.insert(key);
        jobs.push_back({source, shown, top});
    };

    for (const QString &path : request.paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QString top = absoluteClean(path);
            QList<QFileInfo> found;
            finder.scan(top, 1, found);
            for (const QFileInfo &file : found)
                add(file.filePath(), file.filePath(), top);
        } else {
            add(absoluteClean(path), path, QString());
        }
    }
    return jobs;
}

QString reasonFor(const ImageInfoCleaner &cleaner)
{
    switch (cleaner.error()) {
    case CleanError::NotFound:
        return QStringLiteral("not found");
    case CleanError::UnsupportedType:
        return QStringLiteral("unsupported type (not .jpg, .jpeg, .jpe, .jfif or .png)");
    case CleanError::CannotRead:
        return QStringLiteral("cannot read: ") + cleaner.errorText();
    case CleanError::NotAnImage:
        return QStringLiteral("not a JPEG or PNG stream");
    case CleanError::TargetExists:
        return QStringLiteral("target exists (use --force to replace it)");
    case CleanError::CannotCreateFolder:
        return QStringLiteral("cannot create folder ") + cleaner.errorText();
    case CleanError::CannotWrite:
        return QStringLiteral("cannot write: ") + cleaner.errorText();
    case CleanError::None:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

int runClean(const CleanRequest &request, QTextStream &out, QTextStream &err)
{
    // The options map onto the settings record that the window uses, so that
    // both clean through the same code.
    XPath settings;
    settings.NewFile = !request.inPlace;
    settings.NewPath = request.inPlace ? QString() : absoluteClean(request.outputDir);
    settings.Overwrite = request.force;
    settings.ReserveAttribute = request.keepAttributes;
    settings.ReserveWriteTime = request.keepWriteTime;
    settings.ReserveCreationTime = request.keepCreationTime;

    const std::vector<Job> jobs = collectJobs(request);
    qint64 cleaned = 0;
    qint64 failed = 0;
    qint64 bytesRemoved = 0;
    for (const Job &job : jobs) {
        settings.TopPath = job.top;
        ImageInfoCleaner cleaner;
        if (cleaner.cleanFile(job.source, &settings) == 0) {
            ++cleaned;
            bytesRemoved += cleaner.bytesRemoved();
        } else {
            ++failed;
            err << job.shown << ": " << reasonFor(cleaner) << Qt::endl;
        }
    }
    if (!request.quiet) {
        out << jobs.size() << (jobs.size() == 1 ? " file: " : " files: ") << cleaned << " cleaned, "
            << failed << " failed, " << bytesRemoved << " bytes removed" << Qt::endl;
    }
    return failed == 0 ? 0 : 1;
}
