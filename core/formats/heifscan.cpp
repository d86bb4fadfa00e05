/*
 * Reads the box structure of a HEIF or AVIF file and notes where in it things lie, so that other
 * code can plan changes by position. The file is first walked box by box through a byte window; a
 * meta box is then copied to memory whole and parsed there, each kind of child box by its own
 * method. These methods share one Meta to fill and one Refusal, and a set refusal ends the walk.
 * References to outside data are settled only after the children are read, since iloc may come
 * before or after dinf. A result counts only when its refusal is empty; error codes are kept for
 * failed reads.
 */
#include "formats/heifscan.h"

#include "formats/labeltext.h"

#include <algorithm>
#include <set>

namespace heif {

namespace {

// The brands of still images in HEIF: HEVC, AVIF, and the structural ones.
constexpr FourCC Brands[] = {fourcc("heic"), fourcc("heix"), fourcc("heim"), fourcc("heis"), fourcc("hevc"), fourcc("hevs"),
                             fourcc("hevx"), fourcc("mif1"), fourcc("msf1"), fourcc("avif"), fourcc("avis"),
                             fourcc("mif2"), fourcc("mif3"), fourcc("miaf")};

// Far more items than any real image has (a 48-tile photo has about 60);
// bounds the work a hostile meta box can ask for.
constexpr std::size_t MaxItems = 100000;
// And as many references, associations and extents per item, at most.
constexpr std::size_t MaxEntries = 4 * MaxItems;
// A photo has a handful of top-level boxes; a file of a million tiny ones is
// not planned box by box.
constexpr std::size_t MaxTopLevelBoxes = 100000;

// Big-endian, the byte order of box fields. The casts come before the shifts because a byte is
// promoted to signed int, where a first byte of 0x80 or more shifted by 24 would not fit. The
// caller has checked that four bytes are there.
std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The high word comes first, so it takes the upper 32 bits; needs eight readable bytes at p.
std::uint64_t be64(const std::uint8_t *p)
{
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

bool isBrand(FourCC brand)
{
    return std::find(std::begin(Brands), std::end(Brands), brand) != std::end(Brands);
}

// Reads fields of a box held in memory, from begin up to end; any read past
// end sets the failure and gives zeros.
class Fields {
public:
    // Needs begin <= end <= bytes.size(), or the subtractions below wrap. Callers pass a box start
    // plus 8, which holds because childBox refuses sizes under 8. The vector is kept by reference
    // and has to outlive the reader.
    Fields(const std::vector<std::uint8_t> &bytes, std::size_t begin, std::size_t end)
        : m_bytes(bytes), m_at(begin), m_end(end) {}
    std::size_t at() const { return m_at; }
    std::size_t end() const { return m_end; }
    std::size_t left() const { return m_end - m_at; }
    bool failed() const { return m_failed; }

    // A big-endian number of up to 8 bytes. A size of 0 reads nothing and gives 0, which iloc
    // relies on for the fields it leaves out.
    std::uint64_t number(std::uint32_t size)
    {
        if (!take(size))
            return 0;
        std::uint64_t value = 0;
        // take has already moved m_at past the field, so the bytes are found by counting back from
        // it. The bytes 01 02 give 1 << 8 | 2 = 258.
        for (std::uint32_t i = 0; i < size; ++i)
            value = value << 8 | m_bytes[m_at - size + i];
        return value;
    }
    std::uint8_t u8() { return std::uint8_t(number(1)); }
    std::uint16_t u16() { return std::uint16_t(number(2)); }
    std::uint32_t u32() { return std::uint32_t(number(4)); }
    bool skip(std::size_t n) { return take(n); }
    // A string up to and with its zero byte, or to the end of the box when
    // it has none; gives where it ends.
    std::size_t string(std::string *text = nullptr)
    {
        // Running into the end is not a failure here, unlike in the other reads: the text up to
        // the end counts as the string. After an earlier failure m_at equals m_end and the loop
        // does not run.
        while (m_at < m_end) {
            const std::uint8_t c = m_bytes[m_at++];
            if (c == 0)
                break;
            if (text)
                text->push_back(char(c));
        }
        return m_at;
    }

private:
    // The single bounds check behind number and skip. The failure sticks, so a caller can read
    // several fields in a row and test failed() once after them.
    bool take(std::size_t n)
    {
        // Compares with what is left instead of adding n to m_at, as that sum could wrap for a
        // large n.
        if (m_failed || n > m_end - m_at) {
            m_failed = true;
            // Moving to the end makes left() 0, so a count tested against it after a failure is
            // refused unless it is 0.
            m_at = m_end;
            return false;
        }
        m_at += n;
        return true;
    }

    const std::vector<std::uint8_t> &m_bytes;
    std::size_t m_at;
    std::size_t m_end;
    bool m_failed = false;
};

// A box inside the meta bytes at begin, no further than end.
bool childBox(const std::vector<std::uint8_t> &bytes, std::size_t begin, std::size_t end, Box &box,
              Refusal &refusal)
{
    // Needs begin <= end. An empty range is refused too, which is how itemInfos finds a count
    // larger than the number of boxes present.
    if (end - begin < 8) {
        refusal.set(RefusalKind::BoxHeaderCutShortInMeta);
        return false;
    }
    box.offset = begin;
    // Read before the size is judged, so that the refusals below can name the box.
    box.type = be32(bytes.data() + begin + 4);
    const std::uint32_t size = be32(bytes.data() + begin);
    // Sizes 1 and 0 are codes, not lengths: a 64-bit size follows, or the box runs to the end.
    // They are tested before the range check, which would report them as a box past its parent.
    if (size == 1) {
        refusal.set(RefusalKind::LargeBoxInMeta);
        return false;
    }
    if (size == 0) {
        refusal.set(RefusalKind::BoxWithoutSizeInMeta, typeName(box.type));
        return false;
    }
    // The lower bound makes every loop over child boxes advance by at least 8 bytes; the upper one
    // keeps each box inside its parent, so its end can be used as a limit without another check.
    if (size < 8 || size > end - begin) {
        refusal.set(RefusalKind::BoxPastParent, typeName(box.type));
        return false;
    }
    box.size = size;
    box.headerSize = 8;
    return true;
}

// Walks the meta box once and fills Meta with positions relative to its first byte. parse comes
// first, then finish. The methods report through m_refusal alone, and Meta may be half filled when
// it is set.
class MetaParser {
public:
    MetaParser(Meta &meta, Refusal &refusal) : m_meta(meta), m_bytes(meta.bytes), m_refusal(refusal) {}

    void parse()
    {
        // An 8-byte header and 4 bytes of version and flags; the version is the byte at 8 and the
        // children start at 12.
        if (m_bytes.size() < 12) {
            damaged(RefusalKind::BoxTooShort, "meta");
            return;
        }
        if (m_bytes[8] != 0) {
            unsupported(RefusalKind::MetaVersion, std::to_string(m_bytes[8]));
            return;
        }
        // The meta box itself is the first entry, ahead of the boxes nested in it.
        m_meta.sized.push_back({0, m_bytes.size()});
        std::set<FourCC> seen;
        std::size_t p = 12;
        // The handlers called below return nothing, so their refusals are noticed here before the
        // next child is read.
        while (p < m_bytes.size() && !m_refusal) {
            Box box;
            if (!childBox(m_bytes, p, m_bytes.size(), box, m_refusal))
                return;
            m_meta.children.push_back(box);
            const std::size_t begin = p, end = p + std::size_t(box.size);
            p = end;
            const FourCC t = box.type;
            // These boxes fill fields that Meta holds once, such as ilocBegin or primaryItem; a
            // second box would overwrite them while its entries were added to those of the first.
            // Boxes such as free or uuid may repeat.
            const bool single = t == fourcc("hdlr") || t == fourcc("pitm") || t == fourcc("iloc")
                || t == fourcc("iinf") || t == fourcc("iref") || t == fourcc("iprp") || t == fourcc("idat")
                || t == fourcc("dinf") || t == fourcc("grpl");
            if (single && !seen.insert(t).second) {
                unsupported(RefusalKind::TwoBoxesInMeta, typeName(t));
                return;
            }
            if (t == fourcc("hdlr"))
                handler(begin, end);
            else if (t == fourcc("pitm"))
                primary(begin, end);
            else if (t == fourcc("iloc"))
                locations(begin, end);
            else if (t == fourcc("iinf"))
                itemInfos(begin, end);
            else if (t == fourcc("iref"))
                references(begin, end);
            else if (t == fourcc("iprp"))
                properties(begin, end);
            else if (t == fourcc("idat")) {
                m_meta.hasIdat = true;
                // idat has no version and flags, so its data start right after the 8-byte header.
                // Extents with construction method 1 count from here.
                m_meta.idatBegin = begin + 8;
                m_meta.idatEnd = end;
                m_meta.sized.push_back({begin, end});
            } else if (t == fourcc("dinf"))
                dataInfo(begin, end);
            else if (t == fourcc("grpl"))
                groups(begin, end);
            else if (!(t == fourcc("uuid") || t == fourcc("free") || t == fourcc("skip") || t == fourcc("xml ")
                       || t == fourcc("bxml")))
                unsupported(RefusalKind::BoxInMeta, typeName(t));
        }
        if (m_refusal)
            return;
        // Without these three there is no handler type, no item list or no item positions to work
        // from. pitm is not demanded; hasPrimary tells whether it was there.
        if (!seen.count(fourcc("hdlr")) || !seen.count(fourcc("iinf")) || !seen.count(fourcc("iloc")))
            unsupported(RefusalKind::MetaWithoutParts);
    }

private:
    void damaged(RefusalKind kind, std::string what = std::string()) { m_refusal.set(kind, std::move(what)); }
    void unsupported(RefusalKind kind, std::string what = std::string()) { m_refusal.set(kind, std::move(what)); }

    // Version and flags of a full box; false when it is cut short.
    bool fullBox(Fields &f, std::uint8_t &version, std::uint32_t &flags, const char *name)
    {
        // The version is the top byte and the flags are the other three: 0x02000001 is version 2
        // with flags 1. A failed read gives 0 for both, so the result has to be tested before they
        // are used.
        const std::uint32_t word = f.u32();
        version = std::uint8_t(word >> 24);
        flags = word & 0xFFFFFF;
        if (f.failed())
            damaged(RefusalKind::BoxTooShort, name);
        return !f.failed();
    }

    void handler(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "hdlr"))
            return;
        // Passes over the predefined field before the handler type; the 12 bytes skipped after it
        // are reserved.
        f.skip(4);
        const std::uint32_t type = f.u32();
        f.skip(12);
        // Tested before the type is compared, since a cut box would give type 0 and be reported as
        // a wrong handler.
        if (f.failed()) {
            damaged(RefusalKind::BoxTooShort, "hdlr");
            return;
        }
        if (type != fourcc("pict")) {
            unsupported(RefusalKind::HandlerNotPict, typeName(type));
            return;
        }
        // The name starts 32 bytes into the box (8 header, 4 version and flags, 4 + 4 + 12 fields)
        // and is taken to run to the end of the box, whether or not a zero byte comes earlier.
        m_meta.hdlrNameBegin = f.at();
        m_meta.hdlrNameEnd = end;
        m_meta.sized.push_back({begin, end});
    }

