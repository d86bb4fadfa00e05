// The "what is in my photo" view: what cleaning would remove, file by file,
// through the same decision as cleaning itself.
#include "cleanrun.h"

#include "cleanedoutput.h"
#include "imageinfocleaner.h"
#include "removedparts.h"
#include "jobs.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Lists the parts of one image; false with a reason when it has none to list.
bool listImage(const QString &shown, const QByteArray &bytes, QTextStream &out, QString &reason,
               qint64 &total)
{
    QList<RemovedPart> parts;
    if (!listRemovedParts(bytes, parts)) {
        reason = failureReason(CleanError::NotAnImage);
        return false;
    }
    total = 0;
    out << shown << '\n';
    for (const RemovedPart &part : parts) {
        out << "  " << qSetFieldWidth(28) << Qt::left << part.label << qSetFieldWidth(12) << Qt::right
            << part.size << qSetFieldWidth(0) << " bytes\n";
        total += part.size;
    }
    out << "  " << qSetFieldWidth(28) << Qt::left << QStringLiteral("total") << qSetFieldWidth(12)
        << Qt::right << total << qSetFieldWidth(0) << " bytes in " << parts.size()
        << (parts.size() == 1 ? " part\n" : " parts\n");
    return true;
}

} // namespace

int runDryRun(const CleanRequest &request, QTextStream &out, QTextStream &err)
{
    const std::vector<Job> jobs = collectJobs(request);
    qint64 listed = 0;
    qint64 failed = 0;
    qint64 removable = 0;
    for (const Job &job : jobs) {
        QString reason;
        QByteArray bytes;
        qint64 total = 0;
        QString detail;
        if (!QFileInfo::exists(job.source))
            reason = failureReason(CleanError::NotFound);
        else if (!hasImageSuffix(job.source))
            reason = failureReason(CleanError::UnsupportedType);
        else if (!readWholeFile(job.source, bytes, detail))
            reason = failureReason(CleanError::CannotRead, detail);
        else if (listImage(job.shown, bytes, out, reason, total))
            reason.clear();
        if (reason.isEmpty()) {
            ++listed;
            removable += total;
        } else {
            ++failed;
            out.flush();
            err << job.shown << ": " << reason << Qt::endl;
        }
    }
    if (!request.quiet) {
        out << qint64(jobs.size()) << (jobs.size() == 1 ? " file: " : " files: ") << listed
            << " to clean, " << failed << " failed, " << removable << " bytes to remove" << Qt::endl;
    }
    return failed == 0 ? 0 : 1;
}

int runPipe(const CleanRequest &request, QTextStream &err)
{
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) {
        err << "-: cannot open standard input or output" << Qt::endl;
        return 1;
    }
    const QByteArray bytes = in.readAll();
    if (request.dryRun) {
        QTextStream listing(&out);
        QString reason;
        qint64 total = 0;
        if (!listImage(QStringLiteral("-"), bytes, listing, reason, total)) {
            err << "-: " << reason << Qt::endl;
            return 1;
        }
        return 0;
    }
    const qint64 written = writeCleanedStream(bytes, out);
    if (written == -1) {
        err << "-: " << failureReason(CleanError::NotAnImage) << Qt::endl;
        return 1;
    }
    if (written < 0 || !out.flush()) {
        err << "-: cannot write: " << out.errorString() << Qt::endl;
        return 1;
    }
    return 0;
}
