// What the date and credit choices carry over from a file, read from the
// metadata blocks its format's locator lists: the first Exif, the first
// XMP packet and the first Photoshop resources (IPTC), each read whole up
// to a bound.
#ifndef VANTELLE_KEPTMETADATA_H
#define VANTELLE_KEPTMETADATA_H

#include "exif/exifwrite.h"
#include "exif/keptfields.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;

// Fills what the choices keep: exif's date (from the Exif, else the XMP,
// else IPTC) with keepDate; exif's Artist and Copyright and the XMP credit
// with keepCredit. Blocks at or after stopAt (a JPEG's appended images) are
// not read.
std::error_code readKeptMetadata(const ByteSource &source, const std::vector<MetadataBlock> &blocks,
                                 const PlanChoices &choices, MinimalExif &exif, XmpCredit &credit,
                                 std::uint64_t stopAt = ~std::uint64_t(0));

} // namespace vantelle

#endif