    void primary(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "pitm"))
            return;
        // Version 0 has a 16-bit item ID, later ones a 32-bit one. The field is filled before the
        // failure test, so its value means something only without a refusal.
        m_meta.primaryItem = version == 0 ? f.u16() : f.u32();
        m_meta.hasPrimary = true;
        if (f.failed())
            damaged(RefusalKind::BoxTooShort, "pitm");
    }

    // Reads the field widths, then one entry for each item with its extents. Positions of the
    // offset fields are kept beside their values, so that offsets can be rewritten in place.
    void locations(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "iloc"))
            return;
        if (version > 2) {
            unsupported(RefusalKind::IlocVersion, std::to_string(version));
            return;
        }
        m_meta.ilocVersion = version;
        const std::uint8_t sizes = f.u8();
        const std::uint8_t sizes2 = f.u8();
        // Each byte packs two widths: 0x44 means 4-byte offsets and 4-byte lengths.
        m_meta.offsetSize = sizes >> 4;
        m_meta.lengthSize = sizes & 15;
        m_meta.baseOffsetSize = sizes2 >> 4;
        // The low half is an index width only from version 1 on; in version 0 it is reserved and
        // ignored, so no index bytes are skipped.
        const std::uint32_t indexSize = version >= 1 ? (sizes2 & 15) : 0;
        m_meta.indexSize = indexSize;
        m_meta.ilocBegin = begin;
        // The format allows just these widths. Holding to them also keeps number() within its 64
        // bits. A cut box gives widths of 0, passes here and is caught by the failure test after
        // the count.
        for (const std::uint32_t size : {m_meta.offsetSize, m_meta.lengthSize, m_meta.baseOffsetSize, indexSize}) {
            if (size != 0 && size != 4 && size != 8) {
                unsupported(RefusalKind::IlocFieldSize, std::to_string(size));
                return;
            }
        }
        m_meta.ilocCountField = f.at();
        m_meta.ilocCountSize = version < 2 ? 2 : 4;
        const std::uint32_t count = version < 2 ? f.u16() : f.u32();
        if (f.failed()) {
            damaged(RefusalKind::BoxTooShort, "iloc");
            return;
        }
        // Each entry takes at least 6 bytes: a count beyond the box is damage,
        // found before anything is allocated for it.
        if (count > f.left() / 6) {
            // The 6 bytes are item ID, data reference and extent count at 2 bytes each, the
            // smallest entry of version 0. With 14 bytes left, 14 / 6 = 2, so a count of 3 is
            // refused.
            damaged(RefusalKind::CountPastBox, "iloc");
            return;
        }
        if (count > MaxItems) {
            unsupported(RefusalKind::TooManyItems);
            return;
        }
        m_meta.locations.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Location location;
            location.begin = f.at();
            location.itemId = version < 2 ? f.u16() : f.u32();
            // The method is in the low 4 bits of the 16-bit field; version 0 has no such field and
            // keeps the default 0, a file offset.
            if (version >= 1)
                location.constructionMethod = std::uint8_t(f.u16() & 15);
            // Counts dref entries from 1; 0 means the file itself.
            const std::uint16_t dataReference = f.u16();
            location.baseOffsetField = f.at();
            location.baseOffset = f.number(m_meta.baseOffsetSize);
            const std::uint16_t extentCount = f.u16();
            // Tested before the extents are read, so the loop below stays inside the box. With
            // 4-byte offsets and lengths, 20 bytes left allow 20 / 8 = 2 extents. The max avoids
            // dividing by zero when all the widths are 0.
            if (f.failed() || extentCount > f.left() / std::max<std::uint32_t>(1, m_meta.offsetSize + m_meta.lengthSize + indexSize)) {
                damaged(RefusalKind::EntryPastBox, "iloc");
                return;
            }
            // Summed over all items: each count is at most 65535, but many items together could
            // still ask for far more.
            m_extents += extentCount;
            if (m_extents > MaxEntries) {
                unsupported(RefusalKind::TooManyExtents);
                return;
            }
            // Without a length field every extent would read as length 0, and the bytes it covers
            // would be unknown.
            if (extentCount > 0 && m_meta.lengthSize == 0) {
                unsupported(RefusalKind::ExtentWithoutLength);
                return;
            }
            // Other methods, such as offsets into another item, do not give a position in the file
            // or in idat.
            if (location.constructionMethod > 1) {
                unsupported(RefusalKind::ConstructedItem, std::to_string(location.constructionMethod));
                return;
            }
            // When iloc comes before dinf, selfContainedData is still empty and every nonzero
            // reference waits. When dinf came first, only those it does not confirm as this file
            // are kept, and finish refuses them.
            if (dataReference != 0 && (dataReference > m_meta.selfContainedData.size() || !m_meta.selfContainedData[dataReference - 1])) {
                // Checked again once dinf is read, whatever the box order.
                m_pendingReferences.push_back(dataReference);
            }
            for (std::uint16_t e = 0; e < extentCount; ++e) {
                // The extent index is not kept, but its width has to be passed over to reach the
                // offset; it is 0 bytes in version 0.
                f.skip(indexSize);
                Extent extent;
                extent.offsetField = f.at();
                const std::uint64_t offset = f.number(m_meta.offsetSize);
                extent.length = f.number(m_meta.lengthSize);
                // The complement is the largest value that can be added without wrapping. In 8
                // bits, a base of 0xF0 has the complement 0x0F, so an offset of 0x10 is refused.
                if (offset > ~location.baseOffset) {
                    damaged(RefusalKind::IlocOffsetOverflows);
                    return;
                }
                extent.offset = location.baseOffset + offset;
                location.extents.push_back(extent);
            }
            location.end = f.at();
            if (f.failed()) {
                damaged(RefusalKind::EntryPastBox, "iloc");
                return;
            }
            m_meta.locations.push_back(std::move(location));
        }
        // May lie before the end of the box; bytes after the last entry are accepted.
        m_meta.ilocEntriesEnd = f.at();
        m_meta.sized.push_back({begin, end});
    }

    void itemInfos(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "iinf"))
            return;
        m_meta.iinfBegin = begin;
        m_meta.iinfEnd = end;
        m_meta.iinfCountField = f.at();
        m_meta.iinfCountSize = version == 0 ? 2 : 4;
        const std::uint32_t count = version == 0 ? f.u16() : f.u32();
        if (f.failed()) {
            damaged(RefusalKind::BoxTooShort, "iinf");
            return;
        }
        // Each entry is a box with at least an 8-byte header, so the count is bounded before
        // reserve uses it.
        if (count > f.left() / 8 || count > MaxItems) {
            damaged(RefusalKind::CountPastBox, "iinf");
            return;
        }
        m_meta.sized.push_back({begin, end});
        m_meta.items.reserve(count);
        // From here childBox checks each entry against the end of iinf. If the count promises more
        // entries than there are, it meets an empty range and refuses.
        std::size_t p = f.at();
        for (std::uint32_t i = 0; i < count; ++i) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            if (box.type != fourcc("infe")) {
                unsupported(RefusalKind::BoxInIinf, typeName(box.type));
                return;
            }
            if (!itemInfo(p, p + std::size_t(box.size)))
                return;
            p += std::size_t(box.size);
        }
        // Bytes after the counted entries could be items that no count mentions, so they are
        // refused and not passed over.
        if (p != end)
            unsupported(RefusalKind::IinfOverCount);
    }

    // Parses one infe box and adds it to the items. Gives false after setting a refusal, so that
    // itemInfos stops at once.
    bool itemInfo(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "infe"))
            return false;
        // Versions 0 and 1 have another layout without the item type, so the reads below would not
        // fit them.
        if (version < 2 || version > 3) {
            unsupported(RefusalKind::InfeVersion, std::to_string(version));
            return false;
        }
        ItemInfo item;
        item.boxBegin = begin;
        item.boxEnd = end;
        // Flag 1 marks an item that is not meant to be shown.
        item.hidden = flags & 1;
        item.id = version == 2 ? f.u16() : f.u32();
        const std::uint16_t protection = f.u16();
        item.type = f.u32();
        if (f.failed()) {
            damaged(RefusalKind::BoxTooShort, "infe");
            return false;
        }
        // A nonzero value means the item's data are protected, for example encrypted.
        if (protection != 0) {
            unsupported(RefusalKind::ProtectedItem);
            return false;
        }
        // nameBegin has to be taken before string() moves on; nameEnd is then just past the zero
        // byte, or the end of the box when there is none.
        item.nameBegin = f.at();
        item.nameEnd = f.string();
        // A content type follows the name only in mime items. It stays empty when the box ends
        // after the name.
        if (item.type == fourcc("mime"))
            f.string(&item.contentType);
        m_meta.sized.push_back({begin, end});
        m_meta.items.push_back(std::move(item));
        return true;
    }

    void references(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "iref"))
            return;
        if (version > 1) {
            unsupported(RefusalKind::IrefVersion, std::to_string(version));
            return;
        }
        m_meta.sized.push_back({begin, end});
        m_meta.irefBegin = begin;
        m_meta.irefEnd = end;
        // The version of iref sets the ID width for all the references in it, both the from-ID and
        // the list of to-IDs.
        const std::uint32_t idSize = version == 0 ? 2 : 4;
        m_meta.irefIdSize = idSize;
        std::size_t p = f.at();
        while (p < end) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            if (m_meta.references.size() == MaxEntries) {
                unsupported(RefusalKind::TooManyReferences);
                return;
            }
            Reference reference;
            reference.type = box.type;
            reference.boxBegin = p;
            reference.boxEnd = p + std::size_t(box.size);
            reference.idSize = idSize;
            // A reader of its own, ending with this box, so that a wrong count cannot run into the
            // next reference.
            Fields r(m_bytes, p + 8, reference.boxEnd);
            reference.from = std::uint32_t(r.number(idSize));
            reference.countField = r.at();
            const std::uint16_t count = r.u16();
            reference.firstTo = r.at();
            // With 2-byte IDs, a 14-byte box holds the header (8), the from-ID (2), the count (2)
            // and one to-ID (2). A count of 2 is refused, as 2 / 2 = 1.
            if (r.failed() || count > r.left() / idSize) {
                damaged(RefusalKind::ReferencePastBox, typeName(box.type));
                return;
            }
            for (std::uint16_t i = 0; i < count; ++i)
                reference.to.push_back(std::uint32_t(r.number(idSize)));
            // The count and the box size have to agree exactly; what spare bytes mean is unknown.
            if (r.left() != 0) {
                unsupported(RefusalKind::ReferenceWithTail, typeName(box.type));
                return;
            }
            m_meta.sized.push_back({reference.boxBegin, reference.boxEnd});
            m_meta.references.push_back(std::move(reference));
            p += std::size_t(box.size);
        }
    }

    void properties(std::size_t begin, std::size_t end)
    {
        m_meta.sized.push_back({begin, end});
        bool sawContainer = false;
        // iprp and ipco are plain boxes without version and flags, so their children start right
        // after the 8-byte header.
        std::size_t p = begin + 8;
        while (p < end && !m_refusal) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            const std::size_t boxEnd = p + std::size_t(box.size);
            // Several ipma boxes are allowed, and each adds its own AssociationBox; their order
            // relative to ipco does not matter, because links are kept as bare indexes.
            if (box.type == fourcc("ipma")) {
                associations(p, boxEnd);
            } else if (box.type == fourcc("ipco")) {
                // Indexes count the properties of one ipco; a second makes them ambiguous.
                if (sawContainer) {
                    unsupported(RefusalKind::TwoIpcoBoxes);
                    return;
                }
                sawContainer = true;
                propertyContainer(p, boxEnd);
            } else {
                unsupported(RefusalKind::BoxInIprp, typeName(box.type));
            }
            p = boxEnd;
        }
    }

    // Records each property box whatever its type. Links name properties by position, so leaving
    // one out would shift the index of all that follow.
    void propertyContainer(std::size_t begin, std::size_t end)
    {
        m_meta.sized.push_back({begin, end});
        std::size_t p = begin + 8;
        while (p < end) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            if (m_meta.properties.size() == MaxEntries) {
                unsupported(RefusalKind::TooManyProperties);
                return;
            }
            Property property;
            property.type = box.type;
            property.begin = p;
            property.end = p + std::size_t(box.size);
            // The colour type is the first 4 bytes after the header, hence the 12. In a shorter
            // box it stays 0, with no refusal.
            if (box.type == fourcc("colr") && box.size >= 12)
                property.colourType = be32(m_bytes.data() + p + 8);
            m_meta.properties.push_back(property);
            p = property.end;
        }
    }

    void associations(std::size_t begin, std::size_t end)
    {
        Fields f(m_bytes, begin + 8, end);
        std::uint8_t version = 0;
        std::uint32_t flags = 0;
        if (!fullBox(f, version, flags, "ipma"))
            return;
        AssociationBox box;
        box.countField = f.at();
        const std::uint32_t count = f.u32();
        // The smallest entry is a 2-byte item ID and a 1-byte link count. For 4-byte IDs this
        // bound is loose, and the test in the loop catches the rest.
        if (f.failed() || count > f.left() / 3) {
            damaged(RefusalKind::CountPastBox, "ipma");
            return;
        }
        // Kept across all ipma boxes, so that the limit holds for their sum and not for each
        // alone.
        m_associationEntries += count;
        if (m_associationEntries > MaxEntries) {
            unsupported(RefusalKind::TooManyAssociations);
            return;
        }
        // Flag 1 widens each link to two bytes, for indexes above 127.
        box.indexSize = (flags & 1) ? 2 : 1;
        box.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            Association entry;
            entry.begin = f.at();
            entry.itemId = version < 1 ? f.u16() : f.u32();
            entry.countField = f.at();
            const std::uint8_t n = f.u8();
            if (f.failed() || n > f.left() / box.indexSize) {
                damaged(RefusalKind::EntryPastBox, "ipma");
                return;
            }
            for (std::uint8_t k = 0; k < n; ++k) {
                const std::uint32_t value = std::uint32_t(f.number(box.indexSize));
                // The top bit says whether the property is essential and the rest is the index: in
                // one byte, 0x83 & 0x7F = 3 with the bit set, so property 3 is essential. In two
                // bytes the same link is 0x8003.
                const std::uint32_t high = box.indexSize == 2 ? 0x8000 : 0x80;
                entry.links.push_back({value & (high - 1), (value & high) != 0});
            }
            entry.end = f.at();
            box.entries.push_back(std::move(entry));
        }
        m_meta.sized.push_back({begin, end});
        m_meta.associations.push_back(std::move(box));
    }

    // dinf holds one dref, whose entries say where item data are: url and
    // urn entries flagged "this file" (flag 1), whose name and location,
    // when they carry any, are of no use; entries of another kind are not
    // read. Other boxes in dinf, and bytes in dref after its entries, are
    // noted for the planner to cut.
    void dataInfo(std::size_t begin, std::size_t end)
    {
        m_meta.sized.push_back({begin, end});
        bool drefSeen = false;
        std::size_t p = begin + 8;
        while (p < end) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            const std::size_t boxEnd = p + std::size_t(box.size);
            if (box.type != fourcc("dref")) {
                m_meta.dataInfoBoxes.push_back(box);
                p = boxEnd;
                continue;
            }
            if (drefSeen) {
                unsupported(RefusalKind::TwoDrefBoxes);
                return;
            }
            drefSeen = true;
            m_meta.sized.push_back({p, boxEnd});
            Fields f(m_bytes, p + 8, boxEnd);
            std::uint8_t version = 0;
            std::uint32_t flags = 0;
            if (!fullBox(f, version, flags, "dref"))
                return;
            const std::uint32_t count = f.u32();
            // An entry takes at least 12 bytes: its header, then version and flags.
            if (f.failed() || count > f.left() / 12) {
                damaged(RefusalKind::CountPastBox, "dref");
                return;
            }
            std::size_t q = f.at();
            for (std::uint32_t i = 0; i < count; ++i) {
                Box entry;
                if (!childBox(m_bytes, q, boxEnd, entry, m_refusal))
                    return;
                const std::size_t entryEnd = q + std::size_t(entry.size);
                if (entry.type != fourcc("url ") && entry.type != fourcc("urn ")) {
                    unsupported(RefusalKind::DataReferenceType, typeName(entry.type));
                    return;
                }
                // Needed before the flags are read at q + 8, since childBox promises only 8 bytes.
                if (entry.size < 12) {
                    damaged(RefusalKind::BoxTooShort, typeName(entry.type));
                    return;
                }
                const bool self = (be32(m_bytes.data() + q + 8) & 1) != 0;
                // Entries flagged as elsewhere are added too, so that data reference n is found at
                // n - 1.
                m_meta.selfContainedData.push_back(self);
                // 12 bytes is an entry with nothing after its flags; anything beyond is the name
                // or location. An entry of 30 bytes has 18 of them, from q + 12 to its end.
                if (self && entry.size > 12) {
                    m_meta.sized.push_back({q, entryEnd});
                    m_meta.dataEntryTexts.push_back({entry.type, q + 12, entryEnd});
                }
                q = entryEnd;
            }
            if (q < boxEnd)
                m_meta.drefTail = {q, boxEnd};
            p = boxEnd;
        }
        // Settles what an iloc read before this dinf left open. A dinf without a dref confirms
        // nothing, so every waiting reference is refused.
        for (const std::uint16_t index : m_pendingReferences) {
            if (index > m_meta.selfContainedData.size() || !m_meta.selfContainedData[index - 1])
                unsupported(RefusalKind::DataInOtherFile);
        }
        // Emptied so that finish sees only references that were added after dinf.
        m_pendingReferences.clear();
    }

    // Puts the entity IDs of all groups in one flat list; which group an ID came from, and the
    // group's type, are not kept.
    void groups(std::size_t begin, std::size_t end)
    {
        std::size_t p = begin + 8;
        while (p < end) {
            Box box;
            if (!childBox(m_bytes, p, end, box, m_refusal))
                return;
            const std::size_t boxEnd = p + std::size_t(box.size);
            Fields f(m_bytes, p + 8, boxEnd);
            f.skip(8); // version, flags, group ID
            const std::uint32_t count = f.u32();
            // Each entity ID takes 4 bytes, so this bounds the loop below by the size of the box.
            if (f.failed() || count > f.left() / 4) {
                damaged(RefusalKind::GroupPastBox, typeName(box.type));
                return;
            }
            for (std::uint32_t i = 0; i < count; ++i)
                m_meta.groupedEntities.push_back(f.u32());
            p = boxEnd;
        }
    }

