// Byte-level JPEG scanner and the rule that decides which parts of a JPEG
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

namespace jpeg {

// Second byte of a marker (the first is always M_PREFIX).
inline constexpr std::uint8_t M_PREFIX = 0xFF;
inline constexpr std::uint8_t M_STUFF = 0x00; // FF 00: stuffed byte inside entropy-coded data
inline constexpr std::uint8_t M_TEM = 0x01;
inline constexpr std::uint8_t M_SOF0 = 0xC0;
inline constexpr std::uint8_t M_DHT = 0xC4;
inline constexpr std::uint8_t M_JPG = 0xC8;
inline constexpr std::uint8_t M_DAC = 0xCC;
inline constexpr std::uint8_t M_SOF15 = 0xCF;
inline constexpr std::uint8_t M_RST0 = 0xD0;
inline constexpr std::uint8_t M_RST7 = 0xD7;
inline constexpr std::uint8_t M_SOI = 0xD8;
inline constexpr std::uint8_t M_EOI = 0xD9;
inline constexpr std::uint8_t M_SOS = 0xDA;
inline constexpr std::uint8_t M_DQT = 0xDB;
inline constexpr std::uint8_t M_DNL = 0xDC;
inline constexpr std::uint8_t M_DRI = 0xDD;
inline constexpr std::uint8_t M_DHP = 0xDE;
inline constexpr std::uint8_t M_EXP = 0xDF;
inline constexpr std::uint8_t M_APP0 = 0xE0;
inline constexpr std::uint8_t M_APP1 = 0xE1;
inline constexpr std::uint8_t M_APP2 = 0xE2;
inline constexpr std::uint8_t M_APP13 = 0xED;
inline constexpr std::uint8_t M_APP14 = 0xEE;
inline constexpr std::uint8_t M_APP15 = 0xEF;
inline constexpr std::uint8_t M_JPG0 = 0xF0;
inline constexpr std::uint8_t M_SOF55 = 0xF7; // JPEG-LS frame header
inline constexpr std::uint8_t M_LSE = 0xF8;   // JPEG-LS parameters
inline constexpr std::uint8_t M_JPG13 = 0xFD;
inline constexpr std::uint8_t M_COM = 0xFE;

// The fixed fields of an Adobe APP14 payload: "Adobe", version, flags0,
// flags1, colour transform. Decoders read these and nothing after them.
inline constexpr std::size_t ADOBE_FIXED_SIZE = 12;

enum class Kind : std::uint8_t {
    Marker,   // marker without length: SOI, EOI, RSTn, TEM
    Segment,  // marker with its length field and payload, complete
    Data,     // entropy-coded data: after an SOS, up to the next marker other than RSTn
    Stray,    // bytes outside segments and scan data, which decoders skip
    Fragment, // marker whose length field or payload runs past the end of the file
    Trailing  // everything after the first EOI: appended images, videos, text
};

// A marker's element (Marker, Segment, Fragment) begins with the 0xFF fill
// bytes in front of its marker: they go or stay with it, so that removing a
// segment never leaves an FF behind to join the next byte into a marker.
struct Element {
    std::uint64_t offset;
    std::uint64_t size;      // fill bytes included
    Kind kind;
    std::uint64_t fill = 0;  // fill bytes at the start, before the marker's own FF
};

// What the policy must know of the file beyond one element.
struct FileFacts {
    bool jpegLs = false; // the first image's frame header is SOF55, before its first scan
};

// How many leading bytes of a marker keep() and describe() look at.
inline constexpr std::size_t HeadSize = 64;

// Where the run of bytes from data ends: the offset of the first FF that
// is not followed by a byte that keeps the run going (a stuffed 00; inside
// scan data, inScan, any byte below C0), or of an FF that is the last
// byte; size when there is none. Searches many bytes at a time where the
// machine can.
std::size_t findRunEnd(const std::uint8_t *data, std::size_t size, bool inScan);

// True when the buffer starts with SOI (FF D8).
bool isJpegStream(const std::uint8_t *data, std::size_t size);

// True when marker begins a frame header (SOFn; SOF55 in a JPEG-LS file).
bool isFrameHeader(std::uint8_t marker, const FileFacts &facts);

// Looks at the headers of the first image, up to its first scan, by their
// length fields only. Fails only when the source cannot be read.
std::error_code readFacts(vantelle::ByteWindow &window, FileFacts &facts);

// Cuts the source into elements in file order and hands each to visit with
// its marker's first bytes (from the marker's own FF, after the fill; up to
// HeadSize, fewer when the marker's segment is shorter; nothing for the
// other kinds). visit returns false to stop the scan. The elements are
// contiguous and cover the whole source; the first EOI ends the picture,
// and everything after it is one Trailing element, never parsed. Nothing
// is visited when the source is no JPEG stream. Fails only when the source
// cannot be read.
using Visitor = std::function<bool(const Element &e, const std::uint8_t *head, std::size_t headSize)>;
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit);

// Told while a scan walks entropy-coded data, every `step` bytes of it or
// so: the run of scan data [from, to) has no marker so far (its element is
// visited once the run ends).
struct ScanProgress {
    std::uint64_t step = 0; // 0: never told
    std::function<void(std::uint64_t from, std::uint64_t to)> told;
};
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit, const ScanProgress &progress);

// The one policy: what becomes of an element in the cleaned output.
enum class Action : std::uint8_t {
    Keep,
    Remove,
    KeepFixedFields // an Adobe APP14 longer than its fixed fields: written as
                    // FF EE 00 0E and its first ADOBE_FIXED_SIZE payload bytes
};
Action decide(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts);

// Why the element makes the file damaged (PartPastEndOfFile, "APP1"): a
// fragment that would be removed, which may hold the rest of the image.
// None when the element does no harm.
vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts);

// Short human label for listings, e.g. "APP1 Exif", "APP2 ICC_PROFILE",
// "DQT", "stray bytes", "trailing data". Plain ASCII.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The same over a buffer held whole (tests, fuzzing).
FileFacts readFacts(const std::uint8_t *data, std::size_t size);
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);
Action decide(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts);
vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts);
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace jpeg
