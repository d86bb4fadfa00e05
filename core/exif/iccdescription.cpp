/*
 * Pulls readable text out of an ICC profile's tags and presents it as raw fields, as a short
 * listing or as disclosure entries. All public functions go through textOf, which finds a tag in
 * the table, checks its range and lets tagText decode it by type. Decoded text is UTF-8; the
 * listing paths then reduce it to printable ASCII. Malformed data gives an empty string, never an
 * error.
 */
#include "exif/iccdescription.h"

#include "model/disclosure.h"
#include "model/fieldtext.h"
#include "model/utf8.h"

#include <cstring>

namespace vantelle {

namespace {

// The tag count follows the header as four bytes, and the entries follow that, so the first entry
// starts at 132.
constexpr std::size_t HeaderSize = 128;
constexpr std::size_t TagEntrySize = 12;
constexpr std::size_t MaxAsciiChars = 64;

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// One-byte text up to its first NUL, each byte a Latin-1 character.
std::string latin1(const std::uint8_t *bytes, std::size_t n)
{
    std::string text;
    for (std::size_t k = 0; k < n && k < MaxIccTextChars && bytes[k] != 0; ++k)
        appendUtf8(text, bytes[k]);
    return text;
}

// UTF-16BE text up to its first NUL.
std::string utf16(const std::uint8_t *bytes, std::size_t n)
{
    std::string text;
    std::size_t chars = 0;
    // The limit counts characters, not bytes or units: a surrogate pair adds one to chars. An odd
    // last byte is ignored.
    for (std::size_t k = 0; k + 1 < n && chars < MaxIccTextChars; k += 2, ++chars) {
        std::uint32_t c = std::uint32_t(bytes[k]) << 8 | bytes[k + 1];
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && k + 3 < n) {
            const std::uint32_t low = std::uint32_t(bytes[k + 2]) << 8 | bytes[k + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                // For D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
                // skips the low half, which the loop would otherwise read as a character of its
                // own.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                k += 2;
            }
        }
        appendUtf8(text, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
    return text;
}

// The text of one tag's bytes (tag.size() >= 12 checked by the caller).
std::string tagText(const std::uint8_t *tag, std::uint32_t length)
{
    if (std::memcmp(tag, "desc", 4) == 0) {
        // textDescriptionType: ASCII count (with its zero), then the text.
        const std::uint32_t count = be32(tag + 8);
        // The caller's minimum of 12 keeps the subtraction from wrapping below zero. A count that
        // runs past the tag gives no text instead of a shortened one.
        return count > length - 12 ? std::string() : latin1(tag + 12, count);
    }
    if (std::memcmp(tag, "text", 4) == 0)
        return latin1(tag + 8, length - 8); // textType: ASCII up to the tag's end
    // The 28 bytes cover the 16 bytes before the first record and its 12 bytes, so the reads at 20
    // and 24 stay inside the tag.
    if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
        // multiLocalizedUnicodeType: the first record's UTF-16BE text.
        const std::uint32_t records = be32(tag + 8);
        const std::uint32_t recordSize = be32(tag + 12);
        if (records == 0 || recordSize < 12)
            return {};
        const std::uint32_t bytes = be32(tag + 20);
        const std::uint32_t at = be32(tag + 24);
        // The text offset counts from the start of the tag, not of the profile. Testing it first
        // keeps length - at from wrapping.
        if (at > length || bytes > length - at)
            return {};
        return utf16(tag + at, bytes);
    }
    return {};
}

// The text of the first tag of that signature; empty when it is malformed.
std::string textOf(const std::uint8_t *profile, std::size_t size, const char *signature)
{
    if (profile == nullptr || size < HeaderSize + 4)
        return {};
    const std::uint32_t tags = be32(profile + HeaderSize);
    // Dividing the bytes at hand avoids a multiplication that could overflow: a 156-byte profile
    // has room for (156 - 132) / 12 = 2 entries, so a count of 3 is refused.
    if ((size - HeaderSize - 4) / TagEntrySize < tags)
        return {};
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint8_t *entry = profile + HeaderSize + 4 + TagEntrySize * i;
        if (std::memcmp(entry, signature, 4) != 0)
            continue;
        const std::uint32_t offset = be32(entry + 4);
        const std::uint32_t length = be32(entry + 8);
        // The first matching entry settles the result; if its range is bad, later entries with the
        // same signature aren't tried. The minimum length is what tagText relies on.
        if (offset > size || length > size - offset || length < 12)
            return {};
        return tagText(profile + offset, length);
    }
    return {};
}

// UTF-8 as printable ASCII, each character other than that as '?'.
std::string ascii(const std::string &utf8)
{
    std::string text;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (text.size() >= MaxAsciiChars)
            break;
        // Skipping these gives one '?' for each character, not for each byte: é is C3 A9 in UTF-8
        // and becomes a single '?'.
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: its lead byte wrote the '?'
        text.push_back(b >= 0x20 && b < 0x7F ? char(b) : '?');
    }
    return text;
}

} // namespace

IccText iccText(const std::uint8_t *profile, std::size_t size)
{
    IccText text;
    text.description = textOf(profile, size, "desc");
    text.copyright = textOf(profile, size, "cprt");
    text.deviceMaker = textOf(profile, size, "dmnd");
    text.deviceModel = textOf(profile, size, "dmdd");
    return text;
}

std::string iccDescription(const std::uint8_t *profile, std::size_t size)
{
    return ascii(textOf(profile, size, "desc"));
}

std::string iccListing(const std::uint8_t *profile, std::size_t size)
{
    const IccText text = iccText(profile, size);
    std::string listing;
    // Appends one quoted part. The first part gets a leading space so that the listing can follow
    // a label directly, later ones a comma. The description passes an empty name and so stands
    // without one.
    const auto add = [&listing](const char *name, const std::string &value) {
        const std::string shown = ascii(value);
        if (shown.empty())
            return;
        listing += listing.empty() ? " " : ", ";
        if (*name != '\0')
            listing += std::string(name) + " ";
        listing += "\"" + shown + "\"";
    };
    add("", text.description);
    add("copyright", text.copyright);
    add("device maker", text.deviceMaker);
    add("device model", text.deviceModel);
    return listing;
}

void readIccTelling(const std::uint8_t *profile, std::size_t size, Disclosure &disclosure)
{
    const IccText text = iccText(profile, size);
    // Passes on the UTF-8 text through shownText, not the ASCII form used by the listings. Empty
    // values are handed to disclosure.add as well; nothing is filtered here.
    const auto add = [&disclosure](const std::string &value, const char *key) {
        disclosure.add(Telling::ColourProfile,
                       shownText(reinterpret_cast<const std::uint8_t *>(value.data()), value.size()), key);
    };
    add(text.description, "description");
    add(text.copyright, "copyright");
    add(text.deviceMaker, "device maker");
    add(text.deviceModel, "device model");
}

} // namespace vantelle
