// JPEG: whole segments, stray bytes and everything after the first EOI go;
// what stays is the input's bytes in order, except an Adobe APP14 written
// without what follows its fixed fields. Keeping HDR keeps a gain map after
// the EOI, cleaned itself, and what points at it (formats/jpeghdr.h);
// keeping a motion photo keeps its video there, cleaned as a movie.
#include "formats/planners.h"

#include "model/bytesource.h"
#include "formats/appended.h"
#include "model/cleanerror.h"
#include "formats/jpeghdr.h"
#include "formats/jpegscan.h"
#include "exif/gainmapxmp.h"
#include "exif/applehdr.h"
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"
#include "exif/motionxmp.h"
#include "exif/xmpwrite.h"
#include "formats/keptmetadata.h"
#include "formats/metadatablocks.h"

#include <algorithm>
#include <cstring>

namespace vantelle {

namespace {

// A segment whose length field is too large swallows what follows it; when
// what it swallows is the image's frame header or scan, removing it as
// metadata would remove the picture. The picture (up to its EOI) is
// checked: when it has no frame header or no scan of its own while a
// removed segment holds that marker, the file is damaged. Exif thumbnails
// hold both too, which is harmless: the picture has its own.
class PictureCheck {
public:
    PictureCheck(const ByteSource &source, const jpeg::FileFacts &facts) : m_bodies(source, 1 << 17), m_facts(facts) {}

    // Each marker's element, with what becomes of it and its label when removed.
    std::error_code visit(const jpeg::Element &e, const std::uint8_t *head, jpeg::Action action,
                          const std::string &label, Refusal &damage)
    {
        if (e.kind == jpeg::Kind::Marker && head[1] == jpeg::M_EOI) {
            finish(damage);
            return {};
        }
        if (e.kind != jpeg::Kind::Segment)
            return {};
        Image &image = m_image;
        image.sawFrame = image.sawFrame || jpeg::isFrameHeader(head[1], m_facts);
        image.sawScan = image.sawScan || head[1] == jpeg::M_SOS;
        const bool lookForFrame = !image.sawFrame && image.frameIn.empty();
        const bool lookForScan = !image.sawScan && image.scanIn.empty();
        if (action == jpeg::Action::Keep || !(lookForFrame || lookForScan))
            return {};
        bool frame = false;
        bool scan = false;
        if (const std::error_code error = markersInside(e, lookForFrame, lookForScan, frame, scan))
            return error;
        if (frame && lookForFrame)
            image.frameIn = {label, e.offset};
        if (scan && lookForScan)
            image.scanIn = {label, e.offset};
        return {};
    }

    // The end of the picture: at its EOI, or at the end of the file.
    void finish(Refusal &damage)
    {
        const Image &image = m_image;
        if (!image.sawScan && !image.scanIn.empty())
            damage.set(RefusalKind::PartOverScan, image.scanIn.label);
        else if (!image.sawFrame && !image.frameIn.empty())
            damage.set(RefusalKind::PartOverFrameHeader, image.frameIn.label);
        m_image = Image();
    }

private:
    struct Holder {
        std::string label;
        std::uint64_t offset = 0;
        bool empty() const { return label.empty(); }
    };
    struct Image {
        bool sawFrame = false;
        bool sawScan = false;
        Holder frameIn; // the first removed segment holding a frame header marker
        Holder scanIn;  // the first removed segment holding an SOS marker
    };

    // Whether the segment's payload holds a frame header or SOS marker, of
    // those looked for: the look ends once each is answered.
    std::error_code markersInside(const jpeg::Element &e, bool lookForFrame, bool lookForScan, bool &frame,
                                  bool &scan)
    {
        const std::uint64_t start = e.offset + e.fill + 4;
        const std::uint64_t end = e.offset + e.size;
        if (end <= start + 1)
            return {};
        std::size_t available = 0;
        const std::uint8_t *b = m_bodies.view(start, std::size_t(end - start), available);
        if (m_bodies.error())
            return m_bodies.error();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(available, end - start));
        if (n < 2)
            return {};
        // The marker byte after each FF; most payloads hold few FF bytes.
        const std::uint8_t *last = b + n - 1;
        for (const std::uint8_t *p = b; p < last; ++p) {
            p = static_cast<const std::uint8_t *>(std::memchr(p, jpeg::M_PREFIX, std::size_t(last - p)));
            if (p == nullptr)
                break;
            frame = frame || jpeg::isFrameHeader(p[1], m_facts);
            scan = scan || p[1] == jpeg::M_SOS;
            if ((frame || !lookForFrame) && (scan || !lookForScan))
                break;
        }
        return {};
    }

