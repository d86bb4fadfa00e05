// Byte-level PNG scanner and the rule that decides which chunks of a PNG
// file survive cleaning. Standard library only: no Qt, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png {

inline constexpr std::size_t SIGNATURE_SIZE = 8;
inline constexpr std::size_t CHUNK_HEADER_SIZE = 8;  // length (4) + type (4)
inline constexpr std::size_t CHUNK_OVERHEAD = 12;    // header + CRC (4)

enum class Kind : std::uint8_t {
    Signature,      // the 8-byte PNG signature
    Chunk,          // length, type, data and CRC, complete (the CRC is never checked)
    TruncatedChunk, // a chunk whose declared length runs past the end of the file
    Tail,           // fewer than 8 bytes at the end: not even a chunk header
    Trailing        // everything after the IEND chunk
};

struct Element {
    std::size_t offset;
    std::size_t size;
    Kind kind;
};

// True when the buffer starts with the 8-byte PNG signature.
bool isPngStream(const std::uint8_t *data, std::size_t size);

// Cuts the whole buffer into elements in file order. The elements are
// contiguous and cover [0, size). Empty result when !isPngStream(data, size).
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);

// The one policy: true when the element stays in the cleaned output.
// Elements that do not lie inside the buffer are never kept.
bool keep(const std::uint8_t *data, std::size_t size, const Element &e);

// Type of a Chunk or TruncatedChunk: its 4 type bytes, one char per byte
// (Latin-1), up to the first zero byte. Empty for any other element.
std::string chunkType(const std::uint8_t *data, std::size_t size, const Element &e);

// Short human label for listings, e.g. "tEXt", "iCCP", "trailing data".
// Plain ASCII: type bytes outside printable ASCII are written as \xNN.
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace png
