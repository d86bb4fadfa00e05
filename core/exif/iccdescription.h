// The description an ICC profile gives itself ('desc' tag), for listings:
// a custom profile can name the device or the person that made it, so the
// dry run shows what a kept profile says. The profile is outside input:
// every offset is checked against the bytes at hand.
#ifndef VANTELLE_ICCDESCRIPTION_H
#define VANTELLE_ICCDESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

// The text of the profile's 'desc' tag (v2 textDescriptionType or v4
// multiLocalizedUnicodeType, its first record), as printable ASCII (other
// characters as '?'), at most 64 characters. Empty when the tag is missing,
// malformed or outside the bytes given (the first part of a profile split
// over segments).
std::string iccDescription(const std::uint8_t *profile, std::size_t size);

} // namespace vantelle

#endif