    ByteWindow m_bodies;
    jpeg::FileFacts m_facts;
    Image m_image;
};

// FF EE 00 0E and the fixed fields: the Adobe segment as long as decoders read it.
std::vector<std::uint8_t> adobeFixedFields(const std::uint8_t *head)
{
    std::vector<std::uint8_t> bytes(head, head + 4 + jpeg::ADOBE_FIXED_SIZE);
    bytes[2] = 0;
    bytes[3] = std::uint8_t(2 + jpeg::ADOBE_FIXED_SIZE);
    return bytes;
}

bool payloadIs(const std::uint8_t *head, std::size_t headSize, std::uint8_t marker, const char *name, std::size_t n)
{
    return headSize >= 4 + n && head[1] == marker && std::memcmp(head + 4, name, n) == 0;
}

bool isIccSegment(const jpeg::Element &e, const std::uint8_t *head, std::size_t headSize)
{
    return e.kind == jpeg::Kind::Segment && head != nullptr && payloadIs(head, headSize, jpeg::M_APP2, "ICC_PROFILE\0", 12);
}

// What the choices take over from the picture's headers, up to its first
// scan or its EOI: the first Exif's orientation and colour space (and with
// appleHdr its Apple HDR headroom), the frame size, and whether an ICC
// profile is there.
std::error_code readKeptFacts(const ByteSource &source, const jpeg::FileFacts &facts, MinimalExif &exif, bool &hasIcc,
                              bool appleHdr)
{
    ByteWindow window(source);
    bool sawExif = false;
    bool sawFrame = false;
    std::error_code readError;
    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                                 std::size_t headSize) {
        if (e.kind == jpeg::Kind::Marker && head != nullptr && headSize >= 2 && head[1] == jpeg::M_EOI)
            return false;
        if (e.kind != jpeg::Kind::Segment || head == nullptr || headSize < 4)
            return e.kind != jpeg::Kind::Trailing;
        if (head[1] == jpeg::M_SOS)
            return false;
        hasIcc = hasIcc || isIccSegment(e, head, headSize);
        if (!sawFrame && headSize >= 9 && jpeg::isFrameHeader(head[1], facts)) {
            sawFrame = true;
            exif.height = std::uint32_t(head[5] << 8 | head[6]);
            exif.width = std::uint32_t(head[7] << 8 | head[8]);
        }
        if (!sawExif && payloadIs(head, headSize, jpeg::M_APP1, "Exif\0\0", 6)) {
            sawExif = true;
            // A segment is at most 64 KB, so the whole payload is read.
            const std::uint64_t start = e.offset + e.fill + 10;
            const std::size_t length = std::size_t(e.offset + e.size - start);
            std::vector<std::uint8_t> tiff(length);
            std::size_t got = 0;
            if (length > 0)
                readError = source.read(start, tiff.data(), length, got);
            if (readError)
                return false;
            const ExifFacts found = readExif(tiff.data(), got);
            exif.orientation = found.orientation;
            exif.adobeRgb = found.adobeRgb;
            if (appleHdr)
                exif.appleMakerNote = appleHdrMakerNote(tiff.data(), got);
        }
        return true;
    });
    return error ? error : readError;
}

