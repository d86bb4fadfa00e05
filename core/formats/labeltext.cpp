#include "formats/labeltext.h"

#include <cstring>

namespace vantelle {

std::string hexByte(std::uint8_t b)
{
    static const char Hex[] = "0123456789ABCDEF";
    return {Hex[b >> 4], Hex[b & 0x0F]};
}

std::string printableLabel(const std::uint8_t *bytes, std::size_t size)
{
    std::string label;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '\\')
            label.push_back(char(b));
        else
            label += "\\x" + hexByte(b);
    }
    return label;
}

std::string appendedLabel(const std::uint8_t *bytes, std::size_t size)
{
    if (bytes == nullptr)
        return "trailing data";
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "appended JPEG image";
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) == 0)
        return "appended PNG image";
    if (size >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0) {
        // A still HEIF picture is no video.
        static const char *const HeifBrands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2",
                                                 "mif3", "miaf", "avif", "msf1", "hevc", "hevx", "avis"};
        for (const char *brand : HeifBrands) {
            if (std::memcmp(bytes + 8, brand, 4) == 0)
                return "trailing data";
        }
        return "appended MP4 video";
    }
    return "trailing data";
}

} // namespace vantelle