public:
    // Data references read before dinf was: refused unless dinf says they are this file.
    void finish()
    {
        // Something is left when the meta box has no dinf, or when an iloc after dinf names an
        // entry that is absent or not flagged as this file.
        if (!m_pendingReferences.empty())
            unsupported(RefusalKind::DataInOtherFile);
        // One no item uses still names a place outside the file: it cannot
        // be emptied without changing what it says, nor dropped without
        // renumbering the others.
        for (const bool self : m_meta.selfContainedData) {
            if (!self)
                unsupported(RefusalKind::DataReferenceToOtherFile);
        }
    }

private:
    Meta &m_meta;
    // Refers to m_meta.bytes, so that vector must not change while the parser is at work: the
    // positions noted are indexes into it.
    const std::vector<std::uint8_t> &m_bytes;
    Refusal &m_refusal;
    // Nonzero data references not yet known to mean this file; filled by locations, tested and
    // emptied by dataInfo, and what remains is refused by finish.
    std::vector<std::uint16_t> m_pendingReferences;
    std::size_t m_extents = 0;
    std::size_t m_associationEntries = 0;
};

} // namespace

std::string typeName(FourCC type)
{
    // The reverse of fourcc: the highest byte is the first character.
    const std::uint8_t bytes[] = {std::uint8_t(type >> 24), std::uint8_t(type >> 16), std::uint8_t(type >> 8),
                                  std::uint8_t(type)};
    return vantelle::printableLabel(bytes, sizeof bytes);
}

