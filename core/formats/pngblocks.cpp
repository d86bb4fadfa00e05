// PNG: metadata lives in ancillary chunks; only their headers are scanned.
// Images appended after IEND are looked at too.
#include "formats/metadatablocks.h"

#include "formats/pngscan.h"

namespace vantelle {

// Appends the data range of each metadata chunk to blocks, without length, type and CRC: a chunk
// at 33 of size 112 gives data at 41, length 100.
std::error_code locatePngBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 4096);
    // Stays at the end of the file when the scan meets no trailing data or stops early at
    // MaxBlocks.
    std::uint64_t trailing = source.size();
    const std::error_code error = png::scan(window, [&](const png::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        if (blocks.size() >= MaxBlocks)
            return false;
        if (e.kind == png::Kind::Trailing)
            trailing = e.offset;
        // The signature and trailing data pass through here. A chunk cut short is not listed, and
        // a complete one has at least 12 bytes, so the subtraction below cannot wrap.
        if (e.kind != png::Kind::Chunk)
            return true;
        const std::string type = png::chunkType(e, head, headSize);
        const std::uint64_t data = e.offset + png::CHUNK_HEADER_SIZE;
        const std::uint64_t length = e.size - png::CHUNK_OVERHEAD;
        if (type == "eXIf")
            blocks.push_back({BlockKind::Exif, data, length});
        else if (type == "tEXt")
            blocks.push_back({BlockKind::PngText, data, length});
        else if (type == "zTXt")
            blocks.push_back({BlockKind::PngCompressedText, data, length});
        else if (type == "iTXt")
            blocks.push_back({BlockKind::PngIText, data, length});
        return true;
    });
    if (error)
        return error;
    return locateAppendedBlocks(source, trailing, blocks);
}

} // namespace vantelle
