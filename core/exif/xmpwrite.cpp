/*
 * Builds an XMP packet as text from a credit and frames it for three containers: a JPEG segment, a
 * PNG chunk and a WebP chunk. The framing functions all call writeCreditXmp and take its empty
 * string as the sign that there is nothing to write, so they return no bytes at all. withCreditXmp
 * cuts the description back out of that same text by searching for literal lines, so the packet's
 * indentation and line breaks are something other code here relies on. Values are escaped on their
 * way into the packet; property names are not.
 */
#include "exif/xmpwrite.h"

#include "exif/crc32.h"
#include "exif/xmltext.h"

namespace vantelle {

namespace {

// Big-endian, as PNG wants its lengths and checksums: the shifts are 24, 16, 8 and 0, so
// 0x00000102 becomes 00 00 01 02.
void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// The container is the RDF kind without its prefix: Seq for an ordered list, Bag for an unordered
// one, Alt for language alternatives. Items of an Alt need a language, which defaultLanguage
// supplies. The values are escaped here, so callers pass them raw.
std::string items(const char *container, const std::vector<std::string> &values, bool defaultLanguage)
{
    std::string out = std::string("<rdf:") + container + ">";
    for (const std::string &value : values)
        out += std::string(defaultLanguage ? "<rdf:li xml:lang=\"x-default\">" : "<rdf:li>") + escapedXmlText(value)
            + "</rdf:li>";
    return out + "</rdf:" + container + ">";
}

// The value goes in as it is, because it may already be markup from items; plain text has to be
// escaped by the caller.
std::string property(const std::string &name, const std::string &value)
{
    return "   <" + name + ">" + value + "</" + name + ">\n";
}

} // namespace

std::string writeCreditXmp(const XmpCredit &credit)
{
    if (credit.empty())
        return std::string();
    std::string body;
    if (!credit.creators.empty())
        body += property("dc:creator", items("Seq", credit.creators, false));
    if (!credit.rights.empty())
        body += property("dc:rights", items("Alt", {credit.rights}, true));
    // Several Owner entries must end up in one property holding a Bag, since XMP does not allow a
    // property twice in a description. They are collected here and written after the other fields,
    // wherever they stood in rightsFields.
    std::vector<std::string> owners;
    for (const auto &[name, value] : credit.rightsFields) {
        if (name == "Owner")
            owners.push_back(value);
        else if (name == "UsageTerms")
            body += property("xmpRights:" + name, items("Alt", {value}, true));
        else
            body += property("xmpRights:" + name, escapedXmlText(value));
    }
    if (!owners.empty())
        body += property("xmpRights:Owner", items("Bag", owners, false));
    // The three escaped bytes are U+FEFF in UTF-8, by which a packet scanner tells the encoding.
    // The two spaces before the description's tags and the one before the closing RDF tag are
    // matched by withCreditXmp: change them in both places.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\">\n"
        + body
        + "  </rdf:Description>\n"
          " </rdf:RDF>\n"
          "</x:xmpmeta>\n"
          "<?xpacket end=\"r\"?>";
}

std::string withCreditXmp(const std::string &packet, const XmpCredit &credit)
{
    const std::string own = writeCreditXmp(credit);
    const char descriptionStart[] = "  <rdf:Description";
    const char descriptionEnd[] = "  </rdf:Description>\n";
    const char rdfEnd[] = " </rdf:RDF>";
    const std::size_t from = own.find(descriptionStart);
    const std::size_t to = own.rfind(descriptionEnd);
    const std::size_t at = packet.rfind(rdfEnd);
    // A packet without the indented closing RDF line is not of this form, and is handed back
    // untouched.
    if (own.empty() || from == std::string::npos || to == std::string::npos || at == std::string::npos)
        return packet;
    std::string merged = packet;
    // The description goes in just before the closing RDF line and brings its own namespace
    // declarations along, so it needs only the rdf prefix from its new surroundings. The count
    // runs from the opening tag through the newline after the closing one; the -1 drops the
    // literal's NUL.
    merged.insert(at, own, from, to + sizeof descriptionEnd - 1 - from);
    return merged;
}

std::vector<std::uint8_t> jpegXmpSegment(const XmpCredit &credit)
{
    const std::string packet = writeCreditXmp(credit);
    const char name[] = "http://ns.adobe.com/xap/1.0/";
    // The length counts its own two bytes and the name with its NUL, but not the marker FF E1.
    // That is 2 + 29, so the longest packet that fits is 65535 - 31 = 65504 bytes.
    const std::size_t length = 2 + sizeof name + packet.size();
    if (packet.empty() || length > 0xFFFF)
        return {};
    std::vector<std::uint8_t> out = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    out.insert(out.end(), name, name + sizeof name);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

std::vector<std::uint8_t> pngXmpChunk(const XmpCredit &credit)
{
    const std::string packet = writeCreditXmp(credit);
    if (packet.empty())
        return {};
    // Key, its NUL, not compressed, method 0, no language, no translated key.
    const char head[] = "iTXtXML:com.adobe.xmp\0\0\0\0\0";
    std::vector<std::uint8_t> out;
    out.reserve(4 + sizeof head - 1 + packet.size() + 4);
    // PNG's length covers the chunk data alone, so the four type bytes are taken off again: head
    // has 26 bytes without the literal's own NUL, and a packet of 1000 gives 22 + 1000 = 1022.
    put32(out, std::uint32_t(sizeof head - 1 - 4 + packet.size()));
    out.insert(out.end(), head, head + sizeof head - 1);
    out.insert(out.end(), packet.begin(), packet.end());
    // The checksum covers type and data but not the length, hence the skip of four bytes.
    put32(out, crc32(out.data() + 4, out.size() - 4));
    return out;
}

std::vector<std::uint8_t> webpXmpChunk(const XmpCredit &credit)
{
    const std::string packet = writeCreditXmp(credit);
    if (packet.empty())
        return {};
    std::vector<std::uint8_t> out = {'X', 'M', 'P', ' '};
    // RIFF sizes are little-endian and leave out the padding: a packet of 5 bytes is stored with
    // size 5 and followed by one zero.
    const auto size = std::uint32_t(packet.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(size >> shift));
    out.insert(out.end(), packet.begin(), packet.end());
    if (size & 1)
        out.push_back(0);
    return out;
}

std::string creditXmpLabel(const XmpCredit &credit)
{
    std::string label = "XMP";
    const auto add = [&label](const std::string &name) { label += (label.size() > 3 ? ", " : " ") + name; };
    if (!credit.creators.empty())
        add("dc:creator");
    if (!credit.rights.empty())
        add("dc:rights");
    // Only neighbouring repeats are folded: Owner, Owner is named once, but Owner, UsageTerms,
    // Owner names Owner twice.
    std::string last;
    for (const auto &field : credit.rightsFields) {
        if (field.first != last)
            add("xmpRights:" + field.first);
        last = field.first;
    }
    return label;
}

} // namespace vantelle
