// HEIF and AVIF, kept: ftyp, the meta box with the pictures' items, the
// properties kept pictures are associated with, and the top-level boxes that
// hold a kept item's bytes. Everything else goes, each part listed:
// metadata items (Exif, XMP and other mime items, uri items, anything
// described by a cdsc reference) and thumbnails with everything that names
// them; ICC profiles (unless the choices keep colour; an nclx colour
// description always stays), the user description and time properties, and
// properties no kept item uses, with their associations; other top-level
// boxes (an mdat no kept item or chunk uses, a motion photo's video), and
// the bytes of a kept mdat no item's extent or chunk covers; and whatever
// follows the file's boxes (an appended image or video, stray bytes). The
// hdlr name and the item names are emptied, and so are the name and
// location of a data reference that says the data are in this file. The
// meta box is written anew from its own bytes with those parts cut out;
// every other kept byte is the input's, except the size field of a box that
// lost bytes.
//
// Keeping the date, the credit or Apple's HDR headroom: the Exif item
// that describes the primary picture keeps its item ID, its infe and its
// cdsc reference, and its bytes are replaced, in their place, by a minimal
// Exif written anew (a zero offset, then the TIFF structure); likewise the
// XMP item that describes the primary, by a packet holding only the credit.
// Where no such item can take them in its place (there is none, or its
// bytes are in idat), a new item is added: a hidden infe without a name,
// an iloc entry, a cdsc reference to the primary, and its bytes in a new
// mdat after every kept box.
//
// Keeping a motion photo: when the primary's XMP item announces a video
// and the file ends with an MP4 of exactly that length after its last box,
// the video stays at the end, cleaned as a movie, and the XMP item holds a
// packet written anew announcing the cleaned length (with the credit, when
// that is kept too). Samsung's top-level mpvd box goes all the same.
//
// An image sequence (avis, msf1, hevs) adds a moov box: the movie policy
// decides what goes from it (moovedit.h), its kept tracks' chunks are kept
// bytes like the kept items' extents, and its removed tracks' chunks go like
// removed items. A sequence without meta is planned as a movie.
//
// Offsets: every file offset of a kept item, and every kept chunk's offset
// in stco/co64, is moved by what was removed before it (and by what meta
// gained): one set of removed ranges for both, rather than filling the holes. A
// filler would leave the file's layout, and with it the sizes of what was
// removed, readable; moving is exact, leaves no byte of a removed part
// behind, and cleaning the cleaned file finds nothing to move.
#include "formats/planners.h"

#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "exif/applehdr.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"
#include "exif/motionxmp.h"
#include "exif/xmpwrite.h"
#include "formats/appended.h"
#include "formats/heifscan.h"
#include "formats/keptmetadata.h"
#include "formats/moovedit.h"
#include "formats/moviescan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace vantelle {

