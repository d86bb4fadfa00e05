/*
 * Splits the bytes after a picture into the files they hold, and plans the video of a motion photo
 * found among them. splitAppended probes the first bytes at its position, lets the walker for that
 * format find the end within a SliceSource, and goes on from there. planMotionVideo builds on that
 * split and accepts only a last part that matches the announced length; mergeMotionVideo then
 * carries its plan over to the picture's. Walkers and the movie plan count from the start of their
 * slice, so their offsets need the part's own offset added before they mean a place in the file.
 */
#include "formats/appended.h"

#include "formats/jpegscan.h"
#include "formats/planners.h"
#include "formats/pngscan.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace vantelle {

namespace {

constexpr std::size_t BoxHeaderSize = 8;   // 32-bit size, type
constexpr std::size_t LargeHeaderSize = 16; // size 1, type, 64-bit size

// The casts come before the shifts because a byte would otherwise be shifted as a signed int,
// which a top byte of 0x80 or more overflows.
std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool printableType(const std::uint8_t *type)
{
    return std::all_of(type, type + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Brands are four bytes without a NUL, so they are compared by memcmp; the caller makes sure that
// four can be read.
bool brandIn(const std::uint8_t *brand, std::initializer_list<const char *> brands)
{
    return std::any_of(brands.begin(), brands.end(), [brand](const char *b) { return std::memcmp(brand, b, 4) == 0; });
}

// Where a JPEG stream starting at the slice's start ends: after its first EOI.
std::error_code jpegEnd(const ByteSource &slice, std::uint64_t &end)
{
    ByteWindow window(slice);
    // Stays in force if the scan meets no EOI: a stream cut short takes all the rest.
    end = slice.size();
    return jpeg::scan(window, [&end](const jpeg::Element &e, const std::uint8_t *head, std::size_t headSize) {
        if (e.kind == jpeg::Kind::Marker && headSize >= 2 && head[1] == jpeg::M_EOI) {
            end = e.offset + e.size;
            return false;
        }
        return true;
    });
}

// Where a PNG ends: after its IEND chunk.
std::error_code pngEnd(const ByteSource &slice, std::uint64_t &end)
{
    ByteWindow window(slice, 4096);
    end = slice.size();
    return png::scan(window, [&end](const png::Element &e, const std::uint8_t *, std::size_t) {
        // The scan reports what follows the IEND chunk as one Trailing element, whose offset is
        // the PNG's end. Without one, the PNG reaches the slice's end.
        if (e.kind == png::Kind::Trailing)
            end = e.offset;
        return true;
    });
}

// Where a sequence of ISO boxes ends: at the first bytes that are no box
// header, or at the end when a box runs past it.
std::error_code boxesEnd(const ByteSource &slice, std::uint64_t &end)
{
    ByteWindow window(slice, 4096);
    const std::uint64_t size = slice.size();
    std::uint64_t p = 0;
    // p never passes size, so the subtraction cannot wrap. With 100 bytes holding boxes of 24 and
    // 60 and then 16 that are no box, p goes 0, 24, 84 and stops there: the end is 84.
    while (size - p >= BoxHeaderSize) {
        std::size_t available = 0;
        // Asks for the large header at once, though the last box may have fewer than 16 bytes
        // left; what is really there is checked before each use.
        const std::uint8_t *b = window.view(p, LargeHeaderSize, available);
        if (window.error())
            return window.error();
        if (available < BoxHeaderSize || !printableType(b + 4))
            break;
        std::uint64_t boxSize = be32(b);
        if (boxSize == 0) {
            p = size; // the last box, up to the end
            break;
        }
        if (boxSize == 1) {
            if (available < LargeHeaderSize)
                break;
            // A 32-bit size of 1 means that the real size follows the type in 64 bits. It counts
            // the 16 header bytes, so a smaller value is no valid box.
            boxSize = std::uint64_t(be32(b + 8)) << 32 | be32(b + 12);
            if (boxSize < LargeHeaderSize)
                break;
        } else if (boxSize < BoxHeaderSize) {
            break;
        }
        // Compared with what is left rather than by adding to p, since a 64-bit size from the file
        // could make the sum overflow.
        if (boxSize >= size - p) {
            p = size;
            break;
        }
        // At least 8 here, so the walk always moves on.
        p += boxSize;
    }
    end = p;
    return {};
}

} // namespace

// An offset past the source's end gives an empty slice. The size is clamped with m_offset, which
// works because m_offset is declared, and so initialised, before m_size. The source is held by
// reference and must outlive the slice.
SliceSource::SliceSource(const ByteSource &source, std::uint64_t offset, std::uint64_t size)
    : m_source(source), m_offset(std::min(offset, source.size())), m_size(std::min(size, source.size() - m_offset))
{
}

std::error_code SliceSource::read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const
{
    got = 0;
    if (offset >= m_size)
        return {};
    // Cuts the read at the slice's end, so that a walker never sees bytes beyond it even where the
    // source goes on.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    return m_source.read(m_offset + offset, buffer, want, got);
}

std::string AppendedPart::label() const
{
    switch (kind) {
    case Kind::Jpeg: return "appended JPEG image";
    case Kind::Png: return "appended PNG image";
    case Kind::Heif: return "appended HEIF image";
    case Kind::Avif: return "appended AVIF image";
    case Kind::Video: return "appended MP4 video";
    case Kind::Other: break;
    }
    return "trailing data";
}

AppendedPart::Kind appendedKind(const std::uint8_t *b, std::size_t n)
{
    if (b == nullptr)
        return AppendedPart::Kind::Other;
    if (n >= 3 && b[0] == jpeg::M_PREFIX && b[1] == jpeg::M_SOI && b[2] == jpeg::M_PREFIX)
        return AppendedPart::Kind::Jpeg;
    if (png::isPngStream(b, n))
        return AppendedPart::Kind::Png;
    // ftyp holds at least a major brand and a minor version.
    if (n >= 12 && std::memcmp(b + 4, "ftyp", 4) == 0 && be32(b) >= 16) {
        // Only the major brand is looked at, not the compatible ones: an AVIF file whose major
        // brand is mif1 counts as HEIF.
        if (brandIn(b + 8, {"avif", "avis"}))
            return AppendedPart::Kind::Avif;
        if (brandIn(b + 8, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "mif2", "mif3", "miaf", "msf1"}))
            return AppendedPart::Kind::Heif;
        // Any other brand counts as video, so an unfamiliar one is still walked box by box instead
        // of swallowing all that follows.
        return AppendedPart::Kind::Video;
    }
    return AppendedPart::Kind::Other;
}

std::string appendedLabel(const std::uint8_t *bytes, std::size_t size)
{
    AppendedPart part;
    part.kind = appendedKind(bytes, size);
    if (part.kind == AppendedPart::Kind::Heif || part.kind == AppendedPart::Kind::Avif)
        part.kind = AppendedPart::Kind::Other;
    return part.label();
}

std::error_code splitAppended(const ByteSource &source, std::uint64_t from, std::vector<AppendedPart> &parts)
{
    const std::uint64_t size = source.size();
    std::uint64_t p = from;
    std::size_t recognised = 0;
    while (p < size) {
        std::uint8_t head[AppendedProbeSize];
        std::size_t got = 0;
        if (const std::error_code error = source.read(p, head, sizeof head, got))
            return error;
        AppendedPart part;
        part.offset = p;
        // Past the limit the kind is forced to Other, which has no walker and so takes the whole
        // rest: the 65th part is the last one.
        part.kind = recognised < MaxAppendedParts ? appendedKind(head, got) : AppendedPart::Kind::Other;
        const SliceSource rest(source, p, size - p);
        // The end is relative to p, which makes it the part's size. With from 1000 in a file of
        // 5000, a JPEG of 3000 bytes becomes the part at 1000, and the next probe is at 4000.
        std::uint64_t end = rest.size();
        std::error_code error;
        switch (part.kind) {
        case AppendedPart::Kind::Jpeg: error = jpegEnd(rest, end); break;
        case AppendedPart::Kind::Png: error = pngEnd(rest, end); break;
        case AppendedPart::Kind::Heif:
        case AppendedPart::Kind::Avif:
        case AppendedPart::Kind::Video: error = boxesEnd(rest, end); break;
        case AppendedPart::Kind::Other: break;
        }
        if (error)
            return error;
        // Every part holds at least one byte: the walk always moves on.
        part.size = std::max<std::uint64_t>(end, 1);
        parts.push_back(part);
        p += part.size;
        ++recognised;
    }
    return {};
}

std::error_code planMotionVideo(const ByteSource &source, std::uint64_t from, const MotionFacts &facts,
                                const PlanChoices &choices, MotionVideo &motion)
{
    motion.kept = false;
    // The order matters: from is known to lie inside the source before it is subtracted, so the
    // announced length is compared with the true rest.
    if (facts.kind == MotionFacts::Kind::None || from >= source.size() || facts.videoLength > source.size() - from)
        return {};
    std::vector<AppendedPart> parts;
    if (const std::error_code error = splitAppended(source, from, parts))
        return error;
    if (parts.empty())
        return {};
    // Other parts, such as a gain map, may come before the video. In a file of 9000 bytes with
    // 3000 announced, the last part must start at 6000 and be 3000 long.
    const AppendedPart &last = parts.back();
    if (last.kind != AppendedPart::Kind::Video || last.offset != source.size() - facts.videoLength
        || last.size != facts.videoLength)
        return {};
    const SliceSource slice(source, last.offset, last.size);
    motion.video.inputSize = last.size;
    if (const std::error_code error = planMovie(slice, choices, motion.video)) {
        // A video the movie rules refuse goes; only a failed read fails the photo.
        return motion.video.refusal ? std::error_code() : error;
    }
    // Set only once the movie plan has succeeded. Callers go by this flag, since the video plan
    // has already been touched when a refusal leaves it false.
    motion.kept = true;
    motion.offset = last.offset;
    motion.size = last.size;
    return {};
}

void mergeMotionVideo(MotionVideo &motion, Plan &plan)
{
    // Shifts each piece to its place in the whole file: one at 40 in a video that starts at 6000
    // is planned at 6040. The pieces keep their order.
    for (Piece &piece : motion.video.pieces) {
        if (piece.made())
            plan.make(std::move(piece.bytes), motion.offset + piece.offset, piece.size);
        else
            plan.keep(motion.offset + piece.offset, piece.size);
    }
    for (RemovedPart &removed : motion.video.removed)
        plan.remove("motion photo video " + removed.label, motion.offset + removed.offset, removed.size);
    plan.note(KeptPart::How::Kept, MotionVideoLabel, motion.offset, motion.video.outputSize());
    for (KeptPart &kept : motion.video.kept)
        plan.note(kept.how, "motion photo video " + kept.label, motion.offset + kept.offset, kept.size);
}

} // namespace vantelle
