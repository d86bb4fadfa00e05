// The telling fields of an XMP packet: creator, rights, location, GPS,
// creator tool, description and a generated image's prompt. A tolerant
// scanner, not an XML parser: it looks for the properties it knows by their
// usual prefixes, as attributes or as elements (with rdf:li items), and
// skips everything else. Linear in the packet's size.
#ifndef VANTELLE_XMPTELLING_H
#define VANTELLE_XMPTELLING_H

#include <cstddef>
#include <cstdint>

namespace vantelle {

struct Disclosure;

void readXmpTelling(const std::uint8_t *xmp, std::size_t size, Disclosure &disclosure);

} // namespace vantelle

#endif
