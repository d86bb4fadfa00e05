#include "jobs.h"

#include "imagefinder.h"
#include "imageinfocleaner.h"

#include <QDir>
#include <QSet>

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

QString failureReason(const ImageInfoCleaner &cleaner)
{
    return failureReason(cleaner.error(), cleaner.errorText());
}

QString failureReason(CleanError error, const QString &detail)
{
    switch (error) {
    case CleanError::NotFound:
        return QStringLiteral("not found");
    case CleanError::UnsupportedType:
        return QStringLiteral("unsupported type (not .jpg, .jpeg, .jpe, .jfif or .png)");
    case CleanError::CannotRead:
        return QStringLiteral("cannot read: ") + detail;
    case CleanError::NotAnImage:
        return QStringLiteral("not a JPEG or PNG stream");
    case CleanError::TargetExists:
        return QStringLiteral("target exists (use --force to replace it)");
    case CleanError::CannotCreateFolder:
        return QStringLiteral("cannot create folder ") + detail;
    case CleanError::CannotWrite:
        return QStringLiteral("cannot write: ") + detail;
    case CleanError::None:
        break;
    }
    return QStringLiteral("failed");
}
