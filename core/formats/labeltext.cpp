/*
 * Builds labels byte by byte, escaping through hexByte whatever is not plain text.
 */
#include "formats/labeltext.h"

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
        // Escaping the backslash too keeps a literal \x41 in the input distinct from an escaped
        // byte.
        if (b >= 0x20 && b < 0x7F && b != '\\')
            label.push_back(char(b));
        else
            label += "\\x" + hexByte(b);
    }
    return label;
}

} // namespace vantelle
