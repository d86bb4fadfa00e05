// The telling fields of an Exif: GPS position, altitude and time, date
// taken, camera, serial numbers, lens, owner, artist, copyright, software.
#ifndef VANTELLE_EXIFTELLING_H
#define VANTELLE_EXIFTELLING_H

#include <cstddef>
#include <cstdint>

namespace vantelle {

struct Disclosure;

// Reads IFD0, its Exif IFD and its GPS IFD (the TIFF structure, as for
// readExif). A field of the wrong type or count, with a value outside the
// buffer or a zero denominator, is skipped.
void readExifTelling(const std::uint8_t *tiff, std::size_t size, Disclosure &disclosure);

} // namespace vantelle

#endif
