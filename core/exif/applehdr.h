// Apple's HDR photos keep the HDR headroom in the primary's Exif, as tags
// 33 and 48 of the Apple maker note; a gain map whose own XMP gives no
// headroom is rendered from these. Keeping HDR keeps these two values in
// a maker note written anew, and nothing else of Apple's.
#ifndef VANTELLE_APPLEHDR_H
#define VANTELLE_APPLEHDR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantelle {

// An Apple maker note holding only tags 33 and 48 of the one in the Exif
// TIFF structure (tiff, n bytes), as signed rationals, big-endian, offsets
// from its own start as Apple writes them; empty when the Exif has no
// Apple maker note or neither tag.
std::vector<std::uint8_t> appleHdrMakerNote(const std::uint8_t *tiff, std::size_t n);

} // namespace vantelle

#endif
