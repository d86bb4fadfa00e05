// The telling fields of IPTC data, as Photoshop keeps it in its image
// resources (a JPEG's APP13 "Photoshop 3.0"): by-line, city, country and
// keywords of the IIM record 2.
#ifndef VANTELLE_IPTCTELLING_H
#define VANTELLE_IPTCTELLING_H

#include <cstddef>
#include <cstdint>

namespace vantelle {

struct Disclosure;

// Walks the "8BIM" resources (the APP13 payload after "Photoshop 3.0\0")
// and reads each IPTC resource (0x0404) in them; stops at the first
// resource that does not lie whole in the buffer.
void readPhotoshopTelling(const std::uint8_t *resources, std::size_t size, Disclosure &disclosure);

// The IIM datasets themselves.
void readIptcTelling(const std::uint8_t *iim, std::size_t size, Disclosure &disclosure);

} // namespace vantelle

#endif
