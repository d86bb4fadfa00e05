// The MPF index (CIPA DC-007) of a JPEG's APP2 "MPF\0" segment: where each
// image of a multi-picture file starts and how long it is, as offsets from
// the segment's own TIFF header. Cleaning moves and shrinks the images, so
// a kept index is rewritten in place: the same bytes, with the entries of
// the images that stay moved to the front, their sizes and offsets new,
// and the image count lowered.
#ifndef VANTELLE_MPF_H
#define VANTELLE_MPF_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantelle::mpf {

// "MPF\0" after the segment's marker and length: the TIFF header follows.
inline constexpr std::size_t HeaderSize = 4 + 4; // FF E2, length, "MPF\0"

struct Entry {
    std::uint32_t attribute = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0; // from the TIFF header; 0 for the first image
    std::uint16_t dependent1 = 0;
    std::uint16_t dependent2 = 0;
};

struct Index {
    bool bigEndian = true;
    std::vector<Entry> entries;
    std::size_t entriesAt = 0;  // where the first entry is, from the TIFF header
    std::size_t entryTagAt = 0; // the IFD entry of the MP Entry tag (B002)
    std::size_t countTagAt = 0; // the IFD entry of Number Of Images (B001); 0 for none
};

// A file holds at most this many images by its index; more is damage.
inline constexpr std::size_t MaxEntries = 256;

// Reads the index from the TIFF structure after "MPF\0" (tiff, n bytes).
// False when it is not one: no TIFF header, no MP Entry tag, entries
// outside the bytes or over the IFD.
bool readIndex(const std::uint8_t *tiff, std::size_t n, Index &index);

// Where an image of the index begins, as the bytes after tiffStart, its
// TIFF header's place in the file: the first image is the file itself.
inline std::uint64_t imageStart(const Entry &entry, std::size_t number, std::uint64_t tiffStart)
{
    return number == 0 ? 0 : tiffStart + entry.offset;
}

// What becomes of one image: dropped, or kept with its new size and offset
// (from the new TIFF header's place; 0 for the first image).
struct Place {
    bool kept = false;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// Rewrites the index inside tiff (as readIndex read it; one Place per
// entry): the kept entries first, in their order, with their new sizes
// and offsets and dependent image numbers renumbered (0 where the
// dependent image is dropped); the dropped entries' bytes zeroed; the
// counts lowered. The size of tiff never changes. False, with tiff
// unchanged, when a new value does not fit 32 bits or the places do not
// match the index.
bool rewrite(std::vector<std::uint8_t> &tiff, const Index &index, const std::vector<Place> &places);

} // namespace vantelle::mpf

#endif
