/*
 * Builds a small big-endian Exif from nothing but a MinimalExif, and wraps it for JPEG, PNG or
 * WebP. writeExif lists the entries of each IFD, works out from ifdSize where the later IFDs will
 * start, fills in the pointers to them, and only then writes bytes with putIfd. The three wrappers
 * add their container's framing around that same TIFF. minimalExifLabel describes the same input
 * in words, so a change to what is written may need one there.
 */
#include "exif/exifwrite.h"

#include "exif/crc32.h"

namespace vantelle {

namespace {

constexpr std::uint16_t TypeAscii = 2;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;
constexpr std::uint16_t TypeRational = 5;
constexpr std::uint16_t TypeUndefined = 7;

// Exactly one of value and data holds the value: an empty data means it is in the entry. Data is
// therefore for values over 4 bytes, as a reader looks for shorter ones in the entry itself.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint8_t value[4];          // the value when it fits in the entry
    std::vector<std::uint8_t> data; // else the value, placed after the IFD
};

// Big-endian and left-justified: a SHORT fills the first two of the four bytes, so 6 is stored as
// 0, 6, 0, 0.
Entry shortEntry(std::uint16_t tag, std::uint16_t v)
{
    return {tag, TypeShort, 1, {std::uint8_t(v >> 8), std::uint8_t(v), 0, 0}, {}};
}
Entry longEntry(std::uint16_t tag, std::uint32_t v)
{
    return {tag, TypeLong, 1, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}, {}};
}
// The array of 5 takes a literal of four characters and its closing NUL, which is not copied.
Entry bytesEntry(std::uint16_t tag, std::uint16_t type, const char (&v)[5], std::uint32_t count)
{
    return {tag, type, count, {std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3])}, {}};
}
// Eight bytes never fit in the entry, so both numbers go to data, numerator first.
Entry rationalEntry(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
{
    Entry e{tag, TypeRational, 1, {}, {}};
    for (const std::uint32_t v : {numerator, denominator}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            e.data.push_back(std::uint8_t(v >> shift));
    }
    return e;
}
// ASCII with its NUL, in the entry when it fits.
Entry textEntry(std::uint16_t tag, const std::string &text)
{
    Entry e{tag, TypeAscii, std::uint32_t(text.size() + 1), {}, {}};
    // Three characters and the NUL just fit: "abc" has count 4 and stays in the entry, its NUL
    // coming from the zeroed value. "abcd" has count 5 and goes to data.
    if (text.size() < 4) {
        for (std::size_t i = 0; i < text.size(); ++i)
            e.value[i] = std::uint8_t(text[i]);
    } else {
        e.data.assign(text.begin(), text.end());
        e.data.push_back(0);
    }
    return e;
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

// An IFD with the values that do not fit in their entries after it, each
// starting on an even offset as TIFF asks.
std::uint32_t ifdSize(const std::vector<Entry> &entries)
{
    // Entry count, 12 bytes an entry, next-IFD offset, then the padded values. This must agree
    // with what putIfd writes, or the pointers worked out from it go wrong.
    std::uint32_t size = std::uint32_t(2 + 12 * entries.size() + 4);
    for (const Entry &e : entries)
        size += std::uint32_t(e.data.size() + (e.data.size() & 1));
    return size;
}

// The IFD written at the end of out, its values after it.
void putIfd(std::vector<std::uint8_t> &out, const std::vector<Entry> &entries)
{
    // Offsets count from the start of out, so out must begin with the TIFF header and hold nothing
    // before it.
    std::uint32_t dataAt = std::uint32_t(out.size() + 2 + 12 * entries.size() + 4);
    put16(out, std::uint16_t(entries.size()));
    for (const Entry &e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.data.empty()) {
            out.insert(out.end(), e.value, e.value + 4);
        } else {
            put32(out, dataAt);
            dataAt += std::uint32_t(e.data.size() + (e.data.size() & 1));
        }
    }
    put32(out, 0); // no next IFD: never a thumbnail
    // Same order and padding as dataAt assumed above. The pad byte is not part of the entry's
    // count.
    for (const Entry &e : entries) {
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (e.data.size() & 1)
            out.push_back(0);
    }
}

} // namespace

