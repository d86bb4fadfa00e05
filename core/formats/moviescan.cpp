/*
 * Recognises movie files from their first bytes and turns a moov box into a tree of nodes, tracks
 * and chunk positions. isMovieStream probes the start of the data only. readMovie lists the
 * top-level boxes, picks the single moov, copies it into memory and hands it to parseMoov, which
 * runs MoovParser over it. The parser walks the boxes depth first, noting positions within the
 * copied bytes, and works out chunk sizes once the whole tree is known. The first refusal set
 * stops the walk, so later steps may count on the checks before them.
 */
#include "formats/moviescan.h"

#include <algorithm>

namespace movie {

namespace {

// Big-endian, the byte order of box fields. The casts come before the shifts, as a promoted int
// could not hold a top byte of 0x80 or more shifted by 24.
std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t be64(const std::uint8_t *p)
{
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

// The brands of movies: ISO base media, MP4, QuickTime, 3GPP and 3GPP2,
// iTunes video, and the cameras' own.
constexpr FourCC MovieBrands[] = {
    fourcc("isom"), fourcc("mp41"), fourcc("mp42"), fourcc("mp71"), fourcc("avc1"), fourcc("qt  "),
    fourcc("M4V "), fourcc("M4VP"), fourcc("M4VH"), fourcc("mmp4"), fourcc("dash"), fourcc("XAVC"),
    fourcc("MSNV"), fourcc("f4v "), fourcc("caqv"), fourcc("CAEP"), fourcc("hvc1"), fourcc("iso2"),
};

// The HEIF and AVIF brands: such a file is the HEIF row's, sequence or not.
constexpr FourCC ImageBrands[] = {fourcc("heic"), fourcc("heix"), fourcc("heim"), fourcc("heis"), fourcc("hevc"),
                                  fourcc("hevx"), fourcc("hevs"), fourcc("mif1"), fourcc("msf1"), fourcc("avif"),
                                  fourcc("avis"), fourcc("mif2"), fourcc("mif3"), fourcc("miaf")};

bool isMovieBrand(FourCC brand)
{
    if (std::find(std::begin(MovieBrands), std::end(MovieBrands), brand) != std::end(MovieBrands))
        return true;
    // be32 puts the first character in the top byte, so the brand comes apart in reading order:
    // 3gp5 gives '3', 'g', 'p', '5'.
    const char c[4] = {char(brand >> 24), char(brand >> 16), char(brand >> 8), char(brand)};
    // iso3 ... iso9
    if (c[0] == 'i' && c[1] == 's' && c[2] == 'o' && c[3] >= '2' && c[3] <= '9')
        return true;
    // 3gp4 ... 3gp9, 3g2a ... 3g2c, 3ge6 ..., 3gg6, 3gr6, 3gs6, 3gh9, 3gm9, 3gt9
    if (c[0] == '3' && c[1] == 'g') {
        // These families number their releases with a digit, while 3g2 below uses a letter, so
        // 3gp5 and 3g2a pass and 3g25 does not.
        if (c[2] == 'p' || c[2] == 'e' || c[2] == 'g' || c[2] == 'r' || c[2] == 's' || c[2] == 'h' || c[2] == 'm'
            || c[2] == 't')
            return c[3] >= '4' && c[3] <= '9';
        if (c[2] == '2')
            return c[3] >= 'a' && c[3] <= 'c';
    }
    return false;
}

bool isImageBrand(FourCC brand)
{
    // Asked apart from isMovieBrand because an image brand overrules a movie brand in the same
    // ftyp.
    return std::find(std::begin(ImageBrands), std::end(ImageBrands), brand) != std::end(ImageBrands);
}

// The boxes a QuickTime movie without ftyp starts with.
bool isQuickTimeTopBox(FourCC type)
{
    return type == fourcc("moov") || type == fourcc("mdat") || type == fourcc("wide") || type == fourcc("free")
        || type == fourcc("skip") || type == fourcc("pnot");
}

// The boxes the reader opens inside moov, each only where it belongs, so
// that nesting is as deep as a movie's and no deeper.
bool isContainer(FourCC type, FourCC parent)
{
    // Any other box stays a leaf: its node is kept but its contents are not opened. A trak inside
    // a trak is a leaf too, as the parent's type has to match. The deepest path is moov, trak,
    // mdia, minf, then stbl or dinf.
    return (type == fourcc("trak") && parent == fourcc("moov")) || (type == fourcc("mdia") && parent == fourcc("trak"))
        || (type == fourcc("tref") && parent == fourcc("trak")) || (type == fourcc("minf") && parent == fourcc("mdia"))
        || (type == fourcc("stbl") && parent == fourcc("minf")) || (type == fourcc("dinf") && parent == fourcc("minf"));
}

// The boxes a moov starts with.
bool isMoovChild(FourCC type)
{
    return type == fourcc("mvhd") || type == fourcc("trak") || type == fourcc("udta") || type == fourcc("iods")
        || type == fourcc("prfl") || type == fourcc("meta");
}

// Fills a Moov from its own bytes. It keeps references to the Moov, its bytes and the refusal, so
// these must outlive it, and the bytes must not change while it runs. Nodes and tracks are
// addressed by index because their vectors grow during the walk.
class MoovParser {
public:
    MoovParser(Moov &moov, Refusal &refusal) : m_moov(moov), m_bytes(moov.bytes), m_refusal(refusal) {}

    // Expects the bytes to hold at least the 8-byte box header, which parseMoov checks first.
    void parse()
    {
        // The root ends where the bytes end, whatever its size field says, so a moov with size 0
        // is read like any other.
        Node root;
        root.type = fourcc("moov");
        root.begin = 0;
        root.end = m_bytes.size();
        root.headerSize = 8;
        // A size field of 1 means the real size follows as 64 bits, so the children start at 16
        // instead of 8.
        if (m_bytes.size() >= 16 && be32(m_bytes.data()) == 1)
            root.headerSize = 16;
        root.container = true;
        m_moov.nodes.push_back(root);
        children(0);
        // This has to wait for the whole tree: the boxes of an stbl may come in any order, and a
        // chunk's size needs three of them.
        for (std::size_t t = 0; t < m_moov.tracks.size() && !m_refusal; ++t)
            chunkSizes(t);
    }

private:
    const std::uint8_t *at(std::size_t p) const { return m_bytes.data() + p; }

    // The boxes of the container node, read and opened in turn.
    void children(int index)
    {
        // Copied out, not held by reference: look adds nodes, and a reference into the vector
        // would dangle once it reallocates.
        const std::size_t end = m_moov.nodes[std::size_t(index)].end;
        std::size_t p = m_moov.nodes[std::size_t(index)].begin + m_moov.nodes[std::size_t(index)].headerSize;
        const int track = m_moov.nodes[std::size_t(index)].track;
        while (p < end && !m_refusal) {
            // Up to 7 bytes can be left, too few for a header. They are accepted only if all are
            // zero, and tailBegin then marks where they start.
            if (end - p < 8) {
                // QuickTime ends some lists with a zero 32-bit word.
                for (std::size_t i = p; i < end; ++i) {
                    if (m_bytes[i] != 0) {
                        m_refusal.set(RefusalKind::BoxHeaderCutShort, heif::typeName(m_moov.nodes[std::size_t(index)].type));
                        return;
                    }
                }
                break;
            }
            Node node;
            node.type = be32(at(p + 4));
            node.begin = p;
            node.parent = index;
            node.track = track;
            std::uint64_t size = be32(at(p));
            // Size 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
            if (size == 1) {
                if (end - p < 16) {
                    m_refusal.set(RefusalKind::BoxHeaderCutShort, heif::typeName(node.type));
                    return;
                }
                size = be64(at(p + 8));
                node.headerSize = 16;
            } else if (size == 0) {
                // Size 0 means "to the end of the file", which has no meaning for a box inside
                // another.
                m_refusal.set(RefusalKind::BoxWithoutSizeInMoov, heif::typeName(node.type));
                return;
            }
            // Compared as 64 bits before the cast to size_t, so no oversized value is cut down and
            // accepted. The lower bound also makes p advance on each turn; a size of 4 would
            // otherwise step into the box's own header.
            if (size < node.headerSize || size > end - p) {
                m_refusal.set(RefusalKind::BoxPastParent, heif::typeName(node.type));
                return;
            }
            node.end = p + std::size_t(size);
            p = node.end;
            // The parent's type decides as well, so this needs the parent node, not just the box.
            node.container = isContainer(node.type, m_moov.nodes[std::size_t(index)].type);
            const int me = int(m_moov.nodes.size());
            // The node count shares its ceiling with the chunk count, which bounds the memory a
            // moov full of tiny boxes can take.
            if (m_moov.nodes.size() >= MaxChunks) {
                m_refusal.set(RefusalKind::TooManyBoxes);
                return;
            }
            m_moov.nodes.push_back(node);
            // The parent is looked up anew, since the push_back just before may have moved it.
            m_moov.nodes[std::size_t(index)].children.push_back(me);
            look(me);
        }
        // Equals the end when the boxes fill the container exactly, or the start of the zero bytes
        // when the loop broke off at them.
        m_moov.nodes[std::size_t(index)].tailBegin = std::min(p, end);
    }

    Node &node(int index) { return m_moov.nodes[std::size_t(index)]; }
    std::size_t payload(int index) { return node(index).begin + node(index).headerSize; }
    std::size_t payloadSize(int index) { return node(index).end - payload(index); }

    // Null for a box outside any trak, such as mvhd. The pointer holds only until look adds the
    // next track to the vector.
    Track *trackOf(int index)
    {
        const int t = node(index).track;
        return t >= 0 ? &m_moov.tracks[std::size_t(t)] : nullptr;
    }

    // One box just read: opened when it is a container, read when the
    // cleaner needs its fields.
    void look(int index)
    {
        // Copied before anything is added, because the calls further down may move the nodes.
        const FourCC type = node(index).type;
        const int parent = node(index).parent;
        const FourCC parentType = node(parent).type;
        // The track number goes into the node before its children are read, since children copies
        // it to each box below. That is how an stco deep inside knows its track.
        if (type == fourcc("trak") && parentType == fourcc("moov")) {
            Track track;
            track.node = index;
            node(index).track = int(m_moov.tracks.size());
            m_moov.tracks.push_back(track);
        }
        // Only noted here, and the walk goes on; readMovie turns the flag into a refusal.
        if (type == fourcc("mvex") && parentType == fourcc("moov"))
            m_moov.fragmented = true;
        // The real movie header is packed inside cmov, so there are no tracks or chunk offsets
        // here to read.
        if (type == fourcc("cmov") && parentType == fourcc("moov")) {
            m_refusal.set(RefusalKind::CompressedMoov);
            return;
        }
        if (node(index).container) {
            // tref holds one box per reference type, not containers.
            if (type == fourcc("tref")) {
                if (Track *track = trackOf(index)) {
                    // The track has room for one tref index, so a second box would silently
                    // replace the first.
                    if (track->tref >= 0) {
                        m_refusal.set(RefusalKind::TwoBoxesInTrack, "tref");
                        return;
                    }
                    track->tref = index;
                }
                references(index);
                return;
            }
            children(index);
            return;
        }
        if (type == fourcc("mvhd") && parentType == fourcc("moov"))
            times(index);
        else if (type == fourcc("tkhd") && parentType == fourcc("trak"))
            trackHeader(index);
        else if (type == fourcc("mdhd") && parentType == fourcc("mdia"))
            times(index);
        else if (type == fourcc("hdlr") && parentType == fourcc("mdia"))
            handler(index);
        else if (type == fourcc("stsd") && parentType == fourcc("stbl"))
            sampleDescriptions(index);
        else if ((type == fourcc("stco") || type == fourcc("co64")) && parentType == fourcc("stbl"))
            chunkOffsets(index, type == fourcc("co64") ? 8 : 4);
        else if ((type == fourcc("stsc") || type == fourcc("stsz") || type == fourcc("stz2"))
                 && parentType == fourcc("stbl"))
            table(index);
        else if (type == fourcc("dref") && parentType == fourcc("dinf"))
            dataReferences(index);
    }

    // The minimum counts the bytes wanted after the 4 bytes of version and flags. A caller that
    // gets true may read that many without another check; on false the refusal is already set.
    bool fullBoxVersion(int index, std::uint32_t minimum, std::uint8_t &version)
    {
        if (payloadSize(index) < 4 + std::size_t(minimum)) {
            m_refusal.set(RefusalKind::BoxTooShort, heif::typeName(node(index).type));
            return false;
        }
        version = m_bytes[payload(index)];
        return true;
    }

    // Creation and modification time, the first fields of mvhd, tkhd and mdhd.
    void times(int index)
    {
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 8, version))
            return;
        // Version 1 widens both times to 64 bits. The minimum of 8 asked for above covers version
        // 0 only, hence the second check.
        const std::uint32_t size = version == 1 ? 8 : 4;
        if (payloadSize(index) < 4 + 2 * std::size_t(size)) {
            m_refusal.set(RefusalKind::BoxTooShort, heif::typeName(node(index).type));
            return;
        }
        const std::size_t first = payload(index) + 4;
        // Position and width are kept, not the value. With version 0 the two fields lie 4 and 8
        // bytes into the payload, with version 1 at 4 and 12.
        m_moov.times.push_back({first, size, node(index).track});
        m_moov.times.push_back({first + size, size, node(index).track});
    }

