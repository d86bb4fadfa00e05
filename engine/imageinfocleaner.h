#ifndef VANTELLE_IMAGEINFOCLEANER_H
#define VANTELLE_IMAGEINFOCLEANER_H

#include "model/cleanerror.h"
#include "model/refusal.h"
#include "platform/files.h"

namespace vantelle {
struct CleanResult;
}

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

class XPath;

using vantelle::CleanError;

// The window's cleaning job: one file, options from the settings record, 0
// or -1. It maps onto the core's clean(): content chooses the format, the
// result goes through a temporary file that replaces the target only when
// complete, and the source's attributes and times carry over as asked.
// Make a fresh object for every file.
class ImageInfoCleaner
{
    Q_DECLARE_TR_FUNCTIONS(ImageInfoCleaner)

public:
    // Cleans source, a path as the search found it (bytes on POSIX), as the
    // options of settings say (new file below NewPath, or over the source).
    // 0 on success, -1 on failure. With a new file, originals are files never
    // written over (the originals the search found inside the output folder;
    // see CleanOptions::originals).
    int cleanFile(const std::filesystem::path &source, const XPath *settings,
                  std::shared_ptr<const std::set<platform::FileId>> originals = nullptr);
    // A dropped file, by its path as the file manager gave it (bytes on POSIX),
    // cleaned over itself with every attribute and time kept; of the options
    // in settings only the orientation and colour profile choices count.
    int cleanFileInPlace(const std::filesystem::path &source, const XPath *settings);

    // Where cleanFile writes the cleaned copy of source.
    static std::filesystem::path targetPathFor(const std::filesystem::path &source, const XPath *settings);

    // What the last clean did, in the user's words: after a failure its
    // reason ("无法写入：Permission denied"), after a success what was
    // removed ("已删除：APP1 Exif 8.1 KB、COM 20 字节", the first few parts).
    QString outcomeText() const;
    // The reason for a failure, the system's or the core's detail appended
    // (reasontext.h has the words).
    static QString reasonText(CleanError error, const QString &detail);
    // A size for people, the one form every text of the window uses:
    // "20 字节" ("20 bytes" in English), "8.1 KB", "3.2 MB".
    static QString sizeText(quint64 bytes);

private:
    int take(const vantelle::CleanResult &result);

    // After a failure: why, and the system's detail or the core's refusal.
    CleanError m_error = CleanError::None;
    QString m_errorText;
    vantelle::Refusal m_refusal;
    // After a success: input bytes minus output bytes.
    qint64 m_bytesRemoved = 0;
    // The first removed parts as "label size", and how many there were.
    std::vector<QString> m_removedParts;
    quint64 m_removedPartCount = 0;
};

#endif
