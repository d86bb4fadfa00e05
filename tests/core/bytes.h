// Byte strings for crafted test files: std::string holds any bytes, zero
// bytes included, and joins with +.
#ifndef VANTELLE_TESTS_BYTES_H
#define VANTELLE_TESTS_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Bytes = std::string;

// Bytes of a string literal, embedded zero bytes included.
template <std::size_t N>
Bytes lit(const char (&s)[N])
{
    return Bytes(s, N - 1);
}

// Bytes written as hex digits; spaces are ignored ("ffd8 00 10").
[[maybe_unused]] Bytes hex(const char *digits)
{
    const auto value = [](char c) {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    Bytes out;
    int high = -1;
    for (const char *p = digits; *p; ++p) {
        if (*p == ' ')
            continue;
        if (high < 0) {
            high = value(*p);
        } else {
            out.push_back(char((high << 4) | value(*p)));
            high = -1;
        }
    }
    return out;
}

// Hex digits of bytes, for failure messages that can be read.
[[maybe_unused]] std::string toHex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

[[maybe_unused]] Bytes be16(unsigned v)
{
    return Bytes{char((v >> 8) & 0xFF), char(v & 0xFF)};
}

[[maybe_unused]] Bytes be32(std::uint32_t v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

[[maybe_unused]] const std::uint8_t *data(const Bytes &b)
{
    return reinterpret_cast<const std::uint8_t *>(b.data());
}

// JPEG segment: FF marker, length (payload + 2), payload.
[[maybe_unused]] Bytes seg(std::uint8_t marker, const Bytes &payload)
{
    return Bytes{char(0xFF), char(marker)} + be16(unsigned(payload.size() + 2)) + payload;
}

[[maybe_unused]] std::uint32_t crc32(const Bytes &bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG chunk with a correct CRC.
[[maybe_unused]] Bytes chunk(const Bytes &type, const Bytes &payload = {})
{
    return be32(std::uint32_t(payload.size())) + type + payload + be32(crc32(type + payload));
}

// PNG chunk whose CRC does not match its content.
[[maybe_unused]] Bytes badCrcChunk(const Bytes &type, const Bytes &payload = {})
{
    return be32(std::uint32_t(payload.size())) + type + payload + be32(~crc32(type + payload));
}

} // namespace

#endif
