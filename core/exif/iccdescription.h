// The text an ICC profile carries about itself, for listings: a custom
// profile can name its maker, the device it was made for (with a serial) or
// a person and an address in its copyright, and a kept profile keeps all
// of it, so the dry run and what a photo gives away show it. The profile is
// outside input: the tag count and every offset are checked against the
// bytes at hand.
#ifndef VANTELLE_ICCDESCRIPTION_H
#define VANTELLE_ICCDESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

struct Disclosure;

// The profile's text tags: 'desc', 'cprt', 'dmnd', 'dmdd', each read from
// textDescriptionType, multiLocalizedUnicodeType (its first record, UTF-16)
// or textType, up to its first NUL and at most MaxIccTextChars characters,
// as UTF-8 (a lone surrogate becomes U+FFFD; ASCII types are taken as
// Latin-1). Empty when the tag is missing, malformed or outside the bytes
// given (the first part of a profile split over segments).
inline constexpr std::size_t MaxIccTextChars = 256;
struct IccText {
    std::string description;
    std::string copyright;
    std::string deviceMaker;
    std::string deviceModel;
};
IccText iccText(const std::uint8_t *profile, std::size_t size);

// The description alone, as printable ASCII (other characters as '?'), at
// most 64 characters.
std::string iccDescription(const std::uint8_t *profile, std::size_t size);

// What a kept profile says, to follow its label in a listing, in printable
// ASCII as iccDescription writes it: ` "sRGB IEC61966-2.1", copyright "...",
// device maker "...", device model "..."`, each part only when the profile
// has it; empty when it has none.
std::string iccListing(const std::uint8_t *profile, std::size_t size);

// The text tags as telling fields (Telling::ColourProfile, keyed
// "description", "copyright", "device maker", "device model").
void readIccTelling(const std::uint8_t *profile, std::size_t size, Disclosure &disclosure);

} // namespace vantelle

#endif