// "APP2 ICC_PROFILE", with the profile's text when this segment is the
// profile's first part and holds it: "APP2 ICC_PROFILE \"Display P3\",
// copyright \"...\"".
std::string keptProfileLabel(const ByteSource &source, const jpeg::Element &e, const std::uint8_t *head,
                             std::size_t headSize, std::error_code &readError)
{
    std::string label = jpeg::describe(e, head, headSize);
    constexpr std::size_t Prefix = 4 + 14; // marker, length, "ICC_PROFILE\0", part number, part count
    if (headSize < Prefix || head[Prefix - 2] != 1 || e.size - e.fill <= Prefix)
        return label;
    std::vector<std::uint8_t> profile(std::size_t(e.size - e.fill - Prefix)); // a segment is at most 64 KB
    std::size_t got = 0;
    readError = source.read(e.offset + e.fill + Prefix, profile.data(), profile.size(), got);
    return readError ? label : label + iccListing(profile.data(), got);
}


// Which image of the file is planned: the primary, or the gain map behind
// it, which keeps its own gain-map fields and nothing of an MPF.
enum class Role : std::uint8_t { Primary, GainMap };

constexpr std::size_t None = std::size_t(-1);

// FF E1, its length, the XMP identifier and the packet.
std::vector<std::uint8_t> xmpSegment(const std::string &packet)
{
    std::vector<std::uint8_t> segment(4 + XmpIdSize + packet.size());
    segment[0] = jpeg::M_PREFIX;
    segment[1] = jpeg::M_APP1;
    segment[2] = std::uint8_t((segment.size() - 2) >> 8);
    segment[3] = std::uint8_t(segment.size() - 2);
    std::memcpy(segment.data() + 4, XmpId, XmpIdSize);
    std::memcpy(segment.data() + 4 + XmpIdSize, packet.data(), packet.size());
    return segment;
}

// An XMP segment holds at most this much after its identifier.
constexpr std::size_t MaxXmpPacket = 0xFFFF - 2 - XmpIdSize;

// What keeping HDR adds to the primary's plan. Its MPF and XMP pieces
// depend on the cleaned gain map's place and size, known only when the
// scan reaches it: such a plan is not settled until the scan ends and
// settle() has written them.
struct HdrPlan {
    const HdrSource *source = nullptr;
    const XmpCredit *credit = nullptr; // written into the same packet: one XMP per image
    const MotionFacts *motion = nullptr; // a motion photo's video kept too: its directory item stays
    std::uint64_t videoLength = 0;       // the cleaned video's size
    std::size_t mpfPiece = None;
    std::size_t xmpPiece = None;
    std::size_t xmpNote = None;
    bool gainMapPlanned = false;
    std::uint64_t gainMapOutput = 0; // where the gain map starts in the output
    std::uint64_t gainMapSize = 0;   // its size there

    // False when the gain map was not found behind the primary or its MPF
    // cannot say where it is: the file is then planned without HDR.
    bool settle(Plan &plan)
    {
        // A kept video with no XMP to announce it would be bytes nobody asked for.
        if (!gainMapPlanned || mpfPiece == None || (motion != nullptr && xmpPiece == None))
            return false;
        std::int64_t grown = 0;
        if (xmpPiece != None) {
            std::string packet = gainMapXmp(source->xmp.data(), source->xmp.size(), gainMapSize, motion, videoLength);
            if (!packet.empty() && credit != nullptr)
                packet = withCreditXmp(packet, *credit);
            if (packet.empty() || packet.size() > MaxXmpPacket)
                return false;
            std::vector<std::uint8_t> segment = xmpSegment(packet);
            Piece &piece = plan.pieces[xmpPiece];
            grown = std::int64_t(segment.size()) - std::int64_t(piece.bytes.size());
            piece.bytes = std::move(segment);
            if (xmpNote != None)
                plan.kept[xmpNote].size = piece.bytes.size();
        }
        std::uint64_t mpfOutput = 0;
        for (std::size_t i = 0; i < mpfPiece; ++i)
            mpfOutput += plan.pieces[i].outputSize();
        const std::uint64_t tiffOutput = mpfOutput + mpf::HeaderSize;
        const std::uint64_t primarySize = std::uint64_t(std::int64_t(gainMapOutput) + grown);
        std::vector<mpf::Place> places(source->index.entries.size());
        places[0] = {true, primarySize, 0};
        places[source->gainMapEntry] = {true, gainMapSize, primarySize - tiffOutput};
        std::vector<std::uint8_t> tiff = source->tiff;
        if (!mpf::rewrite(tiff, source->index, places))
            return false;
        Piece &piece = plan.pieces[mpfPiece];
        std::copy(tiff.begin(), tiff.end(), piece.bytes.begin() + std::ptrdiff_t(mpf::HeaderSize));
        return true;
    }
};