    void trackHeader(int index)
    {
        Track *track = trackOf(index);
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 12, version))
            return;
        // The track ID follows the two times: 4 + 8 = 12 bytes into the payload for version 0, 4 +
        // 16 = 20 for version 1.
        const std::size_t idAt = payload(index) + 4 + (version == 1 ? 16 : 8);
        // The 12 bytes checked above reach the end of a version 0 ID but not of a version 1 ID.
        if (idAt + 4 > node(index).end) {
            m_refusal.set(RefusalKind::BoxTooShort, "tkhd");
            return;
        }
        times(index);
        if (track)
            track->id = be32(at(idAt));
    }

    void handler(int index)
    {
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 8, version))
            return;
        // Version and flags, then a 4-byte field that is passed over, then the handler type at 8.
        if (Track *track = trackOf(index))
            track->handler = be32(at(payload(index) + 8));
    }

    void sampleDescriptions(int index)
    {
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 4, version))
            return;
        Track *track = trackOf(index);
        const std::uint32_t count = be32(at(payload(index) + 4));
        // Without an entry there is no type to read, so the track's sampleEntry is left as it was.
        if (count == 0 || track == nullptr)
            return;
        // Version and flags, count, the first entry's size and its type take 4 bytes each, 16 in
        // all. Only the first entry's type is kept.
        if (payloadSize(index) < 16) {
            m_refusal.set(RefusalKind::EntryPastBox, "stsd");
            return;
        }
        track->sampleEntry = be32(at(payload(index) + 12));
    }

    void chunkOffsets(int index, std::uint32_t size)
    {
        Track *track = trackOf(index);
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 4, version) || track == nullptr)
            return;
        Tables &tables = tablesOf(node(index).track);
        // stco and co64 share this slot, so a track with one of each is refused just like one with
        // two stco boxes.
        if (tables.offsets >= 0) {
            m_refusal.set(RefusalKind::TwoBoxesInTrack, "chunk offset");
            return;
        }
        tables.offsets = index;
        const std::uint64_t count = be32(at(payload(index) + 4));
        // Dividing the room avoids multiplying a count taken from the file. A co64 payload of 32
        // bytes leaves 24 after the count, enough for 3 entries of 8.
        if (count > (payloadSize(index) - 8) / size) {
            m_refusal.set(RefusalKind::CountPastBox, heif::typeName(node(index).type));
            return;
        }
        // The total runs over all tracks and is checked before the resize, so many tracks together
        // cannot pass the limit either.
        if (m_chunkCount + count > MaxChunks) {
            m_refusal.set(RefusalKind::TooManyChunks);
            return;
        }
        m_chunkCount += count;
        track->offsetSize = size;
        track->chunks.resize(std::size_t(count));
        std::size_t p = payload(index) + 8;
        for (Chunk &chunk : track->chunks) {
            // Where the entry itself stands in the moov bytes, as opposed to the offset it holds.
            chunk.field = p;
            chunk.offset = size == 8 ? be64(at(p)) : be32(at(p));
            p += size;
        }
    }

    // stsc, stsz or stz2: kept for chunkSizes, one of each per track.
    void table(int index)
    {
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 8, version))
            return;
        const int t = node(index).track;
        if (t < 0)
            return;
        Tables &tables = tablesOf(t);
        const FourCC type = node(index).type;
        // stsz and stz2 are two forms of the same table and share a slot, so a track may have
        // either but not both.
        int &slot = type == fourcc("stsc") ? tables.stsc : tables.stsz;
        if (slot >= 0) {
            m_refusal.set(RefusalKind::TwoBoxesInTrack, type == fourcc("stsc") ? "stsc" : "sample size");
            return;
        }
        slot = index;
    }

    void dataReferences(int index)
    {
        std::uint8_t version = 0;
        if (!fullBoxVersion(index, 4, version))
            return;
        const std::uint32_t count = be32(at(payload(index) + 4));
        std::size_t p = payload(index) + 8;
        const std::size_t end = node(index).end;
        for (std::uint32_t i = 0; i < count; ++i) {
            // An entry takes at least 12 bytes: size, type, then version and flags. p never passes
            // the end, so the subtraction cannot wrap.
            if (end - p < 12) {
                m_refusal.set(RefusalKind::EntryPastBox, "dref");
                return;
            }
            const std::uint32_t size = be32(at(p));
            if (size < 12 || size > end - p) {
                m_refusal.set(RefusalKind::EntryPastBox, "dref");
                return;
            }
            // Flag 1: the data is in this file.
            if ((be32(at(p + 8)) & 1) == 0) {
                // A single such entry refuses the movie, whether or not a sample description uses
                // it.
                m_refusal.set(RefusalKind::DataReferenceToOtherFile);
                return;
            }
            p += size;
        }
    }

    // A tref box: one box per reference type, each a list of track IDs.
    void references(int index)
    {
        const std::size_t end = node(index).end;
        std::size_t p = payload(index);
        Track *track = trackOf(index);
        while (p < end && !m_refusal) {
            if (end - p < 8) {
                m_refusal.set(RefusalKind::BoxHeaderCutShort, "tref");
                return;
            }
            const std::uint32_t size = be32(at(p));
            // After the 8-byte header come whole 4-byte IDs, so a size of 16 holds two and a size
            // of 14 is refused. Sizes 0 and 1 have no special meaning here and fail as too small.
            if (size < 8 || size > end - p || (size - 8) % 4 != 0) {
                m_refusal.set(RefusalKind::ReferencePastBox, "tref");
                return;
            }
            Node entry;
            entry.type = be32(at(p + 4));
            entry.begin = p;
            entry.end = p + size;
            entry.parent = index;
            entry.track = node(index).track;
            const int me = int(m_moov.nodes.size());
            m_moov.nodes.push_back(entry);
            // Fetched by index again after the push_back, which may have moved the tref node.
            node(index).children.push_back(me);
            if (track) {
                TrackReference reference;
                reference.node = me;
                reference.type = entry.type;
                for (std::size_t q = p + 8; q < p + size; q += 4)
                    reference.ids.push_back(be32(at(q)));
                track->references.push_back(std::move(reference));
            }
            p += size;
        }
        // The loop gets here only with p at the end, so a tref has no tail.
        node(index).tailBegin = end;
    }

    // Node indices of a track's tables, -1 while the box has not been seen. They are gathered
    // during the walk and used by chunkSizes.
    struct Tables {
        int stsc = -1;
        int stsz = -1;
        int offsets = -1;
    };
    // Grows on demand, so the vector can be shorter than the list of tracks. The reference is good
    // only until a later call grows it again.
    Tables &tablesOf(int track)
    {
        if (m_tables.size() <= std::size_t(track))
            m_tables.resize(std::size_t(track) + 1);
        return m_tables[std::size_t(track)];
    }

    // Each chunk's size: the samples stsc puts in it, their sizes from stsz
    // (or stz2). Tables that put more samples in the chunks than stsz has
    // disagree; a movie whose table says nothing of sizes is damaged.
    void chunkSizes(std::size_t t)
    {
        Track &track = m_moov.tracks[t];
        // A track without chunks needs no sizes, so its missing tables are no reason to refuse.
        if (track.chunks.empty())
            return;
        const std::string name = std::to_string(track.id);
        const Tables tables = t < m_tables.size() ? m_tables[t] : Tables();
        if (tables.stsc < 0 || tables.stsz < 0) {
            m_refusal.set(RefusalKind::SampleTablesDisagree, name);
            return;
        }
        // stsz: constant size, count, entries; stz2: field size, count, entries.
        const std::size_t sz = payload(tables.stsz);
        const std::size_t szEnd = node(tables.stsz).end;
        const bool compact = node(tables.stsz).type == fourcc("stz2");
        std::uint32_t constant = 0;
        std::uint32_t fieldBits = 32;
        if (compact) {
            // The field size is the last byte of the second 32-bit word, after three bytes that
            // are not read.
            fieldBits = m_bytes[sz + 7];
            if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) {
                m_refusal.set(RefusalKind::SampleTablesDisagree, name);
                return;
            }
        } else {
            constant = be32(at(sz + 4));
            // With a constant of 1 the size worked out below is simply the chunk's number of
            // samples; the flag marks such tracks.
            track.unsizedChunks = constant == 1;
        }
        const std::uint64_t sampleCount = be32(at(sz + 8));
        if (constant == 0 && payloadSize(tables.stsz) < 12) {
            m_refusal.set(RefusalKind::BoxTooShort, "stsz");
            return;
        }
        // Counted in bits because stz2 entries may be half a byte: 10 bytes of entries hold 80 / 4
        // = 20 samples. A constant size has no entries, so its count has nothing to be checked
        // against.
        if (constant == 0 && sampleCount > (std::uint64_t(szEnd - sz - 12) * 8) / fieldBits) {
            m_refusal.set(RefusalKind::CountPastBox, compact ? "stz2" : "stsz");
            return;
        }
        // Valid for indices below sampleCount only; the check above proved that those entries lie
        // inside the box.
        const auto sampleSize = [&](std::uint64_t i) -> std::uint64_t {
            if (constant != 0)
                return constant;
            const std::size_t base = sz + 12;
            if (fieldBits == 32)
                return be32(at(base + std::size_t(i) * 4));
            if (fieldBits == 16)
                return std::uint64_t(m_bytes[base + std::size_t(i) * 2]) << 8 | m_bytes[base + std::size_t(i) * 2 + 1];
            if (fieldBits == 8)
                return m_bytes[base + std::size_t(i)];
            // Two samples share a byte, the earlier one in the high half: 0x3A gives 3 for an even
            // index and 10 for the odd one after it.
            const std::uint8_t b = m_bytes[base + std::size_t(i / 2)];
            return i % 2 == 0 ? b >> 4 : b & 0x0F;
        };

        const std::size_t sc = payload(tables.stsc);
        const std::uint64_t runs = be32(at(sc + 4));
        // A run is 12 bytes: first chunk, samples per chunk and a third field not used here. table
        // already made sure of 12 payload bytes, so taking off 8 cannot wrap.
        if (runs > (node(tables.stsc).end - sc - 8) / 12) {
            m_refusal.set(RefusalKind::CountPastBox, "stsc");
            return;
        }
        // Index of the next sample not yet given to a chunk, carried across runs. It never exceeds
        // sampleCount.
        std::uint64_t sample = 0;
        const std::uint64_t chunkCount = track.chunks.size();
        for (std::uint64_t r = 0; r < runs; ++r) {
            const std::uint8_t *e = at(sc + 8 + std::size_t(r) * 12);
            const std::uint64_t first = be32(e);
            const std::uint64_t perChunk = be32(e + 4);
            // A run lasts until the next one's first chunk; the last lasts through the final
            // chunk. With 10 chunks and runs starting at 1 and 4, the first covers chunks 1 to 3
            // and the second 4 to 10.
            const std::uint64_t next = r + 1 < runs ? be32(e + 12) : chunkCount + 1;
            // Chunks count from 1, and the runs must start there and rise strictly, so no chunk is
            // skipped or sized twice. A last run starting past the final chunk fails here as well.
            if (first == 0 || next <= first || (r == 0 && first != 1)) {
                m_refusal.set(RefusalKind::SampleTablesDisagree, name);
                return;
            }
            for (std::uint64_t c = first; c < next && c <= chunkCount; ++c) {
                // Written as a subtraction so that nothing can overflow. It also keeps sampleSize
                // within its table and bounds the inner loop by the samples left. Samples left
                // over after the last chunk are accepted.
                if (perChunk > sampleCount - sample) {
                    m_refusal.set(RefusalKind::SampleTablesDisagree, name);
                    return;
                }
                std::uint64_t size = 0;
                if (constant != 0) {
                    // Both factors come from 32-bit fields, so the product fits in 64 bits.
                    size = perChunk * constant;
                } else {
                    for (std::uint64_t s = 0; s < perChunk; ++s)
                        size += sampleSize(sample + s);
                }
                sample += perChunk;
                track.chunks[std::size_t(c - 1)].size = size;
            }
        }
    }

    Moov &m_moov;
    const std::vector<std::uint8_t> &m_bytes;
    Refusal &m_refusal;
    // Indexed by track number, like the tracks of the Moov.
    std::vector<Tables> m_tables;
    // Chunks of all tracks so far, held against MaxChunks.
    std::uint64_t m_chunkCount = 0;
};

} // namespace

