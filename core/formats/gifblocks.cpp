// GIF: metadata lives in comment extensions, plain text extensions and the
// XMP application extension. Each is read from the sub-block of its text to
// the block's end.
#include "formats/metadatablocks.h"

#include "formats/gifscan.h"

#include <cstring>

namespace vantelle {

std::error_code locateGifBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 4096);
    return gif::scan(window, [&](const gif::Element &e, const std::uint8_t *head, std::size_t headSize) {
        if (blocks.size() >= MaxBlocks)
            return false;
        if (e.kind != gif::Kind::Extension || headSize < 3)
            return true;
        const std::uint8_t label = head[1];
        if (label == gif::COMMENT) {
            blocks.push_back({BlockKind::GifComment, e.offset + 2, e.size - 2});
        } else if (label == gif::PLAIN_TEXT) {
            // The text follows the first sub-block, which places it on the screen.
            const std::uint64_t start = e.offset + 3 + head[2];
            if (start < e.offset + e.size)
                blocks.push_back({BlockKind::GifPlainText, start, e.offset + e.size - start});
        } else if (label == gif::APPLICATION && head[2] == gif::APPLICATION_ID_SIZE
                   && headSize >= 3 + gif::APPLICATION_ID_SIZE && std::memcmp(head + 3, "XMP DataXMP", 11) == 0) {
            // XMP's sub-block lengths are the packet's own bytes, followed by
            // a "magic trailer" the XMP reader passes over as text.
            const std::uint64_t start = e.offset + 3 + gif::APPLICATION_ID_SIZE;
            if (e.size > start - e.offset)
                blocks.push_back({BlockKind::Xmp, start, e.size - (start - e.offset)});
        }
        return true;
    });
}

} // namespace vantelle
