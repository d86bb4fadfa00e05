#ifndef VANTELLE_JOBS_H
#define VANTELLE_JOBS_H

#include "commandline.h"

#include <QString>

#include <vector>

class ImageInfoCleaner;
enum class CleanError;

// One file to clean: where it is, how it is shown, and the searched folder
// it was found in (empty for a file named directly).
struct Job {
    QString source;
    QString shown;
    QString top;
};

// The files the request names: named files as they are, folders searched
// like the window searches. The output folder is never searched, and a file
// named twice is listed once.
std::vector<Job> collectJobs(const CleanRequest &request);

// The "PATH: reason" text of a failed clean, without the path.
QString failureReason(const ImageInfoCleaner &cleaner);
QString failureReason(CleanError error, const QString &detail = QString());

// An absolute path without "." and ".." parts.
QString absoluteClean(const QString &path);

#endif
