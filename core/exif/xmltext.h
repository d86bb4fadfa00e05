// XML text as XMP holds it: decoded for reading, escaped for writing.
#ifndef VANTELLE_XMLTEXT_H
#define VANTELLE_XMLTEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vantelle {

// The five entities and character references decoded (as UTF-8); anything
// else, a malformed reference included, stays as it is.
std::string decodeXmlText(std::string_view raw);
// Code point c (at most 0x10FFFF) in UTF-8 at the end of out.
void appendUtf8(std::string &out, std::uint32_t c);
// <, >, &, " and ' as entities: the text fits an element or an attribute.
std::string escapedXmlText(std::string_view text);

} // namespace vantelle

#endif
