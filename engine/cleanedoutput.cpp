#include "cleanedoutput.h"

#include "atomicfile.h"
#include "nativepath.h"

#include <QFile>

bool readWholeFile(const QString &path, QByteArray &bytes, QString &errorText)
{
    // Unbuffered: the bytes go straight into one buffer of the file's size,
    // without Qt's read buffer in between.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        errorText = file.errorString();
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        errorText = file.errorString();
        return false;
    }
    return true;
}

qint64 writeRanges(const QString &path, const QByteArray &data,
                   const std::vector<ByteRange> &ranges, const SaveOptions &options,
                   std::error_code &error)
{
    AtomicFile out;
    if (!out.open(toNativePath(path), options.replaceExisting)) {
        error = out.error();
        return -1;
    }
    const char *bytes = data.constData();
    qint64 written = 0;
    for (std::size_t i = 0; i < ranges.size();) {
        // Coalesce neighbours: a JPEG with restart markers has thousands of
        // small elements that lie back to back.
        const std::size_t start = ranges[i].offset;
        std::size_t end = start + ranges[i].size;
        for (++i; i < ranges.size() && ranges[i].offset == end; ++i)
            end += ranges[i].size;
        if (!out.write(bytes + start, end - start)) {
            error = out.error();
            return -1;
        }
        written += qint64(end - start);
    }
    if (!out.commit(options.durable)) {
        error = out.error();
        return -1;
    }
    return written;
}