// What keeping a motion photo adds to the primary's plan: the video the
// XMP announces, planned as a movie before the picture is scanned, so that
// the XMP written after SOI can give the cleaned video's length.
struct MotionPlan : MotionVideo {
    MotionFacts facts;
    std::string packet; // the new XMP, credit not yet added
};

// The first XMP packet before the picture's end, and where that end is.
std::error_code readMotionSource(const ByteSource &source, std::vector<std::uint8_t> &xmp, std::uint64_t &trailing)
{
    ByteWindow window(source);
    std::error_code readError;
    bool sawXmp = false;
    trailing = source.size();
    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        if (e.kind == jpeg::Kind::Trailing) {
            trailing = e.offset;
            return false;
        }
        if (sawXmp || e.kind != jpeg::Kind::Segment || head == nullptr || !isXmpSegment(head, headSize))
            return true;
        sawXmp = true;
        // A segment is at most 64 KB, so the whole packet is read.
        const std::uint64_t start = e.offset + e.fill + 4 + XmpIdSize;
        xmp.resize(std::size_t(e.offset + e.size - start));
        std::size_t got = 0;
        readError = source.read(start, xmp.data(), xmp.size(), got);
        xmp.resize(got);
        return !readError;
    });
    return error ? error : readError;
}

// The video is kept when planMotionVideo keeps it and its packet fits one
// segment; otherwise it goes as any appended file (motion.kept false).
std::error_code planMotion(const ByteSource &source, const PlanChoices &choices, MotionPlan &motion)
{
    std::vector<std::uint8_t> xmp;
    std::uint64_t trailing = 0;
    if (const std::error_code error = readMotionSource(source, xmp, trailing))
        return error;
    const MotionFacts facts = readMotionXmp(xmp.data(), xmp.size());
    if (const std::error_code error = planMotionVideo(source, trailing, facts, choices, motion))
        return error;
    if (!motion.kept)
        return {};
    motion.packet = motionXmp(facts, motion.video.outputSize(), "image/jpeg");
    motion.kept = motion.packet.size() <= MaxXmpPacket;
    motion.facts = facts;
    return {};
}

// The gain map's own plan, merged into the primary's at its place: its
// parts listed as the gain map's.
std::error_code planGainMap(const ByteSource &source, const AppendedPart &part, const PlanChoices &choices,
                            Plan &plan, HdrPlan &hdr);