bool isHeifStream(const std::uint8_t *data, std::size_t size)
{
    // 16 bytes are the header, the major brand at 8 and the minor version at 12.
    if (data == nullptr || size < 16 || be32(data + 4) != fourcc("ftyp"))
        return false;
    const std::uint32_t boxSize = be32(data);
    // Also turns away the size codes 0 and 1, so an ftyp with a 64-bit size is not recognised.
    if (boxSize < 16)
        return false;
    if (isBrand(be32(data + 8)))
        return true;
    // The buffer may hold only the start of the file, so the brand list is searched as far as both
    // the box and the buffer reach.
    const std::size_t end = std::min<std::size_t>(size, boxSize);
    // Starts after the minor version, which is not a brand. With a box size of 24 the brands at 16
    // and 20 are tried; a last piece shorter than 4 bytes is ignored.
    for (std::size_t p = 16; p + 4 <= end; p += 4) {
        if (isBrand(be32(data + p)))
            return true;
    }
    return false;
}

std::error_code readTopLevel(vantelle::ByteWindow &window, TopLevel &top)
{
    const std::uint64_t size = window.size();
    std::uint64_t p = 0;
    // Ends the walk at the start of the box that does not fit, keeping the boxes before it. Gives
    // an empty error code, because the read itself worked; the reason is in top.broken.
    const auto stop = [&](RefusalKind why, std::string what) {
        top.broken = Refusal(why, std::move(what));
        top.end = p;
        return std::error_code();
    };
    while (p < size) {
        std::size_t available = 0;
        // Asks for the longest header, 16 bytes. Close to the end of the file fewer may be
        // available, which the tests on available allow for.
        const std::uint8_t *b = window.view(p, 16, available);
        if (window.error())
            return window.error();
        if (available < 8)
            return stop(RefusalKind::StrayBytesAtEnd, std::to_string(size - p));
        Box box;
        box.offset = p;
        box.type = be32(b + 4);
        const std::uint32_t size32 = be32(b);
        if (size32 == 1) {
            if (available < 16)
                return stop(RefusalKind::BoxHeaderCutShort, typeName(box.type));
            box.headerSize = 16;
            box.size = be64(b + 8);
        } else if (size32 == 0) {
            // Such a box takes all that remains, so it is the last one and the loop ends after it.
            box.toEnd = true;
            box.size = size - p;
        } else {
            box.size = size32;
        }
        // Refuses 32-bit sizes from 2 to 7 and 64-bit ones below 16. Without it, a 64-bit size of
        // 0 would leave p where it is and the loop would not end.
        if (box.size < box.headerSize)
            return stop(RefusalKind::BoxShorterThanHeader, typeName(box.type));
        // Compared with the rest of the file and not as p + box.size, which could wrap with a
        // 64-bit size.
        if (box.size > size - p)
            return stop(RefusalKind::BoxPastEndOfFile, typeName(box.type));
        if (top.boxes.size() == MaxTopLevelBoxes) {
            // top.end is not set on this path, so the refusal has to be looked at first.
            top.refusal.set(RefusalKind::TooManyBoxes);
            return {};
        }
        top.boxes.push_back(box);
        p += box.size;
    }
    top.end = size;
    return {};
}

