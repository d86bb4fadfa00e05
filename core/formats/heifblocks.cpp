// HEIF and AVIF: metadata lives in items of the meta box, an Exif item and
// XMP items (mime, application/rdf+xml), whose bytes iloc locates in the file
// or in idat. A file the reader does not take for certain tells nothing.
#include "formats/metadatablocks.h"

#include "formats/heifscan.h"

namespace vantelle {

namespace {

const heif::Location *locationOf(const heif::Meta &meta, std::uint32_t id)
{
    for (const heif::Location &location : meta.locations) {
        if (location.itemId == id)
            return &location;
    }
    return nullptr;
}

} // namespace

std::error_code locateHeifBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 1 << 16);
    heif::TopLevel top;
    if (const std::error_code error = heif::readTopLevel(window, top))
        return error;
    if (top.refusal)
        return {};
    for (const heif::Box &box : top.boxes) {
        if (box.type != heif::fourcc("meta"))
            continue;
        heif::Meta meta;
        heif::Refusal refusal;
        if (const std::error_code error = heif::readMeta(window, box, meta, refusal))
            return error;
        if (refusal)
            return {};
        for (const heif::ItemInfo &item : meta.items) {
            if (blocks.size() >= MaxBlocks)
                break;
            BlockKind kind;
            if (item.type == heif::fourcc("Exif"))
                kind = BlockKind::HeifExif;
            else if (item.type == heif::fourcc("mime") && item.contentType == "application/rdf+xml")
                kind = BlockKind::Xmp;
            else
                continue;
            // Metadata items are one extent in practice; more are not joined.
            const heif::Location *location = locationOf(meta, item.id);
            if (location == nullptr || location->extents.size() != 1 || location->extents[0].length == 0)
                continue;
            const heif::Extent &extent = location->extents[0];
            std::uint64_t offset = extent.offset;
            if (location->constructionMethod == 1) {
                if (!meta.hasIdat || extent.offset + extent.length > meta.idatEnd - meta.idatBegin)
                    continue;
                offset = box.offset + meta.idatBegin + extent.offset;
            } else if (location->constructionMethod != 0) {
                continue;
            }
            blocks.push_back({kind, offset, extent.length});
        }
        break; // the file's one meta box
    }
    return {};
}

} // namespace vantelle
