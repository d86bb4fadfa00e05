#include "imageinfocleaner.h"

#include "fileattributes.h"
#include "imagefilter.h"
#include "nativepath.h"
#include "pathhelpers.h"
#include "xpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// What the source had before it was cleaned.
struct SourceState {
    std::optional<std::uint32_t> attributes;
    fileattr::FileTimes times;
};

SourceState readSourceState(const QString &path)
{
    const auto native = toNativePath(path);
    return {fileattr::readAttributes(native), fileattr::readTimes(native)};
}

} // namespace

bool hasImageSuffix(const QString &path)
{
    const QString suffix = suffixPart(path).toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")
        || suffix == QLatin1String("jpe") || suffix == QLatin1String("jfif")
        || suffix == QLatin1String("png");
}

int ImageInfoCleaner::fail(CleanError error, const QString &text)
{
    m_error = error;
    m_errorText = text;
    return -1;
}

int ImageInfoCleaner::cleanFile(const QString &sourcePath, const XPath *settings)
{
    overwrite = settings->NewFile ? settings->Overwrite : true;
    const QString target = targetPathFor(sourcePath, settings);

    const QString folder = dirPart(target);
    if (folder.isEmpty() || (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)))
        return fail(CleanError::CannotCreateFolder, folder);

    const SourceState source = readSourceState(sourcePath);
    if (stripFile(sourcePath, target) < 0)
        return -1;

    const auto native = toNativePath(target);
    if (settings->ReserveAttribute && source.attributes)
        fileattr::writeAttributes(native, *source.attributes);
    if (settings->ReserveWriteTime || settings->ReserveCreationTime) {
        fileattr::FileTimes times;
        if (settings->ReserveCreationTime)
            times.creation = source.times.creation;
        times.access = source.times.access;
        if (settings->ReserveWriteTime)
            times.write = source.times.write;
        fileattr::writeTimes(native, times);
    }
    return 0;
}

int ImageInfoCleaner::cleanFileInPlace(const QString &sourcePath, const QString &targetPath,
                                       bool overwrite)
{
    this->overwrite = overwrite;
    const SourceState source = readSourceState(sourcePath);
    if (stripFile(sourcePath, targetPath) < 0)
        return -1;

    const auto native = toNativePath(targetPath);
    if (source.attributes)
        fileattr::writeAttributes(native, *source.attributes);
    fileattr::writeTimes(native, source.times);
    return 0;
}

int ImageInfoCleaner::stripFile(const QString &source, const QString &target)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return fail(CleanError::NotFound);
    const QFileInfo targetInfo(target);
    const bool targetExists = targetInfo.exists();
    if (!overwrite && targetExists)
        return fail(CleanError::TargetExists);
    if (!hasImageSuffix(source))
        return fail(CleanError::UnsupportedType);

    QByteArray bytes;
    QString readError;
    if (!readWholeFile(source, bytes, readError))
        return fail(CleanError::CannotRead, readError);
    m_bytesRead = bytes.size();

    // A file that exists but may not be written is left alone, as a plain
    // write into it would fail; the new contents would otherwise replace it.
    if (targetExists && !targetInfo.isWritable())
        return fail(CleanError::CannotWrite,
                    QString::fromStdString(std::make_error_code(std::errc::permission_denied).message()));

    SaveOptions options;
    options.replaceExisting = overwrite;
    // Only a source replaced in place needs its new data on disk before the
    // swap; a new copy elsewhere leaves the source untouched anyway.
    options.durable = targetExists && (source == target || sourceInfo == targetInfo);

    // The suffix makes a file eligible; its content chooses the filter.
    std::error_code error;
    qint64 written = -1;
    const bool isImage = withStrippedFilter(bytes, [&](auto &list) {
        written = list.save(target, options);
        error = list.error();
    });
    if (!isImage)
        return fail(CleanError::NotAnImage);

    if (written < 0) {
        if (error == std::errc::file_exists)
            return fail(CleanError::TargetExists);
        return fail(CleanError::CannotWrite, QString::fromStdString(error.message()));
    }
    m_bytesRemoved = bytes.size() - written;
    return 0;
}

QString ImageInfoCleaner::targetPathFor(const QString &source, const XPath *settings)
{
    if (!settings->NewFile)
        return source;

    const QString &root = settings->NewPath;
    const QString &top = settings->TopPath;
    const QString name = fileNamePart(source);
    const QString dir = dirPart(source);

    // A file below the searched folder keeps its sub-folder path under the
    // output root. The folder must match whole path components: /pic is no
    // prefix of /pictures.
    if (!top.isEmpty() && dir.size() > top.size() && dir.startsWith(top)
        && (isSeparator(dir.at(top.size())) || isSeparator(top.back())))
        return joinPath(root, dir.mid(top.size()), name);
    return joinPath(root, name);
}
