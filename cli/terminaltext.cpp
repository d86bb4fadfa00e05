#include "terminaltext.h"

#include "console.h"
#include "model/utf8.h"

#include <algorithm>

namespace {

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
        const std::size_t length = vantelle::utf8SequenceLength(text, i);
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
