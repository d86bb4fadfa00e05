// Which attributes are provenance notes, and what their values say; the
// same on every platform.
#include "platform/provenance.h"

#include <algorithm>

namespace platform {

namespace {

// How an attribute's value is read.
enum class Reading : std::uint8_t { Origin, Referrer, Other, ZoneIdentifier, WhereFroms };

struct ProvenanceAttribute {
    std::string_view name;
    bool prefix; // every name that starts with it
    Reading reading;
};

// Every provenance note there is, in one place; the first entry a name
// matches says how it is read.
constexpr ProvenanceAttribute Attributes[] = {
    {"user.xdg.origin.url", false, Reading::Origin},
    {"user.xdg.origin.", true, Reading::Other}, // .email of a saved attachment, and the like
    {"user.xdg.referrer.url", false, Reading::Referrer},
    {"user.xdg.publisher", false, Reading::Other},
    {"user.com.apple.metadata:kMDItemWhereFroms", false, Reading::WhereFroms},
    {"user.com.apple.quarantine", false, Reading::Other},
    {ZoneIdentifierStream, false, Reading::ZoneIdentifier},
    {"user.Zone.Identifier", false, Reading::ZoneIdentifier},                 // an NTFS stream through ntfs-3g
    {"user.DosStream.Zone.Identifier:$DATA", false, Reading::ZoneIdentifier}, // Samba's streams_xattr
};

const ProvenanceAttribute *attributeNamed(std::string_view name)
{
    for (const ProvenanceAttribute &attribute : Attributes) {
        if (attribute.prefix ? name.substr(0, attribute.name.size()) == attribute.name : name == attribute.name)
            return &attribute;
    }
    return nullptr;
}

void add(ProvenanceKind kind, std::string_view value, std::string_view name, std::vector<ProvenanceValue> &out)
{
    if (value.empty() || out.size() >= MaxProvenanceValues)
        return;
    out.push_back(ProvenanceValue{kind, std::string(value.substr(0, MaxProvenanceValue)), std::string(name)});
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// "[ZoneTransfer]", "ZoneId=3", "ReferrerUrl=...", "HostUrl=..." lines, as
// browsers write them (ANSI, or UTF-16 with a byte order mark).
void readZoneIdentifier(std::string_view text, std::string_view name, std::vector<ProvenanceValue> &out)
{
    std::string narrow;
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
        for (std::size_t i = 2; i + 1 < text.size(); i += 2)
            narrow += text[i + 1] == 0 ? text[i] : '?';
        text = narrow;
    }
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        if (equalNoCase(key, "HostUrl"))
            add(ProvenanceKind::Origin, line.substr(equals + 1), name, out);
        else if (equalNoCase(key, "ReferrerUrl"))
            add(ProvenanceKind::Referrer, line.substr(equals + 1), name, out);
    }
}

// A big-endian number of size bytes (1 to 8) at offset.
std::uint64_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// kMDItemWhereFroms is a binary property list holding an array of
// addresses: the file's own first, then the page it came from. Its ASCII
// strings (marker 0x5n: n bytes, or 0x5F and an integer object for longer
// ones), found through the offset table the trailer points to, are those
// addresses; nothing else of the list is read.
void readWhereFroms(std::string_view list, std::string_view name, std::vector<ProvenanceValue> &out)
{
    constexpr std::string_view Magic = "bplist00";
    constexpr std::size_t TrailerSize = 32;
    if (list.substr(0, Magic.size()) != Magic) {
        add(ProvenanceKind::Other, list, name, out);
        return;
    }
    if (list.size() < Magic.size() + TrailerSize)
        return;
    const std::size_t trailer = list.size() - TrailerSize;
    const std::size_t offsetSize = static_cast<unsigned char>(list[trailer + 6]);
    const std::uint64_t count = bigEndian(list, trailer + 8, 8);
    const std::uint64_t table = bigEndian(list, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > trailer || count > (trailer - table) / offsetSize)
        return;
    int found = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = bigEndian(list, std::size_t(table + i * offsetSize), offsetSize);
        if (at < Magic.size() || at >= table)
            continue;
        const auto marker = static_cast<unsigned char>(list[std::size_t(at)]);
        if ((marker & 0xF0) != 0x50)
            continue;
        std::uint64_t length = marker & 0x0F;
        std::uint64_t start = at + 1;
        if (length == 0x0F) {
            if (start >= table || (static_cast<unsigned char>(list[std::size_t(start)]) & 0xF0) != 0x10)
                continue;
            const std::size_t size = std::size_t(1) << (list[std::size_t(start)] & 0x03);
            if (start + 1 + size > table)
                continue;
            length = bigEndian(list, std::size_t(start + 1), size);
            start += 1 + size;
        }
        if (length > table - start)
            continue;
        add(found == 0 ? ProvenanceKind::Origin : found == 1 ? ProvenanceKind::Referrer : ProvenanceKind::Other,
            list.substr(std::size_t(start), std::size_t(length)), name, out);
        ++found;
    }
}

} // namespace

bool isProvenanceAttribute(std::string_view name)
{
    return attributeNamed(name) != nullptr;
}

void readProvenanceAttribute(std::string_view name, std::string_view value, std::vector<ProvenanceValue> &out)
{
    const ProvenanceAttribute *attribute = attributeNamed(name);
    if (attribute == nullptr)
        return;
    switch (attribute->reading) {
    case Reading::Origin:
        add(ProvenanceKind::Origin, value, name, out);
        break;
    case Reading::Referrer:
        add(ProvenanceKind::Referrer, value, name, out);
        break;
    case Reading::Other:
        add(ProvenanceKind::Other, value, name, out);
        break;
    case Reading::ZoneIdentifier:
        readZoneIdentifier(value, name, out);
        break;
    case Reading::WhereFroms:
        readWhereFroms(value, name, out);
        break;
    }
}

} // namespace platform
