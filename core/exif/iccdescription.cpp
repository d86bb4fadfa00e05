#include "iccdescription.h"

#include <cstring>

namespace vantelle {

namespace {

constexpr std::size_t HeaderSize = 128;
constexpr std::size_t MaxLength = 64;

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void append(std::string &text, unsigned c)
{
    if (c == 0 || text.size() >= MaxLength)
        return;
    text.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
}

} // namespace

std::string iccDescription(const std::uint8_t *profile, std::size_t size)
{
    if (profile == nullptr || size < HeaderSize + 4)
        return {};
    const std::uint32_t tags = be32(profile + HeaderSize);
    if ((size - HeaderSize - 4) / 12 < tags)
        return {};
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint8_t *entry = profile + HeaderSize + 4 + 12 * i;
        if (std::memcmp(entry, "desc", 4) != 0)
            continue;
        const std::uint32_t offset = be32(entry + 4);
        const std::uint32_t length = be32(entry + 8);
        if (offset > size || length > size - offset || length < 12)
            return {};
        const std::uint8_t *tag = profile + offset;
        std::string text;
        if (std::memcmp(tag, "desc", 4) == 0) {
            // textDescriptionType: ASCII count (with its zero), then the text.
            const std::uint32_t count = be32(tag + 8);
            if (count > length - 12)
                return {};
            for (std::uint32_t k = 0; k < count; ++k)
                append(text, tag[12 + k]);
        } else if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            // multiLocalizedUnicodeType: the first record's UTF-16BE text.
            const std::uint32_t records = be32(tag + 8);
            const std::uint32_t recordSize = be32(tag + 12);
            if (records == 0 || recordSize < 12)
                return {};
            const std::uint32_t bytes = be32(tag + 20);
            const std::uint32_t at = be32(tag + 24);
            if (at > length || bytes > length - at)
                return {};
            for (std::uint32_t k = 0; k + 1 < bytes; k += 2)
                append(text, unsigned(tag[at + k]) << 8 | tag[at + k + 1]);
        }
        return text;
    }
    return {};
}

} // namespace vantelle
