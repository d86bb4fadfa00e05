// HDR photos as phones save them: a primary JPEG, then after its EOI a
// second, small JPEG, the gain map, that tells an HDR screen how to
// brighten the picture. The primary finds it through its MPF index and
// describes it in XMP (Adobe's hdrgm fields, Google's container directory)
// and/or an ISO 21496-1 APP2 segment; Apple writes the same shape with its
// own XMP fields on the gain map.
#ifndef VANTELLE_JPEGHDR_H
#define VANTELLE_JPEGHDR_H

#include "formats/mpf.h"
#include "model/bytesource.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace vantelle {

// The identifier of an ISO 21496-1 gain-map metadata APP2 segment, with its NUL.
inline constexpr char IsoGainMapId[] = "urn:iso:std:iso:ts:21496:-1";
inline constexpr std::size_t IsoGainMapIdSize = sizeof IsoGainMapId;
// The identifier of a (standard, not extended) XMP APP1 segment, with its NUL.
inline constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::size_t XmpIdSize = sizeof XmpId;

// What an element's first bytes (marker first) are.
bool isIsoGainMapSegment(const std::uint8_t *head, std::size_t headSize);
bool isXmpSegment(const std::uint8_t *head, std::size_t headSize);
bool isMpfSegment(const std::uint8_t *head, std::size_t headSize);

// Whether the JPEG that image holds from its start is a gain map: its
// headers, up to its first scan, hold gain-map XMP or an ISO 21496-1
// segment. Reads only those headers.
std::error_code isGainMapJpeg(const ByteSource &image, bool &gainMap);

// What keeping HDR needs of a primary, read from its headers.
struct HdrSource {
    bool found = false;             // the MPF index points at a gain map after the MPF
    std::uint64_t tiffStart = 0;    // the MPF's TIFF header in the source
    std::vector<std::uint8_t> tiff; // the MPF's TIFF structure
    mpf::Index index;
    std::size_t gainMapEntry = 0;   // the gain map's entry in the index
    std::uint64_t gainMapAt = 0;    // where the gain map's SOI is
    std::vector<std::uint8_t> xmp;  // the primary's first XMP packet
};

// Reads the primary's first XMP packet and MPF segment, and follows the
// MPF's entries to the first that starts a gain map: one the XMP's
// container directory names, or one whose own headers say it is.
std::error_code readHdrSource(const ByteSource &source, HdrSource &hdr);

} // namespace vantelle

#endif
