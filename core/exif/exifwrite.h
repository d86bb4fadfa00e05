// Writes the minimal Exif that cleaning puts in place of the source's: the
// orientation, the colour space, the date taken and the credit the user
// chose to keep, with the few
// tags the Exif standard requires beside them, all with fixed, neutral
// values. Nothing else of the source goes in.
#ifndef VANTELLE_EXIFWRITE_H
#define VANTELLE_EXIFWRITE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exif/keptfields.h"

namespace vantelle {

struct MinimalExif {
    int orientation = 0;   // written when 2 to 8
    bool adobeRgb = false; // ColorSpace "uncalibrated" with Interoperability index "R03"
    std::uint32_t width = 0;  // PixelXDimension, from the frame header or IHDR
    std::uint32_t height = 0; // PixelYDimension
    bool jpeg = true; // JPEG adds YCbCrPositioning and ComponentsConfiguration
    // Keeping HDR: an Apple maker note holding only the HDR headroom
    // (exif/applehdr.h), written as the Exif IFD's MakerNote.
    std::vector<std::uint8_t> appleMakerNote;
    TakenDate taken;       // DateTimeOriginal, OffsetTimeOriginal, SubSecTimeOriginal
    std::string artist;    // written as found, at most MaxKeptText bytes
    std::string copyright;

    bool worthWriting() const
    {
        return (orientation >= 2 && orientation <= 8) || adobeRgb || !appleMakerNote.empty() || !taken.empty()
            || !artist.empty() || !copyright.empty();
    }
};

// The TIFF structure, big-endian.
std::vector<std::uint8_t> writeExif(const MinimalExif &exif);
// FF E1, its length, "Exif\0\0" and the TIFF structure.
std::vector<std::uint8_t> jpegExifSegment(const MinimalExif &exif);
// An eXIf chunk: length, type, the TIFF structure and its CRC.
std::vector<std::uint8_t> pngExifChunk(const MinimalExif &exif);
// A WebP EXIF chunk: "EXIF", the little-endian size, the TIFF structure and
// a pad byte when the size is odd.
std::vector<std::uint8_t> webpExifChunk(const MinimalExif &exif);
// "Exif orientation 6", "Exif orientation 6, Adobe RGB", "Exif Adobe RGB",
// "Exif date taken 2023:06:14 18:22:05.120+02:00, Artist, Copyright": the
// date as written, the credit by name only (its text may be anything);
// "Exif Apple HDR headroom".
std::string minimalExifLabel(const MinimalExif &exif);

} // namespace vantelle

#endif
