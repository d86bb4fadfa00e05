/*
 * Collects a few Exif fields into an ExifFacts. Once the header is accepted, a field that fails
 * its lookup or check keeps its default and the reading goes on, so one bad tag does not cost the
 * others. Text passes through keptText, and the date's parts are then checked for form in
 * takenDate.
 */
#include "exif/exifread.h"

#include "exif/tiffreader.h"

namespace vantelle {

namespace {

// An ASCII (or Exif 3.0 UTF-8) value up to its first NUL, with its trailing
// spaces gone; empty when absent, blank, too long or holding a control
// character that a text field has no use for.
std::string keptText(const TiffReader &reader, std::uint32_t ifd, std::uint16_t tag)
{
    TiffEntry e;
    if (!reader.entry(ifd, tag, e) || (e.type != tiff::Ascii && e.type != tiff::Utf8))
        return std::string();
    const char *text = reinterpret_cast<const char *>(reader.data() + e.value);
    std::size_t n = 0;
    while (n < e.size && text[n] != 0)
        ++n;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    // Over-long text is dropped whole, not cut. The test follows the trimming, so trailing spaces
    // do not count.
    if (n > MaxKeptText)
        return std::string();
    for (std::size_t i = 0; i < n; ++i) {
        // As unsigned char, UTF-8 bytes from 0x80 up pass the test below; as a signed char they
        // would be negative and fail it.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return std::string();
    }
    return std::string(text, n);
}

TakenDate takenDate(const TiffReader &reader, std::uint32_t exifIfd)
{
    TakenDate taken;
    taken.dateTime = keptText(reader, exifIfd, 0x9003);
    if (!isExifDateTime(taken.dateTime))
        return TakenDate();
    // From here a malformed part is cleared alone and the date stays.
    taken.offset = keptText(reader, exifIfd, 0x9011);
    if (!isExifOffset(taken.offset))
        taken.offset.clear();
    taken.subSec = keptText(reader, exifIfd, 0x9291);
    const bool digits = !taken.subSec.empty() && taken.subSec.size() <= 9
        && taken.subSec.find_first_not_of("0123456789") == std::string::npos;
    if (!digits)
        taken.subSec.clear();
    return taken;
}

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
    facts.artist = keptText(reader, ifd0, 0x013B);
    facts.copyright = keptText(reader, ifd0, 0x8298);
    std::uint32_t exifIfd = 0;
    std::uint32_t interopIfd = 0;
    std::uint16_t colourSpace = 0;
    const bool hasExifIfd = reader.pointer(ifd0, 0x8769, exifIfd);
    if (hasExifIfd)
        facts.taken = takenDate(reader, exifIfd);
    // 0xFFFF says only "uncalibrated"; the "R03" index makes it Adobe RGB. The order matters:
    // pointer sets interopIfd before shortText uses it.
    facts.adobeRgb = hasExifIfd && reader.shortValue(exifIfd, 0xA001, colourSpace)
        && colourSpace == 0xFFFF && reader.pointer(exifIfd, 0xA005, interopIfd)
        && reader.shortText(interopIfd, 0x0001, "R03");
    return facts;
}

} // namespace vantelle