namespace {

using heif::fourcc;
using heif::FourCC;

// Item types that are pictures or are made of pictures.
constexpr FourCC ImageTypes[] = {fourcc("hvc1"), fourcc("hev1"), fourcc("av01"), fourcc("avc1"), fourcc("grid"),
                                 fourcc("iovl"), fourcc("iden"), fourcc("jpeg"), fourcc("tmap"), fourcc("sato"),
                                 fourcc("unci"), fourcc("j2k1"), fourcc("vvc1"), fourcc("lhv1"), fourcc("mski")};

// Boxes inside meta that hold nothing a picture needs.
constexpr FourCC RemovedMetaBoxes[] = {fourcc("uuid"), fourcc("free"), fourcc("skip"), fourcc("xml "),
                                       fourcc("bxml")};

bool isImageType(FourCC type)
{
    return std::find(std::begin(ImageTypes), std::end(ImageTypes), type) != std::end(ImageTypes);
}

bool contains(const std::vector<std::uint32_t> &ids, const std::map<std::uint32_t, std::string> &set)
{
    for (const std::uint32_t id : ids) {
        if (set.count(id))
            return true;
    }
    return false;
}

// The one policy: which items go, each with the label the listing gives it.
// Metadata items go (Exif, mime, uri, and whatever a cdsc reference says
// describes an item); thumbnails go; then, until nothing changes, every item
// that only serves items that go (the alpha plane of a thumbnail, the tiles
// of a thumbnail grid when they are hidden and no kept item uses them).
// Unknown item types that are not metadata are refused.
std::map<std::uint32_t, std::string> removedItems(const heif::Meta &meta, heif::Refusal &refusal)
{
    std::map<std::uint32_t, const heif::ItemInfo *> items;
    for (const heif::ItemInfo &item : meta.items)
        items[item.id] = &item;
    std::set<std::uint32_t> describing;
    std::set<std::uint32_t> thumbnails;
    for (const heif::Reference &reference : meta.references) {
        if (reference.type == fourcc("cdsc"))
            describing.insert(reference.from);
        else if (reference.type == fourcc("thmb"))
            thumbnails.insert(reference.from);
    }
    std::map<std::uint32_t, std::string> removed;
    for (const heif::ItemInfo &item : meta.items) {
        const bool image = isImageType(item.type);
        if (item.type == fourcc("Exif"))
            removed[item.id] = "item Exif";
        else if (item.type == fourcc("mime"))
            removed[item.id] = item.contentType == "application/rdf+xml" ? "item XMP" : "item mime";
        else if (item.type == fourcc("uri "))
            removed[item.id] = "item uri";
        else if (describing.count(item.id) && !image)
            removed[item.id] = "item " + heif::typeName(item.type);
        else if (describing.count(item.id))
            refusal.set(RefusalKind::PictureDescribesItem, heif::typeName(item.type));
        else if (thumbnails.count(item.id))
            removed[item.id] = "item thumbnail";
        else if (!image)
            refusal.set(RefusalKind::ItemType, heif::typeName(item.type));
    }
    if (refusal)
        return removed;

    // Items that serve others: when every item they point to goes, they go.
    // Tiles and other inputs: when every item that uses them goes, they go
    // (hidden ones only: a visible one is a picture of its own). Each item
    // that goes is looked at once, with the references that name it, so a
    // long chain of references costs no more than the references themselves.
    std::map<std::uint32_t, std::size_t> targetsLeft; // from-item: targets that stay
    std::set<std::uint32_t> servesNothing;            // from-item with an empty reference
    std::map<std::uint32_t, std::size_t> usersLeft;   // input item: users that stay
    std::map<std::uint32_t, std::vector<std::uint32_t>> servedBy; // target: its from-items
    std::map<std::uint32_t, std::vector<std::uint32_t>> inputsOf; // user: its inputs
    for (const heif::Reference &reference : meta.references) {
        const bool input = reference.type == fourcc("dimg");
        if (!input && reference.to.empty())
            servesNothing.insert(reference.from);
        for (const std::uint32_t to : reference.to) {
            if (input) {
                ++usersLeft[to];
                inputsOf[reference.from].push_back(to);
            } else {
                ++targetsLeft[reference.from];
                servedBy[to].push_back(reference.from);
            }
        }
    }
    std::vector<std::uint32_t> going;
    for (const auto &entry : removed)
        going.push_back(entry.first);
    const auto goes = [&](std::uint32_t id) {
        const auto item = items.find(id);
        if (item == items.end() || removed.count(id))
            return;
        removed[id] = "item thumbnail";
        going.push_back(id);
    };
    while (!going.empty()) {
        const std::uint32_t id = going.back();
        going.pop_back();
        for (const std::uint32_t from : servedBy[id]) {
            if (--targetsLeft[from] == 0 && !servesNothing.count(from))
                goes(from);
        }
        for (const std::uint32_t input : inputsOf[id]) {
            const auto item = items.find(input);
            if (--usersLeft[input] == 0 && item != items.end() && item->second->hidden && !targetsLeft.count(input)
                && !servesNothing.count(input))
                goes(input);
        }
    }
    return removed;
}

bool isIccProfile(const heif::Property &property)
{
    return property.type == fourcc("colr")
        && (property.colourType == fourcc("prof") || property.colourType == fourcc("rICC"));
}

// Which properties go, by position in ipco, each with its label; empty: it
// stays. A property stays when a kept item is associated with it and it
// describes the picture; an ICC profile stays only when the choices keep
// colour (an nclx colour description, a few numbers, always stays). The
// user description and the creation and modification times are words and
// dates about the photo, never needed to show it.
std::vector<std::string> removedProperties(const heif::Meta &meta, const std::map<std::uint32_t, std::string> &removed,
                                           bool keepColour)
{
    std::vector<bool> used(meta.properties.size(), false);
    for (const heif::AssociationBox &box : meta.associations) {
        for (const heif::Association &entry : box.entries) {
            if (removed.count(entry.itemId))
                continue;
            for (const heif::PropertyLink &link : entry.links) {
                if (link.index > 0)
                    used[link.index - 1] = true;
            }
        }
    }
    std::vector<std::string> labels(meta.properties.size());
    for (std::size_t i = 0; i < meta.properties.size(); ++i) {
        const heif::Property &property = meta.properties[i];
        const bool icc = isIccProfile(property);
        const bool words = property.type == fourcc("udes") || property.type == fourcc("crtt")
            || property.type == fourcc("mdft");
        if (icc && (!used[i] || !keepColour))
            labels[i] = "colr ICC profile";
        else if (!used[i] || words)
            labels[i] = heif::typeName(property.type) + " property";
    }
    return labels;
}

// A change to the meta bytes: [begin, end) becomes bytes. A patch keeps the
// length (an offset, a count, a box size) and has no label. An insertion
// (begin == end) names the box its bytes go into by where that box begins,
// since at a box's end they could belong to it or to what follows.
struct Edit {
    std::size_t begin = 0, end = 0;
    std::vector<std::uint8_t> bytes;
    std::string label;
    std::size_t into = 0;
    std::size_t shrink() const { return end - begin > bytes.size() ? end - begin - bytes.size() : 0; }
};

bool editBefore(const Edit &a, const Edit &b)
{
    return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
}

std::vector<std::uint8_t> bigEndian(std::uint64_t value, std::uint32_t size)
{
    std::vector<std::uint8_t> out(size);
    for (std::uint32_t i = 0; i < size; ++i)
        out[size - 1 - i] = std::uint8_t(value >> (8 * i));
    return out;
}

std::uint64_t readBigEndian(const std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t size)
{
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

// Ranges that go from a space of offsets (the file, or idat's data), and
// where an offset in it lands once they are gone.
class Removals {
public:
    void add(std::uint64_t offset, std::uint64_t size)
    {
        if (size > 0)
            m_ranges.push_back({offset, size});
    }
    // Once every range is added: they are sorted, and never overlap.
    void sort()
    {
        std::sort(m_ranges.begin(), m_ranges.end());
        m_goneBefore.assign(1, 0);
        for (const auto &range : m_ranges)
            m_goneBefore.push_back(m_goneBefore.back() + range.second);
    }
    // Bytes written at offset, in place of a removed range that starts
    // there: whatever lies after offset moves on by size.
    void insert(std::uint64_t offset, std::uint64_t size)
    {
        if (size > 0)
            m_inserted.push_back({offset, size});
    }
    // Never decreasing; never larger than offset when nothing is inserted.
    std::uint64_t moved(std::uint64_t offset) const
    {
        std::uint64_t added = 0;
        for (const auto &[at, size] : m_inserted)
            added += at < offset ? size : 0;
        const std::size_t k = startingBefore(offset);
        if (k == 0)
            return offset + added;
        const auto &[start, size] = m_ranges[k - 1];
        return offset - m_goneBefore[k - 1] - std::min(size, offset - start) + added;
    }
    // How much is inserted at offsets in [begin, end).
    std::uint64_t insertedInside(std::uint64_t begin, std::uint64_t end) const
    {
        std::uint64_t added = 0;
        for (const auto &[at, size] : m_inserted)
            added += at >= begin && at < end ? size : 0;
        return added;
    }
    // How much goes of the ranges that start in [begin, end).
    std::uint64_t inside(std::uint64_t begin, std::uint64_t end) const
    {
        return m_goneBefore[startingBefore(end)] - m_goneBefore[startingBefore(begin)];
    }

private:
    // How many ranges start before offset.
    std::size_t startingBefore(std::uint64_t offset) const
    {
        return std::size_t(std::lower_bound(m_ranges.begin(), m_ranges.end(), offset,
                                            [](const auto &range, std::uint64_t at) { return range.first < at; })
                           - m_ranges.begin());
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges;
    std::vector<std::uint64_t> m_goneBefore{0};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_inserted; // a few: the Exif, the XMP, what meta gains

};

struct Payload {
    std::uint64_t offset = 0, size = 0;
    std::string label;
    std::size_t box = 0; // the top-level box that holds it
    std::uint32_t rewrittenItem = 0; // an item whose new bytes take this place
    bool operator<(const Payload &other) const { return offset < other.offset; }
};

// An item the choices add: a minimal Exif or a credit XMP describing the
// primary picture.
struct Addition {
    bool exif = false; // else XMP
    std::uint32_t id = 0;
    std::vector<std::uint8_t> bytes;
    std::string label;
};

class HeifPlanner {
public:
    HeifPlanner(const ByteSource &source, const PlanChoices &choices, Plan &plan)
        : m_source(source), m_choices(choices), m_plan(plan) {}

    std::error_code run()
    {
        ByteWindow window(m_source, 1 << 16);
        heif::TopLevel top;
        if (const std::error_code error = heif::readTopLevel(window, top))
            return error;
        m_refusal = top.refusal;
        if (!m_refusal)
            findBoxes(top);
        if (!m_refusal && m_movieOnly) {
            // A sequence without a still picture is a movie to this cleaner.
            const Format format = m_plan.format;
            const std::error_code error = planMovie(m_source, m_choices, m_plan);
            m_plan.format = format;
            return error;
        }
        if (!m_refusal) {
            if (const std::error_code error = heif::readMeta(window, m_metaBox, m_meta, m_refusal))
                return error;
        }
        if (!m_refusal && m_hasMoov) {
            if (const std::error_code error = readMoov(window))
                return error;
        }
        if (!m_refusal)
            checkItems();
        if (!m_refusal)
            m_removed = removedItems(m_meta, m_refusal);
        if (!m_refusal) {
            if (const std::error_code error = chooseRewrites())
                return error;
        }
        if (!m_refusal)
            checkRemovals();
        if (!m_refusal)
            placeData(top);
        if (!m_refusal)
            editMeta();
        if (!m_refusal)
            writePlan(top);
        if (m_refusal)
            return m_plan.refuse(std::move(m_refusal));
        if (m_plan.pieces.size() > Plan::MaxPieces)
            return m_plan.refuse(RefusalKind::TooManyPieces);
        return {};
    }

private:
    void unsupported(RefusalKind kind, std::string what = std::string()) { m_refusal.set(kind, std::move(what)); }
    void damaged(RefusalKind kind, std::string what = std::string()) { m_refusal.set(kind, std::move(what)); }
    void damaged(const Refusal &why) { m_refusal.set(why.kind, why.subject); }

    // This file's boxes: up to where they stop framing the file, or up to a
    // second ftyp, which starts another file appended to this one (an
    // original, a motion photo's video). Whether what follows may go is
    // decided by what the items need (placeData).
    void findBoxes(heif::TopLevel &top)
    {
        m_ownEnd = top.end;
        m_broken = top.broken;
        for (std::size_t i = 1; i < top.boxes.size(); ++i) {
            if (top.boxes[i].type == fourcc("ftyp")) {
                m_ownEnd = top.boxes[i].offset;
                m_broken = Refusal();
                top.boxes.resize(i);
                break;
            }
        }
        if (top.boxes.empty() && m_broken) {
            damaged(m_broken);
            return;
        }
        if (top.boxes.empty() || top.boxes.front().type != fourcc("ftyp")) {
            unsupported(RefusalKind::FtypNotFirst);
            return;
        }
        int metas = 0, moovs = 0;
        bool fragments = false;
        for (const heif::Box &box : top.boxes) {
            if (box.type == fourcc("moov")) {
                m_moovBox = box;
                ++moovs;
            }
            fragments = fragments || box.type == fourcc("moof") || box.type == fourcc("sidx")
                || box.type == fourcc("mfra") || box.type == fourcc("styp");
            if (box.type == fourcc("meta")) {
                m_metaBox = box;
                ++metas;
            }
        }
        m_hasMoov = moovs > 0;
        if (moovs > 1) {
            unsupported(RefusalKind::SeveralMoovBoxes);
            return;
        }
        if (moovs == 1 && fragments) {
            // The sequence's samples would be in boxes this cleaner does not move.
            unsupported(RefusalKind::FragmentedMovie);
            return;
        }
        if (moovs == 1 && metas == 0 && !m_broken && m_ownEnd == m_source.size()) {
            m_movieOnly = true;
            return;
        }
        if (metas == 0 && m_broken)
            damaged(m_broken);
        else if (metas != 1)
            unsupported(metas == 0 ? RefusalKind::NoMetaBox : RefusalKind::SeveralMetaBoxes);
    }

    // An image sequence's moov, parsed and decided by the movie policy.
    // Its chunks are kept bytes like the items' extents (placeData); the
    // sizes of every track's chunks must be known for that.
    std::error_code readMoov(ByteWindow &window)
    {
        if (m_moovBox.size > movie::MaxMoovSize) {
            unsupported(RefusalKind::MoovTooLarge);
            return {};
        }
        std::vector<std::uint8_t> bytes;
        if (const std::error_code error = window.copy(m_moovBox.offset, std::size_t(m_moovBox.size), bytes))
            return error;
        if (const Refusal why = movie::parseMoov(std::move(bytes), m_moovBox.offset, m_moov)) {
            damaged(why);
            return {};
        }
        if (m_moov.fragmented) {
            unsupported(RefusalKind::FragmentedMovie);
            return {};
        }
        m_moovEdit = std::make_unique<MoovEdit>(m_choices, m_moov);
        m_moovEdit->decide();
        if (const Refusal why = m_moovEdit->unsizedChunks(true))
            damaged(why);
        return {};
    }

    // Every item named anywhere exists, once.
    void checkItems()
    {
        std::set<std::uint32_t> ids;
        for (const heif::ItemInfo &item : m_meta.items) {
            if (!ids.insert(item.id).second) {
                damaged(RefusalKind::DuplicateItemId, std::to_string(item.id));
                return;
            }
        }
        const auto known = [&ids](std::uint32_t id) { return ids.count(id) != 0; };
        if (m_meta.hasPrimary && !known(m_meta.primaryItem)) {
            damaged(RefusalKind::PitmUnknownItem);
            return;
        }
        for (const heif::Reference &reference : m_meta.references) {
            bool ok = known(reference.from);
            for (const std::uint32_t to : reference.to)
                ok = ok && known(to);
            if (!ok) {
                damaged(RefusalKind::ReferenceUnknownItem, heif::typeName(reference.type));
                return;
            }
        }
        std::set<std::uint32_t> located;
        for (const heif::Location &location : m_meta.locations) {
            if (!known(location.itemId) || !located.insert(location.itemId).second) {
                damaged(RefusalKind::IlocUnknownItem);
                return;
            }
        }
        for (const heif::AssociationBox &box : m_meta.associations) {
            for (const heif::Association &entry : box.entries) {
                if (!known(entry.itemId)) {
                    damaged(RefusalKind::IpmaUnknownItem);
                    return;
                }
                for (const heif::PropertyLink &link : entry.links) {
                    if (link.index > m_meta.properties.size()) {
                        damaged(RefusalKind::IpmaUnknownProperty);
                        return;
                    }
                }
            }
        }
    }

    // The first item of iinf that is Exif (or else XMP) and describes the
    // primary picture. Zero: none.
    std::uint32_t describingPrimary(bool exif) const
    {
        if (!m_meta.hasPrimary)
            return 0;
        std::set<std::uint32_t> describing;
        for (const heif::Reference &reference : m_meta.references) {
            if (reference.type == fourcc("cdsc")
                && std::find(reference.to.begin(), reference.to.end(), m_meta.primaryItem) != reference.to.end())
                describing.insert(reference.from);
        }
        for (const heif::ItemInfo &item : m_meta.items) {
            const bool wanted = exif ? item.type == fourcc("Exif")
                                     : item.type == fourcc("mime") && item.contentType == "application/rdf+xml";
            if (wanted && describing.count(item.id))
                return item.id;
        }
        return 0;
    }

    // An item whose bytes are one extent in this file: a place a minimal
    // one can be written into.
    bool inOnePlace(std::uint32_t id) const
    {
        const heif::Location *location = locationOf(id);
        return location != nullptr && location->constructionMethod == 0 && location->extents.size() == 1
            && m_meta.lengthSize > 0;
    }

    // Where an item's bytes are in the file when they are one extent, in
    // the file or inside idat; false otherwise, or when they run past idat.
    bool readablePlace(std::uint32_t id, std::uint64_t &offset, std::uint64_t &length) const
    {
        const heif::Location *location = id == 0 ? nullptr : locationOf(id);
        if (location == nullptr || location->extents.size() != 1)
            return false;
        const heif::Extent &extent = location->extents[0];
        offset = extent.offset;
        length = extent.length;
        if (location->constructionMethod == 0)
            return true;
        const std::uint64_t idatSize = m_meta.idatEnd - m_meta.idatBegin;
        if (!m_meta.hasIdat || offset > idatSize || length > idatSize - offset)
            return false;
        offset += m_metaBox.offset + m_meta.idatBegin;
        return true;
    }

    const heif::Location *locationOf(std::uint32_t id) const
    {
        for (const heif::Location &location : m_meta.locations) {
            if (location.itemId == id)
                return &location;
        }
        return nullptr;
    }

    // The primary picture's size, from its ispe, for the Exif's pixel dimensions.
    void primarySize(MinimalExif &exif) const
    {
        for (const heif::AssociationBox &box : m_meta.associations) {
            for (const heif::Association &entry : box.entries) {
                if (entry.itemId != m_meta.primaryItem)
                    continue;
                for (const heif::PropertyLink &link : entry.links) {
                    if (link.index == 0)
                        continue;
                    const heif::Property &property = m_meta.properties[link.index - 1];
                    if (property.type == fourcc("ispe") && property.end - property.begin >= 20) {
                        exif.width = std::uint32_t(readBigEndian(m_meta.bytes, property.begin + 12, 4));
                        exif.height = std::uint32_t(readBigEndian(m_meta.bytes, property.begin + 16, 4));
                        return;
                    }
                }
            }
        }
    }

    // The choices to keep the date, the credit or Apple's HDR headroom: the
    // Exif and XMP items that describe the primary are read (when their
    // bytes are one extent, in the file or in idat) and get their minimal
    // bytes in their place when that place is one extent in the file;
    // otherwise, and where there is no such item, the minimal one is a new
    // item, and the old one goes as without the choices. The orientation
    // and the colour are not written: irot, imir and colr say them, and
    // stay.
    std::error_code chooseRewrites()
    {
        if (!m_choices.keepDate && !m_choices.keepCredit && !m_choices.keepHdr && !m_choices.keepMotion)
            return {};
        const std::uint32_t exifDescribing = describingPrimary(true);
        const std::uint32_t xmpDescribing = describingPrimary(false);
        const std::uint32_t exifItem = inOnePlace(exifDescribing) ? exifDescribing : 0;
        const std::uint32_t xmpItem = inOnePlace(xmpDescribing) ? xmpDescribing : 0;
        std::vector<MetadataBlock> blocks;
        std::uint64_t exifOffset = 0, exifLength = 0, xmpOffset = 0, xmpLength = 0;
        const bool exifReadable = readablePlace(exifDescribing, exifOffset, exifLength);
        if (exifReadable)
            blocks.push_back({BlockKind::HeifExif, exifOffset, exifLength});
        const bool xmpReadable = readablePlace(xmpDescribing, xmpOffset, xmpLength);
        if (xmpReadable)
            blocks.push_back({BlockKind::Xmp, xmpOffset, xmpLength});
        if (m_choices.keepMotion && xmpReadable) {
            if (const std::error_code error = planMotion(xmpOffset, xmpLength))
                return error;
        }
        MinimalExif exif;
        exif.jpeg = false;
        XmpCredit credit;
        if (const std::error_code error = readKeptMetadata(m_source, blocks, m_choices, exif, credit))
            return error;
        if (m_choices.keepHdr && exifReadable) {
            // Apple's HDR headroom, from the maker note: a 32-bit offset to
            // the TIFF header, then the Exif.
            constexpr std::uint64_t MaxExifRead = 1 << 20;
            if (exifLength <= MaxExifRead && exifLength > 4 && exifOffset <= m_source.size()
                && exifLength <= m_source.size() - exifOffset) {
                std::vector<std::uint8_t> data(static_cast<std::size_t>(exifLength));
                std::size_t got = 0;
                if (const std::error_code error = m_source.read(exifOffset, data.data(), data.size(), got))
                    return error;
                const std::uint64_t to = got >= 4 ? readBigEndian(data, 0, 4) : ~std::uint64_t(0);
                if (got >= 4 && to < got - 4)
                    exif.appleMakerNote = appleHdrMakerNote(data.data() + 4 + to, std::size_t(got - 4 - to));
            }
        }
        if (exif.worthWriting()) {
            primarySize(exif);
            std::vector<std::uint8_t> bytes(4, 0); // the TIFF header right after this offset
            const std::vector<std::uint8_t> tiff = writeExif(exif);
            bytes.insert(bytes.end(), tiff.begin(), tiff.end());
            if (exifItem != 0)
                rewrite(exifItem, std::move(bytes), "item " + minimalExifLabel(exif));
            else
                add(true, std::move(bytes), "item " + minimalExifLabel(exif));
        }
        // One XMP item: the video's fields and the credit in one packet.
        std::string packet, label;
        if (m_motion.kept) {
            packet = motionXmp(m_motionFacts, m_motion.video.outputSize(), "image/heic");
            label = "item XMP motion photo fields";
            if (!credit.empty()) {
                packet = withCreditXmp(packet, credit);
                label += ", " + creditXmpLabel(credit).substr(4);
            }
        } else if (!credit.empty()) {
            packet = writeCreditXmp(credit);
            label = "item " + creditXmpLabel(credit);
        }
        if (!packet.empty()) {
            std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
            const bool written = xmpItem != 0 ? rewrite(xmpItem, std::move(bytes), std::move(label))
                                              : add(false, std::move(bytes), std::move(label));
            // A video whose announcement cannot be written goes, and so
            // does one announced by an added item that is dropped later.
            m_motion.kept = m_motion.kept && written;
            m_motionAnnouncedByAddition = m_motion.kept && xmpItem == 0;
        }
        return {};
    }

    // Keeping a motion photo: the video the primary's XMP item announces,
    // planned as a movie before the meta box is edited, so that the new
    // XMP item can give the cleaned video's length.
    std::error_code planMotion(std::uint64_t xmpOffset, std::uint64_t xmpLength)
    {
        constexpr std::uint64_t MaxMotionXmp = 1 << 20;
        if (xmpLength > MaxMotionXmp || xmpOffset > m_source.size() || xmpLength > m_source.size() - xmpOffset)
            return {};
        std::vector<std::uint8_t> xmp(static_cast<std::size_t>(xmpLength));
        std::size_t got = 0;
        if (!xmp.empty()) {
            if (const std::error_code error = m_source.read(xmpOffset, xmp.data(), xmp.size(), got))
                return error;
        }
        m_motionFacts = readMotionXmp(xmp.data(), got);
        return planMotionVideo(m_source, m_ownEnd, m_motionFacts, m_choices, m_motion);
    }

    bool add(bool exif, std::vector<std::uint8_t> bytes, std::string label)
    {
        if (!m_meta.hasPrimary || bytes.empty() || m_meta.lengthSize == 0
            || (m_meta.lengthSize < 8 && bytes.size() >> (8 * m_meta.lengthSize) != 0))
            return false;
        m_added.push_back({exif, 0, std::move(bytes), std::move(label)});
        return true;
    }

    bool rewrite(std::uint32_t id, std::vector<std::uint8_t> bytes, std::string label)
    {
        const auto removed = m_removed.find(id);
        if (removed == m_removed.end() || bytes.empty()
            || (m_meta.lengthSize < 8 && bytes.size() >> (8 * m_meta.lengthSize) != 0))
            return false;
        m_rewritten[id] = {std::move(bytes), std::move(label), removed->second};
        m_removed.erase(removed);
        return true;
    }

    // The primary item stays, no kept picture is made of an item that goes,
    // and no group names one.
    void checkRemovals()
    {
        if (m_meta.hasPrimary && m_removed.count(m_meta.primaryItem)) {
            unsupported(RefusalKind::PrimaryNotPicture);
            return;
        }
        for (const heif::Reference &reference : m_meta.references) {
            if (reference.type == fourcc("dimg") && !m_removed.count(reference.from) && contains(reference.to, m_removed)) {
                unsupported(RefusalKind::PictureFromRemovedItem);
                return;
            }
        }
        for (const std::uint32_t entity : m_meta.groupedEntities) {
            if (m_removed.count(entity)) {
                unsupported(RefusalKind::GroupHoldsRemovedItem);
                return;
            }
        }
    }

    // Where every extent is: in a top-level box other than ftyp and meta, or
    // in idat; none runs past its place or shares bytes with another.
    void placeData(const heif::TopLevel &top)
    {
        std::vector<Payload> fileExtents, idatExtents;
        for (const heif::Location &location : m_meta.locations) {
            const auto removed = m_removed.find(location.itemId);
            const auto rewritten = m_rewritten.find(location.itemId);
            std::string label = removed == m_removed.end() ? std::string() : removed->second;
            std::uint32_t rewrittenItem = 0;
            if (rewritten != m_rewritten.end()) {
                label = rewritten->second.removedLabel;
                rewrittenItem = location.itemId;
            }
            for (const heif::Extent &extent : location.extents) {
                if (extent.length == 0) {
                    unsupported(RefusalKind::ExtentWithoutLength);
                    return;
                }
                if (extent.length > ~extent.offset) {
                    damaged(RefusalKind::ItemDataPastEndOfFile);
                    return;
                }
                if (location.constructionMethod == 0 && extent.offset + extent.length > m_ownEnd) {
                    // The picture needs what follows the boxes: a file cut
                    // short, or data past a second ftyp.
                    if (m_broken)
                        damaged(m_broken);
                    else if (extent.offset + extent.length > m_source.size())
                        damaged(RefusalKind::ItemDataPastEndOfFile);
                    else
                        unsupported(RefusalKind::DataAfterSecondFtyp);
                    return;
                }
                if (location.constructionMethod == 0 && extent.offset + extent.length > m_source.size()) {
                    damaged(RefusalKind::ItemDataPastEndOfFile);
                    return;
                }
                const Payload payload{extent.offset, extent.length, label, 0, rewrittenItem};
                if (location.constructionMethod == 1) {
                    if (!m_meta.hasIdat || extent.offset + extent.length > m_meta.idatEnd - m_meta.idatBegin) {
                        damaged(RefusalKind::ItemDataPastIdat);
                        return;
                    }
                    idatExtents.push_back(payload);
                } else {
                    fileExtents.push_back(payload);
                }
            }
        }
        if (m_moovEdit) {
            // Every chunk, kept or not, lies in this file's boxes.
            for (std::size_t t = 0; t < m_moov.tracks.size(); ++t) {
                const bool goes = m_moovEdit->trackGoes(int(t));
                for (const movie::Chunk &chunk : m_moov.tracks[t].chunks) {
                    if (chunk.size > ~chunk.offset || chunk.offset + chunk.size > m_ownEnd) {
                        damaged(RefusalKind::ChunkOutsideMdat, std::to_string(m_moov.tracks[t].id));
                        return;
                    }
                    if (!goes && chunk.size > 0)
                        fileExtents.push_back({chunk.offset, chunk.size, std::string(), 0, 0});
                }
            }
            for (const MoovEdit::Range &cut : m_moovEdit->chunkCuts())
                fileExtents.push_back({cut.offset, cut.size, cut.label, 0, 0});
        }
        // Kept items may share bytes (two grids with one description, a
        // still and the sequence's first frame); a removed item or chunk
        // may not share any with another item or chunk.
        for (auto *extents : {&fileExtents, &idatExtents}) {
            std::sort(extents->begin(), extents->end());
            std::uint64_t end = 0;
            bool lastRemoved = false;
            for (std::size_t i = 0; i < extents->size(); ++i) {
                const Payload &extent = (*extents)[i];
                const bool removed = !extent.label.empty();
                if (i > 0 && extent.offset < end && (removed || lastRemoved)) {
                    unsupported(RefusalKind::RemovedItemSharesBytes);
                    return;
                }
                if (i == 0 || extent.offset + extent.size > end) {
                    end = extent.offset + extent.size;
                    lastRemoved = removed;
                }
            }
        }
        const std::uint64_t size = m_source.size();
        m_boxes = top.boxes;
        std::size_t box = 0;
        m_keptBoxes.assign(top.boxes.size(), false);
        for (std::size_t i = 0; i < top.boxes.size(); ++i)
            m_keptBoxes[i] = top.boxes[i].type == fourcc("ftyp") || top.boxes[i].type == fourcc("meta")
                || top.boxes[i].type == fourcc("moov");
        for (const Payload &extent : fileExtents) {
            if (extent.offset + extent.size > size) {
                damaged(RefusalKind::ItemDataPastEndOfFile);
                return;
            }
            while (box < top.boxes.size() && top.boxes[box].end() <= extent.offset)
                ++box;
            if (box == top.boxes.size()) {
                damaged(RefusalKind::ItemDataPastEndOfFile);
                return;
            }
            const heif::Box &holder = top.boxes[box];
            if (extent.offset < holder.offset + holder.headerSize || extent.offset + extent.size > holder.end()) {
                unsupported(RefusalKind::DataAcrossBoxes);
                return;
            }
            if (holder.type == fourcc("ftyp") || holder.type == fourcc("meta") || holder.type == fourcc("moov")) {
                unsupported(RefusalKind::DataInsideBox, heif::typeName(holder.type));
                return;
            }
            if (extent.label.empty()) {
                m_keptBoxes[box] = true;
            } else {
                if (extent.rewrittenItem != 0)
                    m_keptBoxes[box] = true; // the new bytes take the old ones' place
                m_filePayloads.push_back(extent);
                m_filePayloads.back().box = box;
            }
        }
        // The bytes of a kept box that no item's extent covers: nothing
        // reads them (an old picture, padding, a maker's private data).
        std::size_t next = 0;
        for (std::size_t i = 0; i < top.boxes.size(); ++i) {
            const heif::Box &holder = top.boxes[i];
            if (!m_keptBoxes[i] || holder.type == fourcc("ftyp") || holder.type == fourcc("meta")
                || holder.type == fourcc("moov"))
                continue;
            std::uint64_t at = holder.offset + holder.headerSize;
            const auto unreferenced = [&](std::uint64_t end) {
                if (end > at)
                    m_filePayloads.push_back({at, end - at, "unreferenced data in " + heif::typeName(holder.type), i});
            };
            for (; next < fileExtents.size() && fileExtents[next].offset < holder.end(); ++next) {
                const Payload &extent = fileExtents[next];
                if (extent.offset < holder.offset)
                    continue; // in a box before this one
                unreferenced(extent.offset);
                at = std::max(at, extent.offset + extent.size);
            }
            unreferenced(holder.end());
        }
        for (const Payload &extent : idatExtents) {
            if (!extent.label.empty())
                m_idatPayloads.push_back(extent);
        }
    }

    // How many references stay: from a kept item, to at least one kept
    // item. firstLabel: the label of the first removed item one names.
    std::size_t keptReferenceCount(std::string &firstLabel) const
    {
        const auto removedLabel = [this](std::uint32_t id) {
            const auto it = m_removed.find(id);
            return it == m_removed.end() ? std::string() : it->second;
        };
        std::size_t kept = 0;
        for (const heif::Reference &reference : m_meta.references) {
            const std::string label = removedLabel(reference.from);
            if (firstLabel.empty())
                firstLabel = label;
            bool keptTarget = reference.to.empty();
            for (const std::uint32_t to : reference.to) {
                const std::string toLabel = removedLabel(to);
                keptTarget = keptTarget || toLabel.empty();
                if (firstLabel.empty())
                    firstLabel = toLabel;
            }
            kept += label.empty() && keptTarget ? 1 : 0;
        }
        return kept;
    }

    // Gives the added items their IDs, or drops them when the file cannot
    // say where they are: no offset field, an offset that may not fit it,
    // a box running to the end of the file (the new mdat would land inside
    // it), counts or IDs past their fields. A dropped item is simply not
    // written; the plan then notes nothing for it.
    void chooseAdditions(bool irefStays)
    {
        if (m_added.empty())
            return;
        const auto drop = [this] {
            m_added.clear();
            m_motion.kept = m_motion.kept && !m_motionAnnouncedByAddition;
        };
        const std::uint32_t field = m_meta.offsetSize > 0 ? m_meta.offsetSize : m_meta.baseOffsetSize;
        if (field == 0)
            return drop();
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            if (m_keptBoxes[i] && m_boxes[i].toEnd)
                return drop();
        }
        // Far more than meta can grow by and the new mdat's header.
        std::uint64_t bound = m_ownEnd + (1 << 16);
        for (const auto &entry : m_rewritten)
            bound += entry.second.bytes.size();
        for (const Addition &addition : m_added)
            bound += addition.bytes.size();
        if (field < 8 && bound >> (8 * field) != 0)
            return drop();
        // Counts: iinf version 0 and iloc versions 0 and 1 count in 16 bits.
        const std::uint64_t items = m_meta.items.size() - m_removed.size() + m_added.size();
        const std::uint64_t locations = m_meta.locations.size() + m_added.size();
        if ((m_meta.iinfCountSize == 2 && items > 0xFFFF) || (m_meta.ilocCountSize == 2 && locations > 0xFFFF))
            return drop();
        // IDs: one past the largest, or when that does not fit the 16-bit
        // fields of iloc (versions 0 and 1) or of a kept iref (version 0),
        // the smallest free one.
        const bool narrow = m_meta.ilocVersion < 2 || (irefStays && m_meta.irefIdSize == 2);
        const std::uint32_t largest = narrow ? 0xFFFF : 0xFFFFFFFF;
        if (m_meta.primaryItem > largest)
            return drop();
        std::set<std::uint32_t> used;
        for (const heif::ItemInfo &item : m_meta.items)
            used.insert(item.id);
        for (Addition &addition : m_added) {
            std::uint32_t id = used.empty() ? 1 : *used.rbegin();
            if (id < largest) {
                ++id;
            } else {
                id = 1;
                for (const std::uint32_t taken : used) {
                    if (taken != id)
                        break;
                    ++id;
                }
                if (id > largest)
                    return drop();
            }
            used.insert(id);
            addition.id = id;
        }
    }

    // The added items' infe boxes (into iinf), their iloc entries (into
    // iloc, made of placeholders until the offsets are known) and their cdsc
    // references to the primary picture (into the kept iref, or a new iref
    // after iinf), in that order when two fall at one place.
    std::vector<Edit> additionEdits(bool irefStays) const
    {
        std::vector<Edit> inserts;
        if (m_added.empty())
            return inserts;
        const auto append = [](std::vector<std::uint8_t> &out, std::uint64_t value, std::uint32_t size) {
            const std::vector<std::uint8_t> field = bigEndian(value, size);
            out.insert(out.end(), field.begin(), field.end());
        };
        const auto text = [](std::vector<std::uint8_t> &out, const char *s) {
            out.insert(out.end(), s, s + std::char_traits<char>::length(s) + 1); // with its zero byte
        };
        const auto box = [&append](const char *type, std::vector<std::uint8_t> body) {
            std::vector<std::uint8_t> out;
            append(out, body.size() + 8, 4);
            out.insert(out.end(), type, type + 4);
            out.insert(out.end(), body.begin(), body.end());
            return out;
        };
        std::uint32_t largestId = m_meta.primaryItem;
        Edit infes{m_meta.iinfEnd, m_meta.iinfEnd, {}, {}, m_meta.iinfBegin};
        for (const Addition &addition : m_added) {
            // Hidden, as libheif writes metadata items; no name.
            const bool wide = addition.id > 0xFFFF;
            std::vector<std::uint8_t> body;
            append(body, (wide ? 3u : 2u) << 24 | 1u, 4);
            append(body, addition.id, wide ? 4 : 2);
            append(body, 0, 2); // protection
            body.insert(body.end(), addition.exif ? "Exif" : "mime", (addition.exif ? "Exif" : "mime") + 4);
            text(body, "");
            if (!addition.exif)
                text(body, "application/rdf+xml");
            const std::vector<std::uint8_t> infe = box("infe", std::move(body));
            infes.bytes.insert(infes.bytes.end(), infe.begin(), infe.end());
            largestId = std::max(largestId, addition.id);
        }
        inserts.push_back(std::move(infes));

        const std::uint32_t entrySize = (m_meta.ilocVersion < 2 ? 2 : 4) + (m_meta.ilocVersion >= 1 ? 2 : 0) + 2
            + m_meta.baseOffsetSize + 2 + m_meta.indexSize + m_meta.offsetSize + m_meta.lengthSize;
        inserts.push_back({m_meta.ilocEntriesEnd, m_meta.ilocEntriesEnd,
                           std::vector<std::uint8_t>(entrySize * m_added.size(), 0), {}, m_meta.ilocBegin});

        const std::uint32_t idSize = irefStays ? m_meta.irefIdSize : largestId > 0xFFFF ? 4 : 2;
        std::vector<std::uint8_t> references;
        for (const Addition &addition : m_added) {
            std::vector<std::uint8_t> body;
            append(body, addition.id, idSize);
            append(body, 1, 2);
            append(body, m_meta.primaryItem, idSize);
            const std::vector<std::uint8_t> cdsc = box("cdsc", std::move(body));
            references.insert(references.end(), cdsc.begin(), cdsc.end());
        }
        if (irefStays) {
            inserts.push_back({m_meta.irefEnd, m_meta.irefEnd, std::move(references), {}, m_meta.irefBegin});
        } else {
            std::vector<std::uint8_t> body;
            append(body, idSize == 4 ? 1u << 24 : 0u, 4);
            body.insert(body.end(), references.begin(), references.end());
            inserts.push_back({m_meta.iinfEnd, m_meta.iinfEnd, box("iref", std::move(body)), {}, 0});
        }
        return inserts;
    }

    // An added item's iloc entry, its one extent at offset; false when the
    // offset does not fit.
    bool addLocation(const Addition &addition, std::uint64_t offset, std::vector<std::uint8_t> &out) const
    {
        const auto append = [&out](std::uint64_t value, std::uint32_t size) {
            const std::vector<std::uint8_t> field = bigEndian(value, size);
            out.insert(out.end(), field.begin(), field.end());
        };
        // The offset in the extent's field, or in the base offset when the
        // extent has none.
        const std::uint32_t field = m_meta.offsetSize > 0 ? m_meta.offsetSize : m_meta.baseOffsetSize;
        if (field == 0 || (field < 8 && offset >> (8 * field) != 0))
            return false;
        append(addition.id, m_meta.ilocVersion < 2 ? 2 : 4);
        if (m_meta.ilocVersion >= 1)
            append(0, 2); // construction method 0: in this file
        append(0, 2);     // data reference 0: this file
        append(m_meta.offsetSize > 0 ? 0 : offset, m_meta.baseOffsetSize);
        append(1, 2); // one extent
        append(0, m_meta.indexSize);
        append(offset, m_meta.offsetSize);
        append(addition.bytes.size(), m_meta.lengthSize);
        return true;
    }

    void editMeta()
    {
        const std::vector<std::uint8_t> &bytes = m_meta.bytes;
        std::vector<Edit> edits;
        const auto removedLabel = [this](std::uint32_t id) {
            const auto it = m_removed.find(id);
            return it == m_removed.end() ? std::string() : it->second;
        };
        const auto cut = [&edits](std::size_t begin, std::size_t end, std::string label) {
            if (end > begin)
                edits.push_back({begin, end, {}, std::move(label)});
        };

        for (const heif::Box &child : m_meta.children) {
            if (std::find(std::begin(RemovedMetaBoxes), std::end(RemovedMetaBoxes), child.type)
                != std::end(RemovedMetaBoxes))
                cut(std::size_t(child.offset), std::size_t(child.end()), heif::typeName(child.type) + " box in meta");
        }
        // A data reference flagged "this file" needs no name nor location:
        // it becomes its bare 12-byte full box, flags as they were.
        for (const heif::DataEntryText &text : m_meta.dataEntryTexts)
            cut(text.begin, text.end, text.type == fourcc("url ") ? "url location" : "urn name and location");
        for (const heif::Box &box : m_meta.dataInfoBoxes)
            cut(std::size_t(box.offset), std::size_t(box.end()), heif::typeName(box.type) + " box in dinf");
        cut(m_meta.drefTail.begin, m_meta.drefTail.end, "bytes after dref entries");
        if (m_meta.hdlrNameEnd > m_meta.hdlrNameBegin
            && !(m_meta.hdlrNameEnd - m_meta.hdlrNameBegin == 1 && bytes[m_meta.hdlrNameBegin] == 0))
            edits.push_back({m_meta.hdlrNameBegin, m_meta.hdlrNameEnd, {0}, "hdlr name"});

        std::string firstLabel; // of the first reference that goes
        const std::size_t keptReferences = keptReferenceCount(firstLabel);
        chooseAdditions(keptReferences > 0);

        std::uint64_t keptItems = 0;
        for (const heif::ItemInfo &item : m_meta.items) {
            const std::string label = removedLabel(item.id);
            if (!label.empty()) {
                cut(item.boxBegin, item.boxEnd, label);
                continue;
            }
            ++keptItems;
            if (item.nameEnd > item.nameBegin && bytes[item.nameBegin] != 0) {
                // A name without its zero byte, at the end of its box, gets one.
                std::vector<std::uint8_t> empty;
                if (bytes[item.nameEnd - 1] == 0)
                    empty.push_back(0);
                if (empty.size() < item.nameEnd - item.nameBegin)
                    edits.push_back({item.nameBegin, item.nameEnd, empty, "item names"});
            }
        }
        keptItems += m_added.size();
        if (keptItems != m_meta.items.size())
            edits.push_back({m_meta.iinfCountField, m_meta.iinfCountField + m_meta.iinfCountSize,
                             bigEndian(keptItems, m_meta.iinfCountSize), {}});

        std::uint64_t keptLocations = 0;
        for (const heif::Location &location : m_meta.locations) {
            const std::string label = removedLabel(location.itemId);
            if (label.empty())
                ++keptLocations;
            else
                cut(location.begin, location.end, label);
        }
        keptLocations += m_added.size();
        if (keptLocations != m_meta.locations.size())
            edits.push_back({m_meta.ilocCountField, m_meta.ilocCountField + m_meta.ilocCountSize,
                             bigEndian(keptLocations, m_meta.ilocCountSize), {}});

        // An iref that would be left empty goes whole.
        if (m_meta.irefEnd > m_meta.irefBegin && keptReferences == 0 && !m_meta.references.empty())
            cut(m_meta.irefBegin, m_meta.irefEnd, firstLabel);
        for (const heif::Reference &reference : m_meta.references) {
            if (keptReferences == 0)
                break;
            std::string label = removedLabel(reference.from);
            if (!label.empty()) {
                cut(reference.boxBegin, reference.boxEnd, label);
                continue;
            }
            std::vector<std::uint8_t> kept;
            std::uint64_t count = 0;
            for (const std::uint32_t to : reference.to) {
                const std::string toLabel = removedLabel(to);
                if (toLabel.empty()) {
                    const std::vector<std::uint8_t> id = bigEndian(to, reference.idSize);
                    kept.insert(kept.end(), id.begin(), id.end());
                    ++count;
                } else if (label.empty()) {
                    label = toLabel;
                }
            }
            if (label.empty())
                continue;
            if (count == 0) {
                cut(reference.boxBegin, reference.boxEnd, label);
            } else {
                edits.push_back({reference.countField, reference.countField + 2, bigEndian(count, 2), {}});
                edits.push_back({reference.firstTo, reference.boxEnd, kept, label});
            }
        }

        for (const heif::AssociationBox &box : m_meta.associations) {
            std::uint64_t keptEntries = 0;
            for (const heif::Association &entry : box.entries) {
                const std::string label = removedLabel(entry.itemId);
                if (label.empty())
                    ++keptEntries;
                else
                    cut(entry.begin, entry.end, label);
            }
            if (keptEntries != box.entries.size())
                edits.push_back({box.countField, box.countField + 4, bigEndian(keptEntries, 4), {}});
        }

        // Properties that go, and every association renumbered: an index
        // counts the properties before it in ipco.
        const std::vector<std::string> propertyLabels = removedProperties(m_meta, m_removed, m_choices.keepColour);
        std::vector<std::uint32_t> newIndex(m_meta.properties.size() + 1, 0);
        for (std::size_t i = 0; i < m_meta.properties.size(); ++i) {
            const heif::Property &property = m_meta.properties[i];
            newIndex[i + 1] = newIndex[i] + (propertyLabels[i].empty() ? 1 : 0);
            if (!propertyLabels[i].empty())
                cut(property.begin, property.end, propertyLabels[i]);
            else if (isIccProfile(property))
                m_keptProfiles.push_back(i);
        }
        for (const heif::AssociationBox &box : m_meta.associations) {
            const std::uint32_t essentialBit = box.indexSize == 2 ? 0x8000 : 0x80;
            for (const heif::Association &entry : box.entries) {
                if (m_removed.count(entry.itemId))
                    continue;
                std::vector<std::uint8_t> links;
                std::string label;
                std::size_t count = 0;
                for (const heif::PropertyLink &link : entry.links) {
                    if (link.index > 0 && !propertyLabels[link.index - 1].empty()) {
                        if (label.empty())
                            label = propertyLabels[link.index - 1];
                        continue;
                    }
                    const std::uint32_t index = link.index == 0 ? 0 : newIndex[link.index];
                    const std::vector<std::uint8_t> field =
                        bigEndian((link.essential ? essentialBit : 0) | index, box.indexSize);
                    links.insert(links.end(), field.begin(), field.end());
                    ++count;
                }
                links.insert(links.begin(), std::uint8_t(count));
                if (!std::equal(links.begin(), links.end(), bytes.begin() + std::ptrdiff_t(entry.countField),
                                bytes.begin() + std::ptrdiff_t(entry.end)))
                    edits.push_back({entry.countField, entry.end, std::move(links), label});
            }
        }

        const std::vector<Edit> inserts = additionEdits(keptReferences > 0);
        std::uint64_t grown = 0;
        for (const Edit &insert : inserts)
            grown += insert.bytes.size();

        Removals idat;
        for (const Payload &payload : m_idatPayloads) {
            cut(std::size_t(m_meta.idatBegin + payload.offset), std::size_t(m_meta.idatBegin + payload.offset + payload.size),
                payload.label);
            idat.add(payload.offset, payload.size);
        }
        idat.sort();

        std::sort(edits.begin(), edits.end(), editBefore);
        std::uint64_t shrink = 0;
        for (const Edit &edit : edits)
            shrink += edit.shrink();

        // Where the file's bytes land: what goes before them, the meta box's
        // lost bytes counted at its end.
        Removals file;
        for (const Payload &payload : m_filePayloads) {
            if (m_keptBoxes[payload.box]) // a removed box goes whole
                file.add(payload.offset, payload.size);
            if (payload.rewrittenItem != 0)
                file.insert(payload.offset, m_rewritten[payload.rewrittenItem].bytes.size());
        }
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            if (!m_keptBoxes[i])
                file.add(m_boxes[i].offset, m_boxes[i].size);
        }
        file.add(m_metaBox.end() - shrink, shrink);
        if (m_moovEdit) {
            for (const MoovEdit::Range &cut : m_moovEdit->moovCuts())
                file.add(cut.offset, cut.size);
        }
        file.insert(m_metaBox.offset + m_metaBox.headerSize, grown);
        file.sort();
        m_file = file;
        for (std::size_t i = 0; i < m_boxes.size(); ++i) {
            const heif::Box &box = m_boxes[i];
            if (!m_keptBoxes[i] || box.toEnd || box.headerSize != 8)
                continue;
            const std::uint64_t body = box.offset + box.headerSize;
            if (box.size - file.inside(body, box.end()) + file.insertedInside(body, box.end()) > 0xFFFFFFFFu) {
                unsupported(RefusalKind::OffsetCannotMove);
                return;
            }
        }

        // Offsets of the kept items, rewritten where they move.
        const auto patch = [&](std::size_t field, std::uint32_t size, std::uint64_t value) {
            if (size == 0 && value == 0)
                return true;
            if (size == 0 || (size < 8 && value >> (8 * size) != 0))
                return false;
            if (readBigEndian(bytes, field, size) != value)
                edits.push_back({field, field + size, bigEndian(value, size), {}});
            return true;
        };
        for (const heif::Location &location : m_meta.locations) {
            if (m_removed.count(location.itemId))
                continue;
            const Removals &space = location.constructionMethod == 1 ? idat : file;
            const std::uint64_t base = space.moved(location.baseOffset);
            bool ok = patch(location.baseOffsetField, m_meta.baseOffsetSize, base);
            for (const heif::Extent &extent : location.extents)
                ok = ok && patch(extent.offsetField, m_meta.offsetSize, space.moved(extent.offset) - base);
            const auto rewritten = m_rewritten.find(location.itemId);
            if (rewritten != m_rewritten.end())
                ok = ok && patch(location.extents[0].offsetField + m_meta.offsetSize, m_meta.lengthSize,
                                 rewritten->second.bytes.size());
            if (!ok) {
                unsupported(RefusalKind::OffsetCannotMove);
                return;
            }
        }
        // The added items' bytes: a new mdat after the kept boxes.
        m_addedAt = file.moved(m_ownEnd);
        std::vector<std::uint8_t> locations;
        std::uint64_t at = m_addedAt + 8;
        for (const Addition &addition : m_added) {
            if (!addLocation(addition, at, locations)) {
                unsupported(RefusalKind::OffsetCannotMove);
                return;
            }
            at += addition.bytes.size();
        }

        std::sort(edits.begin(), edits.end(), editBefore);
        std::vector<std::uint64_t> shrinkBefore(edits.size() + 1, 0); // sum of shrinks of edits[0..i)
        for (std::size_t i = 0; i < edits.size(); ++i)
            shrinkBefore[i + 1] = shrinkBefore[i] + edits[i].shrink();
        // Sizes of the boxes that lose bytes. Edits are whole boxes or lie
        // inside one leaf, so each is inside a box or holds it whole.
        std::vector<Edit> sizes;
        for (const heif::SizedBox &box : m_meta.sized) {
            const auto first = std::lower_bound(edits.begin(), edits.end(), box.begin,
                                                [](const Edit &e, std::size_t at) { return e.begin < at; });
            const auto last = std::lower_bound(first, edits.end(), box.end,
                                               [](const Edit &e, std::size_t at) { return e.begin < at; });
            if (first != edits.end() && first->begin == box.begin && first->end >= box.end)
                continue; // the box goes whole
            const std::uint64_t lost = shrinkBefore[std::size_t(last - edits.begin())]
                - shrinkBefore[std::size_t(first - edits.begin())];
            std::uint64_t gained = 0;
            for (const Edit &insert : inserts) {
                if (box.begin <= insert.into && insert.into < box.end && insert.begin <= box.end)
                    gained += insert.bytes.size();
            }
            if (lost != gained)
                sizes.push_back({box.begin, box.begin + 4,
                                 bigEndian(readBigEndian(bytes, box.begin, 4) - lost + gained, 4), {}});
        }
        edits.insert(edits.end(), sizes.begin(), sizes.end());
        for (Edit insert : inserts) {
            if (insert.begin == m_meta.ilocEntriesEnd && insert.into == m_meta.ilocBegin)
                insert.bytes = locations; // the entries, now that the offsets are known
            edits.push_back(std::move(insert));
        }
        // Insertions at one place stay in the order they were made.
        std::stable_sort(edits.begin(), edits.end(), editBefore);
        for (std::size_t i = 1; i < edits.size(); ++i) {
            if (edits[i].begin < edits[i - 1].end) {
                unsupported(RefusalKind::MetaPartsOverlap);
                return;
            }
        }
        m_edits = std::move(edits);
    }

    void writeMeta()
    {
        const std::vector<std::uint8_t> &bytes = m_meta.bytes;
        for (const std::size_t i : m_keptProfiles) {
            const heif::Property &property = m_meta.properties[i];
            // colr: box header, colour type, the profile.
            const std::string description = iccDescription(bytes.data() + property.begin + 12,
                                                           property.end - property.begin - 12);
            m_plan.note(KeptPart::How::Kept,
                        description.empty() ? "colr ICC profile" : "colr ICC profile \"" + description + "\"",
                        m_metaBox.offset + property.begin, property.end - property.begin);
        }
        if (m_edits.empty()) {
            m_plan.keep(m_metaBox.offset, m_metaBox.size);
            return;
        }
        std::vector<std::uint8_t> out;
        out.reserve(bytes.size());
        std::size_t at = 0;
        std::vector<std::pair<std::string, std::uint64_t>> lost; // label, bytes, in order of first cut
        for (const Edit &edit : m_edits) {
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(edit.begin));
            out.insert(out.end(), edit.bytes.begin(), edit.bytes.end());
            at = edit.end;
            if (edit.shrink() == 0)
                continue;
            auto it = std::find_if(lost.begin(), lost.end(), [&edit](const auto &l) { return l.first == edit.label; });
            if (it == lost.end())
                lost.push_back({edit.label, edit.shrink()});
            else
                it->second += edit.shrink();
        }
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.end());
        // The made meta stands for the first bytes of the old one; what it
        // lost is listed after it, by what it was. What it gained (added
        // items) stands for no bytes of the old one.
        std::uint64_t lostBytes = 0;
        for (const auto &part : lost)
            lostBytes += part.second;
        const std::uint64_t standsFor = m_metaBox.size - lostBytes;
        std::vector<std::uint8_t> gained(out.begin() + std::ptrdiff_t(standsFor), out.end());
        out.resize(std::size_t(standsFor));
        m_plan.make(std::move(out), m_metaBox.offset, standsFor);
        if (!gained.empty())
            m_plan.make(std::move(gained), m_metaBox.offset + standsFor, 0);
        std::uint64_t cursor = m_metaBox.offset + standsFor;
        for (const auto &[label, size] : lost) {
            m_plan.remove(label, cursor, size);
            cursor += size;
        }
    }

    void writePlan(const heif::TopLevel &top)
    {
        std::sort(m_filePayloads.begin(), m_filePayloads.end());
        std::size_t next = 0;
        for (std::size_t i = 0; i < top.boxes.size(); ++i) {
            const heif::Box &box = top.boxes[i];
            if (box.type == fourcc("meta")) {
                writeMeta();
                continue;
            }
            if (box.type == fourcc("moov") && m_moovEdit) {
                // The chunks move with every byte removed before them, the
                // meta box's and the items' as much as the movie's own.
                m_moovEdit->write(m_plan, [this](std::uint64_t x) { return m_file.moved(x); });
                continue;
            }
            const bool kept = m_keptBoxes[i];
            // A removed box is listed by its own name, and the removed items it held by theirs.
            const std::string boxLabel = box.type == fourcc("mpvd") ? "appended MP4 video"
                                                                    : heif::typeName(box.type) + " box";
            std::uint64_t at = box.offset;
            const std::uint64_t lost = kept ? m_file.inside(box.offset + box.headerSize, box.end()) : 0;
            const std::uint64_t gained = kept ? m_file.insertedInside(box.offset + box.headerSize, box.end()) : 0;
            if (kept && lost != gained && !box.toEnd && box.type != fourcc("ftyp")) {
                std::vector<std::uint8_t> header(box.headerSize);
                std::size_t got = 0;
                if (const std::error_code error = m_source.read(box.offset, header.data(), header.size(), got)) {
                    m_readError = error;
                    return;
                }
                const std::vector<std::uint8_t> size =
                    box.headerSize == 16 ? bigEndian(box.size - lost + gained, 8) : bigEndian(box.size - lost + gained, 4);
                std::copy(size.begin(), size.end(), header.begin() + (box.headerSize == 16 ? 8 : 0));
                m_plan.make(std::move(header), box.offset, box.headerSize);
                at += box.headerSize;
            }
            const auto keepOrRemove = [&](std::uint64_t end) {
                if (end <= at)
                    return;
                if (kept)
                    m_plan.keep(at, end - at);
                else
                    m_plan.remove(boxLabel, at, end - at);
            };
            for (; next < m_filePayloads.size() && m_filePayloads[next].offset < box.end(); ++next) {
                const Payload &payload = m_filePayloads[next];
                keepOrRemove(payload.offset);
                m_plan.remove(payload.label, payload.offset, payload.size);
                if (payload.rewrittenItem != 0) {
                    const Rewrite &rewrite = m_rewritten[payload.rewrittenItem];
                    m_plan.note(KeptPart::How::Written, rewrite.writtenLabel, payload.offset, rewrite.bytes.size());
                    m_plan.make(rewrite.bytes, payload.offset, 0);
                }
                at = payload.offset + payload.size;
            }
            keepOrRemove(box.end());
        }
        if (!m_added.empty()) {
            // Where editMeta put the added items' offsets; any other place is a fault here.
            if (m_plan.outputSize() != m_addedAt) {
                unsupported(RefusalKind::OffsetCannotMove);
                return;
            }
            std::uint64_t size = 8;
            for (const Addition &addition : m_added)
                size += addition.bytes.size();
            std::vector<std::uint8_t> mdat = bigEndian(size, 4);
            for (const char c : {'m', 'd', 'a', 't'})
                mdat.push_back(std::uint8_t(c));
            for (const Addition &addition : m_added) {
                m_plan.note(KeptPart::How::Written, addition.label, m_ownEnd, addition.bytes.size());
                mdat.insert(mdat.end(), addition.bytes.begin(), addition.bytes.end());
            }
            m_plan.make(std::move(mdat), m_ownEnd, 0);
        }
        // After this file's boxes: data appended to it, or bytes no box frames.
        // A motion photo's video kept by choice ends the file.
        const std::uint64_t appendedEnd = m_motion.kept ? m_motion.offset : m_source.size();
        if (m_ownEnd < appendedEnd) {
            std::string label;
            if (const std::error_code error = appendedLabel(label)) {
                m_readError = error;
                return;
            }
            m_plan.remove(label, m_ownEnd, appendedEnd - m_ownEnd);
        }
        if (m_motion.kept)
            mergeMotionVideo(m_motion, m_plan);
    }

    // What the bytes after this file's boxes are, by how they start.
    std::error_code appendedLabel(std::string &label) const
    {
        std::uint8_t head[AppendedProbeSize] = {};
        std::size_t got = 0;
        const std::uint64_t left = m_source.size() - m_ownEnd;
        if (const std::error_code error
            = m_source.read(m_ownEnd, head, std::size_t(std::min<std::uint64_t>(left, sizeof head)), got))
            return error;
        label = vantelle::appendedLabel(head, got);
        return {};
    }

