// Reads entries of a TIFF structure (an Exif) held in a buffer. Every IFD
// and every value is checked to lie whole inside the buffer before it is
// read; a caller follows only the IFD pointers it knows, so no chain can
// loop.
#ifndef VANTELLE_TIFFREADER_H
#define VANTELLE_TIFFREADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantelle {

namespace tiff {
constexpr std::uint16_t Byte = 1;
constexpr std::uint16_t Ascii = 2;
constexpr std::uint16_t Short = 3;
constexpr std::uint16_t Long = 4;
constexpr std::uint16_t Rational = 5;
constexpr std::uint16_t Undefined = 7;
constexpr std::uint16_t SRational = 10;
constexpr std::uint16_t Ifd = 13;
constexpr std::uint16_t Utf8 = 129; // Exif 3.0 text
} // namespace tiff

// One entry and where its value lies in the buffer.
struct TiffEntry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t value = 0; // offset of the value's first byte
    std::size_t size = 0;  // the value's bytes
};

class TiffReader {
public:
    TiffReader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool header(std::uint32_t &ifd0)
    {
        if (m_data == nullptr || m_size < 8)
            return false;
        if (std::memcmp(m_data, "II*\0", 4) == 0)
            m_big = false;
        else if (std::memcmp(m_data, "MM\0*", 4) == 0)
            m_big = true;
        else
            return false;
        ifd0 = u32(4);
        return true;
    }

    // The entry of tag in the IFD at offset, or false when the IFD does not
    // lie whole in the buffer or has no such entry.
    bool find(std::uint32_t ifd, std::uint16_t tag, std::size_t &entry) const
    {
        // The count, the entries and the next-IFD offset.
        if (ifd < 8 || ifd > m_size || m_size - ifd < 6)
            return false;
        const std::size_t count = u16(ifd);
        if ((m_size - ifd - 6) / 12 < count)
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = ifd + 2 + 12 * i;
            if (u16(at) == tag) {
                entry = at;
                return true;
            }
        }
        return false;
    }

    // The entry with its value located: in the entry when it fits in four
    // bytes, else at its offset. False when the type is unknown or the value
    // does not lie whole in the buffer.
    bool entry(std::uint32_t ifd, std::uint16_t tag, TiffEntry &found) const
    {
        std::size_t e = 0;
        if (!find(ifd, tag, e))
            return false;
        found.type = u16(e + 2);
        found.count = u32(e + 4);
        const std::size_t unit = typeSize(found.type);
        if (unit == 0 || found.count > m_size / unit)
            return false;
        found.size = unit * found.count;
        if (found.size <= 4) {
            found.value = e + 8;
            return true;
        }
        const std::uint32_t at = u32(e + 8);
        if (at > m_size || found.size > m_size - at)
            return false;
        found.value = at;
        return true;
    }

    // A single SHORT held in the entry.
    bool shortValue(std::uint32_t ifd, std::uint16_t tag, std::uint16_t &value) const
    {
        std::size_t e = 0;
        if (!find(ifd, tag, e) || u16(e + 2) != tiff::Short || u32(e + 4) != 1)
            return false;
        value = u16(e + 8);
        return true;
    }

    // A sub-IFD pointer: a single LONG or IFD.
    bool pointer(std::uint32_t ifd, std::uint16_t tag, std::uint32_t &value) const
    {
        std::size_t e = 0;
        if (!find(ifd, tag, e) || (u16(e + 2) != tiff::Long && u16(e + 2) != tiff::Ifd) || u32(e + 4) != 1)
            return false;
        value = u32(e + 8);
        return true;
    }

    // An ASCII value of at most four bytes, held in the entry itself.
    bool shortText(std::uint32_t ifd, std::uint16_t tag, const char *expected) const
    {
        std::size_t e = 0;
        const std::size_t n = std::strlen(expected) + 1;
        if (!find(ifd, tag, e) || u16(e + 2) != tiff::Ascii || u32(e + 4) != n || n > 4)
            return false;
        return std::memcmp(m_data + e + 8, expected, n) == 0;
    }

    const std::uint8_t *data() const { return m_data; }

    std::uint16_t u16(std::size_t at) const
    {
        const std::uint8_t *p = m_data + at;
        return m_big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::size_t at) const
    {
        const std::uint8_t *p = m_data + at;
        return m_big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                     : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

    static std::size_t typeSize(std::uint16_t type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: case tiff::Utf8:
            return 1;
        case 3: case 8:
            return 2;
        case 4: case 9: case 11: case 13:
            return 4;
        case 5: case 10: case 12:
            return 8;
        default:
            return 0;
        }
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    bool m_big = false;
};

} // namespace vantelle

#endif