bool isTimedMetadata(FourCC h, FourCC e)
{
    // One match on either side is enough. camm is accepted as both, while meta counts only as the
    // first code and mebx, gpmd, mett, metx and urim only as the second.
    return h == fourcc("meta") || h == fourcc("camm") || e == fourcc("mebx") || e == fourcc("gpmd")
        || e == fourcc("camm") || e == fourcc("mett") || e == fourcc("metx") || e == fourcc("urim");
}

// Compares the 16-byte identifier a uuid box carries right after its header. The size is tested
// first, so a shorter payload is never read.
bool isXmpUuid(const std::uint8_t *payload, std::size_t size)
{
    static constexpr std::uint8_t Xmp[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                             0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
    return size >= 16 && std::equal(std::begin(Xmp), std::end(Xmp), payload);
}

// Judges by the bytes at hand, which may stop anywhere. What lies out of sight is not held against
// the file, except that an ftyp has to show a movie brand within them.
bool isMovieStream(const std::uint8_t *data, std::size_t size)
{
    if (data == nullptr || size < 8)
        return false;
    const std::uint32_t boxSize = be32(data);
    const FourCC type = be32(data + 4);
    if (type == fourcc("ftyp")) {
        // Header, major brand and minor version make 16 bytes, so a smaller ftyp is malformed.
        // This also turns away the special sizes 0 and 1.
        if (size < 12 || boxSize < 16)
            return false;
        bool movie = isMovieBrand(be32(data + 8));
        // An image brand wins wherever it stands: major brand isom with mif1 among the compatible
        // ones is still no movie.
        if (isImageBrand(be32(data + 8)))
            return false;
        const std::size_t end = std::min<std::size_t>(size, boxSize);
        // The compatible brands start at 16, as the word at 12 is the minor version and could look
        // like a brand by chance. The loop ends at the box or the data, whichever is shorter.
        for (std::size_t p = 16; p + 4 <= end; p += 4) {
            const FourCC brand = be32(data + p);
            if (isImageBrand(brand))
                return false;
            movie = movie || isMovieBrand(brand);
        }
        return movie;
    }
    if (!isQuickTimeTopBox(type))
        return false;
    // An mdat may run to the end (size 0) or have a 64-bit size (1); the
    // others hold their header at least.
    if (type == fourcc("mdat"))
        return boxSize == 0 || boxSize == 1 || boxSize >= 8;
    if (boxSize < 8)
        return false;
    // The first child's type lies at 12, after the 8-byte moov header and the child's size. If it
    // cannot be seen, the name moov alone is enough.
    if (type == fourcc("moov"))
        return size < 16 || boxSize < 16 || isMoovChild(be32(data + 12));
    // wide, free, skip, pnot: the next box, when in sight, is a QuickTime
    // movie's too (an ftyp there is a file of another layout).
    if (std::size_t(boxSize) + 8 <= size)
        return isQuickTimeTopBox(be32(data + boxSize + 4));
    return true;
}

// The offset is where the moov starts in the file; positions noted by the parser count from the
// start of the bytes instead. After a refusal the Moov holds whatever was read up to then. A
// fragmented movie is not refused here, only flagged.
Refusal parseMoov(std::vector<std::uint8_t> bytes, std::uint64_t offset, Moov &moov)
{
    moov = Moov();
    moov.offset = offset;
    // Moved in before the parser is made, as it reads the bytes from the Moov.
    moov.bytes = std::move(bytes);
    Refusal refusal;
    if (moov.bytes.size() < 8) {
        refusal.set(RefusalKind::BoxTooShort, "moov");
        return refusal;
    }
    MoovParser parser(moov, refusal);
    parser.parse();
    return refusal;
}

// Two results: the error code tells of failed reading, the refusal of a file that was read but is
// not accepted. A refused file returns no error, so a caller has to look at both.
std::error_code readMovie(vantelle::ByteWindow &window, Movie &movie, Refusal &refusal)
{
    movie = Movie();
    if (const std::error_code error = heif::readTopLevel(window, movie.top))
        return error;
    if (movie.top.refusal) {
        refusal = movie.top.refusal;
        return {};
    }
    if (movie.top.broken) {
        refusal = movie.top.broken;
        return {};
    }
    bool found = false;
    for (std::size_t i = 0; i < movie.top.boxes.size(); ++i) {
        const FourCC type = movie.top.boxes[i].type;
        // The scan goes through all top-level boxes, so one of these refuses the file even when it
        // comes after a complete moov.
        if (type == fourcc("moof") || type == fourcc("sidx") || type == fourcc("mfra") || type == fourcc("styp")) {
            refusal.set(RefusalKind::FragmentedMovie);
            return {};
        }
        if (type != fourcc("moov"))
            continue;
        // A second moov is refused because nothing here could tell which of the two is in force.
        if (found) {
            refusal.set(RefusalKind::SeveralMoovBoxes);
            return {};
        }
        found = true;
        movie.moovBox = i;
    }
    if (!found) {
        refusal.set(RefusalKind::NoMoovBox);
        return {};
    }
    const Box &box = movie.top.boxes[movie.moovBox];
    // Checked before the copy, so the size a file claims cannot ask for more memory than the
    // limit.
    if (box.size > MaxMoovSize) {
        refusal.set(RefusalKind::MoovTooLarge);
        return {};
    }
    std::vector<std::uint8_t> bytes;
    if (const std::error_code error = window.copy(box.offset, std::size_t(box.size), bytes))
        return error;
    // A moov running to the end of the file is read as if its size were said.
    refusal = parseMoov(std::move(bytes), box.offset, movie.moov);
    // A refusal from the parser stands, as it names the more exact reason; the mvex flag counts
    // only if there was none.
    if (!refusal && movie.moov.fragmented)
        refusal.set(RefusalKind::FragmentedMovie);
    return {};
}

} // namespace movie
