// The listings name chunks, blocks and boxes by the file's own type bytes,
// which are outside input: printable ASCII stays, any other byte (and the
// backslash) is written \xNN, so that a label is always plain text.
#ifndef VANTELLE_LABELTEXT_H
#define VANTELLE_LABELTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

std::string printableLabel(const std::uint8_t *bytes, std::size_t size);

inline std::string printableLabel(const std::string &bytes)
{
    return printableLabel(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

// Two upper-case hex digits: "FE".
std::string hexByte(std::uint8_t b);

} // namespace vantelle

#endif
