#ifndef VANTELLE_REMOVEDPARTS_H
#define VANTELLE_REMOVEDPARTS_H

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

// One part of an image file that cleaning removes.
struct RemovedPart {
    QString label; // e.g. "APP1 Exif", "tEXt", "trailing data"
    qint64 offset;
    qint64 size;
};

// What cleaning would remove from an image held in memory, in file order.
// False when the bytes are neither a JPEG nor a PNG stream.
bool listRemovedParts(const QByteArray &bytes, QList<RemovedPart> &parts);

// Writes the cleaned form of an image held in memory to an open device (no
// file, so no attributes or times). Returns the bytes written; -1 when the
// bytes are neither a JPEG nor a PNG stream, -2 when writing failed.
qint64 writeCleanedStream(const QByteArray &bytes, QIODevice &out);

#endif
