/*
 * Scans an XMP packet and IPTC data as raw bytes for the date taken and the credit. An XMP packet
 * is first brought to UTF-8 if it is UTF-16; each property is then located by its prefixed name,
 * and its text is cut to a bounded length, decoded, trimmed and checked. For IPTC, the walk goes
 * through the Photoshop resources to the IIM block and then through its datasets. Both paths leave
 * the final check of a date to the converters of keptfields.h. No tree is built: prefixes are
 * matched as written, and namespace declarations are not consulted.
 */
#include "exif/keptread.h"

#include "exif/xmltext.h"

#include <cstring>
#include <string>
#include <string_view>

namespace vantelle {

namespace {

// A hostile packet may list creators by the thousand.
constexpr std::size_t MaxItems = 32;
// The most raw text a kept value may take: every character an entity
// ("&apos;") at worst.
constexpr std::size_t MaxRawText = MaxKeptText * 6;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Valid UTF-8 with no control character but tab, LF and CR: text XML can hold.
bool isKeepableText(const std::string &text)
{
    // The limit counts bytes, not characters. Empty text passes, so callers that need a value test
    // for emptiness themselves.
    if (text.size() > MaxKeptText)
        return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // n is the number of continuation bytes the lead byte calls for, and code starts with the
        // lead's own bits. For C3 A9, n is 1, code starts as 3, and the next byte makes it 3 << 6
        // | 0x29 = 0xE9.
        std::size_t n = 0;
        std::uint32_t code = 0;
        if ((c & 0xE0) == 0xC0)
            n = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            n = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            n = 3, code = c & 0x07;
        else
            return false;
        // i is below the size here, so the subtraction cannot wrap. Without n bytes after the
        // lead, the loop below would read past the text.
        if (text.size() - i <= n)
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        // The smallest code point for each sequence length. An overlong form such as C0 80 decodes
        // to 0, which is below 0x80, and is refused.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

struct Item {
    std::string lang;
    std::string text;
};

// A property's value: its text, or the items of its rdf:Seq, rdf:Bag or
// rdf:Alt. Structures and resources are not taken.
struct Value {
    // True once the property is met, even when its content was not usable; items and text are then
    // both empty.
    bool found = false;
    std::vector<Item> items;
    std::string text;
};

// Values are read without the spaces around them, whether an attribute,
// element text or an item: written anew, each reads back the same.
std::string trimmed(const std::string &text)
{
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    std::size_t end = text.size();
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

void addItem(Value &value, std::string lang, std::string_view raw)
{
    // The cut comes before decoding, to bound the work on long raw text. The checks come after it,
    // so that length and characters are judged on what is kept. Past MaxItems, later items are
    // dropped and the earlier ones stay.
    std::string text = trimmed(decodeXmlText(raw.substr(0, MaxRawText)));
    if (value.items.size() < MaxItems && !text.empty() && isKeepableText(text))
        value.items.push_back({std::move(lang), std::move(text)});
}

// The xml:lang attribute of a start tag.
std::string langOf(std::string_view tag)
{
    // The name and its equals sign take 9 characters, so the quote sits at + 9 and the language
    // starts at + 10. With a space before the equals sign, the tag reads as having no language.
    const std::size_t at = tag.find("xml:lang=");
    if (at == std::string_view::npos || at + 10 > tag.size())
        return std::string();
    const char quote = tag[at + 9];
    const std::size_t close = tag.find(quote, at + 10);
    return close == std::string_view::npos ? std::string() : std::string(tag.substr(at + 10, close - at - 10));
}

Value elementValue(std::string_view body)
{
    Value value;
    value.found = true;
    std::size_t li = 0;
    bool hasItems = false;
    while ((li = body.find("<rdf:li", li)) != std::string_view::npos) {
        const std::size_t open = body.find('>', li);
        if (open == std::string_view::npos)
            break;
        hasItems = true;
        // An empty item has no text to read, but it still marks the body as a list.
        if (body[open - 1] == '/') {
            li = open;
            continue;
        }
        // The text runs to the next '<', whatever tag that opens, so an item with nested elements
        // gives just the text before the first of them.
        const std::size_t close = body.find('<', open + 1);
        if (close == std::string_view::npos)
            break;
        addItem(value, langOf(body.substr(li, open - li)), body.substr(open + 1, close - open - 1));
        li = close;
    }
    // Plain text is taken from a body without tags; a structure leaves found true and the value
    // empty.
    if (!hasItems && body.find('<') == std::string_view::npos) {
        const std::string text = trimmed(decodeXmlText(body.substr(0, MaxRawText)));
        if (isKeepableText(text))
            value.text = text;
    }
    return value;
}

// The first occurrence of the property, as an element or as an attribute.
Value findProperty(std::string_view xmp, std::string_view name)
{
    std::size_t at = 0;
    while ((at = xmp.find(name, at)) != std::string_view::npos) {
        // The name can also turn up inside a longer name or in text, so its neighbours decide. In
        // "<dc:rightsHolder>" a search for dc:rights sees 'H' as the next character and moves on.
        const std::size_t after = at + name.size();
        const char before = at > 0 ? xmp[at - 1] : '\0';
        const char next = after < xmp.size() ? xmp[after] : '\0';
        if (before == '<' && (isSpace(next) || next == '>' || next == '/')) {
            const std::size_t open = xmp.find('>', after);
            if (open == std::string_view::npos)
                return Value();
            // An empty element holds no value; a later occurrence with content can still be found.
            if (xmp[open - 1] == '/') {
                at = open;
                continue;
            }
            const std::string endTag = "</" + std::string(name);
            const std::size_t end = xmp.find(endTag, open + 1);
            if (end == std::string_view::npos)
                return Value();
            return elementValue(xmp.substr(open + 1, end - open - 1));
        }
        std::size_t eq = after;
        while (eq < xmp.size() && isSpace(xmp[eq]))
            ++eq;
        if (isSpace(before) && eq + 1 < xmp.size() && xmp[eq] == '=') {
            std::size_t quoteAt = eq + 1;
            while (quoteAt < xmp.size() && isSpace(xmp[quoteAt]))
                ++quoteAt;
            if (quoteAt < xmp.size() && (xmp[quoteAt] == '"' || xmp[quoteAt] == '\'')) {
                // The value ends at the kind of quote that opened it, so the other kind may stand
                // inside. Without a closing quote the property reads as not found.
                const std::size_t close = xmp.find(xmp[quoteAt], quoteAt + 1);
                if (close == std::string_view::npos)
                    return Value();
                Value value;
                value.found = true;
                const std::string text =
                    trimmed(decodeXmlText(xmp.substr(quoteAt + 1, std::min(close - quoteAt - 1, MaxRawText))));
                if (isKeepableText(text))
                    value.text = text;
                return value;
            }
        }
        at = after;
    }
    return Value();
}

// A language alternative's default: the x-default item, else the first;
// or the plain text.
std::string defaultText(const Value &value)
{
    for (const Item &item : value.items) {
        if (item.lang == "x-default")
            return item.text;
    }
    return value.items.empty() ? value.text : value.items.front().text;
}

// Holds 4 bytes at most; with a larger n the first ones would be shifted out.
std::uint32_t bigEndian(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// 2:55 and 2:60 from the IIM datasets.
TakenDate iimTakenDate(const std::uint8_t *iim, std::size_t size)
{
    std::string date;
    std::string time;
    std::size_t at = 0;
    // A dataset is the marker 0x1C, a record number, a dataset number, a 2-byte length and the
    // value. 1C 02 37 00 08 followed by eight digits is 2:55, and at moves on by 13.
    while (size - at >= 5 && iim[at] == 0x1C) {
        const std::size_t length = bigEndian(iim + at + 3, 2);
        // A set top bit announces the extended length form, which is not read: the walk ends with
        // what it has found so far.
        if (length & 0x8000 || length > size - at - 5)
            break;
        const char *value = reinterpret_cast<const char *>(iim + at + 5);
        // The first non-empty value wins. The longest time form, "HHMMSS+HHMM", has 11 characters,
        // so a value cut to 16 is still too long to pass for one.
        if (iim[at + 1] == 2 && iim[at + 2] == 55 && date.empty())
            date.assign(value, std::min<std::size_t>(length, 16));
        else if (iim[at + 1] == 2 && iim[at + 2] == 60 && time.empty())
            time.assign(value, std::min<std::size_t>(length, 16));
        at += 5 + length;
    }
    return takenDateFromIptc(date, time);
}

// A packet in UTF-16 (XMP allows it; the first character is '<' or a
// byte-order mark), as UTF-8; an unpaired surrogate becomes U+FFFD.
bool isUtf16(const std::uint8_t *xmp, std::size_t size, bool &big)
{
    if (size < 2)
        return false;
    // The assignment is also the result: it sets big and returns true. When the answer is false,
    // big is left as it was.
    if ((xmp[0] == 0 && xmp[1] == '<') || (xmp[0] == 0xFE && xmp[1] == 0xFF))
        return big = true;
    if ((xmp[0] == '<' && xmp[1] == 0) || (xmp[0] == 0xFF && xmp[1] == 0xFE)) {
        big = false;
        return true;
    }
    return false;
}

std::string utf8Of(const std::uint8_t *xmp, std::size_t size, bool big)
{
    std::string out;
    out.reserve(size / 2);
    const auto unit = [&](std::size_t at) {
        return big ? std::uint32_t(xmp[at] << 8 | xmp[at + 1]) : std::uint32_t(xmp[at + 1] << 8 | xmp[at]);
    };
    // An odd last byte is dropped, as unit needs two.
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        std::uint32_t c = unit(at);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips the
        // low half, which would otherwise be read again as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && at + 3 < size && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

XmpKept readXmpKept(const std::uint8_t *xmp, std::size_t size)
{
    XmpKept kept;
    if (xmp == nullptr)
        return kept;
    bool big = false;
    // packet may point into this string, so it must live as long as packet is used.
    std::string converted;
    if (isUtf16(xmp, size, big))
        converted = utf8Of(xmp, size, big);
    const std::string_view packet = converted.empty() ? std::string_view(reinterpret_cast<const char *>(xmp), size)
                                                      : std::string_view(converted);
    // The order is the preference. A malformed date leaves taken empty and the next name is tried;
    // a list is not read as a date.
    for (const char *name : {"exif:DateTimeOriginal", "photoshop:DateCreated", "xmp:CreateDate", "xap:CreateDate"}) {
        const Value value = findProperty(packet, name);
        if (value.found && value.items.empty())
            kept.taken = takenDateFromXmp(value.text);
        if (!kept.taken.empty())
            break;
    }

    XmpCredit &credit = kept.credit;
    const Value creator = findProperty(packet, "dc:creator");
    for (const Item &item : creator.items)
        credit.creators.push_back(item.text);
    if (creator.items.empty() && !creator.text.empty())
        credit.creators.push_back(creator.text);
    credit.rights = defaultText(findProperty(packet, "dc:rights"));
    for (const char *name : {"Marked", "WebStatement", "Certificate", "UsageTerms", "Owner"}) {
        const Value value = findProperty(packet, std::string("xmpRights:") + name);
        // Each owner becomes a pair of its own, so rightsFields can hold several Owner entries but
        // at most one of each other name.
        if (std::strcmp(name, "Owner") == 0) {
            for (const Item &item : value.items)
                credit.rightsFields.emplace_back(name, item.text);
            if (value.items.empty() && !value.text.empty())
                credit.rightsFields.emplace_back(name, value.text);
            continue;
        }
        const std::string text = defaultText(value);
        // Marked is a Boolean: anything else would not read back.
        if (!text.empty() && (std::strcmp(name, "Marked") != 0 || text == "True" || text == "False"))
            credit.rightsFields.emplace_back(name, text);
    }
    return kept;
}

TakenDate readIptcTakenDate(const std::uint8_t *resources, std::size_t size)
{
    if (resources == nullptr)
        return TakenDate();
    // 12 bytes are the shortest header: signature 4, id 2, empty name 2, size 4.
    std::size_t at = 0;
    // "8BIM", the id, a Pascal name padded to an even size, the data's size,
    // the data padded to an even size.
    while (size - at >= 12 && std::memcmp(resources + at, "8BIM", 4) == 0) {
        const std::uint32_t id = bigEndian(resources + at + 4, 2);
        // The length byte counts towards the padding: an empty name takes 2 bytes, a name of 3
        // takes 4, a name of 4 takes 6.
        std::size_t name = 1 + std::size_t(resources[at + 6]);
        name += name & 1;
        if (size - at - 6 < name + 4)
            break;
        const std::size_t sizeAt = at + 6 + name;
        const std::size_t length = bigEndian(resources + sizeAt, 4);
        const std::size_t data = sizeAt + 4;
        if (length > size - data)
            break;
        // The first resource with this id decides, even when it yields no date.
        if (id == 0x0404)
            return iimTakenDate(resources + data, length);
        // Odd-sized data at the very end may lack its pad byte. at is then size + 1, and size - at
        // would wrap in the loop condition, so the walk stops.
        at = data + length + (length & 1);
        if (at > size)
            break;
    }
    return TakenDate();
}

} // namespace vantelle