std::error_code planImage(const ByteSource &source, const PlanChoices &choices, Role role, Plan &plan)
{
    ByteWindow window(source);
    jpeg::FileFacts facts;
    if (const std::error_code error = jpeg::readFacts(window, facts))
        return error;
    // Keeping HDR: the primary's gain map found first, through its MPF.
    HdrSource hdrSource;
    HdrPlan hdr;
    if (choices.keepHdr && role == Role::Primary) {
        if (const std::error_code error = readHdrSource(source, hdrSource))
            return error;
        if (hdrSource.found)
            hdr.source = &hdrSource;
    }
    // Keeping a motion photo: its video planned first. With a gain map kept
    // for HDR, the video's item stays in the gain map's directory; a
    // MicroVideo, which has no directory, then goes.
    MotionPlan motion;
    if (choices.keepMotion && role == Role::Primary) {
        if (const std::error_code error = planMotion(source, choices, motion))
            return error;
        if (hdr.source != nullptr && motion.kept) {
            motion.kept = motion.facts.kind == MotionFacts::Kind::MotionPhoto;
            hdr.motion = motion.kept ? &motion.facts : nullptr;
            hdr.videoLength = motion.video.outputSize();
        }
    }
    // The minimal Exif written after SOI, when the choices call for one.
    MinimalExif exif;
    XmpCredit credit; // the minimal XMP written after the Exif
    if (choices.keepOrientation || choices.keepColour || choices.keepDate || choices.keepCredit
        || hdr.source != nullptr) {
        bool hasIcc = false;
        if (const std::error_code error = readKeptFacts(source, facts, exif, hasIcc, hdr.source != nullptr))
            return error;
        if (!choices.keepOrientation)
            exif.orientation = 0;
        // An ICC profile says the colour space better; Exif adds nothing to it.
        exif.adobeRgb = exif.adobeRgb && choices.keepColour && !hasIcc;
    }
    const bool keepHdr = hdr.source != nullptr || (choices.keepHdr && role == Role::GainMap);
    bool sawXmp = false;
    std::size_t creditPiece = None; // the credit's XMP written after SOI
    std::size_t creditNote = None;
    if (choices.keepDate || choices.keepCredit) {
        std::vector<MetadataBlock> blocks;
        if (const std::error_code error = locateJpegBlocks(source, blocks))
            return error;
        if (const std::error_code error = readKeptMetadata(source, blocks, choices, exif, credit))
            return error;
    }
    PictureCheck picture(source, facts);
    Refusal damage; // the first reason found
    std::error_code readError;
    bool tooMany = false;
    // The picture's scan data stays as it is: whoever watches may copy what
    // is planned so far and the data read through. Not with HDR kept, whose
    // pieces at the start are written again once the gain map is placed.
    jpeg::ScanProgress progress;
    if (plan.watch != nullptr && role == Role::Primary && hdr.source == nullptr) {
        progress.step = plan.watch->step();
        progress.told = [&plan](std::uint64_t from, std::uint64_t to) { plan.watch->settled(plan.pieces, from, to); };
    }

    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                                 std::size_t headSize) {
        // After the picture's end: each file it holds is listed by what it is.
        if (e.kind == jpeg::Kind::Trailing) {
            std::vector<AppendedPart> parts;
            readError = splitAppended(source, e.offset, parts);
            for (const AppendedPart &part : parts) {
                if (readError)
                    break;
                if (motion.kept && part.offset == motion.offset && part.size == motion.size) {
                    mergeMotionVideo(motion, plan);
                    continue;
                }
                if (hdr.source != nullptr && !hdr.gainMapPlanned && part.offset == hdr.source->gainMapAt
                    && part.kind == AppendedPart::Kind::Jpeg) {
                    readError = planGainMap(source, part, choices, plan, hdr);
                    continue;
                }
                std::string label = part.label();
                if (part.kind == AppendedPart::Kind::Jpeg) {
                    bool gainMap = false;
                    readError = isGainMapJpeg(SliceSource(source, part.offset, part.size), gainMap);
                    if (gainMap)
                        label = GainMapLabel;
                }
                plan.remove(std::move(label), part.offset, part.size);
            }
            return false;
        }
        jpeg::Action action = jpeg::decide(e, head, headSize, facts);
        bool colour = false;
        if (choices.keepColour && action == jpeg::Action::Remove && isIccSegment(e, head, headSize)) {
            action = jpeg::Action::Keep;
            colour = true;
        }
        // What HDR needs of a complete segment: an ISO 21496-1 segment stays,
        // the first XMP is written anew with only its gain-map fields, the
        // primary's MPF is rewritten once the gain map is placed.
        const bool whole = e.kind == jpeg::Kind::Segment && head != nullptr;
        const bool iso = keepHdr && whole && isIsoGainMapSegment(head, headSize);
        if (iso)
            action = jpeg::Action::Keep;
        const bool xmp = keepHdr && whole && !sawXmp && isXmpSegment(head, headSize);
        const bool mpf = hdr.source != nullptr && hdr.mpfPiece == None && whole && isMpfSegment(head, headSize)
            && e.offset + e.fill + mpf::HeaderSize == hdr.source->tiffStart;
        sawXmp = sawXmp || xmp;
        const std::string label = action == jpeg::Action::Keep ? std::string() : jpeg::describe(e, head, headSize);
        if (mpf) {
            if (e.fill > 0)
                plan.keep(e.offset, e.fill);
            std::vector<std::uint8_t> bytes(std::size_t(e.size - e.fill));
            std::size_t got = 0;
            readError = source.read(e.offset + e.fill, bytes.data(), bytes.size(), got);
            if (readError)
                return false;
            hdr.mpfPiece = plan.pieces.size();
            plan.note(KeptPart::How::Written, label + ", offsets rewritten", e.offset + e.fill, bytes.size());
            plan.make(std::move(bytes), e.offset + e.fill, e.size - e.fill);
        } else switch (action) {
        case jpeg::Action::Keep:
            plan.keep(e.offset, e.size);
            if (iso)
                plan.note(KeptPart::How::Kept, "APP2 ISO 21496-1", e.offset, e.size);
            if (colour) {
                plan.note(KeptPart::How::Kept, keptProfileLabel(source, e, head, headSize, readError), e.offset, e.size);
                if (readError)
                    return false;
            }
            if (e.offset == 0 && exif.worthWriting()) {
                // The file's SOI: the new Exif comes right after it.
                std::vector<std::uint8_t> segment = jpegExifSegment(exif);
                plan.note(KeptPart::How::Written, minimalExifLabel(exif), e.size, segment.size());
                plan.make(std::move(segment), e.size, 0);
            }
            if (e.offset == 0 && motion.kept && hdr.source == nullptr) {
                // One packet for the video's fields and the credit; the
                // credit goes when both would not fit one segment.
                const std::string both = withCreditXmp(motion.packet, credit);
                const bool withCredit = !credit.empty() && both.size() <= MaxXmpPacket;
                std::vector<std::uint8_t> segment = xmpSegment(withCredit ? both : motion.packet);
                std::string xmpLabel = "APP1 XMP motion photo fields";
                if (withCredit)
                    xmpLabel += ", " + creditXmpLabel(credit).substr(4);
                plan.note(KeptPart::How::Written, xmpLabel, e.size, segment.size());
                plan.make(std::move(segment), e.size, 0);
            } else if (e.offset == 0 && !credit.empty()) {
                std::vector<std::uint8_t> segment = jpegXmpSegment(credit);
                if (!segment.empty()) {
                    creditNote = plan.kept.size() < Plan::MaxListedParts ? plan.kept.size() : None;
                    plan.note(KeptPart::How::Written, "APP1 " + creditXmpLabel(credit), e.size, segment.size());
                    creditPiece = plan.pieces.size();
                    plan.make(std::move(segment), e.size, 0);
                }
            }
            break;
        case jpeg::Action::Remove:
            plan.remove(label, e.offset, e.size);
            if (xmp) {
                std::vector<std::uint8_t> sourcePacket;
                const std::uint64_t start = e.offset + e.fill + 4 + XmpIdSize;
                sourcePacket.resize(std::size_t(e.offset + e.size - start));
                std::size_t got = 0;
                readError = source.read(start, sourcePacket.data(), sourcePacket.size(), got);
                if (readError)
                    return false;
                // The primary's packet is written again when the gain map's size is known.
                std::string packet = gainMapXmp(sourcePacket.data(), got, 0, hdr.motion, hdr.videoLength);
                const std::string fields = hdr.motion != nullptr ? "gain-map and motion photo fields" : "gain-map fields";
                if (packet.empty() || packet.size() > MaxXmpPacket)
                    break;
                if (creditPiece != None) {
                    // The credit's packet, already written after SOI, takes
                    // the gain-map fields: a second XMP packet would hide one
                    // of the two from readers that take the first.
                    packet = withCreditXmp(packet, credit);
                    if (packet.size() > MaxXmpPacket)
                        break;
                    Piece &piece = plan.pieces[creditPiece];
                    piece.bytes = xmpSegment(packet);
                    if (creditNote != None) {
                        plan.kept[creditNote].label = "APP1 XMP " + fields + ", " + creditXmpLabel(credit).substr(4);
                        plan.kept[creditNote].size = piece.bytes.size();
                    }
                    if (role == Role::Primary) {
                        hdr.xmpPiece = creditPiece;
                        hdr.xmpNote = creditNote;
                        hdr.credit = &credit;
                    }
                    break;
                }
                std::vector<std::uint8_t> written = xmpSegment(packet);
                if (role == Role::Primary) {
                    hdr.xmpPiece = plan.pieces.size();
                    hdr.xmpNote = plan.kept.size() < Plan::MaxListedParts ? plan.kept.size() : None;
                }
                plan.note(KeptPart::How::Written, "APP1 XMP " + fields, e.offset + e.size, written.size());
                plan.make(std::move(written), e.offset + e.size, 0);
            }
            break;
        case jpeg::Action::KeepFixedFields: {
            const std::uint64_t made = 4 + jpeg::ADOBE_FIXED_SIZE;
            if (e.fill > 0)
                plan.keep(e.offset, e.fill);
            plan.make(adobeFixedFields(head), e.offset + e.fill, made);
            plan.remove(label + " extra bytes", e.offset + e.fill + made, e.size - e.fill - made);
            break;
        }
        }
        if (Refusal harm = jpeg::damage(e, head, headSize, facts))
            damage.set(harm.kind, std::move(harm.subject));
        if (head != nullptr) {
            readError = picture.visit(e, head, action, label, damage);
            if (readError)
                return false;
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            tooMany = true;
            return false;
        }
        return true;
    }, progress);
    if (error)
        return error;
    if (readError)
        return readError;
    if (tooMany || plan.pieces.size() > Plan::MaxPieces)
        return plan.refuse(RefusalKind::TooManySegments);
    picture.finish(damage);
    if (damage)
        return plan.refuse(std::move(damage));
    if (hdr.source != nullptr && !hdr.settle(plan)) {
        // No gain map where the MPF said, or one the MPF cannot point at:
        // the file is cleaned as if HDR were not kept.
        Plan plain;
        plain.format = plan.format;
        plain.inputSize = plan.inputSize;
        PlanChoices without = choices;
        without.keepHdr = false;
        const std::error_code again = planImage(source, without, Role::Primary, plain);
        plan = std::move(plain);
        return again;
    }
    return {};
}

