// XML text as XMP holds it: decoded for reading, escaped for writing.
#ifndef VANTELLE_XMLTEXT_H
#define VANTELLE_XMLTEXT_H

#include "model/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantelle {

// The five entities and character references decoded (as UTF-8); anything
// else, a malformed reference included, stays as it is.
std::string decodeXmlText(std::string_view raw);
// <, >, &, " and ' as entities: the text fits an element or an attribute.
std::string escapedXmlText(std::string_view text);

} // namespace vantelle

#endif
