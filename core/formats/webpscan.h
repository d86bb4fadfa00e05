// Byte-level WebP scanner and the rule that decides which chunks of a WebP
// file survive cleaning. Standard library only: no Qt, no exceptions.
//
// A WebP file is one RIFF chunk: "RIFF", a little-endian size, "WEBP", then
// chunks of a FourCC, a little-endian payload size, the payload and a pad
// byte when the size is odd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "model/bytesource.h"
#include "model/refusal.h"

namespace webp {

inline constexpr std::size_t HEADER_SIZE = 12;       // "RIFF", size, "WEBP"
inline constexpr std::size_t CHUNK_HEADER_SIZE = 8;  // FourCC, size
inline constexpr std::size_t VP8X_PAYLOAD_SIZE = 10; // flags, 3 reserved bytes, canvas width and height
// How many leading bytes of an element the scan hands on: a chunk header and
// a VP8X payload.
inline constexpr std::size_t HeadSize = CHUNK_HEADER_SIZE + VP8X_PAYLOAD_SIZE;

// VP8X flag bits.
inline constexpr std::uint8_t FLAG_ICC = 0x20;
inline constexpr std::uint8_t FLAG_ALPHA = 0x10;
inline constexpr std::uint8_t FLAG_EXIF = 0x08;
inline constexpr std::uint8_t FLAG_XMP = 0x04;
inline constexpr std::uint8_t FLAG_ANIMATION = 0x02;

enum class Kind : std::uint8_t {
    Header,         // "RIFF", size, "WEBP"
    Chunk,          // header, payload and pad byte (when the file has it)
    TruncatedChunk, // a chunk whose size runs past the end of the RIFF chunk or of the file
    Tail,           // fewer than 8 bytes left inside the RIFF chunk: not even a chunk header
    Trailing        // everything after the end of the RIFF chunk
};

struct Element {
    std::uint64_t offset;
    std::uint64_t size;
    Kind kind;
};

// What the policy must know of the file beyond one element; readFacts finds it.
struct FileFacts {
    static constexpr std::uint64_t None = ~std::uint64_t(0);
    std::uint64_t fileSize = 0;
    std::uint64_t riffEnd = 0;           // 8 + the RIFF size: where the RIFF chunk says it ends
    bool extended = false;               // the first chunk is a VP8X of at least 10 bytes
    std::uint8_t flags = 0;              // its flags byte
    std::uint32_t canvasWidth = 0;       // its canvas size
    std::uint32_t canvasHeight = 0;
    std::uint64_t firstImage = None;     // the first VP8 or VP8L chunk
    std::uint64_t imageChunks = 0;       // VP8, VP8L, ALPH, ANIM and ANMF chunks kept
    std::uint64_t lastImageEnd = 0;      // where the last of them ends
    bool lastImageWhole = false;         // ... and whether it is whole (not cut short)
    std::uint64_t firstExif = None;      // the first EXIF chunk
    std::uint64_t firstExifSize = 0;     // ... its payload size
    bool hasIcc = false;                 // an ICCP chunk is there
    bool hasFrames = false;              // an ANMF chunk is there
    bool framed = false;                 // every chunk is whole, with no leftover bytes, in a whole RIFF chunk
};

// True when the buffer starts with "RIFF", four bytes and "WEBP".
bool isWebpStream(const std::uint8_t *data, std::size_t size);

// Cuts the source into elements in file order, reading only the chunk
// headers (and the first VP8X payload), and hands each to visit with its
// first bytes (up to HeadSize; the 12 header bytes for the Header; nothing
// for a tail). visit returns false to stop the scan. The
// elements are contiguous and cover the whole source. Nothing is visited when
// the source is no WebP stream. Fails only when the source cannot be read.
using Visitor = std::function<bool(const Element &e, const std::uint8_t *head, std::size_t headSize)>;
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit);

// Scans the source once for the facts the policy needs.
std::error_code readFacts(vantelle::ByteWindow &window, FileFacts &facts);

