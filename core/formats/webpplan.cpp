// WebP: whole chunks go, in an animation frame too; the RIFF size, the VP8X
// flags of what went and the size of a frame that lost chunks are written
// anew. Only chunk headers are read, and with the user's choices the
// first EXIF chunk.
#include "formats/planners.h"

#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"
#include "exif/xmpwrite.h"
#include "formats/keptmetadata.h"
#include "formats/metadatablocks.h"
#include "formats/webpscan.h"

#include <algorithm>
#include <cstring>

namespace vantelle {

namespace {
// Big enough for a run of small chunks, small enough not to read image data.
constexpr std::size_t HeaderBlockSize = 4096;
// An EXIF or ICCP chunk may be of any size; a larger EXIF is taken for no
// Exif, a larger profile is listed without its description.
constexpr std::uint64_t MaxPayloadRead = 1 << 20;

void putLe32(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The orientation of the first EXIF chunk; its payload is the TIFF
// structure, after "Exif\0\0" in files written like a JPEG's APP1.
std::error_code readOrientation(const ByteSource &source, const webp::FileFacts &facts, int &orientation)
{
    orientation = 0;
    if (facts.firstExif == webp::FileFacts::None || facts.firstExifSize > MaxPayloadRead)
        return {};
    std::vector<std::uint8_t> bytes(std::size_t(facts.firstExifSize));
    std::size_t got = 0;
    if (!bytes.empty()) {
        if (const std::error_code error = source.read(facts.firstExif + webp::CHUNK_HEADER_SIZE, bytes.data(),
                                                      bytes.size(), got))
            return error;
    }
    std::size_t skip = 0;
    if (got >= 6 && std::memcmp(bytes.data(), "Exif\0\0", 6) == 0)
        skip = 6;
    orientation = readExif(bytes.data() + skip, got - skip).orientation;
    return {};
}

// "ICCP", with the profile's own text when it has some:
// "ICCP \"Display P3\", copyright \"...\"". A profile larger than MaxPayloadRead is named by its
// FourCC alone.
std::string keptProfileLabel(const ByteSource &source, const webp::Element &e, std::error_code &readError)
{
    const std::uint64_t length = e.size - webp::CHUNK_HEADER_SIZE;
    if (length > MaxPayloadRead || length == 0)
        return "ICCP";
    std::vector<std::uint8_t> profile(static_cast<std::size_t>(length));
    std::size_t got = 0;
    readError = source.read(e.offset + webp::CHUNK_HEADER_SIZE, profile.data(), profile.size(), got);
    return readError ? "ICCP" : "ICCP" + iccListing(profile.data(), got);
}

// An animation frame keeps what its decoding needs; when anything inside
// it goes, its header is written anew with the payload's new size.
std::error_code planFrame(const ByteSource &source, ByteWindow &window, const webp::Element &anmf, std::uint64_t number,
                          Plan &plan, Refusal &damage)
{
    webp::FrameFacts frame;
    if (const std::error_code error = webp::readFrameFacts(window, anmf, frame))
        return error;
    if (frame.removed == 0) {
        plan.keep(anmf.offset, anmf.size);
        return {};
    }
    std::size_t headerPiece = 0;
    std::uint64_t removedFromPayload = 0;
    std::error_code readError;
    const std::error_code error = webp::scanFrame(window, anmf, [&](const webp::Element &e, const std::uint8_t *head,
                                                                     std::size_t headSize) {
        damage = webp::frameDamage(e, head, headSize, frame);
        if (damage)
            return false;
        if (e.kind == webp::Kind::Header) {
            std::vector<std::uint8_t> bytes(webp::FRAME_START);
            std::size_t got = 0;
            readError = source.read(e.offset, bytes.data(), bytes.size(), got);
            if (!readError && got != bytes.size())
                readError = std::make_error_code(std::errc::io_error);
            if (readError)
                return false;
            plan.make(std::move(bytes), e.offset, e.size);
            headerPiece = plan.pieces.size() - 1;
        } else if (webp::keepInFrame(e, frame)) {
            plan.keep(e.offset, e.size);
        } else {
            plan.remove(webp::describe(e, head, headSize) + " in frame " + std::to_string(number), e.offset, e.size);
            // A pad byte after the payload is not counted in its size.
            if (e.offset < frame.payloadEnd)
                removedFromPayload += std::min(e.offset + e.size, frame.payloadEnd) - e.offset;
        }
        return true;
    });
    if (error)
        return error;
    if (readError || damage)
        return readError;
    putLe32(plan.pieces[headerPiece].bytes.data() + 4, std::uint32_t(frame.payloadSize - removedFromPayload));
    return {};
}

} // namespace

std::error_code planWebp(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    ByteWindow window(source, HeaderBlockSize);
    webp::FileFacts facts;
    if (const std::error_code error = webp::readFacts(window, facts))
        return error;

    // What the choices keep decides the VP8X flags; a file without VP8X has
    // nowhere to keep them.
    MinimalExif exif;
    exif.jpeg = false;
    exif.width = facts.canvasWidth;
    exif.height = facts.canvasHeight;
    if (choices.keepOrientation && facts.extended) {
        if (const std::error_code error = readOrientation(source, facts, exif.orientation))
            return error;
    }
    XmpCredit credit;
    if ((choices.keepDate || choices.keepCredit) && facts.extended) {
        std::vector<MetadataBlock> blocks;
        if (const std::error_code error = locateWebpBlocks(source, blocks))
            return error;
        if (const std::error_code error = readKeptMetadata(source, blocks, choices, exif, credit))
            return error;
    }
    // The new EXIF and XMP chunks follow the image data, which must be whole:
    // a chunk cut short would swallow them.
    const bool room = facts.imageChunks > 0 && facts.lastImageWhole;
    const bool writeExif = exif.worthWriting() && room;
    const bool writeXmp = !credit.empty() && room;
    const bool keepIcc = choices.keepColour && facts.extended && facts.hasIcc;
    std::uint8_t flags = std::uint8_t(facts.flags & ~(webp::FLAG_ICC | webp::FLAG_EXIF | webp::FLAG_XMP));
    if (keepIcc)
        flags |= webp::FLAG_ICC;
    if (writeExif)
        flags |= webp::FLAG_EXIF;
    if (writeXmp)
        flags |= webp::FLAG_XMP;
    // A still picture of one VP8 or VP8L chunk with nothing left to flag
    // needs no VP8X: its canvas is the picture's size. The file becomes the
    // simple kind, as libwebp's own tools write it.
    const bool dropVp8x = facts.extended && facts.imageChunks == 1 && facts.firstImage != webp::FileFacts::None
        && (flags & ~webp::FLAG_ALPHA) == 0;

    Refusal damage;
    std::error_code readError;
    ByteWindow frameWindow(source, HeaderBlockSize);
    std::uint64_t frames = 0;
    bool exifPlaced = !writeExif && !writeXmp;
    const auto placeExif = [&](std::uint64_t at) {
        if (writeExif) {
            std::vector<std::uint8_t> chunk = webpExifChunk(exif);
            plan.note(KeptPart::How::Written, minimalExifLabel(exif), at, chunk.size());
            plan.make(std::move(chunk), at, 0);
        }
        if (writeXmp) {
            std::vector<std::uint8_t> chunk = webpXmpChunk(credit);
            plan.note(KeptPart::How::Written, creditXmpLabel(credit), at, chunk.size());
            plan.make(std::move(chunk), at, 0);
        }
        exifPlaced = true;
    };
    const std::error_code error = webp::scan(window, [&](const webp::Element &e, const std::uint8_t *head,
                                                          std::size_t headSize) {
        damage = webp::damage(e, head, headSize, facts);
        if (damage)
            return false;
        if (!exifPlaced && e.offset >= facts.lastImageEnd)
            placeExif(facts.lastImageEnd);
        const bool kept = webp::keep(e, head, headSize, facts);
        const bool isVp8x = kept && webp::chunkType(e, head, headSize) == "VP8X";
        if (e.kind == webp::Kind::Header) {
            // The RIFF size is known once every piece is.
            plan.make(std::vector<std::uint8_t>(head, head + webp::HEADER_SIZE), e.offset, e.size);
        } else if (isVp8x && !dropVp8x) {
            std::vector<std::uint8_t> bytes(head, head + webp::HeadSize);
            bytes[webp::CHUNK_HEADER_SIZE] = flags;
            const std::uint64_t rest = e.size - webp::HeadSize;
            plan.make(std::move(bytes), e.offset, webp::HeadSize);
            if (rest > 0)
                plan.keep(e.offset + webp::HeadSize, rest);
        } else if (kept && webp::chunkType(e, head, headSize) == "ANMF") {
            if (const std::error_code frameError = planFrame(source, frameWindow, e, ++frames, plan, damage)) {
                readError = frameError;
                return false;
            }
            if (damage)
                return false;
        } else if (kept && !isVp8x) {
            plan.keep(e.offset, e.size);
        } else if (keepIcc && e.kind == webp::Kind::Chunk && webp::chunkType(e, head, headSize) == "ICCP") {
            plan.keep(e.offset, e.size);
            plan.note(KeptPart::How::Kept, keptProfileLabel(source, e, readError), e.offset, e.size);
            if (readError)
                return false;
        } else {
            plan.remove(webp::describe(e, head, headSize), e.offset, e.size);
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            damage = RefusalKind::TooManyChunks;
            return false;
        }
        return true;
    });
    if (error)
        return error;
    if (readError)
        return readError;
    if (damage)
        return plan.refuse(std::move(damage));
    if (!exifPlaced)
        placeExif(facts.lastImageEnd);

    // The RIFF size changes by what the RIFF chunk lost or gained; a file cut
    // short still says it is as much longer than its bytes as before.
    const std::uint64_t inputInside = std::min(facts.riffEnd, facts.fileSize);
    const std::uint64_t riffSize = facts.riffEnd - 8 + plan.outputSize() - inputInside;
    if (riffSize > 0xFFFFFFFFu)
        return plan.refuse(RefusalKind::RiffSizeWouldNotFit);
    putLe32(plan.pieces.front().bytes.data() + 4, std::uint32_t(riffSize));
    return {};
}

} // namespace vantelle
