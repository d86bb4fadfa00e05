/*
 * Scans an XMP packet for a fixed set of properties and hands their text to a Disclosure, with no
 * tree built and no namespace resolved. XmpScanner::run walks the start tags; a value is taken
 * from an attribute by attributes or from element content by elementValue, and both pass it on to
 * add. They share m_done, so the first form met wins. Coordinates are held in the scanner until
 * the walk is over, since a position needs both.
 */
#include "exif/xmptelling.h"

#include "model/disclosure.h"
#include "model/fieldtext.h"
#include "exif/xmltext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vantelle {

namespace {

// name is compared whole, prefix included, which is why xmp: and xap: have a row each.
struct Property {
    const char *name;
    Telling what;
};

// GPS coordinates are read apart (exif:GPSLatitude, exif:GPSLongitude).
const Property Properties[] = {
    {"dc:creator", Telling::Creator},
    {"dc:rights", Telling::Rights},
    {"dc:description", Telling::Description},
    {"photoshop:City", Telling::City},
    {"photoshop:State", Telling::State},
    {"photoshop:Country", Telling::Country},
    {"Iptc4xmpCore:Location", Telling::Location},
    {"xmp:CreatorTool", Telling::CreatorTool},
    {"xap:CreatorTool", Telling::CreatorTool},
    {"exif:GPSLatitude", Telling::GpsPosition},
    {"exif:GPSLongitude", Telling::GpsPosition},
};

// Also the index that stands for a prompt, one past the table, so Properties must not be read with
// it.
constexpr std::size_t PropertyCount = sizeof Properties / sizeof Properties[0];

// A value's text is shortened anyway: no more of it is decoded.
constexpr std::size_t MaxValueBytes = 4096;

bool isNameChar(char c)
{
    // Taking the colon keeps prefix and name together; bytes from 0x80 up keep UTF-8 names whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
        || c == '-' || c == '.' || (static_cast<unsigned char>(c) >= 0x80);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The local name after the prefix: "prompt" of "sd:prompt".
std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool sameLetters(std::string_view a, const char *b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Which property a name is: an index into Properties, PropertyCount for a
// prompt ("parameters", "prompt" in any namespace), or -1.
int propertyOf(std::string_view name)
{
    for (std::size_t i = 0; i < PropertyCount; ++i) {
        if (name == Properties[i].name)
            return int(i);
    }
    const std::string_view local = localName(name);
    // The size test asks for a prefix: sd:Prompt matches, a bare prompt does not.
    if (local.size() < name.size() && (sameLetters(local, "prompt") || sameLetters(local, "parameters")))
        return int(PropertyCount);
    return -1;
}

std::string decodeEntities(std::string_view raw)
{
    return decodeXmlText(raw.substr(0, MaxValueBytes));
}

std::string shown(std::string_view raw)
{
    const std::string decoded = decodeEntities(raw);
    return shownText(reinterpret_cast<const std::uint8_t *>(decoded.data()), decoded.size());
}

// An XMP GPS coordinate: "DDD,MM,SSk" or "DDD,MM.mmk", k one of N S E W.
bool xmpCoordinate(const std::string &text, char positive, char negative, double limit, double &degrees)
{
    // 0,0N is the shortest form. An empty text, which is what a missing coordinate leaves, is
    // turned away here, before back() would be undefined.
    if (text.size() < 4 || text.size() > 40)
        return false;
    const char ref = text.back();
    if (ref != positive && ref != negative)
        return false;
    double d = 0;
    double m = 0;
    double s = 0;
    int used = 0;
    const std::string numbers = text.substr(0, text.size() - 1);
    // %n is not counted in the result and tells how far the scan got, so trailing characters fail.
    // 48,51.504N stops the first pattern after two numbers and matches the second: 48 + 51.504 /
    // 60 = 48.8584.
    if (std::sscanf(numbers.c_str(), "%lf,%lf,%lf%n", &d, &m, &s, &used) == 3 && std::size_t(used) == numbers.size()) {
    } else if (std::sscanf(numbers.c_str(), "%lf,%lf%n", &d, &m, &used) == 2 && std::size_t(used) == numbers.size()) {
        s = 0;
    } else {
        return false;
    }
    // Written as a negated condition so that a NaN, which %lf accepts, fails.
    if (!(d >= 0 && m >= 0 && m < 60 && s >= 0 && s < 60))
        return false;
    degrees = d + m / 60 + s / 3600;
    // Checked on the sum, so 90,0,1N is refused though its degrees alone are within 90.
    if (!(degrees <= limit))
        return false;
    if (ref == negative)
        degrees = -degrees;
    return true;
}

class XmpScanner {
public:
    XmpScanner(std::string_view xmp, Disclosure &disclosure) : m_xmp(xmp), m_disclosure(disclosure) {}

    void run()
    {
        std::size_t at = 0;
        while ((at = m_xmp.find('<', at)) != std::string_view::npos) {
            ++at;
            if (at >= m_xmp.size() || !isNameChar(m_xmp[at]))
                continue; // an end tag, a comment, a processing instruction
            std::size_t end = at;
            while (end < m_xmp.size() && isNameChar(m_xmp[end]))
                ++end;
            const std::string_view name = m_xmp.substr(at, end - at);
            // Read for unknown elements too, because XMP may write properties as attributes of
            // rdf:Description.
            at = attributes(end);
            if (at == std::string_view::npos)
                break;
            // at is just after '>' (or "/>").
            const int property = propertyOf(name);
            // at - 2 is the character before the '>'. A self-closed element has no content, so it
            // leaves m_done unset for a later one.
            if (property >= 0 && m_xmp[at - 2] != '/' && !m_done[property]) {
                m_done[property] = true;
                at = elementValue(name, property, at);
            }
        }
        finishPosition();
    }

private:
    // Reads the attributes of the tag from at; returns the offset after its
    // '>', or npos when the tag does not end.
    std::size_t attributes(std::size_t at)
    {
        for (;;) {
            while (at < m_xmp.size() && isSpace(m_xmp[at]))
                ++at;
            if (at >= m_xmp.size())
                return std::string_view::npos;
            if (m_xmp[at] == '>')
                return at + 1;
            if (m_xmp[at] == '/' && at + 1 < m_xmp.size() && m_xmp[at + 1] == '>')
                return at + 2;
            const std::size_t start = at;
            while (at < m_xmp.size() && isNameChar(m_xmp[at]))
                ++at;
            const std::string_view name = m_xmp.substr(start, at - start);
            while (at < m_xmp.size() && isSpace(m_xmp[at]))
                ++at;
            // at is already past a name that was read; with an empty one the loop would stay on
            // the same character without the extra step.
            if (name.empty() || at >= m_xmp.size() || m_xmp[at] != '=') {
                // Not an attribute: skip one character and look on.
                at = name.empty() ? at + 1 : at;
                continue;
            }
            ++at;
            while (at < m_xmp.size() && isSpace(m_xmp[at]))
                ++at;
            if (at >= m_xmp.size() || (m_xmp[at] != '"' && m_xmp[at] != '\''))
                continue;
            const char quote = m_xmp[at];
            const std::size_t close = m_xmp.find(quote, at + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            const int property = propertyOf(name);
            if (property >= 0 && !m_done[property]) {
                m_done[property] = true;
                found(property, m_xmp.substr(at + 1, close - at - 1));
            }
            at = close + 1;
        }
    }

    // The value of an element property whose start tag ends before at: its
    // rdf:li items joined by "; ", or its text. Returns where to look on:
    // after its end tag when there is one.
    std::size_t elementValue(std::string_view name, int property, std::size_t at)
    {
        // The '>' is left off since white space may stand before it; run's next search for '<'
        // passes over what remains.
        const std::string endTag = "</" + std::string(name);
        const std::size_t end = m_xmp.find(endTag, at);
        if (end == std::string_view::npos)
            return at;
        const std::string_view body = m_xmp.substr(at, end - at);
        std::string joined;
        std::size_t li = 0;
        bool hasItems = false;
        // Two items A and B give "A; B". The size is tested between items, so joined can pass the
        // limit by the last one.
        while ((li = body.find("<rdf:li", li)) != std::string_view::npos && joined.size() < MaxValueBytes) {
            const std::size_t open = body.find('>', li);
            if (open == std::string_view::npos || body[open - 1] == '/')
                break;
            const std::size_t close = body.find('<', open + 1);
            const std::string_view item = body.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                                : close - open - 1);
            hasItems = true;
            if (!joined.empty())
                joined += "; ";
            joined += decodeEntities(item);
            li = open;
        }
        if (hasItems) {
            // The items are decoded already; going through found would decode twice and turn
            // &amp;lt; into <.
            add(property, shownText(reinterpret_cast<const std::uint8_t *>(joined.data()), joined.size()),
                            joined);
        } else if (body.find('<') == std::string_view::npos) {
            // Content with other markup and no items adds nothing, though m_done stays set.
            found(property, body);
        }
        return end + endTag.size();
    }

    void found(int property, std::string_view raw)
    {
        const std::string decoded = decodeEntities(raw);
        add(property, shown(raw), decoded);
    }

    void add(int property, std::string value, const std::string &decoded)
    {
        if (property == int(PropertyCount)) {
            m_disclosure.add(Telling::Prompt, std::move(value));
        } else if (Properties[property].what == Telling::GpsPosition) {
            std::string &coordinate = std::strcmp(Properties[property].name, "exif:GPSLatitude") == 0 ? m_latitude
                                                                                                   : m_longitude;
            // The cut at 64 lies above the 40 bytes xmpCoordinate takes, so an overlong text
            // cannot be shortened into a valid one.
            coordinate = decoded.substr(0, 64);
        } else {
            m_disclosure.add(Properties[property].what, std::move(value));
        }
    }

    void finishPosition()
    {
        double latitude = 0;
        double longitude = 0;
        // A position already in the disclosure is kept, and one coordinate without the other sets
        // nothing.
        if (!m_disclosure.hasPosition && xmpCoordinate(m_latitude, 'N', 'S', 90, latitude)
            && xmpCoordinate(m_longitude, 'E', 'W', 180, longitude))
            m_disclosure.setPosition(latitude, longitude);
    }

    std::string_view m_xmp;
    Disclosure &m_disclosure;
    // The extra slot is shared by prompt and parameters, so the first of them wins; the two
    // CreatorTool rows have separate slots and can both be added.
    bool m_done[PropertyCount + 1] = {};
    std::string m_latitude;
    std::string m_longitude;
};

} // namespace

void readXmpTelling(const std::uint8_t *xmp, std::size_t size, Disclosure &disclosure)
{
    // A null pointer with a non-zero size would make an invalid string_view.
    if (xmp == nullptr)
        return;
    XmpScanner(std::string_view(reinterpret_cast<const char *>(xmp), size), disclosure).run();
}

} // namespace vantelle
