// Writes the minimal XMP that cleaning puts in place of the source's when
// the credit is kept: dc:creator, dc:rights and the xmpRights fields the
// source had, nothing else, in a packet of fixed form.
#ifndef VANTELLE_XMPWRITE_H
#define VANTELLE_XMPWRITE_H

#include "exif/keptfields.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantelle {

// The packet, from <?xpacket begin to its end; empty for an empty credit.
std::string writeCreditXmp(const XmpCredit &credit);
// A packet of this writer's form (the gain-map fields kept for HDR) with
// the credit's description added beside its own, so that a file keeps one
// XMP packet; the packet unchanged for an empty credit or a packet of
// another form.
std::string withCreditXmp(const std::string &packet, const XmpCredit &credit);
// FF E1, its length, "http://ns.adobe.com/xap/1.0/\0" and the packet;
// empty when the packet would not fit one segment.
std::vector<std::uint8_t> jpegXmpSegment(const XmpCredit &credit);
// An uncompressed iTXt chunk keyed XML:com.adobe.xmp.
std::vector<std::uint8_t> pngXmpChunk(const XmpCredit &credit);
// A WebP "XMP " chunk, padded to an even size.
std::vector<std::uint8_t> webpXmpChunk(const XmpCredit &credit);
// "XMP dc:creator, dc:rights, xmpRights:WebStatement": what it holds, by name.
std::string creditXmpLabel(const XmpCredit &credit);

} // namespace vantelle

#endif
