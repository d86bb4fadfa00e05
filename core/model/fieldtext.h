// Text found in metadata, made fit to show on one line of a terminal or a
// tooltip. Such text is outside input: it may be no UTF-8, hold control
// characters that act on a terminal, or run for megabytes.
#ifndef VANTELLE_FIELDTEXT_H
#define VANTELLE_FIELDTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantelle {

// How many characters a shown value keeps before "…".
inline constexpr std::size_t MaxShownChars = 120;

// The bytes up to the first NUL, as UTF-8 on one line: tab, CR and LF
// become spaces, runs of spaces one, leading and trailing spaces go; every
// other control character (C0, DEL, C1) and every byte that is not part of
// valid UTF-8 is written \xNN, and a backslash is doubled where it would
// read as one of these escapes (before \, n, t, e or x), as vantelle-clean
// writes names. Cut after maxChars characters with "…".
std::string shownText(const std::uint8_t *text, std::size_t size, std::size_t maxChars = MaxShownChars);

// The same for Latin-1 text (PNG tEXt): every byte is a character.
std::string shownLatin1(const std::uint8_t *text, std::size_t size, std::size_t maxChars = MaxShownChars);

} // namespace vantelle

#endif
