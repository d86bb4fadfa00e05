// Byte-level GIF scanner and the rule that decides which blocks of a GIF
// file survive cleaning. Standard library only: no Qt, no exceptions.
//
// A GIF file is a header with the logical screen descriptor and its colour
// table, then blocks: images (descriptor, colour table, LZW data in
// sub-blocks), extensions (0x21, a label, sub-blocks) and the trailer (0x3B).
// Sub-blocks are a length byte and as many bytes, ended by a zero length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "model/bytesource.h"
#include "model/refusal.h"

namespace gif {

inline constexpr std::size_t SIGNATURE_SIZE = 6;
inline constexpr std::size_t SCREEN_SIZE = 13;        // signature and logical screen descriptor
inline constexpr std::size_t IMAGE_DESCRIPTOR_SIZE = 10;
inline constexpr std::size_t APPLICATION_ID_SIZE = 11; // 8 identifier bytes and 3 authentication bytes
// How many leading bytes of an element the scan hands on: an extension's
// introducer, label, first sub-block length and an application identifier.
inline constexpr std::size_t HeadSize = 3 + APPLICATION_ID_SIZE;

inline constexpr std::uint8_t EXTENSION = 0x21;
inline constexpr std::uint8_t IMAGE = 0x2C;
inline constexpr std::uint8_t TRAILER = 0x3B;
inline constexpr std::uint8_t PLAIN_TEXT = 0x01;
inline constexpr std::uint8_t GRAPHIC_CONTROL = 0xF9;
inline constexpr std::uint8_t COMMENT = 0xFE;
inline constexpr std::uint8_t APPLICATION = 0xFF;

enum class Kind : std::uint8_t {
    Screen,    // signature, logical screen descriptor and global colour table (possibly cut short)
    Image,     // image descriptor, local colour table, LZW minimum code size and data sub-blocks
    Extension, // introducer, label and sub-blocks
    Trailer,   // the 0x3B byte
    Stray,     // a run of zero bytes where a block should start, or from any other byte that
               // starts no block to the end of the file: where decoders stop
    Trailing   // everything after the trailer
};

struct Element {
    std::uint64_t offset;
    std::uint64_t size;
    Kind kind;
    bool complete = true;     // false when the file ends inside the block
    bool afterImage = false;  // a whole image comes before it
};

// True when the buffer starts with "GIF87a" or "GIF89a".
bool isGifStream(const std::uint8_t *data, std::size_t size);

// Cuts the source into elements in file order and hands each to visit with
// its first bytes (up to HeadSize).
// visit returns false to stop the scan, and may view through the same
// window (the head it gets is a copy). Every sub-block length is read, so
// the whole file passes through the window once. The elements are
// contiguous and cover the whole source. Nothing is visited when the source
// is no GIF stream. Fails only when the source cannot be read.
using Visitor = std::function<bool(const Element &e, const std::uint8_t *head, std::size_t headSize)>;
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit);

// Why the element makes the file damaged: "comment runs past the end of the
// file" (a block that would be removed, cut short before any whole image:
// it may hold the image), "unknown block type 0x47" (the file goes on where
// no block can start, and decoders stop there). None when the element does
// no harm: a removed block cut short after a whole image goes, and the
// planner ends the file with a trailer.
vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize);

// True for a run of zero bytes between blocks, which goes.
bool isZeroRun(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The one policy, for elements without damage: keep what the picture
// needs. The screen, images, the trailer, graphic control extensions and
// the application extensions that control playback (NETSCAPE2.0,
// ANIMEXTS1.0) stay, the extensions as far as parts() says. Everything
// else goes: comments, plain text extensions (text no decoder in use
// draws, read as metadata), every other application extension, unknown
// extensions, zero bytes between blocks and whatever follows the trailer.
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize);

// A kept extension that is cut into parts: a graphic control extension,
// or an application extension that controls playback.
bool hasParts(const Element &e, const std::uint8_t *head, std::size_t headSize);

// One part of such an extension, in file order: the introducer, label and
// first sub-block (the 4 control bytes, or the application identifier), a
// later sub-block, or the terminator. needed is whether the picture needs it:
// of a graphic control, the first sub-block; of NETSCAPE2.0 and ANIMEXTS1.0,
// the identifier and the first looping sub-block (1 and the loop count);
// and the terminator. A part may be cut short by the file's end.
struct Part {
    std::uint64_t offset;
    std::uint64_t size;
    bool needed;
};
using PartVisitor = std::function<bool(const Part &part)>;

// Walks the parts of extension e (hasParts) and hands each to visit, which
// returns false to stop. damage gets why what the picture needs is in doubt:
// a graphic control whose first sub-block is longer than 4 bytes (some
// decoders read its first 4, others none) or shorter and followed by more
// (decoders read past it into what follows), or looping sub-blocks with
// different counts (decoders take different ones). Fails only when the
// source cannot be read.
std::error_code parts(vantelle::ByteWindow &window, const Element &e, const std::uint8_t *head, std::size_t headSize,
                      const PartVisitor &visit, vantelle::Refusal &damage);

// "extra data in graphic control", "extra data in NETSCAPE2.0": the label of
// the parts the picture does not need.
std::string extraLabel(const Element &e, const std::uint8_t *head, std::size_t headSize);

// True for an ICC profile's application extension (ICCRGBG1012), which the
// planner keeps when asked to.
bool isColourProfile(const Element &e, const std::uint8_t *head, std::size_t headSize);

// Short human label for listings: "comment", "plain text", "application
// XMP DataXMP" (the 8 + 3 identifier, bytes outside printable ASCII as
// \xNN), "application extension" (no identifier), "extension 2A" (unknown
// label), "stray bytes"; after the trailer "appended JPEG image", "appended
// PNG image", "appended MP4 video" or "trailing data"; " (cut short)" when
// the file ends inside.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The same over a buffer held whole (tests, fuzzing).
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);
bool keep(const std::uint8_t *data, std::size_t size, const Element &e);
vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e);
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace gif
