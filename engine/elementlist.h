#ifndef VANTELLE_ELEMENTLIST_H
#define VANTELLE_ELEMENTLIST_H

#include "cleanedoutput.h"

#include <QByteArray>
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
// Format supplies: Element (offset, size), isStream(), scan() and keep().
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

    // Removes what the policy drops; returns how many elements went.
    int strip()
    {
        const auto *data = bytesOf(m_data);
        const auto size = std::size_t(m_data.size());
        const auto kept = std::remove_if(m_elements.begin(), m_elements.end(),
                                         [&](const Element &e) { return !Format::keep(data, size, e); });
        const int removed = int(m_elements.end() - kept);
        m_elements.erase(kept, m_elements.end());
        return removed;
    }

    // Bytes written, or -1: the target then stays as it was (see error()).
    qint64 save(const QString &path, const SaveOptions &options = SaveOptions())
    {
        std::vector<ByteRange> ranges;
        ranges.reserve(m_elements.size());
        for (const Element &e : m_elements)
            ranges.push_back({e.offset, e.size});
        return writeRanges(path, m_data, ranges, options, m_error);
    }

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
    static const std::uint8_t *bytesOf(const QByteArray &data)
    {
        return reinterpret_cast<const std::uint8_t *>(data.constData());
    }

    QByteArray m_data;
    std::vector<Element> m_elements;
    std::error_code m_error;
};

#endif
