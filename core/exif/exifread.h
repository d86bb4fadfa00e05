// Reads the little that cleaning may take over from a file's Exif: the
// orientation, an Adobe RGB colour space declared only there, the date
// taken and the credit. The Exif
// comes from the file, so it is outside input: every offset and count is
// checked against the buffer, and anything malformed reads as "not there".
#ifndef VANTELLE_EXIFREAD_H
#define VANTELLE_EXIFREAD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "exif/keptfields.h"

namespace vantelle {

struct ExifFacts {
    int orientation = 0;   // IFD0 Orientation, 1 to 8; 0 when absent or malformed
    bool adobeRgb = false; // ColorSpace "uncalibrated" with Interoperability index "R03"
    // DateTimeOriginal, with OffsetTimeOriginal and SubSecTimeOriginal when
    // well formed; no offset or fraction without the date itself.
    TakenDate taken;
    std::string artist;    // IFD0 Artist, up to its first NUL; empty when absent or too long
    std::string copyright; // IFD0 Copyright, likewise
};

// The Exif is the TIFF structure that starts with "II*\0" or "MM\0*" (after
// "Exif\0\0" in a JPEG APP1; the whole of a PNG eXIf chunk). Reads IFD0, its
// Exif IFD and that one's Interoperability IFD, nothing else: no chain is
// followed, so no loop can form.
ExifFacts readExif(const std::uint8_t *tiff, std::size_t size);

} // namespace vantelle

#endif
