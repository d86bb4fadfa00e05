// libFuzzer target for the Exif reader, the minimal Exif writer and the ICC
// description reader: any input reads without a fault; what the writer writes reads back the same;
// so do the date and credit it reads; and the input as a JPEG's Exif and as
// a PNG's eXIf plans with the choices on into a file that cleaning again
// leaves as it is.
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"

#include "fuzzcheck.h"

#include <algorithm>

namespace {

void put16(std::vector<std::uint8_t> &out, std::size_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t> &out, std::size_t v)
{
    put16(out, (v >> 16) & 0xFFFF);
    put16(out, v & 0xFFFF);
}

// SOI, the input as an Exif APP1, a 2x3 frame, a scan, EOI.
std::vector<std::uint8_t> jpegAround(const std::uint8_t *data, std::size_t size)
{
    const std::size_t n = std::min<std::size_t>(size, 0xFFFF - 8);
    std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
    put16(out, n + 8);
    const char name[] = "Exif\0";
    out.insert(out.end(), name, name + 6);
    out.insert(out.end(), data, data + n);
    const std::uint8_t body[] = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x03, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00,
                                 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0xD9};
    out.insert(out.end(), body, body + sizeof body);
    return out;
}

// Signature, IHDR, the input as eXIf, IDAT, IEND (CRCs are never checked).
std::vector<std::uint8_t> pngAround(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto chunk = [&out](const char *type, const std::uint8_t *bytes, std::size_t n) {
        put32(out, n);
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), bytes, bytes + n);
        put32(out, 0);
    };
    const std::uint8_t header[13] = {0, 0, 0, 2, 0, 0, 0, 3, 8, 6, 0, 0, 0};
    chunk("IHDR", header, sizeof header);
    chunk("eXIf", data, size);
    chunk("IDAT", header, 2);
    chunk("IEND", nullptr, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const vantelle::ExifFacts facts = vantelle::readExif(data, size);
    CHECK(facts.orientation >= 0 && facts.orientation <= 8);
    CHECK(vantelle::iccDescription(data, size).size() <= 64);

    if (size >= 10) {
        vantelle::MinimalExif exif;
        exif.orientation = data[0] % 10;
        exif.adobeRgb = data[1] & 1;
        exif.jpeg = data[1] & 2;
        exif.width = std::uint32_t(data[2]) << 24 | std::uint32_t(data[3]) << 16 | std::uint32_t(data[4]) << 8 | data[5];
        exif.height = std::uint32_t(data[6]) << 24 | std::uint32_t(data[7]) << 16 | std::uint32_t(data[8]) << 8 | data[9];
        const std::vector<std::uint8_t> written = vantelle::writeExif(exif);
        const vantelle::ExifFacts back = vantelle::readExif(written.data(), written.size());
        CHECK(back.orientation == (exif.orientation >= 2 && exif.orientation <= 8 ? exif.orientation : 0));
        CHECK(back.adobeRgb == exif.adobeRgb);
    }
    {
        // The date and credit read are written as they are, and read back the same.
        vantelle::MinimalExif exif;
        exif.taken = facts.taken;
        exif.artist = facts.artist;
        exif.copyright = facts.copyright;
        const std::vector<std::uint8_t> written = vantelle::writeExif(exif);
        const vantelle::ExifFacts back = vantelle::readExif(written.data(), written.size());
        CHECK(back.taken.dateTime == facts.taken.dateTime && back.taken.offset == facts.taken.offset
              && back.taken.subSec == facts.taken.subSec);
        CHECK(back.artist == facts.artist && back.copyright == facts.copyright);
    }

    const std::vector<std::uint8_t> jpeg = jpegAround(data, size);
    checkChoices(jpeg.data(), jpeg.size());
    const std::vector<std::uint8_t> png = pngAround(data, size);
    checkChoices(png.data(), png.size());
    return 0;
}
