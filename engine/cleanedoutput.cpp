/*
 * Reads a file whole into memory and writes chosen ranges of such a buffer as a new file. In
 * writeRanges the commit comes last, and the early returns before it leave the target untouched.
 */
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
    // readAll returns what it got before a failure, so only error() tells a partial read from a
    // whole one.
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
    for (const ByteRange &range : ranges) {
        // Nothing checks the range against data here: the caller must keep offset + size within
        // it.
        if (!out.write(bytes + range.offset, range.size)) {
            error = out.error();
            return -1;
        }
        written += qint64(range.size);
    }
    if (!out.commit(options.durable)) {
        error = out.error();
        return -1;
    }
    return written;
}
