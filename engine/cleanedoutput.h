#ifndef VANTELLE_CLEANEDOUTPUT_H
#define VANTELLE_CLEANEDOUTPUT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <system_error>
#include <vector>

// How a filter writes its result.
struct SaveOptions {
    // false: fail (file_exists) rather than replace a file that exists.
    bool replaceExisting = true;
    // true: the data reaches the disk before it replaces the target, so that
    // even a power cut leaves the old or the new file. Needed when the target
    // is the source itself.
    bool durable = true;
};

struct ByteRange {
    std::size_t offset;
    std::size_t size;
};

// Reads a whole file; false, with the system's message, when it cannot.
bool readWholeFile(const QString &path, QByteArray &bytes, QString &errorText);

// Writes the given ranges of data, in order, as the new contents of path,
// through a temporary file that replaces the target only when everything was
// written: a failure leaves the target as it was. Returns the bytes written,
// or -1 with the reason in error.
qint64 writeRanges(const QString &path, const QByteArray &data,
                   const std::vector<ByteRange> &ranges, const SaveOptions &options,
                   std::error_code &error);

#endif
