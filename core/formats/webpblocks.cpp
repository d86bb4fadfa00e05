// WebP: metadata lives in the EXIF and XMP chunks, which writers also put
// inside animation frames, a profile's text in ICCP; only chunk headers are
// scanned.
#include "formats/metadatablocks.h"

#include "formats/webpscan.h"

#include <cstring>

namespace vantelle {

namespace {

// An EXIF, XMP or ICCP chunk, at the top or inside an animation frame.
void addBlock(const webp::Element &e, const std::uint8_t *head, std::size_t headSize, std::vector<MetadataBlock> &blocks)
{
    const std::string type = webp::chunkType(e, head, headSize);
    std::uint64_t data = e.offset + webp::CHUNK_HEADER_SIZE;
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
}

bool isChunk(const webp::Element &e)
{
    return (e.kind == webp::Kind::Chunk || e.kind == webp::Kind::TruncatedChunk) && e.size >= webp::CHUNK_HEADER_SIZE;
}

} // namespace

std::error_code locateWebpBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 4096);
    ByteWindow frameWindow(source, 4096);
    std::error_code frameError;
    const std::error_code error = webp::scan(window, [&](const webp::Element &e, const std::uint8_t *head,
                                                          std::size_t headSize) {
        if (blocks.size() >= MaxBlocks)
            return false;
        if (!isChunk(e))
            return true;
        if (webp::chunkType(e, head, headSize) != "ANMF") {
            addBlock(e, head, headSize, blocks);
            return true;
        }
        frameError = webp::scanFrame(frameWindow, e, [&](const webp::Element &inner, const std::uint8_t *innerHead,
                                                         std::size_t innerHeadSize) {
            if (blocks.size() >= MaxBlocks)
                return false;
            if (isChunk(inner))
                addBlock(inner, innerHead, innerHeadSize, blocks);
            return true;
        });
        return !frameError;
    });
    return error ? error : frameError;
}

} // namespace vantelle
