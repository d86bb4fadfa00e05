#include "pngscan.h"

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

} // namespace

// True when the buffer starts with the 8-byte PNG signature.
bool isPngStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= SIGNATURE_SIZE && std::memcmp(data, SIGNATURE, SIGNATURE_SIZE) == 0;
}

// Walks the chunks by their length fields only. The chunk after IEND and
// everything behind it is Trailing, whatever it looks like.
std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (!isPngStream(data, size))
        return out;

    out.push_back({0, SIGNATURE_SIZE, Kind::Signature});
    std::size_t p = SIGNATURE_SIZE;
    while (p < size) {
        const std::size_t remaining = size - p;
        if (remaining < CHUNK_HEADER_SIZE) {
            out.push_back({p, remaining, Kind::Tail});
            break;
        }
        // 64-bit so that a length near 4 GiB cannot wrap around.
        const std::uint64_t chunkSize = std::uint64_t(readU32(data + p)) + CHUNK_OVERHEAD;
        if (chunkSize > remaining) {
            out.push_back({p, remaining, Kind::TruncatedChunk});
            break;
        }
        out.push_back({p, std::size_t(chunkSize), Kind::Chunk});
        const bool isEnd = std::memcmp(data + p + TYPE_OFFSET, "IEND", TYPE_SIZE) == 0;
        p += std::size_t(chunkSize);
        if (isEnd) {
            if (p < size)
                out.push_back({p, size - p, Kind::Trailing});
            break;
        }
    }
    return out;
}

// Signature and tail stay, trailing data goes. A chunk stays when its type is
// not a clean 4-character text, is critical (upper-case first letter), or is
// one of the ancillary chunks pixels depend on; all other chunks go.
bool keep(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return false;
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
    const std::string type = chunkType(data, size, e);
    if (type.size() != TYPE_SIZE)
        return true;
    if (type[0] >= 'A' && type[0] <= 'Z')
        return true;
    for (const char *kept : KEPT_ANCILLARY) {
        if (type == kept)
            return true;
    }
    return false;
}

// The 4 type bytes of a chunk up to the first zero; empty when the element is
// not a chunk or too short to hold a type.
std::string chunkType(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e) || (e.kind != Kind::Chunk && e.kind != Kind::TruncatedChunk)
        || e.size < TYPE_OFFSET + TYPE_SIZE)
        return {};
    std::string type;
    for (std::size_t i = 0; i < TYPE_SIZE; ++i) {
        const std::uint8_t b = data[e.offset + TYPE_OFFSET + i];
        if (b == 0)
            break;
        type.push_back(static_cast<char>(b));
    }
    return type;
}

// Label from the element kind; chunks are named by their type, escaped to ASCII.
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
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
    static const char HEX[] = "0123456789ABCDEF";
    std::string label;
    for (char c : chunkType(data, size, e)) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            label.push_back(c);
        } else {
            label += "\\x";
            label.push_back(HEX[b >> 4]);
            label.push_back(HEX[b & 0x0F]);
        }
    }
    if (label.empty())
        label = "unnamed chunk";
    if (e.kind == Kind::TruncatedChunk)
        label += " (cut short)";
    return label;
}

} // namespace png
