// Reads what the date and credit choices carry over from an XMP packet and
// from IPTC: the date taken where the Exif has none, and the XMP credit.
// A tolerant scanner like the telling's, bounded by the packet's size and
// by MaxKeptText per value; a value that is no valid UTF-8 text reads as
// absent.
#ifndef VANTELLE_KEPTREAD_H
#define VANTELLE_KEPTREAD_H

#include "exif/keptfields.h"

#include <cstddef>
#include <cstdint>

namespace vantelle {

struct XmpKept {
    // The first well-formed one of exif:DateTimeOriginal,
    // photoshop:DateCreated and xmp:CreateDate.
    TakenDate taken;
    XmpCredit credit;
};

XmpKept readXmpKept(const std::uint8_t *xmp, std::size_t size);

// IPTC DateCreated (2:55) with TimeCreated (2:60), from Photoshop image
// resources (a JPEG's APP13 payload after "Photoshop 3.0\0").
TakenDate readIptcTakenDate(const std::uint8_t *resources, std::size_t size);

} // namespace vantelle

#endif