Refusal parseMeta(std::vector<std::uint8_t> bytes, Meta &meta)
{
    // Clears what an earlier parse left, since the parser adds to the vectors in Meta.
    meta = Meta();
    meta.bytes = std::move(bytes);
    Refusal refusal;
    MetaParser parser(meta, refusal);
    parser.parse();
    // Has to follow parse: only when all children are read is it certain which data references
    // stay unconfirmed.
    parser.finish();
    return refusal;
}

std::error_code readMeta(vantelle::ByteWindow &window, const Box &box, Meta &meta, Refusal &refusal)
{
    // The parser counts on an 8-byte header, with the version at 8 and the children at 12; a
    // 64-bit size would move both by 8.
    if (box.toEnd || box.headerSize != 8) {
        refusal.set(RefusalKind::MetaWithout32BitSize);
        return {};
    }
    // Tested before the copy, so that the size a file claims does not decide how much memory is
    // taken.
    if (box.size > MaxMetaSize) {
        refusal.set(RefusalKind::MetaTooLarge);
        return {};
    }
    std::vector<std::uint8_t> bytes;
    // On a failed read meta and refusal are left as they were.
    if (const std::error_code error = window.copy(box.offset, std::size_t(box.size), bytes))
        return error;
    refusal = parseMeta(std::move(bytes), meta);
    return {};
}

} // namespace heif