std::error_code planGainMap(const ByteSource &source, const AppendedPart &part, const PlanChoices &choices,
                            Plan &plan, HdrPlan &hdr)
{
    const SliceSource slice(source, part.offset, part.size);
    Plan own;
    PlanChoices mapChoices = choices;
    mapChoices.keepOrientation = false; // a gain map follows its primary's orientation
    const std::error_code error = planImage(slice, mapChoices, Role::GainMap, own);
    if (error) {
        // A damaged gain map goes whole; the primary is then planned without HDR.
        if (own.refusal)
            plan.remove(GainMapLabel, part.offset, part.size);
        return own.refusal ? std::error_code() : error;
    }
    hdr.gainMapOutput = plan.outputSize();
    hdr.gainMapSize = own.outputSize();
    hdr.gainMapPlanned = true;
    for (Piece &piece : own.pieces) {
        if (piece.made())
            plan.make(std::move(piece.bytes), part.offset + piece.offset, piece.size);
        else
            plan.keep(part.offset + piece.offset, piece.size);
    }
    for (RemovedPart &removed : own.removed)
        plan.remove("gain map " + removed.label, part.offset + removed.offset, removed.size);
    plan.note(KeptPart::How::Kept, GainMapLabel, part.offset, hdr.gainMapSize);
    for (KeptPart &kept : own.kept)
        plan.note(kept.how, "gain map " + kept.label, part.offset + kept.offset, kept.size);
    return {};
}

} // namespace

std::error_code planJpeg(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    return planImage(source, choices, Role::Primary, plan);
}

} // namespace vantelle
