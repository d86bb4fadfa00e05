#include "exifread.h"

#include <cstring>

namespace vantelle {

namespace {

constexpr std::uint16_t TypeAscii = 2;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;
constexpr std::uint16_t TypeIfd = 13;

class TiffReader {
public:
    TiffReader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool header(std::uint32_t &ifd0)
    {
        if (m_size < 8)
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

    // A single SHORT held in the entry.
    bool shortValue(std::uint32_t ifd, std::uint16_t tag, std::uint16_t &value) const
    {
        std::size_t e = 0;
        if (!find(ifd, tag, e) || u16(e + 2) != TypeShort || u32(e + 4) != 1)
            return false;
        value = u16(e + 8);
        return true;
    }

    // A sub-IFD pointer: a single LONG or IFD.
    bool pointer(std::uint32_t ifd, std::uint16_t tag, std::uint32_t &value) const
    {
        std::size_t e = 0;
        if (!find(ifd, tag, e) || (u16(e + 2) != TypeLong && u16(e + 2) != TypeIfd) || u32(e + 4) != 1)
            return false;
        value = u32(e + 8);
        return true;
    }

    // An ASCII value of at most four bytes, held in the entry itself.
    bool shortText(std::uint32_t ifd, std::uint16_t tag, const char *expected) const
    {
        std::size_t e = 0;
        const std::size_t n = std::strlen(expected) + 1;
        if (!find(ifd, tag, e) || u16(e + 2) != TypeAscii || u32(e + 4) != n || n > 4)
            return false;
        return std::memcmp(m_data + e + 8, expected, n) == 0;
    }

private:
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

    const std::uint8_t *m_data;
    std::size_t m_size;
    bool m_big = false;
};

} // namespace

ExifFacts readExif(const std::uint8_t *tiff, std::size_t size)
{
    ExifFacts facts;
    TiffReader reader(tiff, size);
    std::uint32_t ifd0 = 0;
    if (tiff == nullptr || !reader.header(ifd0))
        return facts;
    std::uint16_t orientation = 0;
    if (reader.shortValue(ifd0, 0x0112, orientation) && orientation >= 1 && orientation <= 8)
        facts.orientation = orientation;
    std::uint32_t exifIfd = 0;
    std::uint32_t interopIfd = 0;
    std::uint16_t colourSpace = 0;
    facts.adobeRgb = reader.pointer(ifd0, 0x8769, exifIfd) && reader.shortValue(exifIfd, 0xA001, colourSpace)
        && colourSpace == 0xFFFF && reader.pointer(exifIfd, 0xA005, interopIfd)
        && reader.shortText(interopIfd, 0x0001, "R03");
    return facts;
}

} // namespace vantelle
