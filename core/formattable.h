// The formats as the cleaner tells them apart: by content, by name.
#ifndef VANTELLE_FORMATTABLE_H
#define VANTELLE_FORMATTABLE_H

#include "model/format.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vantelle {

// How many leading bytes detectFormat looks at: a HEIF file may name its
// brand among the compatible brands of its ftyp box.
inline constexpr std::size_t FormatProbeSize = 32;

// The format whose signature starts data (size may be shorter than
// FormatProbeSize for a short file).
Format detectFormat(const std::uint8_t *data, std::size_t size);

const char *formatName(Format format); // "JPEG", "PNG", "WebP", "GIF", "HEIF", "unknown"

// True when the file name ends in one of the suffixes of the images that are
// cleaned: .jpg .jpeg .jpe .jfif .png .webp .gif .heic .heif .hif .avif, in
// any letter case.
bool hasImageSuffix(const std::filesystem::path &name);

} // namespace vantelle

#endif
