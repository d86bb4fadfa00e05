/*
 * Turns XMP character data into plain UTF-8 text and back. Decoding is a single pass that copies
 * bytes through and swaps a recognised reference for its character; escaping maps one byte at a
 * time, so multi-byte UTF-8 passes unchanged.
 */
#include "exif/xmltext.h"

#include <cstdint>
#include <cstdlib>

namespace vantelle {

std::string decodeXmlText(std::string_view raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t end = raw.find(';', i);
        // The longest code points, &#x10FFFF; and &#1114111;, put the semicolon 9 bytes on, so a
        // farther one is taken as other text.
        if (end == std::string_view::npos || end - i > 10) {
            out += raw[i];
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, end - i - 1);
        std::uint32_t c = 0;
        if (entity == "lt")
            c = '<';
        else if (entity == "gt")
            c = '>';
        else if (entity == "amp")
            c = '&';
        else if (entity == "quot")
            c = '"';
        else if (entity == "apos")
            c = '\'';
        else if (entity.size() >= 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits(entity.substr(hex ? 2 : 1));
            char *stop = nullptr;
            const unsigned long value = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            // Surrogates have no valid UTF-8 form, and zero is left out because c == 0 below means
            // nothing was decoded.
            if (!digits.empty() && stop && *stop == 0 && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                c = std::uint32_t(value);
        }
        if (c == 0) {
            out += raw[i];
            continue;
        }
        appendUtf8(out, c);
        // The loop's ++i then steps past the semicolon, so output is not decoded again: &amp;lt;
        // gives &lt;.
        i = end;
    }
    return out;
}

std::string escapedXmlText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace vantelle
