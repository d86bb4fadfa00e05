/*
 * Computes the CRC a byte at a time from a 256-entry table, built on the first call and then
 * reused.
 */
#include "exif/crc32.h"

#include <array>

namespace vantelle {

namespace {

std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

} // namespace

std::uint32_t crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = makeTable();
    // Undoes the final inversion of an earlier call, so crc32 of a second piece can continue from
    // the first's result.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace vantelle
