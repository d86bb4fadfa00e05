// The metadata of images appended after a picture's end: the unedited
// original behind an edited screenshot gives away what its own Exif holds.
#include "formats/metadatablocks.h"

#include "formats/appended.h"

namespace vantelle {

std::error_code locateAppendedBlocks(const ByteSource &source, std::uint64_t from, std::vector<MetadataBlock> &blocks)
{
    if (from >= source.size() || blocks.size() >= MaxBlocks)
        return {};
    std::vector<AppendedPart> parts;
    if (const std::error_code error = splitAppended(source, from, parts))
        return error;
    for (const AppendedPart &part : parts) {
        if (part.kind != AppendedPart::Kind::Jpeg && part.kind != AppendedPart::Kind::Png)
            continue;
        // A part ends at its image's end, so its own scan finds nothing
        // appended: this goes no deeper.
        const SliceSource slice(source, part.offset, part.size);
        std::vector<MetadataBlock> found;
        const std::error_code error = part.kind == AppendedPart::Kind::Jpeg ? locateJpegBlocks(slice, found)
                                                                            : locatePngBlocks(slice, found);
        if (error)
            return error;
        for (const MetadataBlock &block : found) {
            if (blocks.size() >= MaxBlocks)
                return {};
            blocks.push_back({block.kind, part.offset + block.offset, block.size});
        }
    }
    return {};
}

} // namespace vantelle
