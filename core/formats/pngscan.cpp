#include "formats/pngscan.h"

#include "formats/labeltext.h"

#include <algorithm>
#include <cstring>

namespace png {

namespace {

constexpr std::uint8_t SIGNATURE[SIGNATURE_SIZE] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t TYPE_OFFSET = 4; // after the 4 length bytes
constexpr std::size_t TYPE_SIZE = 4;

// Ancillary chunks that pixels or animation depend on: transparency and APNG frames.
constexpr const char *KEPT_ANCILLARY[] = {"tRNS", "acTL", "fcTL", "fdAT"};

// True when the element lies entirely inside a buffer of `size` bytes.
bool inside(std::size_t size, const Element &e)
{
    return e.offset <= size && e.size <= size - e.offset;
}

// Big-endian 32-bit value at `p`. Caller ensures 4 readable bytes.
std::uint32_t readU32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

// True when the chunk's four type bytes are ASCII letters.
bool hasLetterType(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (head == nullptr || e.size < TYPE_OFFSET + TYPE_SIZE || headSize < TYPE_OFFSET + TYPE_SIZE)
        return false;
    for (std::size_t i = 0; i < TYPE_SIZE; ++i) {
        const std::uint8_t c = head[TYPE_OFFSET + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

} // namespace

// True when the buffer starts with the 8-byte PNG signature.
bool isPngStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= SIGNATURE_SIZE && std::memcmp(data, SIGNATURE, SIGNATURE_SIZE) == 0;
}

// Walks the chunks by their length fields only. The chunk after IEND and
// everything behind it is Trailing, whatever it looks like.
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit)
{
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, SIGNATURE_SIZE, available);
    if (window.error())
        return window.error();
    if (!isPngStream(b, available))
        return {};

    if (!visit({0, SIGNATURE_SIZE, Kind::Signature}, b, SIGNATURE_SIZE))
        return {};
    std::uint64_t p = SIGNATURE_SIZE;
    while (p < size) {
        const std::uint64_t remaining = size - p;
        if (remaining < CHUNK_HEADER_SIZE) {
            visit({p, remaining, Kind::Tail}, nullptr, 0);
            break;
        }
        b = window.view(p, CHUNK_HEADER_SIZE, available);
        if (window.error())
            return window.error();
        if (available < CHUNK_HEADER_SIZE)
            return std::make_error_code(std::errc::io_error);
        // 64-bit so that a length near 4 GiB cannot wrap around.
        const std::uint64_t chunkSize = std::uint64_t(readU32(b)) + CHUNK_OVERHEAD;
        if (chunkSize > remaining) {
            visit({p, remaining, Kind::TruncatedChunk}, b, CHUNK_HEADER_SIZE);
            break;
        }
        const bool isEnd = std::memcmp(b + TYPE_OFFSET, "IEND", TYPE_SIZE) == 0;
        if (!visit({p, chunkSize, Kind::Chunk}, b, CHUNK_HEADER_SIZE))
            return {};
        p += chunkSize;
        if (isEnd) {
            if (p < size)
                visit({p, size - p, Kind::Trailing}, nullptr, 0);
            break;
        }
    }
    return {};
}

vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if (e.kind != Kind::Chunk && e.kind != Kind::TruncatedChunk)
        return {};
    if (!hasLetterType(e, head, headSize))
        return {vantelle::RefusalKind::ChunkTypeNotLetters};
    if (e.kind == Kind::TruncatedChunk && !keep(e, head, headSize))
        return {vantelle::RefusalKind::ChunkPastEndOfFile, chunkType(e, head, headSize)};
    return {};
}

// Signature and tail stay, trailing data goes. A chunk stays when it is
// critical (upper-case first letter) or one of the ancillary chunks pixels
// depend on; all other chunks go.
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Signature:
    case Kind::Tail:
        return true;
    case Kind::Trailing:
        return false;
    case Kind::Chunk:
    case Kind::TruncatedChunk:
        break;
    }
    const std::string type = chunkType(e, head, headSize);
    if (type.empty() || (type[0] >= 'A' && type[0] <= 'Z'))
        return true;
    for (const char *kept : KEPT_ANCILLARY) {
        if (type == kept)
            return true;
    }
    return false;
}

// The 4 type bytes of a chunk up to the first zero; empty when the element is
// not a chunk or too short to hold a type.
std::string chunkType(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    if ((e.kind != Kind::Chunk && e.kind != Kind::TruncatedChunk) || head == nullptr
        || e.size < TYPE_OFFSET + TYPE_SIZE || headSize < TYPE_OFFSET + TYPE_SIZE)
        return {};
    std::string type;
    for (std::size_t i = 0; i < TYPE_SIZE; ++i) {
        const std::uint8_t b = head[TYPE_OFFSET + i];
        if (b == 0)
            break;
        type.push_back(static_cast<char>(b));
    }
    return type;
}

// Label from the element kind; chunks are named by their type, escaped to ASCII.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Signature:
        return "PNG signature";
    case Kind::Tail:
        return "leftover bytes";
    case Kind::Trailing:
        return "trailing data";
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
    return std::size_t(std::min<std::uint64_t>(e.size, CHUNK_HEADER_SIZE));
}
} // namespace

bool keep(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return false;
    return keep(e, data + e.offset, headSizeOf(e));
}

vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return {};
    return damage(e, data + e.offset, headSizeOf(e));
}

std::string chunkType(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return {};
    return chunkType(e, data + e.offset, headSizeOf(e));
}

std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
    return describe(e, data + e.offset, headSizeOf(e));
}

} // namespace png
