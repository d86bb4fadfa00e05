// MP4, MOV, 3GP, M4V: metadata lives in the udta and meta boxes of the movie
// and of its tracks, and in XMP: a uuid box (in moov, a trak or at the top)
// or QuickTime's XMP_ box in udta; mvhd holds the creation time, and a
// timed-metadata track's sample table says what it is and how long. A movie the reader does not take for
// certain tells nothing.
#include "formats/metadatablocks.h"

#include "formats/moviescan.h"

namespace vantelle {

std::error_code locateMovieBlocks(const ByteSource &source, std::vector<MetadataBlock> &blocks)
{
    ByteWindow window(source, 1 << 16);
    movie::Movie found;
    movie::Refusal refusal;
    if (const std::error_code error = movie::readMovie(window, found, refusal))
        return error;
    if (refusal)
        return {};
    const auto add = [&](BlockKind kind, std::uint64_t offset, std::uint64_t size) {
        if (blocks.size() < MaxBlocks)
            blocks.push_back({kind, offset, size});
    };
    // XMP uuid boxes at the top: their packet follows the 16-byte identifier.
    for (const movie::Box &box : found.top.boxes) {
        if (box.type != movie::fourcc("uuid") || box.size < box.headerSize + 16)
            continue;
        std::size_t available = 0;
        const std::uint8_t *p = window.view(box.offset + box.headerSize, 16, available);
        if (window.error())
            return window.error();
        if (p != nullptr && movie::isXmpUuid(p, available))
            add(BlockKind::Xmp, box.offset + box.headerSize + 16, box.size - box.headerSize - 16);
    }
    const movie::Moov &moov = found.moov;
    int header = -1;
    for (std::size_t i = 1; i < moov.nodes.size(); ++i) {
        const movie::Node &node = moov.nodes[i];
        if (node.type == movie::fourcc("stbl") && node.track >= 0) {
            const movie::Track &track = moov.tracks[std::size_t(node.track)];
            if (movie::isTimedMetadata(track.handler, track.sampleEntry))
                add(BlockKind::TelemetryTable, moov.offset + node.begin, node.end - node.begin);
            continue;
        }
        if (node.type == movie::fourcc("mvhd") && node.parent == 0 && header < 0)
            header = int(i);
        const movie::FourCC parent = moov.nodes[std::size_t(node.parent)].type;
        if (parent != movie::fourcc("moov") && parent != movie::fourcc("trak"))
            continue;
        const std::size_t payload = node.begin + node.headerSize;
        const std::uint64_t at = moov.offset + payload;
        if (node.type == movie::fourcc("udta")) {
            add(BlockKind::MovieUserData, moov.offset + node.begin, node.end - node.begin);
            // QuickTime's XMP_ box among udta's.
            std::size_t p = payload;
            while (node.end - p >= 8) {
                const std::size_t size = std::size_t(moov.bytes[p]) << 24 | std::size_t(moov.bytes[p + 1]) << 16
                    | std::size_t(moov.bytes[p + 2]) << 8 | moov.bytes[p + 3];
                if (size < 8 || size > node.end - p)
                    break;
                if (std::equal(moov.bytes.begin() + std::ptrdiff_t(p + 4), moov.bytes.begin() + std::ptrdiff_t(p + 8),
                               "XMP_"))
                    add(BlockKind::Xmp, moov.offset + p + 8, size - 8);
                p += size;
            }
        } else if (node.type == movie::fourcc("meta")) {
            add(BlockKind::MovieMeta, moov.offset + node.begin, node.end - node.begin);
        } else if (node.type == movie::fourcc("uuid") && movie::isXmpUuid(moov.bytes.data() + payload, node.end - payload)) {
            add(BlockKind::Xmp, at + 16, node.end - payload - 16);
        }
    }
    // Last: the keys' creation date, with its zone, is told before mvhd's.
    if (header >= 0) {
        const movie::Node &node = moov.nodes[std::size_t(header)];
        add(BlockKind::MovieHeader, moov.offset + node.begin, node.end - node.begin);
    }
    return {};
}

} // namespace vantelle
