// The XMP an HDR decoder reads beside a gain map: Adobe's hdrgm fields, the
// Google container directory (Container:Directory with Item:Semantic, Mime,
// Length) and Apple's HDRGainMap and apdi fields. Keeping HDR keeps these
// alone, in a packet written anew; everything else of the source's XMP goes.
#ifndef VANTELLE_GAINMAPXMP_H
#define VANTELLE_GAINMAPXMP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

// True when the packet speaks of a gain map: the hdrgm or HDRGainMap
// namespace, or Apple's gain-map auxiliary image type.
bool mentionsGainMap(const std::uint8_t *xmp, std::size_t size);

// True when the packet's container directory names a gain map item.
bool listsGainMapItem(const std::uint8_t *xmp, std::size_t size);

// A new packet holding only the gain-map fields of xmp, under their usual
// prefixes, values as the source wrote them; in the container directory
// only the Primary and GainMap items stay, the GainMap's Item:Length is
// gainMapLength and the Primary loses its own. Empty when the source has
// none of these fields or is no XML a reader would take. With motion (a
// motion photo whose video stays, videoLength bytes long, announced by the
// directory's last item) the MotionPhoto item stays too, its Item:Length
// videoLength, with the GCamera fields that announce it.
struct MotionFacts;
std::string gainMapXmp(const std::uint8_t *xmp, std::size_t size, std::uint64_t gainMapLength,
                       const MotionFacts *motion = nullptr, std::uint64_t videoLength = 0);

} // namespace vantelle

#endif
