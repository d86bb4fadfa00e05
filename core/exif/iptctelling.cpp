#include "exif/iptctelling.h"

#include "model/disclosure.h"
#include "model/fieldtext.h"

#include <cstring>
#include <string>

namespace vantelle {

namespace {

constexpr std::uint16_t IptcResource = 0x0404;
// Keywords repeat; a hostile file may repeat them by the thousand.
constexpr std::size_t MaxKeywordBytes = 1024;

std::uint32_t bigEndian(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

void readPhotoshopTelling(const std::uint8_t *resources, std::size_t size, Disclosure &disclosure)
{
    if (resources == nullptr)
        return;
    std::size_t at = 0;
    // "8BIM", the id, a Pascal name padded to an even size, the data's size,
    // the data padded to an even size.
    while (size - at >= 12 && std::memcmp(resources + at, "8BIM", 4) == 0) {
        const std::uint16_t id = std::uint16_t(bigEndian(resources + at + 4, 2));
        std::size_t name = 1 + std::size_t(resources[at + 6]);
        name += name & 1;
        if (size - at - 6 < name + 4)
            return;
        const std::size_t sizeAt = at + 6 + name;
        const std::size_t length = bigEndian(resources + sizeAt, 4);
        const std::size_t data = sizeAt + 4;
        if (length > size - data)
            return;
        if (id == IptcResource)
            readIptcTelling(resources + data, length, disclosure);
        at = data + length + (length & 1);
        if (at > size)
            return;
    }
}

void readIptcTelling(const std::uint8_t *iim, std::size_t size, Disclosure &disclosure)
{
    if (iim == nullptr)
        return;
    std::string keywords;
    std::size_t at = 0;
    // Each dataset: 0x1C, record, dataset, a 2-byte size. An extended size
    // (high bit set) is no use for text fields: the walk stops there.
    while (size - at >= 5 && iim[at] == 0x1C) {
        const std::uint8_t record = iim[at + 1];
        const std::uint8_t dataset = iim[at + 2];
        const std::size_t length = bigEndian(iim + at + 3, 2);
        if (length & 0x8000 || length > size - at - 5)
            break;
        const std::uint8_t *value = iim + at + 5;
        if (record == 2) {
            switch (dataset) {
            case 80:
                disclosure.add(Telling::ByLine, shownText(value, length));
                break;
            case 90:
                disclosure.add(Telling::City, shownText(value, length));
                break;
            case 101:
                disclosure.add(Telling::Country, shownText(value, length));
                break;
            case 25:
                if (keywords.size() < MaxKeywordBytes && length > 0) {
                    if (!keywords.empty())
                        keywords += "; ";
                    keywords.append(reinterpret_cast<const char *>(value), length);
                }
                break;
            default:
                break;
            }
        }
        at += 5 + length;
    }
    disclosure.add(Telling::Keywords,
                   shownText(reinterpret_cast<const std::uint8_t *>(keywords.data()), keywords.size()));
}

} // namespace vantelle
