#include "imageinfocleaner.h"

#include "cleanjob.h"

#include <QStringList>

QString ImageInfoCleaner::outcomeText(const vantelle::CleanResult &result)
{
    if (!result.ok())
        return reasonText(result.error, QString::fromStdString(result.detail));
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
    if (result.removedPartCount <= quint64(shown.size()))
        return tr("已删除：%1").arg(list);
    return tr("已删除：%1 等共 %2 项，%3")
        .arg(list)
        .arg(quint64(result.removedPartCount))
        .arg(sizeText(quint64(result.bytesRemoved)));
}

QString ImageInfoCleaner::reasonText(CleanError error, const QString &detail)
{
    // Words, then the detail when there is one.
    const auto with = [&detail](const QString &words, const QString &withDetail) {
        return detail.isEmpty() ? words : withDetail.arg(detail);
    };
    switch (error) {
    case CleanError::None:
        return QString();
    case CleanError::NotFound:
        return tr("文件不存在。");
    case CleanError::UnsupportedType:
        return tr("不支持的文件类型（只清理 .jpg、.jpeg、.jpe、.jfif、.png、.webp、.gif、.heic、.heif、.hif 和 .avif 文件）。");
    case CleanError::CannotRead:
        return with(tr("无法读取文件。"), tr("无法读取文件：%1"));
    case CleanError::NotAnImage:
        return tr("文件内容不是 JPEG、PNG、WebP、GIF 或 HEIF 图像。");
    case CleanError::TargetExists:
        return tr("目标文件已存在（勾选“文件存在时覆盖”可替换它）。");
    case CleanError::CannotCreateFolder:
        return with(tr("无法创建目录。"), tr("无法创建目录：%1"));
    case CleanError::CannotWrite:
        return with(tr("无法写入文件。"), tr("无法写入文件：%1"));
    case CleanError::Changed:
        return tr("清理期间文件被改动，原文件未作修改。");
    case CleanError::NotRegularFile:
        return tr("不是普通文件。");
    case CleanError::IsLink:
        return with(tr("目标位置是链接，不会跟随写入。"), tr("目标位置是链接，不会跟随写入：%1"));
    case CleanError::HardLinked:
        return tr("文件还有其他名称（硬链接），原文件未作修改。");
    case CleanError::Damaged:
        return with(tr("文件已损坏，原文件未作修改。"), tr("文件已损坏，原文件未作修改：%1"));
    case CleanError::Unsupported:
        return with(tr("文件结构不在可安全清理之列，原文件未作修改。"), tr("文件结构不在可安全清理之列，原文件未作修改：%1"));
    case CleanError::BeingWritten:
        return tr("文件正被其他程序写入，原文件未作修改。");
    case CleanError::SameOutput:
        return with(tr("与另一个文件的输出文件相同。"), tr("与另一个文件的输出文件相同：%1"));
    case CleanError::BrokenLink:
        return tr("链接指向的文件不存在。");
    case CleanError::InOutputFolder:
        return tr("位于新文件目录中，未作修改。");
    case CleanError::WouldReplaceOriginal:
        return with(tr("新文件会覆盖一个原文件，原文件未作修改。"), tr("新文件会覆盖一个原文件，原文件未作修改：%1"));
    }
    return tr("清理失败。");
}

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
