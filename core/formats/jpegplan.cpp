// JPEG: whole segments, stray bytes and everything after the first EOI go;
// what stays is the input's bytes in order, except an Adobe APP14 written
// without what follows its fixed fields.
#include "formats/planners.h"

#include "model/bytesource.h"
#include "formats/appended.h"
#include "model/cleanerror.h"
#include "formats/jpegscan.h"
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"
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
        if (const std::error_code error = markersInside(e, frame, scan))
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

    // Whether the segment's payload holds a frame header or SOS marker.
    std::error_code markersInside(const jpeg::Element &e, bool &frame, bool &scan)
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
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (b[i] != jpeg::M_PREFIX)
                continue;
            frame = frame || jpeg::isFrameHeader(b[i + 1], m_facts);
            scan = scan || b[i + 1] == jpeg::M_SOS;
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
// scan or its EOI: the first Exif's orientation and colour space, the frame
// size, and whether an ICC profile is there.
std::error_code readKeptFacts(const ByteSource &source, const jpeg::FileFacts &facts, MinimalExif &exif, bool &hasIcc)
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

} // namespace

std::error_code planJpeg(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    ByteWindow window(source);
    jpeg::FileFacts facts;
    if (const std::error_code error = jpeg::readFacts(window, facts))
        return error;
    // The minimal Exif written after SOI, when the choices call for one.
    MinimalExif exif;
    XmpCredit credit; // the minimal XMP written after the Exif
    if (choices.keepOrientation || choices.keepColour || choices.keepDate || choices.keepCredit) {
        bool hasIcc = false;
        if (const std::error_code error = readKeptFacts(source, facts, exif, hasIcc))
            return error;
        if (!choices.keepOrientation)
            exif.orientation = 0;
        // An ICC profile says the colour space better; Exif adds nothing to it.
        exif.adobeRgb = exif.adobeRgb && choices.keepColour && !hasIcc;
    }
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

    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                                 std::size_t headSize) {
        // After the picture's end: each file it holds is listed by what it is.
        if (e.kind == jpeg::Kind::Trailing) {
            std::vector<AppendedPart> parts;
            readError = splitAppended(source, e.offset, parts);
            for (const AppendedPart &part : parts)
                plan.remove(part.label(), part.offset, part.size);
            return false;
        }
        jpeg::Action action = jpeg::decide(e, head, headSize, facts);
        bool colour = false;
        if (choices.keepColour && action == jpeg::Action::Remove && isIccSegment(e, head, headSize)) {
            action = jpeg::Action::Keep;
            colour = true;
        }
        const std::string label = action == jpeg::Action::Keep ? std::string() : jpeg::describe(e, head, headSize);
        switch (action) {
        case jpeg::Action::Keep:
            plan.keep(e.offset, e.size);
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
            if (e.offset == 0 && !credit.empty()) {
                std::vector<std::uint8_t> segment = jpegXmpSegment(credit);
                if (!segment.empty()) {
                    plan.note(KeptPart::How::Written, "APP1 " + creditXmpLabel(credit), e.size, segment.size());
                    plan.make(std::move(segment), e.size, 0);
                }
            }
            break;
        case jpeg::Action::Remove:
            plan.remove(label, e.offset, e.size);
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
    });
    if (error)
        return error;
    if (readError)
        return readError;
    if (tooMany)
        return plan.refuse(RefusalKind::TooManySegments);
    picture.finish(damage);
    if (damage)
        return plan.refuse(std::move(damage));
    return {};
}

} // namespace vantelle
