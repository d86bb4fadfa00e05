#include "exif/exifwrite.h"

#include "exif/crc32.h"

namespace vantelle {

namespace {

constexpr std::uint16_t TypeAscii = 2;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;
constexpr std::uint16_t TypeRational = 5;
constexpr std::uint16_t TypeUndefined = 7;

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint8_t value[4]; // held in the entry; a RATIONAL's offset is filled in later
};

Entry shortEntry(std::uint16_t tag, std::uint16_t v)
{
    return {tag, TypeShort, 1, {std::uint8_t(v >> 8), std::uint8_t(v), 0, 0}};
}
Entry longEntry(std::uint16_t tag, std::uint32_t v)
{
    return {tag, TypeLong, 1, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}};
}
Entry bytesEntry(std::uint16_t tag, std::uint16_t type, const char (&v)[5], std::uint32_t count)
{
    return {tag, type, count, {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3])}};
}

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, std::uint16_t(v >> 16));
    put16(out, std::uint16_t(v));
}

std::uint32_t ifdSize(std::size_t entries) { return std::uint32_t(2 + 12 * entries + 4); }

void putIfd(std::vector<std::uint8_t> &out, const std::vector<Entry> &entries)
{
    put16(out, std::uint16_t(entries.size()));
    for (const Entry &e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        out.insert(out.end(), e.value, e.value + 4);
    }
    put32(out, 0); // no next IFD: never a thumbnail
}

} // namespace

// Layout: header, IFD0, its two resolutions (72/1), the Exif IFD, and with
// Adobe RGB the Interoperability IFD.
std::vector<std::uint8_t> writeExif(const MinimalExif &exif)
{
    const bool turned = exif.orientation >= 2 && exif.orientation <= 8;
    std::vector<Entry> ifd0;
    if (turned)
        ifd0.push_back(shortEntry(0x0112, std::uint16_t(exif.orientation)));
    ifd0.push_back({0x011A, TypeRational, 1, {}});
    ifd0.push_back({0x011B, TypeRational, 1, {}});
    ifd0.push_back(shortEntry(0x0128, 2)); // inches
    if (exif.jpeg)
        ifd0.push_back(shortEntry(0x0213, 1)); // centred
    ifd0.push_back(longEntry(0x8769, 0));

    std::vector<Entry> exifIfd;
    exifIfd.push_back(bytesEntry(0x9000, TypeUndefined, "0232", 4));
    if (exif.jpeg)
        exifIfd.push_back({0x9101, TypeUndefined, 4, {1, 2, 3, 0}}); // Y Cb Cr
    if (!exif.appleMakerNote.empty())
        exifIfd.push_back({0x927C, TypeUndefined, std::uint32_t(exif.appleMakerNote.size()), {}});
    exifIfd.push_back(bytesEntry(0xA000, TypeUndefined, "0100", 4));
    exifIfd.push_back(shortEntry(0xA001, exif.adobeRgb ? 0xFFFF : 1));
    exifIfd.push_back(longEntry(0xA002, exif.width));
    exifIfd.push_back(longEntry(0xA003, exif.height));
    std::vector<Entry> interop;
    if (exif.adobeRgb) {
        exifIfd.push_back(longEntry(0xA005, 0));
        interop.push_back(bytesEntry(0x0001, TypeAscii, "R03\0", 4));
        interop.push_back(bytesEntry(0x0002, TypeUndefined, "0100", 4));
    }

    const std::uint32_t resolutions = 8 + ifdSize(ifd0.size());
    const std::uint32_t exifAt = resolutions + 16;
    const std::uint32_t interopAt = exifAt + ifdSize(exifIfd.size());
    for (Entry &e : ifd0) {
        if (e.tag == 0x011A)
            e = longEntry(e.tag, resolutions), e.type = TypeRational;
        else if (e.tag == 0x011B)
            e = longEntry(e.tag, resolutions + 8), e.type = TypeRational;
        else if (e.tag == 0x8769)
            e = longEntry(e.tag, exifAt);
    }
    // The maker note last, after the Interoperability IFD.
    const std::uint32_t makerNoteAt = interopAt + (interop.empty() ? 0 : ifdSize(interop.size()));
    for (Entry &e : exifIfd) {
        if (e.tag == 0xA005)
            e = longEntry(e.tag, interopAt);
        else if (e.tag == 0x927C)
            e = longEntry(e.tag, makerNoteAt), e.type = TypeUndefined, e.count = std::uint32_t(exif.appleMakerNote.size());
    }

    std::vector<std::uint8_t> out = {'M', 'M', 0, 42, 0, 0, 0, 8};
    putIfd(out, ifd0);
    for (int i = 0; i < 2; ++i) {
        put32(out, 72);
        put32(out, 1);
    }
    putIfd(out, exifIfd);
    if (!interop.empty())
        putIfd(out, interop);
    out.insert(out.end(), exif.appleMakerNote.begin(), exif.appleMakerNote.end());
    return out;
}

std::vector<std::uint8_t> jpegExifSegment(const MinimalExif &exif)
{
    const std::vector<std::uint8_t> tiff = writeExif(exif);
    std::vector<std::uint8_t> out = {0xFF, 0xE1};
    put16(out, std::uint16_t(2 + 6 + tiff.size()));
    const char name[] = "Exif\0";
    out.insert(out.end(), name, name + 6);
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

std::vector<std::uint8_t> pngExifChunk(const MinimalExif &exif)
{
    const std::vector<std::uint8_t> tiff = writeExif(exif);
    std::vector<std::uint8_t> out;
    put32(out, std::uint32_t(tiff.size()));
    const char type[] = "eXIf";
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), tiff.begin(), tiff.end());
    put32(out, crc32(out.data() + 4, out.size() - 4));
    return out;
}

std::vector<std::uint8_t> webpExifChunk(const MinimalExif &exif)
{
    const std::vector<std::uint8_t> tiff = writeExif(exif);
    std::vector<std::uint8_t> out = {'E', 'X', 'I', 'F'};
    const auto size = std::uint32_t(tiff.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(size >> shift));
    out.insert(out.end(), tiff.begin(), tiff.end());
    if (size & 1)
        out.push_back(0);
    return out;
}

std::string minimalExifLabel(const MinimalExif &exif)
{
    std::string label = "Exif";
    if (exif.orientation >= 2 && exif.orientation <= 8)
        label += " orientation " + std::to_string(exif.orientation);
    if (exif.adobeRgb)
        label += label.size() > 4 ? ", Adobe RGB" : " Adobe RGB";
    if (!exif.appleMakerNote.empty())
        label += label.size() > 4 ? ", Apple HDR headroom" : " Apple HDR headroom";
    return label;
}

} // namespace vantelle