// Why the element makes the file damaged: "chunk type is not four
// characters" (when the sizes do not frame every chunk, or there is no
// picture without it: the chunk may be part of the picture), "EXIF chunk
// runs past the end of the file" (a chunk that would be removed, and that
// may hold the rest of the image), "VP8 chunk runs past the end of the RIFF
// chunk" and "RIFF size ends inside a chunk header" (the RIFF size cuts
// into a chunk while the file goes on), "RIFF chunk ends before the image"
// (no VP8, VP8L or ANMF chunk inside it while the file goes on), "RIFF size
// is smaller than its header", "VP8X chunk is too short". None when the
// element does no harm.
vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts);

// The one policy, for elements without damage: true when the element stays
// in the cleaned output. The RIFF header and the VP8X chunk stay, rewritten
// by the planner; the image chunks VP8, VP8L, ALPH, ANIM and ANMF stay. A
// file without VP8X is one VP8 or VP8L chunk: no decoder reads what follows
// it. Everything else goes: EXIF, XMP, ICCP (the planner keeps it when asked
// to), unknown chunks, leftover bytes and trailing data. Inside an ANMF
// chunk, keepInFrame says what stays.
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts);

// FourCC of a Chunk or TruncatedChunk, one char per byte; empty for any
// other element.
std::string chunkType(const Element &e, const std::uint8_t *head, std::size_t headSize);

// An animation frame: the ANMF chunk's payload is a frame header (position,
// size, duration, flags) and chunks of its own: the frame's ALPH and image
// chunk, and whatever else a writer put there.
inline constexpr std::size_t FRAME_HEADER_SIZE = 16;
inline constexpr std::size_t FRAME_START = CHUNK_HEADER_SIZE + FRAME_HEADER_SIZE;

// What the policy must know of one frame; readFrameFacts finds it.
struct FrameFacts {
    static constexpr std::uint64_t None = FileFacts::None;
    std::uint64_t payloadSize = 0;     // the ANMF chunk's size field
    std::uint64_t payloadEnd = 0;      // where that size says the payload ends
    bool whole = false;                // the ANMF chunk is whole in the file
    bool framed = false;               // every chunk in it is whole, with no leftover bytes
    std::uint64_t firstAlpha = None;   // its first ALPH chunk
    std::uint64_t firstImage = None;   // its first VP8 or VP8L chunk
    std::uint64_t elements = 0;        // what scanFrame visits
    std::uint64_t removed = 0;         // ... and how many of those go
};

// Cuts an ANMF element (a Chunk or TruncatedChunk of type ANMF) into the
// header (Kind::Header: chunk header and frame header, FRAME_START bytes)
// and the chunks inside, as scan does, up to where the ANMF's size says its
// payload ends; a last chunk of odd size takes the ANMF's pad byte, and a
// tail of fewer than 8 bytes runs to the element's end. The elements cover
// the ANMF element exactly. Nothing is visited when the payload is shorter
// than the frame header. Fails only when the source cannot be read.
std::error_code scanFrame(vantelle::ByteWindow &window, const Element &anmf, const Visitor &visit);
std::error_code readFrameFacts(vantelle::ByteWindow &window, const Element &anmf, FrameFacts &facts);

// Why an element of a frame makes the file damaged: "VP8  chunk runs past
// the end of its frame" (the sizes no longer frame the chunks), "EXIF chunk
// runs past the end of the file" (a chunk that would be removed, and that
// may hold the rest of the image), "chunk type is not four characters"
// (when the sizes do not frame every chunk, or the frame has no image chunk
// without it). None when the element does no harm.
vantelle::Refusal frameDamage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FrameFacts &frame);

// The policy inside a frame: the frame header, the frame's first ALPH and
// its first VP8 or VP8L chunk stay, the ones decoders read. Everything else
// goes: unknown chunks, EXIF, XMP and any other chunk put there, leftover
// bytes.
bool keepInFrame(const Element &e, const FrameFacts &frame);

// Short human label for listings: the FourCC as it is ("EXIF", "XMP ",
// "ICCP"), bytes outside printable ASCII written as \xNN; "leftover bytes";
// after the RIFF chunk "appended JPEG image", "appended PNG image",
// "appended MP4 video" or "trailing data".
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The same over a buffer held whole (tests, fuzzing).
FileFacts readFacts(const std::uint8_t *data, std::size_t size);
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);
bool keep(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts);
vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts);
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace webp
