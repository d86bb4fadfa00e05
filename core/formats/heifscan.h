// Byte-level reader of HEIF and AVIF files, which are made of boxes: the
// top-level boxes, and the parts of the meta box that say where each item's
// bytes are and how the items refer to each other. Standard library only.
// Every size and count is checked against the bytes it claims; a reason (a
// Refusal) is given back for anything this reader does not take for certain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <system_error>
#include <vector>

#include "model/bytesource.h"
#include "model/refusal.h"

namespace heif {

// A meta box larger than this is refused: real ones are a few kilobytes, and
// the cleaned meta is made in memory.
inline constexpr std::uint64_t MaxMetaSize = 16u << 20;

using FourCC = std::uint32_t;

constexpr FourCC fourcc(const char (&s)[5])
{
    return FourCC(std::uint8_t(s[0])) << 24 | FourCC(std::uint8_t(s[1])) << 16 | FourCC(std::uint8_t(s[2])) << 8
        | FourCC(std::uint8_t(s[3]));
}

// "mdat"; bytes outside printable ASCII as \xNN.
std::string typeName(FourCC type);

// True when the buffer starts with an ftyp box naming one of the HEIF or AVIF
// brands (as major brand, or as a compatible brand within the buffer).
bool isHeifStream(const std::uint8_t *data, std::size_t size);

struct Box {
    FourCC type = 0;
    std::uint64_t offset = 0;     // of its first header byte
    std::uint64_t size = 0;       // header included
    std::uint32_t headerSize = 8; // 8, or 16 with a 64-bit size
    bool toEnd = false;           // size field 0: the box runs to the end of the file
    std::uint64_t end() const { return offset + size; }
};

// Why a file is not cleaned: damaged (a box that runs past the end, a
// count larger than its box), or something this reader does not handle.
using vantelle::Refusal;
using vantelle::RefusalKind;

// The top-level boxes, in file order, up to end: the file's size, or where
// the boxes stop framing the file (a header cut short, a box that runs past
// the end), and then broken says why. What lies after end may be data
// appended to the file, or the rest of a file cut short: the planner tells
// which by what the items need. A refusal only for too many boxes.
struct TopLevel {
    std::vector<Box> boxes;
    std::uint64_t end = 0;
    Refusal broken;
    Refusal refusal;
};
std::error_code readTopLevel(vantelle::ByteWindow &window, TopLevel &top);

// One extent of an item's bytes: where the offset field is in the meta box
// (for rewriting it), and where the bytes are.
struct Extent {
    std::uint64_t offset = 0; // base offset included: a file offset, or an offset into idat's data
    std::uint64_t length = 0;
    std::size_t offsetField = 0; // position of extent_offset in the meta bytes
};

struct Location {
    std::uint32_t itemId = 0;
    std::uint8_t constructionMethod = 0; // 0 file, 1 idat
    std::uint64_t baseOffset = 0;
    std::size_t baseOffsetField = 0;
    std::size_t begin = 0, end = 0; // the entry's bytes in the meta box
    std::vector<Extent> extents;
};

struct ItemInfo {
    std::uint32_t id = 0;
    FourCC type = 0;
    bool hidden = false;
    std::string contentType;        // of a mime item
    std::size_t boxBegin = 0, boxEnd = 0;   // the infe box in the meta bytes
    std::size_t nameBegin = 0, nameEnd = 0; // the name, its zero byte included when there is one
};

// One reference of iref: from one item to others.
struct Reference {
    FourCC type = 0;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
    std::size_t boxBegin = 0, boxEnd = 0; // in the meta bytes
    std::size_t countField = 0;
    std::size_t firstTo = 0; // where the list of to-IDs starts
    std::uint32_t idSize = 2;
};

// One property of ipco; its 1-based position there is its index.
struct Property {
    FourCC type = 0;
    FourCC colourType = 0;          // of a colr box: nclx, prof, rICC
    std::size_t begin = 0, end = 0; // the box in the meta bytes
};

// One property an item is associated with.
struct PropertyLink {
    std::uint32_t index = 0; // 1-based into ipco; 0 is no property
    bool essential = false;
};

// One entry of an ipma box.
struct Association {
    std::uint32_t itemId = 0;
    std::size_t begin = 0, end = 0;
    std::size_t countField = 0; // the one-byte association count; the links follow it
    std::vector<PropertyLink> links;
};

struct AssociationBox {
    std::size_t countField = 0;
    std::uint32_t indexSize = 1; // 1: essential bit and a 7-bit index, 2: and a 15-bit one
    std::vector<Association> entries;
};

// A box inside meta (or deeper) whose size field changes when bytes inside it go.
struct SizedBox {
    std::size_t begin = 0, end = 0;
};

// The name or location a url or urn data reference flagged "this file"
// still carries: the bytes after its full-box header.
struct DataEntryText {
    FourCC type = 0; // url or urn
    std::size_t begin = 0, end = 0;
};

// What the cleaner needs of the meta box, with positions in its bytes.
struct Meta {
    std::vector<std::uint8_t> bytes; // the whole meta box
    std::vector<SizedBox> sized;     // meta and every box below it that was parsed
    std::vector<Box> children;       // offsets relative to the meta box
    std::size_t hdlrNameBegin = 0, hdlrNameEnd = 0;
    std::uint32_t primaryItem = 0;
    bool hasPrimary = false;
    std::uint8_t ilocVersion = 0;
    std::uint32_t lengthSize = 0, offsetSize = 0, baseOffsetSize = 0;
    std::uint32_t indexSize = 0; // of extent_index, version 1 and 2 only
    std::size_t ilocCountField = 0;
    std::uint32_t ilocCountSize = 2;
    std::size_t ilocBegin = 0, ilocEntriesEnd = 0; // the box, and where its last entry ends
    std::vector<Location> locations;
    std::size_t iinfCountField = 0;
    std::uint32_t iinfCountSize = 2;
    std::size_t iinfBegin = 0, iinfEnd = 0;
    std::vector<ItemInfo> items;
    std::size_t irefBegin = 0, irefEnd = 0;
    std::uint32_t irefIdSize = 2; // 2: version 0, 4: version 1
    std::vector<Reference> references;
    std::vector<Property> properties;
    std::vector<AssociationBox> associations;
    std::vector<std::uint32_t> groupedEntities; // every entity ID of grpl's groups
    std::vector<bool> selfContainedData;        // dref entries: data in this file
    std::vector<DataEntryText> dataEntryTexts;  // of self-contained dref entries
    std::vector<Box> dataInfoBoxes;             // in dinf, other than dref; offsets relative to the meta box
    SizedBox drefTail;                          // bytes in dref after its entries
    bool hasIdat = false;
    std::size_t idatBegin = 0, idatEnd = 0; // idat's data (after its header)
};

// Reads and parses the meta box (box, at most MaxMetaSize bytes); refusal
// says why the file is not handled. The error is only for a failed read.
std::error_code readMeta(vantelle::ByteWindow &window, const Box &box, Meta &meta, Refusal &refusal);

// Parses a whole meta box held in bytes.
Refusal parseMeta(std::vector<std::uint8_t> bytes, Meta &meta);

} // namespace heif
