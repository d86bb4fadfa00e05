/*
 * Turns a clean's result into one sentence: a failure's reason is tried first, then the case of
 * nothing removed, then the list of parts, whose sizes go through sizeText.
 */
#include "imageinfocleaner.h"

#include "cleanjob.h"
#include "reasontext.h"

#include <QStringList>

QString ImageInfoCleaner::outcomeText(const vantelle::CleanResult &result)
{
    if (!result.ok())
        return ReasonText::of(result);
    if (result.removedPartCount == 0)
        return tr("未发现扩展信息，文件内容未变。");
    // A short list: a hostile file can have thousands of parts.
    constexpr std::size_t Shown = 8;
    QStringList shown;
    for (std::size_t i = 0; i < result.removedParts.size() && i < Shown; ++i) {
        const vantelle::RemovedPart &part = result.removedParts[i];
        shown << QString::fromStdString(part.label) + QLatin1Char(' ') + sizeText(part.size);
    }
    const QString list = shown.join(tr("、"));
    // Compared with the full count, not the list's length: of 12 parts 8 are named, and the longer
    // text below adds the 12 and the bytes of all.
    if (result.removedPartCount <= quint64(shown.size()))
        return tr("已删除：%1").arg(list);
    return tr("已删除：%1 等共 %2 项，%3")
        .arg(list)
        .arg(quint64(result.removedPartCount))
        .arg(sizeText(quint64(result.bytesRemoved)));
}

// MB is the largest unit, so 5 GiB reads "5120.0 MB".
QString ImageInfoCleaner::sizeText(quint64 bytes)
{
    if (bytes < 1024)
        return tr("%1 字节").arg(bytes);
    // Rounded to tenths, so 1048575 bytes read "1.0 MB", not "1024.0 KB".
    const double kilobytes = double(bytes) / 1024.0;
    if (kilobytes < 1023.95)
        return tr("%1 KB").arg(kilobytes, 0, 'f', 1);
    return tr("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}
