// WebP: metadata lives in the EXIF and XMP chunks, a profile's text in ICCP; only chunk headers are
// scanned.
#include "metadatablocks.h"

#include "webpscan.h"

#include <cstring>

namespace vantelle {

std::error_code locateWebpBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 4096);
    return webp::scan(window, [&](const webp::Element &e, const std::uint8_t *head, std::size_t headSize) {
        if (blocks.size() >= MaxBlocks)
            return false;
        if (e.kind != webp::Kind::Chunk && e.kind != webp::Kind::TruncatedChunk)
            return true;
        const std::string type = webp::chunkType(e, head, headSize);
        std::uint64_t data = e.offset + webp::CHUNK_HEADER_SIZE;
        if (e.size < webp::CHUNK_HEADER_SIZE)
            return true;
        std::uint64_t length = e.size - webp::CHUNK_HEADER_SIZE; // a pad byte is harmless to the readers
        if (type == "EXIF") {
            // Some writers start the payload with JPEG's "Exif\0\0".
            const std::uint8_t *payload = head + webp::CHUNK_HEADER_SIZE;
            if (headSize >= webp::CHUNK_HEADER_SIZE + 6 && length >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
                data += 6;
                length -= 6;
            }
            blocks.push_back({BlockKind::Exif, data, length});
        } else if (type == "XMP ") {
            blocks.push_back({BlockKind::Xmp, data, length});
        } else if (type == "ICCP") {
            blocks.push_back({BlockKind::IccProfile, data, length});
        }
        return true;
    });
}

} // namespace vantelle
