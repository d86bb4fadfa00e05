#include "formats/webpscan.h"

#include "formats/appended.h"
#include "formats/labeltext.h"

#include <algorithm>
#include <cstring>

namespace webp {

namespace {

constexpr std::size_t TYPE_SIZE = 4;

// Chunks that make up the picture, kept byte for byte.
constexpr const char *IMAGE_CHUNKS[] = {"VP8 ", "VP8L", "ALPH", "ANIM", "ANMF"};

bool inside(std::size_t size, const Element &e)
{
    return e.offset <= size && e.size <= size - e.offset;
}

std::uint32_t readLe32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t readLe24(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

bool isStill(const FileFacts &facts)
{
    return facts.extended && (facts.flags & FLAG_ANIMATION) == 0;
}

bool isChunk(const Element &e)
{
    return e.kind == Kind::Chunk || e.kind == Kind::TruncatedChunk;
}

bool typeIs(const Element &e, const std::uint8_t *head, std::size_t headSize, const char *type)
{
    return isChunk(e) && head != nullptr && headSize >= TYPE_SIZE && std::memcmp(head, type, TYPE_SIZE) == 0;
}

bool isImageChunk(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    for (const char *type : IMAGE_CHUNKS) {
        if (typeIs(e, head, headSize, type))
            return true;
    }
    return false;
}

// True when the chunk's four type bytes are printable ASCII: a type with
// other bytes means the sizes no longer frame the chunks.
bool hasPrintableType(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (head == nullptr || headSize < TYPE_SIZE)
        return false;
    for (std::size_t i = 0; i < TYPE_SIZE; ++i) {
        if (head[i] < 0x20 || head[i] > 0x7E)
            return false;
    }
    return isChunk(e);
}

// The chunk's payload size from its header.
std::uint64_t payloadSize(const std::uint8_t *head)
{
    return readLe32(head + TYPE_SIZE);
}

// Walks the chunks from p up to limit by their size fields. A chunk header
// that does not fit before limit ends the walk as a Tail, a chunk that runs
// past limit as a TruncatedChunk, each reaching to extent (where what holds
// the chunks ends); an odd chunk's pad byte is its own when it lies before
// extent. p is left where the walk ended; more is false when the visitor
// stopped it.
std::error_code walkChunks(vantelle::ByteWindow &window, std::uint64_t &p, std::uint64_t limit, std::uint64_t extent,
                           const Visitor &visit, bool &more)
{
    more = true;
    std::size_t available = 0;
    while (p < limit) {
        const std::uint64_t remaining = limit - p;
        if (remaining < CHUNK_HEADER_SIZE) {
            more = visit({p, extent - p, Kind::Tail}, nullptr, 0);
            p = extent;
            return {};
        }
        const std::uint8_t *b = window.view(p, HeadSize, available);
        if (window.error())
            return window.error();
        if (available < CHUNK_HEADER_SIZE)
            return std::make_error_code(std::errc::io_error);
        const std::size_t headSize = std::size_t(std::min<std::uint64_t>({available, HeadSize, remaining}));
        // 64-bit so that a size near 4 GiB cannot wrap around.
        const std::uint64_t body = CHUNK_HEADER_SIZE + payloadSize(b);
        if (body > remaining) {
            more = visit({p, extent - p, Kind::TruncatedChunk}, b, headSize);
            p = extent;
            return {};
        }
        const std::uint64_t chunkSize = body + ((body & 1) && body < extent - p ? 1 : 0);
        if (!visit({p, chunkSize, Kind::Chunk}, b, std::size_t(std::min<std::uint64_t>(headSize, chunkSize)))) {
            more = false;
            return {};
        }
        p += chunkSize;
    }
    return {};
}

} // namespace

bool isWebpStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= HEADER_SIZE && std::memcmp(data, "RIFF", 4) == 0
        && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// Walks the chunks by their size fields only, inside the RIFF chunk as far
// as the file holds it; what follows the RIFF chunk is Trailing.
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit)
{
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, HEADER_SIZE, available);
    if (window.error())
        return window.error();
    if (!isWebpStream(b, available))
        return {};
    const std::uint64_t riffEnd = 8 + std::uint64_t(readLe32(b + 4));
    if (!visit({0, HEADER_SIZE, Kind::Header}, b, HEADER_SIZE))
        return {};
    const std::uint64_t limit = std::max<std::uint64_t>(HEADER_SIZE, std::min(riffEnd, size));
    std::uint64_t p = HEADER_SIZE;
    bool more = true;
    if (const std::error_code error = walkChunks(window, p, limit, limit, visit, more))
        return error;
    if (!more)
        return {};
    if (p < size) {
        b = window.view(p, HeadSize, available);
        if (window.error())
            return window.error();
        visit({p, size - p, Kind::Trailing}, b, std::size_t(std::min<std::uint64_t>({available, HeadSize, size - p})));
    }
    return {};
}

