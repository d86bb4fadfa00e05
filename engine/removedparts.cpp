/*
 * Both functions hand withStrippedFilter a generic callback, one to list what goes, the other to
 * write what stays.
 */
#include "removedparts.h"

#include "imagefilter.h"

bool listRemovedParts(const QByteArray &bytes, QList<RemovedPart> &parts)
{
    return withStrippedFilter(bytes, [&parts](const auto &list) {
        for (const auto &e : list.removed())
            parts.append({list.describe(e), qint64(e.offset), qint64(e.size)});
    });
}

qint64 writeCleanedStream(const QByteArray &bytes, QIODevice &out)
{
    qint64 written = -1;
    if (!withStrippedFilter(bytes, [&](const auto &list) { written = list.writeTo(out); }))
        return -1;
    // Any negative count from writeTo becomes -2, since -1 already means unrecognised bytes.
    return written < 0 ? -2 : written;
}
