// Byte-level JPEG scanner and the rule that decides which parts of a JPEG
// file survive cleaning. Standard library only: no Qt, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <string>
#include <vector>

#include "bytesource.h"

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

enum class Kind : std::uint8_t {
    Marker,   // two-byte marker without length: SOI, EOI, RSTn, TEM
    Segment,  // marker with its length field and payload, complete
    Run,      // bytes between markers: entropy-coded data, fill bytes, garbage
    Fragment, // marker whose length field or payload runs past the end of the file
    Trailing, // everything after the last image's EOI
    Leftover  // the single last byte of a file cut short
};

struct Element {
    std::uint64_t offset;
    std::uint64_t size;
    Kind kind;
};

// How many leading bytes of an element keep() and describe() look at.
inline constexpr std::size_t HeadSize = 64;

// True when the buffer starts with SOI (FF D8).
bool isJpegStream(const std::uint8_t *data, std::size_t size);

// Cuts the source into elements in file order and hands each to visit with
// its first bytes (up to HeadSize, fewer when the element is shorter). The
// elements are contiguous and cover the whole source, except that a
// Trailing element may come after elements it replaces: when the last image
// turns out to have no EOI of its own, everything after the previous EOI is
// handed on again as one Trailing element, which ends the scan and overrides
// what was visited from its offset on. Nothing is visited when the source
// is no JPEG stream. Fails only when the source cannot be read.
using Visitor = std::function<void(const Element &e, const std::uint8_t *head, std::size_t headSize)>;
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit);

// The one policy: true when the element stays in the cleaned output. head
// holds the element's first bytes (up to HeadSize).
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize);

// Short human label for listings, e.g. "APP1 Exif", "APP2 ICC_PROFILE",
// "DQT", "trailing data". Plain ASCII.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize);

// The same over a buffer held whole (tests, fuzzing): the final elements,
// with a Trailing element replacing what it overrides.
std::vector<Element> scan(const std::uint8_t *data, std::size_t size);
bool keep(const std::uint8_t *data, std::size_t size, const Element &e);
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e);

} // namespace jpeg
