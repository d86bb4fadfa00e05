// HEIF files made box by box for the tests: items, their references and
// properties, where their bytes are. The same description with the
// metadata left out gives the file cleaning must make, since cleaning cuts
// bytes out and moves offsets, and an empty name is one zero byte. An item
// ID or a primary past 16 bits is written in the 32-bit field versions of
// infe, pitm and iref (iloc and ipma take their versions from the file).
#ifndef VANTELLE_TESTS_HEIFFILES_H
#define VANTELLE_TESTS_HEIFFILES_H

#include "bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t Essential = 0x8000;

struct HeifItem {
    std::uint32_t id = 0;
    Bytes type;        // "hvc1", "Exif", "mime", ...
    Bytes data;        // its bytes, in mdat (or idat); none: no iloc entry
    Bytes name;        // the infe item name
    Bytes contentType; // of a mime item
    bool inIdat = false;
    bool inTail = false; // in a second mdat at the end of the file
    bool hidden = false;
    // ipma: 1-based indices into ipco, Essential added for an essential one.
    std::vector<std::uint16_t> properties;
    bool associated = false; // an ipma entry even with no properties
    // Forced iloc fields, for broken files: construction method, a second
    // item whose extent this one repeats, an extent length.
    int constructionMethod = -1;
    std::uint32_t sameBytesAs = 0;
    std::int64_t length = -1;
    std::uint16_t dataReference = 0;
};

