#ifndef VANTELLE_ELEMENTLIST_H
#define VANTELLE_ELEMENTLIST_H

#include "cleanedoutput.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <vector>

// An image file cut into the elements of its format (JPEG markers, segments
// and data runs; PNG signature and chunks). The elements are views into the
// one buffer that holds the file; strip() drops those that the format's
// policy does not keep, and save() writes the rest byte for byte, in order.
//
// Format supplies: Element (offset, size), isStream(), scan(), keep() and
// describe().
template <typename Format>
class ElementList
{
public:
    using Element = typename Format::Element;

    // 0 when the file was read and is a stream of this format, -1 otherwise.
    int load(const QString &path)
    {
        QByteArray bytes;
        QString errorText;
        if (!readWholeFile(path, bytes, errorText))
            return -1;
        return loadData(bytes);
    }

    // The same for bytes already read.
    int loadData(const QByteArray &bytes)
    {
        if (!Format::isStream(bytesOf(bytes), std::size_t(bytes.size())))
            return -1;
        m_data = bytes;
        m_elements = Format::scan(bytesOf(m_data), std::size_t(m_data.size()));
        return 0;
    }

    // Removes what the policy drops; returns how many elements went. The
    // removed ones are kept aside for listing (removed()).
    int strip()
    {
        const auto *data = bytesOf(m_data);
        const auto size = std::size_t(m_data.size());
        std::vector<Element> kept;
        kept.reserve(m_elements.size());
        for (const Element &e : m_elements)
            (Format::keep(data, size, e) ? kept : m_removed).push_back(e);
        m_elements.swap(kept);
        return int(m_removed.size());
    }

    // Bytes written, or -1: the target then stays as it was (see error()).
    qint64 save(const QString &path, const SaveOptions &options = SaveOptions())
    {
        return writeRanges(path, m_data, keptRanges(), options, m_error);
    }

    // Writes the kept bytes to an open device (a pipe, say); bytes written or -1.
    qint64 writeTo(QIODevice &device) const
    {
        qint64 written = 0;
        for (const ByteRange &range : keptRanges()) {
            const qint64 n = device.write(m_data.constData() + range.offset, qint64(range.size));
            if (n != qint64(range.size))
                return -1;
            written += n;
        }
        return written;
    }

    // A short label of an element, e.g. "APP1 Exif" or "tEXt".
    QString describe(const Element &e) const
    {
        return QString::fromStdString(Format::describe(bytesOf(m_data), std::size_t(m_data.size()), e));
    }

    const std::vector<Element> &removed() const { return m_removed; }
    const std::vector<Element> &elements() const { return m_elements; }
    const QByteArray &data() const { return m_data; }
    // The size of what save() writes.
    qint64 keptSize() const
    {
        qint64 total = 0;
        for (const Element &e : m_elements)
            total += qint64(e.size);
        return total;
    }
    std::error_code error() const { return m_error; }

private:
    // The kept elements as byte ranges, neighbours joined: a JPEG with
    // restart markers has thousands of small elements back to back.
    std::vector<ByteRange> keptRanges() const
    {
        std::vector<ByteRange> ranges;
        for (const Element &e : m_elements) {
            if (!ranges.empty() && ranges.back().offset + ranges.back().size == e.offset)
                ranges.back().size += e.size;
            else
                ranges.push_back({e.offset, e.size});
        }
        return ranges;
    }

    static const std::uint8_t *bytesOf(const QByteArray &data)
    {
        return reinterpret_cast<const std::uint8_t *>(data.constData());
    }

    QByteArray m_data;
    std::vector<Element> m_elements;
    std::vector<Element> m_removed;
    std::error_code m_error;
};

#endif