// Layout: header, IFD0 and its values (the two resolutions of 72/1 first),
// the Exif IFD and its values, and with Adobe RGB the Interoperability IFD.
// Tags go in ascending order in each IFD.
std::vector<std::uint8_t> writeExif(const MinimalExif &exif)
{
    // Orientation 1 is the upright default, so it is left out like 0 and any value out of range.
    const bool turned = exif.orientation >= 2 && exif.orientation <= 8;
    std::vector<Entry> ifd0;
    if (turned)
        ifd0.push_back(shortEntry(0x0112, std::uint16_t(exif.orientation)));
    ifd0.push_back(rationalEntry(0x011A, 72, 1));
    ifd0.push_back(rationalEntry(0x011B, 72, 1));
    ifd0.push_back(shortEntry(0x0128, 2)); // inches
    if (!exif.artist.empty())
        ifd0.push_back(textEntry(0x013B, exif.artist));
    if (exif.jpeg)
        ifd0.push_back(shortEntry(0x0213, 1)); // centred
    if (!exif.copyright.empty())
        ifd0.push_back(textEntry(0x8298, exif.copyright));
    // A placeholder, replaced through back() once the offset is known, so it must stay the last
    // entry. A LONG lives in its entry, so the size does not change with its value.
    ifd0.push_back(longEntry(0x8769, 0));

    std::vector<Entry> exifIfd;
    exifIfd.push_back(bytesEntry(0x9000, TypeUndefined, "0232", 4));
    const TakenDate &taken = exif.taken;
    if (!taken.empty())
        exifIfd.push_back(textEntry(0x9003, taken.dateTime));
    if (!taken.empty() && !taken.offset.empty())
        exifIfd.push_back(textEntry(0x9011, taken.offset));
    if (exif.jpeg)
        exifIfd.push_back({0x9101, TypeUndefined, 4, {1, 2, 3, 0}, {}}); // Y Cb Cr
    // A note from appleHdrMakerNote has at least 40 bytes, so it goes to data as Entry needs.
    if (!exif.appleMakerNote.empty()) {
        // Apple's maker note counts its offsets from its own start: it may go anywhere.
        exifIfd.push_back({0x927C, TypeUndefined, std::uint32_t(exif.appleMakerNote.size()), {}, exif.appleMakerNote});
    }
    if (!taken.empty() && !taken.subSec.empty())
        exifIfd.push_back(textEntry(0x9291, taken.subSec));
    exifIfd.push_back(bytesEntry(0xA000, TypeUndefined, "0100", 4));
    // 0xFFFF is "uncalibrated" and gets its meaning from the "R03" below; readExif looks for the
    // same pair. 1 is sRGB.
    exifIfd.push_back(shortEntry(0xA001, exif.adobeRgb ? 0xFFFF : 1));
    exifIfd.push_back(longEntry(0xA002, exif.width));
    exifIfd.push_back(longEntry(0xA003, exif.height));
    std::vector<Entry> interop;
    if (exif.adobeRgb) {
        exifIfd.push_back(longEntry(0xA005, 0));
        interop.push_back(bytesEntry(0x0001, TypeAscii, "R03\0", 4));
        interop.push_back(bytesEntry(0x0002, TypeUndefined, "0100", 4));
    }

    // With Adobe RGB and no optional field, IFD0 has 4 entries and two 8-byte rationals: 54 + 16 =
    // 70, so the Exif IFD starts at 78. Its 6 entries take 78 bytes, which puts the
    // Interoperability IFD at 156.
    const std::uint32_t exifAt = 8 + ifdSize(ifd0);
    const std::uint32_t interopAt = exifAt + ifdSize(exifIfd);
    ifd0.back() = longEntry(0x8769, exifAt);
    if (exif.adobeRgb)
        exifIfd.back() = longEntry(0xA005, interopAt);

    std::vector<std::uint8_t> out = {'M', 'M', 0, 42, 0, 0, 0, 8};
    putIfd(out, ifd0);
    putIfd(out, exifIfd);
    if (!interop.empty())
        putIfd(out, interop);
    return out;
}

std::vector<std::uint8_t> jpegExifSegment(const MinimalExif &exif)
{
    const std::vector<std::uint8_t> tiff = writeExif(exif);
    std::vector<std::uint8_t> out = {0xFF, 0xE1};
    // The length counts its own 2 bytes and the 6 of the name, but not the marker. Its 16 bits
    // leave room for a TIFF of up to 65527 bytes.
    put16(out, std::uint16_t(2 + 6 + tiff.size()));
    const char name[] = "Exif\0";
    // Six bytes: four letters, the written NUL and the literal's own.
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
    // A PNG chunk's CRC covers the type and the data but not the length, hence the 4 bytes
    // skipped.
    put32(out, crc32(out.data() + 4, out.size() - 4));
    return out;
}

std::vector<std::uint8_t> webpExifChunk(const MinimalExif &exif)
{
    const std::vector<std::uint8_t> tiff = writeExif(exif);
    std::vector<std::uint8_t> out = {'E', 'X', 'I', 'F'};
    const auto size = std::uint32_t(tiff.size());
    // RIFF sizes are little-endian, unlike the TIFF inside, so put32 will not do.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(size >> shift));
    out.insert(out.end(), tiff.begin(), tiff.end());
    // RIFF chunks are padded to an even length; the size written above leaves the pad byte out.
    if (size & 1)
        out.push_back(0);
    return out;
}

std::string minimalExifLabel(const MinimalExif &exif)
{
    std::string label = "Exif";
    // "Exif" is 4 long, so the first part follows a space and later ones a comma: "Exif
    // orientation 6, Adobe RGB".
    const auto add = [&label](const std::string &part) { label += (label.size() > 4 ? ", " : " ") + part; };
    if (exif.orientation >= 2 && exif.orientation <= 8)
        add("orientation " + std::to_string(exif.orientation));
    if (exif.adobeRgb)
        add("Adobe RGB");
    if (!exif.taken.empty()) {
        // Fraction and offset follow directly, as in "2023:06:14 18:22:05.25+02:00".
        add("date taken " + exif.taken.dateTime + (exif.taken.subSec.empty() ? "" : "." + exif.taken.subSec)
            + exif.taken.offset);
    }
    if (!exif.artist.empty())
        add("Artist");
    if (!exif.copyright.empty())
        add("Copyright");
    if (!exif.appleMakerNote.empty())
        add("Apple HDR headroom");
    return label;
}

} // namespace vantelle
