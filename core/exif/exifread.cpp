#include "exif/exifread.h"

#include "exif/tiffreader.h"

namespace vantelle {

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
