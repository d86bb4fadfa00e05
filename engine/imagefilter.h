#ifndef VANTELLE_IMAGEFILTER_H
#define VANTELLE_IMAGEFILTER_H

#include "jpegsegmentlist.h"
#include "pngchunklist.h"

#include <QByteArray>

// The one place where content chooses the filter: runs f on the JPEG or PNG
// element list of bytes, loaded and stripped. Cleaning, the listing of what
// cleaning removes and the pipe all go through here, so they cannot
// disagree. Returns false when bytes hold neither stream.
template <typename F>
bool withStrippedFilter(const QByteArray &bytes, F &&f)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const auto size = std::size_t(bytes.size());
    if (jpeg::isJpegStream(data, size)) {
        JpegSegmentList list;
        list.loadData(bytes);
        list.strip();
        f(list);
        return true;
    }
    if (png::isPngStream(data, size)) {
        PngChunkList list;
        list.loadData(bytes);
        list.strip();
        f(list);
        return true;
    }
    return false;
}

#endif