std::error_code readFacts(vantelle::ByteWindow &window, FileFacts &facts)
{
    facts = FileFacts();
    facts.fileSize = window.size();
    return scan(window, [&](const Element &e, const std::uint8_t *head, std::size_t headSize) {
        if (e.kind == Kind::Header) {
            facts.riffEnd = 8 + std::uint64_t(readLe32(head + 4));
            facts.framed = facts.riffEnd <= facts.fileSize;
            return true;
        }
        if (e.kind == Kind::Tail || e.kind == Kind::TruncatedChunk)
            facts.framed = false;
        if (!isChunk(e))
            return true;
        if (typeIs(e, head, headSize, "ANMF") && !isStill(facts))
            facts.hasFrames = true;
        if (e.offset == HEADER_SIZE && e.kind == Kind::Chunk && typeIs(e, head, headSize, "VP8X")
            && payloadSize(head) >= VP8X_PAYLOAD_SIZE && headSize >= HeadSize) {
            facts.extended = true;
            facts.flags = head[CHUNK_HEADER_SIZE];
            facts.canvasWidth = readLe24(head + CHUNK_HEADER_SIZE + 4) + 1;
            facts.canvasHeight = readLe24(head + CHUNK_HEADER_SIZE + 7) + 1;
            return true;
        }
        if (typeIs(e, head, headSize, "ICCP"))
            facts.hasIcc = true;
        if (typeIs(e, head, headSize, "EXIF") && e.kind == Kind::Chunk && facts.firstExif == FileFacts::None) {
            facts.firstExif = e.offset;
            facts.firstExifSize = payloadSize(head);
        }
        if (isImageChunk(e, head, headSize) && keep(e, head, headSize, facts)) {
            if (facts.firstImage == FileFacts::None
                && (typeIs(e, head, headSize, "VP8 ") || typeIs(e, head, headSize, "VP8L")))
                facts.firstImage = e.offset;
            ++facts.imageChunks;
            facts.lastImageEnd = e.offset + e.size;
            facts.lastImageWhole = e.kind == Kind::Chunk;
        }
        return true;
    });
}

vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts)
{
    const bool hasPicture = facts.firstImage != FileFacts::None || facts.hasFrames;
    switch (e.kind) {
    case Kind::Header:
        return facts.riffEnd < HEADER_SIZE ? vantelle::Refusal(vantelle::RefusalKind::RiffSizeBelowHeader) : vantelle::Refusal();
    case Kind::Tail:
        // The RIFF size ends inside a chunk header, and the file goes on.
        return facts.riffEnd < facts.fileSize ? vantelle::Refusal(vantelle::RefusalKind::RiffSizeInsideChunkHeader) : vantelle::Refusal();
    case Kind::Trailing:
        // What follows may be the picture the RIFF size leaves out.
        return hasPicture ? vantelle::Refusal() : vantelle::Refusal(vantelle::RefusalKind::RiffEndsBeforeImage);
    case Kind::Chunk:
    case Kind::TruncatedChunk:
        break;
    }
    // A chunk of another type is no picture when every size frames its
    // chunk and the picture is there without it; otherwise the sizes may
    // be wrong and the chunk part of the picture.
    if (!hasPrintableType(e, head, headSize) && !(facts.framed && hasPicture))
        return {vantelle::RefusalKind::ChunkTypeNotCharacters};
    // The flags of the first VP8X are rewritten: they must be there.
    if (e.offset == HEADER_SIZE && typeIs(e, head, headSize, "VP8X") && payloadSize(head) < VP8X_PAYLOAD_SIZE)
        return {vantelle::RefusalKind::Vp8xTooShort};
    if (e.kind == Kind::TruncatedChunk && facts.riffEnd < facts.fileSize)
        return {vantelle::RefusalKind::ChunkPastRiffEnd, chunkType(e, head, headSize)};
    if (e.kind == Kind::TruncatedChunk && !keep(e, head, headSize, facts))
        return {vantelle::RefusalKind::ChunkPastEndOfFile, chunkType(e, head, headSize)};
    return {};
}

bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts)
{
    switch (e.kind) {
    case Kind::Header:
        return true;
    case Kind::Tail:
    case Kind::Trailing:
        return false;
    case Kind::Chunk:
    case Kind::TruncatedChunk:
        break;
    }
    if (typeIs(e, head, headSize, "VP8X"))
        return facts.extended && e.offset == HEADER_SIZE;
    if (!isImageChunk(e, head, headSize))
        return false;
    // A still picture (VP8X without the animation flag) is its VP8 or VP8L
    // chunk: decoders pass over ANIM and ANMF.
    if (isStill(facts) && (typeIs(e, head, headSize, "ANIM") || typeIs(e, head, headSize, "ANMF")))
        return false;
    // Without VP8X, decoders read one VP8 or VP8L chunk and nothing after it.
    return facts.extended || facts.firstImage == FileFacts::None || e.offset <= facts.firstImage;
}

