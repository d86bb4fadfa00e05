#include "terminaltext.h"

#include "console.h"

#include <algorithm>

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (no overlong forms,
// no surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

void appendHexByte(std::string &out, unsigned char byte)
{
    static const char Hex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(Hex[byte >> 4]);
    out.push_back(Hex[byte & 0x0F]);
}

// The escape for the sequence text[i, i + length) when it needs one, else empty.
std::string escapeOf(std::string_view text, std::size_t i, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::string escape;
    if (length == 0) {
        appendHexByte(escape, lead);
    } else if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
        switch (lead) {
        case '\n': escape = "\\n"; break;
        case '\t': escape = "\\t"; break;
        case 0x1B: escape = "\\e"; break;
        default: appendHexByte(escape, lead); break;
        }
    } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        // C1 controls: some terminals act on them as on ESC sequences.
        appendHexByte(escape, lead);
        appendHexByte(escape, static_cast<unsigned char>(text[i + 1]));
    }
    return escape;
}

bool readsAsEscape(char c)
{
    return c == '\\' || c == 'n' || c == 't' || c == 'e' || c == 'x';
}

} // namespace

std::string terminalSafe(std::string_view text)
{
    // Most names are printable ASCII without a backslash, which prints as
    // itself: no look at each sequence for those.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    // A backslash is written once the next piece is known: it is doubled
    // when that piece would make it read as an escape.
    bool pendingBackslash = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        const std::string escape = escapeOf(text, i, length);
        const std::string_view piece = escape.empty() ? text.substr(i, length) : std::string_view(escape);
        if (pendingBackslash)
            out += readsAsEscape(piece.front()) ? "\\\\" : "\\";
        pendingBackslash = piece == "\\";
        if (!pendingBackslash)
            out += piece;
        i += length == 0 ? 1 : length;
    }
    if (pendingBackslash)
        out += '\\';
    return out;
}

std::string shownPath(const std::filesystem::path &path)
{
    return terminalSafe(console::textOf(path));
}
