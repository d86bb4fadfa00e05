// HEIF and AVIF: metadata lives in items of the meta box, an Exif item and
// XMP items (mime, application/rdf+xml), whose bytes iloc locates in the file
// or in idat; what an auxiliary picture is (a depth map, a gain map) is
// the aux type of its auxC property. A file the reader does not take for
// certain tells nothing.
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
        // auxC: a full box's header, then the aux type. Only a property some
        // item uses says something about the file.
        std::vector<bool> used(meta.properties.size(), false);
        for (const heif::AssociationBox &associations : meta.associations) {
            for (const heif::Association &entry : associations.entries) {
                for (const heif::PropertyLink &link : entry.links) {
                    if (link.index > 0 && link.index <= used.size())
                        used[link.index - 1] = true;
                }
            }
        }
        for (std::size_t i = 0; i < meta.properties.size() && blocks.size() < MaxBlocks; ++i) {
            const heif::Property &property = meta.properties[i];
            if (used[i] && property.type == heif::fourcc("auxC") && property.end > property.begin + 12)
                blocks.push_back({BlockKind::AuxiliaryType, box.offset + property.begin + 12,
                                  property.end - property.begin - 12});
        }
        break; // the file's one meta box
    }
    return {};
}

} // namespace vantelle