std::error_code scanFrame(vantelle::ByteWindow &window, const Element &anmf, const Visitor &visit)
{
    std::size_t available = 0;
    const std::uint8_t *b = window.view(anmf.offset, HeadSize, available);
    if (window.error())
        return window.error();
    if (available < CHUNK_HEADER_SIZE || anmf.size < CHUNK_HEADER_SIZE)
        return std::make_error_code(std::errc::io_error);
    const std::uint64_t end = anmf.offset + anmf.size;
    const std::uint64_t payloadEnd = anmf.offset + CHUNK_HEADER_SIZE + payloadSize(b);
    const std::uint64_t limit = std::min(payloadEnd, end);
    if (anmf.offset + FRAME_START > limit)
        return {};
    if (!visit({anmf.offset, FRAME_START, Kind::Header}, b, std::min<std::size_t>(available, HeadSize)))
        return {};
    // A chunk cut short, or the last one's pad byte, reaches to the ANMF's end.
    std::uint64_t p = anmf.offset + FRAME_START;
    bool more = true;
    if (const std::error_code error = walkChunks(window, p, limit, end, visit, more))
        return error;
    if (!more)
        return {};
    // A pad byte the ANMF has though its payload is even.
    if (p < end)
        visit({p, end - p, Kind::Tail}, nullptr, 0);
    return {};
}

std::error_code readFrameFacts(vantelle::ByteWindow &window, const Element &anmf, FrameFacts &facts)
{
    facts = FrameFacts();
    facts.whole = anmf.kind == Kind::Chunk;
    facts.framed = true;
    return scanFrame(window, anmf, [&](const Element &e, const std::uint8_t *head, std::size_t headSize) {
        ++facts.elements;
        if (e.kind == Kind::Header) {
            facts.payloadSize = payloadSize(head);
            facts.payloadEnd = e.offset + CHUNK_HEADER_SIZE + facts.payloadSize;
            return true;
        }
        if (e.kind != Kind::Chunk)
            facts.framed = false;
        if (facts.firstAlpha == FrameFacts::None && typeIs(e, head, headSize, "ALPH"))
            facts.firstAlpha = e.offset;
        if (facts.firstImage == FrameFacts::None
            && (typeIs(e, head, headSize, "VP8 ") || typeIs(e, head, headSize, "VP8L")))
            facts.firstImage = e.offset;
        if (!keepInFrame(e, facts))
            ++facts.removed;
        return true;
    });
}

vantelle::Refusal frameDamage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FrameFacts &frame)
{
    if (!isChunk(e))
        return {};
    if (!hasPrintableType(e, head, headSize) && !(frame.framed && frame.firstImage != FrameFacts::None))
        return {vantelle::RefusalKind::ChunkTypeNotCharacters};
    if (e.kind == Kind::TruncatedChunk && frame.whole)
        return {vantelle::RefusalKind::ChunkPastFrameEnd, chunkType(e, head, headSize)};
    if (e.kind == Kind::TruncatedChunk && !keepInFrame(e, frame))
        return {vantelle::RefusalKind::ChunkPastEndOfFile, chunkType(e, head, headSize)};
    return {};
}

bool keepInFrame(const Element &e, const FrameFacts &frame)
{
    switch (e.kind) {
    case Kind::Header:
        return true;
    case Kind::Chunk:
    case Kind::TruncatedChunk:
        return e.offset == frame.firstAlpha || e.offset == frame.firstImage;
    case Kind::Tail:
    case Kind::Trailing:
        break;
    }
    return false;
}

std::string chunkType(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (!isChunk(e) || head == nullptr || headSize < TYPE_SIZE)
        return {};
    return std::string(reinterpret_cast<const char *>(head), TYPE_SIZE);
}

std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Header:
        return "RIFF header";
    case Kind::Tail:
        return "leftover bytes";
    case Kind::Trailing:
        return vantelle::appendedLabel(head, headSize);
    case Kind::Chunk:
    case Kind::TruncatedChunk:
        break;
    }
    std::string label = vantelle::printableLabel(chunkType(e, head, headSize));
    if (label.empty())
        label = "unnamed chunk";
    if (e.kind == Kind::TruncatedChunk)
        label += " (cut short)";
    return label;
}

FileFacts readFacts(const std::uint8_t *data, std::size_t size)
{
    FileFacts facts;
    if (data == nullptr)
        return facts;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    readFacts(window, facts);
    return facts;
}

std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (data == nullptr)
        return out;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    scan(window, [&out](const Element &e, const std::uint8_t *, std::size_t) {
        out.push_back(e);
        return true;
    });
    return out;
}

namespace {
std::size_t headSizeOf(const Element &e)
{
    return std::size_t(std::min<std::uint64_t>(e.size, e.kind == Kind::Header ? HEADER_SIZE : HeadSize));
}
} // namespace

bool keep(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts)
{
    if (data == nullptr || !inside(size, e))
        return false;
    return keep(e, data + e.offset, headSizeOf(e), facts);
}

vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts)
{
    if (data == nullptr || !inside(size, e))
        return {};
    return damage(e, data + e.offset, headSizeOf(e), facts);
}

std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
    return describe(e, data + e.offset, headSizeOf(e));
}

} // namespace webp
