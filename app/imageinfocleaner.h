#ifndef VANTELLE_IMAGEINFOCLEANER_H
#define VANTELLE_IMAGEINFOCLEANER_H

#include "model/cleanerror.h"

namespace vantelle {
struct CleanResult;
}

#include <QCoreApplication>
#include <QString>

using vantelle::CleanError;

// A clean's outcome in the window's words (the texts of the status cell's
// tooltip and of the summary boxes). The class is the texts' translation
// context and holds nothing.
class ImageInfoCleaner
{
    Q_DECLARE_TR_FUNCTIONS(ImageInfoCleaner)

public:
    // What a clean did: after a failure its reason ("无法写入：Permission
    // denied"), after a success what was removed ("已删除：APP1 Exif 8.1 KB、
    // COM 20 字节", the first few parts).
    static QString outcomeText(const vantelle::CleanResult &result);
    // A size for people, the one form every text of the window uses:
    // "20 字节" ("20 bytes" in English), "8.1 KB", "3.2 MB".
    static QString sizeText(quint64 bytes);
};

#endif
