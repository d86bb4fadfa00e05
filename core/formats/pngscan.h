// Byte-level PNG scanner and the rule that decides which chunks of a PNG
// file survive cleaning. Standard library only: no Qt, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <string>
#include <vector>

#include "model/bytesource.h"
#include "model/refusal.h"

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
    std::uint64_t offset;
    std::uint64_t size;
    Kind kind;
};

// True when the buffer starts with the 8-byte PNG signature.
bool isPngStream(const std::uint8_t *data, std::size_t size);

// Cuts the source into elements in file order, reading only the chunk
// headers, and hands each to visit with its first bytes (the signature, or a
// chunk's length and type; nothing for tail and trailing data). visit
// returns false to stop the scan. The elements are contiguous and cover the
// whole source. Nothing is visited when the source is no PNG stream. Fails
// only when the source cannot be read.
using Visitor = std::function<bool(const Element &e, const std::uint8_t *head, std::size_t headSize)>;
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit);

// Why the element makes the file damaged: ChunkTypeNotLetters (the chunk
// lengths no longer frame the chunks), ChunkPastEndOfFile "tEXt" (a chunk
// that would be removed, and that may hold the rest of the image). None
// when the element does no harm.
vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The one policy, for elements without damage: true when the element stays
// in the cleaned output.
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize);

// Type of a Chunk or TruncatedChunk: its 4 type bytes, one char per byte
// (Latin-1), up to the first zero byte. Empty for any other element.
std::string chunkType(const Element &e, const std::uint8_t *head, std::size_t headSize);

// Short human label for listings, e.g. "tEXt", "iCCP", "trailing data".
// Plain ASCII: type bytes outside printable ASCII are written as \xNN.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The same over a buffer held whole (tests, fuzzing).
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);
bool keep(const std::uint8_t *data, std::size_t size, const Element &e);
vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e);
std::string chunkType(const std::uint8_t *data, std::size_t size, const Element &e);
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace png