struct HeifRef {
    Bytes type; // "cdsc", "thmb", "auxl", "dimg", ...
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

struct HeifFile {
    Bytes majorBrand = "heic";
    Bytes handlerName;
    std::uint32_t primary = 1;
    std::vector<HeifItem> items;
    std::vector<HeifRef> refs;
    Bytes properties;         // ipco's boxes; one ispe by default
    int ipmaVersion = 0;      // 1: 32-bit item IDs
    bool wideIndexes = false; // ipma flag 1: 15-bit property indices
    Bytes metaExtra;          // boxes at the end of meta
    Bytes groups;             // grpl's boxes; none: no grpl
    Bytes beforeMeta;         // top-level boxes between ftyp and meta
    Bytes beforeMdat;         // top-level boxes right before mdat
    Bytes afterAll;           // top-level boxes at the end
    bool metaAfterMdat = false;
    int ilocVersion = 1;
    std::uint32_t offsetSize = 4;
    std::uint32_t baseOffsetSize = 0;
};

[[maybe_unused]] Bytes heifBox(const Bytes &type, const Bytes &payload)
{
    return be32(std::uint32_t(payload.size() + 8)) + type + payload;
}

[[maybe_unused]] Bytes heifFullBox(const Bytes &type, std::uint8_t version, std::uint32_t flags, const Bytes &payload)
{
    return heifBox(type, be32(std::uint32_t(version) << 24 | flags) + payload);
}

[[maybe_unused]] Bytes beN(std::uint64_t value, std::uint32_t size)
{
    Bytes out;
    for (std::uint32_t i = size; i > 0; --i)
        out.push_back(char((value >> (8 * (i - 1))) & 0xFF));
    return out;
}

[[maybe_unused]] Bytes ispe(std::uint32_t width, std::uint32_t height)
{
    return heifFullBox("ispe", 0, 0, be32(width) + be32(height));
}

// The file, its iloc written as if mdat started at mdatAt (and the second
// mdat, of the items inTail, at tailAt); gives where mdat starts.
[[maybe_unused]] std::uint64_t layOutHeif(const HeifFile &file, std::uint64_t mdatAt, Bytes &out,
                                         std::uint64_t tailAt = 0)
{
    const Bytes ftyp = heifBox("ftyp", file.majorBrand + be32(0) + "mif1" + file.majorBrand);

    Bytes mdatData, idatData, tailData;
    struct Place {
        std::uint64_t offset, length;
    };
    std::vector<Place> places;
    for (const HeifItem &item : file.items) {
        Bytes &space = item.inIdat ? idatData : item.inTail ? tailData : mdatData;
        places.push_back({space.size(), item.data.size()});
        space += item.data;
    }

    Bytes iloc;
    std::uint32_t locations = 0;
    const bool v2 = file.ilocVersion == 2;
    for (std::size_t i = 0; i < file.items.size(); ++i) {
        const HeifItem &item = file.items[i];
        if (item.data.empty() && item.sameBytesAs == 0 && item.length < 0)
            continue;
        ++locations;
        Place place = places[i];
        for (std::size_t j = 0; j < file.items.size(); ++j) {
            if (item.sameBytesAs != 0 && file.items[j].id == item.sameBytesAs)
                place = places[j];
        }
        if (item.length >= 0)
            place.length = std::uint64_t(item.length);
        const std::uint64_t absolute = place.offset + (item.inIdat ? 0 : item.inTail ? tailAt + 8 : mdatAt + 8);
        const std::uint64_t base = file.baseOffsetSize && !item.inIdat ? mdatAt + 8 : 0; // where mdat's data start
        iloc += v2 ? be32(item.id) : be16(item.id);
        if (file.ilocVersion >= 1)
            iloc += be16(item.constructionMethod >= 0 ? unsigned(item.constructionMethod) : item.inIdat ? 1 : 0);
        iloc += be16(item.dataReference) + beN(base, file.baseOffsetSize) + be16(1)
            + beN(absolute - base, file.offsetSize) + be32(std::uint32_t(place.length));
    }
    const Bytes sizes{char(file.offsetSize << 4 | 4), char(file.baseOffsetSize << 4)};
    const Bytes ilocBox = heifFullBox("iloc", std::uint8_t(file.ilocVersion), 0,
                                      sizes + (v2 ? be32(locations) : be16(locations)) + iloc);

    Bytes infes;
    for (const HeifItem &item : file.items) {
        const bool wide = item.id > 0xFFFF;
        Bytes body = (wide ? be32(item.id) : be16(item.id)) + be16(0) + item.type + item.name + lit("\0");
        if (item.type == "mime")
            body += item.contentType + lit("\0");
        infes += heifFullBox("infe", wide ? 3 : 2, item.hidden ? 1 : 0, body);
    }
    const Bytes iinf = heifFullBox("iinf", 0, 0, be16(unsigned(file.items.size())) + infes);

    bool wideRefs = false;
    for (const HeifRef &ref : file.refs) {
        for (const std::uint32_t to : ref.to)
            wideRefs = wideRefs || to > 0xFFFF;
        wideRefs = wideRefs || ref.from > 0xFFFF;
    }
    const auto refId = [wideRefs](std::uint32_t id) { return wideRefs ? be32(id) : be16(id); };
    Bytes refs;
    for (const HeifRef &ref : file.refs) {
        Bytes body = refId(ref.from) + be16(unsigned(ref.to.size()));
        for (const std::uint32_t to : ref.to)
            body += refId(to);
        refs += heifBox(ref.type, body);
    }

    Bytes ipma;
    std::uint32_t associated = 0;
    for (const HeifItem &item : file.items) {
        if (item.properties.empty() && !item.associated)
            continue;
        ++associated;
        ipma += (file.ipmaVersion >= 1 ? be32(item.id) : be16(item.id)) + char(item.properties.size());
        for (const std::uint16_t index : item.properties) {
            if (file.wideIndexes)
                ipma += be16(index);
            else
                ipma += char((index & Essential ? 0x80 : 0) | (index & 0x7F));
        }
    }
    const Bytes ipco = file.properties.empty() ? ispe(64, 64) : file.properties;

    Bytes meta = heifFullBox("hdlr", 0, 0, be32(0) + "pict" + Bytes(12, '\0') + file.handlerName + lit("\0"))
        + (file.primary > 0xFFFF ? heifFullBox("pitm", 1, 0, be32(file.primary))
                                 : heifFullBox("pitm", 0, 0, be16(file.primary)))
        + ilocBox + iinf;
    if (!file.refs.empty())
        meta += heifFullBox("iref", wideRefs ? 1 : 0, 0, refs);
    meta += heifBox("iprp", heifBox("ipco", ipco)
                                + heifFullBox("ipma", std::uint8_t(file.ipmaVersion), file.wideIndexes ? 1 : 0,
                                              be32(associated) + ipma));
    if (!idatData.empty())
        meta += heifBox("idat", idatData);
    if (!file.groups.empty())
        meta += heifBox("grpl", file.groups);
    meta += file.metaExtra;
    const Bytes metaBox = heifFullBox("meta", 0, 0, meta);
    const Bytes mdat = file.beforeMdat + heifBox("mdat", mdatData);

    const Bytes head = ftyp + file.beforeMeta;
    out = head + (file.metaAfterMdat ? mdat + metaBox : metaBox + mdat) + file.afterAll;
    if (!tailData.empty())
        out += heifBox("mdat", tailData);
    return (file.metaAfterMdat ? head.size() : head.size() + metaBox.size()) + file.beforeMdat.size();
}

// The file: laid out once to find where the mdats start (offset fields have
// a fixed size), then with the offsets that follow.
[[maybe_unused]] Bytes buildHeif(const HeifFile &file)
{
    Bytes out;
    const std::uint64_t mdatAt = layOutHeif(file, 0, out);
    std::uint64_t tail = 0;
    for (const HeifItem &item : file.items)
        tail += item.inTail ? item.data.size() : 0;
    layOutHeif(file, mdatAt, out, tail == 0 ? 0 : out.size() - tail - 8);
    return out;
}

} // namespace

#endif