public:
    std::error_code readError() const { return m_readError; }

private:
    const ByteSource &m_source;
    const PlanChoices &m_choices;
    Plan &m_plan;
    std::uint64_t m_ownEnd = 0; // where this file's boxes end
    Refusal m_broken;            // why they end before the file does, when they do
    heif::Refusal m_refusal;
    heif::Box m_metaBox;
    heif::Meta m_meta;
    heif::Box m_moovBox;       // an image sequence's
    bool m_hasMoov = false;
    bool m_movieOnly = false;  // a sequence without meta: planned as a movie
    movie::Moov m_moov;
    std::unique_ptr<MoovEdit> m_moovEdit;
    std::map<std::uint32_t, std::string> m_removed;
    struct Rewrite {
        std::vector<std::uint8_t> bytes;
        std::string writtenLabel, removedLabel;
    };
    std::map<std::uint32_t, Rewrite> m_rewritten; // items kept with new bytes in their old place
    std::vector<Addition> m_added; // items added, Exif first; their bytes in a new mdat at the end
    std::uint64_t m_addedAt = 0;   // where that mdat starts in the output
    MotionFacts m_motionFacts;     // what the primary's XMP item announces
    MotionVideo m_motion;          // a motion photo's video kept by choice
    bool m_motionAnnouncedByAddition = false; // its XMP item is among m_added
    std::vector<heif::Box> m_boxes;
    std::vector<bool> m_keptBoxes;
    std::vector<Payload> m_filePayloads, m_idatPayloads;
    std::vector<Edit> m_edits;
    std::vector<std::size_t> m_keptProfiles; // ICC profiles the choices keep, by position in ipco
    Removals m_file;
    std::error_code m_readError;
};

} // namespace

std::error_code planHeif(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    HeifPlanner planner(source, choices, plan);
    const std::error_code error = planner.run();
    return error ? error : planner.readError();
}

} // namespace vantelle
