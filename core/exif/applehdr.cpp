/*
 * Copies up to two signed rationals out of an Apple maker note into a fresh one. The note is found
 * through the Exif IFD and checked for its opening bytes, then a copy of it gets a TIFF header so
 * that TiffReader can look up its tags. What is found goes behind the same opening bytes, in a new
 * IFD with recomputed offsets.
 */
#include "exif/applehdr.h"

#include "exif/tiffreader.h"

#include <cstring>

namespace vantelle {

namespace {

// "Apple iOS", NUL, version 1, "MM": the IFD follows.
constexpr std::uint8_t Header[] = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
constexpr std::uint16_t HeadroomTags[] = {33, 48};

void put16(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

} // namespace

std::vector<std::uint8_t> appleHdrMakerNote(const std::uint8_t *tiff, std::size_t n)
{
    TiffReader reader(tiff, n);
    std::uint32_t ifd0 = 0;
    std::uint32_t exifIfd = 0;
    TiffEntry note;
    // The size test precedes memcmp and keeps it inside the note: 14 header bytes, plus 6 for an
    // entry count and a next-IFD offset.
    if (!reader.header(ifd0) || !reader.pointer(ifd0, 0x8769, exifIfd) || !reader.entry(exifIfd, 0x927C, note)
        || note.size < sizeof Header + 6 || std::memcmp(tiff + note.value, Header, sizeof Header) != 0)
        return {};
    // The maker note as a TIFF of its own: always big-endian, its offsets
    // from its start. Read through a reader of its bytes alone, with the
    // IFD where a TIFF's first IFD would be.
    const std::uint8_t *base = tiff + note.value;
    std::vector<std::uint8_t> asTiff(base, base + note.size);
    const std::uint8_t tiffHeader[8] = {'M', 'M', 0, 42, 0, 0, 0, std::uint8_t(sizeof Header)};
    // Only the first 8 of the 14 header bytes are replaced; the IFD offset of 14 steps over the
    // rest, so the note's own offsets still hold.
    std::memcpy(asTiff.data(), tiffHeader, sizeof tiffHeader);
    TiffReader own(asTiff.data(), asTiff.size());
    std::uint32_t ifd = 0;
    if (!own.header(ifd))
        return {};
    std::vector<std::uint8_t> values[2];
    for (int i = 0; i < 2; ++i) {
        TiffEntry value;
        if (own.entry(ifd, HeadroomTags[i], value) && value.type == tiff::SRational && value.count == 1)
            values[i].assign(asTiff.begin() + std::ptrdiff_t(value.value), asTiff.begin() + std::ptrdiff_t(value.value + 8));
    }
    const std::size_t count = std::size_t(!values[0].empty()) + std::size_t(!values[1].empty());
    if (count == 0)
        return {};
    std::vector<std::uint8_t> out(Header, Header + sizeof Header);
    // With one tag the value lands at 14 + 2 + 12 + 4 = 32; with two, at 44 and 52.
    const std::uint32_t valuesAt = std::uint32_t(sizeof Header + 2 + 12 * count + 4);
    put16(out, std::uint32_t(count));
    std::uint32_t at = valuesAt;
    for (int i = 0; i < 2; ++i) {
        if (values[i].empty())
            continue;
        put16(out, HeadroomTags[i]);
        put16(out, tiff::SRational);
        put32(out, 1);
        put32(out, at);
        at += 8;
    }
    put32(out, 0);
    // Same order as the entries, so each value lands at the offset written for it.
    for (const std::vector<std::uint8_t> &v : values)
        out.insert(out.end(), v.begin(), v.end());
    return out;
}

} // namespace vantelle
