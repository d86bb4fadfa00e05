#ifndef VANTELLE_IMAGEINFOCLEANER_H
#define VANTELLE_IMAGEINFOCLEANER_H

#include "model/cleanerror.h"
#include "platform/files.h"

namespace vantelle {
struct CleanOptions;
struct CleanResult;
}

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <vector>

using vantelle::CleanError;

// The window's cleaning job: one file, 0 or -1. It maps onto the core's
// clean(): content chooses the format, the result goes through a temporary file that replaces the target only when
// complete, and the source's attributes and times carry over as asked.
// Make a fresh object for every file.
class ImageInfoCleaner
{
    Q_DECLARE_TR_FUNCTIONS(ImageInfoCleaner)

public:
    // Cleans source, a path as the search found it (bytes on POSIX), with
    // options (see cleanOptionsOf). 0 on success, -1 on failure.
    int cleanFile(const std::filesystem::path &source, const vantelle::CleanOptions &options);

    // What the last clean did, in the user's words: after a failure its
    // reason ("无法写入：Permission denied"), after a success what was
    // removed ("已删除：APP1 Exif 8.1 KB、COM 20 字节", the first few parts).
    QString outcomeText() const;
    // The reason for a failure, the system's or the core's detail appended.
    static QString reasonText(CleanError error, const QString &detail);
    // A size for people, the one form every text of the window uses:
    // "20 字节" ("20 bytes" in English), "8.1 KB", "3.2 MB".
    static QString sizeText(quint64 bytes);

private:
    int take(const vantelle::CleanResult &result);

    // After a failure: why, and the system's or the core's detail.
    CleanError m_error = CleanError::None;
    QString m_errorText;
    // After a success: input bytes minus output bytes.
    qint64 m_bytesRemoved = 0;
    // The first removed parts as "label size", and how many there were.
    std::vector<QString> m_removedParts;
    quint64 m_removedPartCount = 0;
};

#endif
