// CRC-32 as PNG chunks and zlib use it (reflected polynomial 0xEDB88320).
#ifndef VANTELLE_CRC32_H
#define VANTELLE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace vantelle {

// Continues crc over data; start with 0.
std::uint32_t crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0);

} // namespace vantelle

#endif
