// JPEG: metadata lives in application and comment segments, each at most
// 64 KB; an ICC profile's text in the first of its APP2 segments. Images appended after the picture's end are looked at too.
#include "formats/metadatablocks.h"

#include "formats/jpegscan.h"

#include <cstring>

namespace vantelle {

namespace {

struct Signature {
    std::uint8_t marker;
    const char *name;
    std::size_t size; // the name's bytes, its NUL included
    BlockKind kind;
};

const Signature Signatures[] = {
    {jpeg::M_APP1, "Exif\0", 6, BlockKind::Exif}, // "Exif\0\0"
    {jpeg::M_APP1, "http://ns.adobe.com/xap/1.0/", 29, BlockKind::Xmp},
    {jpeg::M_APP13, "Photoshop 3.0", 14, BlockKind::PhotoshopIrb},
    {jpeg::M_APP2, "MPF\0", 4, BlockKind::MpfIndex},
};

} // namespace

std::error_code locateJpegBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source);
    std::uint64_t trailing = source.size();
    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                          std::size_t headSize) {
        if (blocks.size() >= MaxBlocks)
            return false;
        if (e.kind == jpeg::Kind::Trailing)
            trailing = e.offset;
        if (e.kind != jpeg::Kind::Segment || head == nullptr || headSize < 4)
            return true;
        const std::uint64_t payload = e.offset + e.fill + 4;
        const std::uint64_t end = e.offset + e.size;
        if (head[1] == jpeg::M_COM) {
            blocks.push_back({BlockKind::Comment, payload, end - payload});
            return true;
        }
        // The profile's first part: the tag table and, as a rule, its text.
        if (head[1] == jpeg::M_APP2 && headSize >= 18 && std::memcmp(head + 4, "ICC_PROFILE\0", 12) == 0
            && head[16] == 1 && end > payload + 14) {
            blocks.push_back({BlockKind::IccProfile, payload + 14, end - payload - 14});
            return true;
        }
        for (const Signature &s : Signatures) {
            if (head[1] == s.marker && headSize >= 4 + s.size && std::memcmp(head + 4, s.name, s.size) == 0) {
                const std::uint64_t start = payload + s.size;
                blocks.push_back({s.kind, start, end - start});
                break;
            }
        }
        return true;
    });
    if (error)
        return error;
    return locateAppendedBlocks(source, trailing, blocks);
}

} // namespace vantelle
