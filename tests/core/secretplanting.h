// Image files with a secret planted where a format lets bytes live outside
// the picture: a marker text put, by a seed, into a new segment, chunk, block
// or box of any known or unknown type, inside kept containers (WebP frames,
// HEIF meta), between scans, after the end. Every planted file is a small
// real picture that decoders still show as the file it was made from.
// Standard C++ only: the core tests and the fuzz targets share it.
#ifndef VANTELLE_TESTS_SECRETPLANTING_H
#define VANTELLE_TESTS_SECRETPLANTING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace secrets {

enum class Format { Jpeg, Png, Webp, Gif, Heif };

struct Place {
    const char *name; // "jpeg COM", "webp unknown chunk in ANMF", ...
    Format format;
    // The plant breaks the file's structure (stray bytes where a box must
    // start): the cleaner may refuse the file, and then must leave it as it is.
    bool breaksStructure;
};

// Every place, in a fixed order.
const std::vector<Place> &places();

struct Planted {
    std::string base;   // the picture the secret was planted in
    std::string bytes;  // the same with the secret
    std::string marker; // the secret, as ASCII (it may be planted as UTF-16)
};

// "VANTELLE-SECRET-<seed>".
std::string markerFor(std::uint32_t seed);

// The file of one place and seed; the same every time.
Planted plant(std::size_t place, std::uint32_t seed);

// True when bytes hold the marker as ASCII/UTF-8, UTF-16LE or UTF-16BE.
bool holdsSecret(const std::string &bytes, const std::string &marker);
bool holdsSecret(const std::uint8_t *data, std::size_t size, const std::string &marker);

// ".jpg", ".png", ...
const char *suffixOf(Format format);

} // namespace secrets

#endif
