// PNG: whole chunks and everything after IEND go; only the chunk headers
// are read, and with the user's choices IHDR's size and the first eXIf chunk.
#include "formats/planners.h"

#include "formats/appended.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/xmpwrite.h"
#include "formats/keptmetadata.h"
#include "formats/metadatablocks.h"
#include "formats/pngscan.h"

namespace vantelle {

namespace {
// Big enough for a run of small chunks, small enough not to read image data.
constexpr std::size_t HeaderBlockSize = 4096;
// An eXIf chunk may be of any size; a larger one is taken for no Exif.
constexpr std::uint64_t MaxExifRead = 1 << 20;
constexpr std::uint64_t NoOffset = ~std::uint64_t(0);

constexpr const char *ColourChunks[] = {"iCCP", "sRGB", "gAMA", "cHRM", "cICP", "mDCV", "mDCv", "cLLI", "cLLi"};

bool isColourChunk(const std::string &type)
{
    for (const char *colour : ColourChunks) {
        if (type == colour)
            return true;
    }
    return false;
}

std::uint32_t bigEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The minimal Exif the choices call for, and where it goes: before the
// first IDAT (NoOffset when there is none, and then nothing is written).

std::error_code readKeptFacts(const ByteSource &source, MinimalExif &exif, std::uint64_t &firstData)
{
    ByteWindow window(source, HeaderBlockSize);
    bool sawExif = false;
    bool sawHeader = false;
    std::error_code readError;
    const std::error_code error = png::scan(window, [&](const png::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        if (e.kind != png::Kind::Chunk)
            return e.kind == png::Kind::Signature;
        const std::string type = png::chunkType(e, head, headSize);
        const std::uint64_t data = e.offset + png::CHUNK_HEADER_SIZE;
        const std::uint64_t length = e.size - png::CHUNK_OVERHEAD;
        // An old writer may have put eXIf after the image data: look on.
        if (type == "IDAT" && firstData == NoOffset)
            firstData = e.offset;
        std::vector<std::uint8_t> bytes;
        if ((type == "IHDR" && !sawHeader && length >= 8) || (type == "eXIf" && !sawExif && length <= MaxExifRead)) {
            bytes.resize(std::size_t(type == "IHDR" ? 8 : length));
            std::size_t got = 0;
            if (!bytes.empty())
                readError = source.read(data, bytes.data(), bytes.size(), got);
            if (readError)
                return false;
            bytes.resize(got);
        }
        if (type == "IHDR" && !sawHeader) {
            sawHeader = true;
            if (bytes.size() == 8) {
                exif.width = bigEndian32(bytes.data());
                exif.height = bigEndian32(bytes.data() + 4);
            }
        } else if (type == "eXIf" && !sawExif) {
            sawExif = true;
            const ExifFacts found = readExif(bytes.data(), bytes.size());
            exif.orientation = found.orientation;
        }
        return true;
    });
    return error ? error : readError;
}

} // namespace

std::error_code planPng(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    MinimalExif exif;
    exif.jpeg = false;
    std::uint64_t firstData = NoOffset;
    XmpCredit credit; // the minimal XMP written after the Exif
    if (choices.keepOrientation || choices.keepDate || choices.keepCredit) {
        if (const std::error_code error = readKeptFacts(source, exif, firstData))
            return error;
        if (!choices.keepOrientation)
            exif.orientation = 0;
    }
    if (choices.keepDate || choices.keepCredit) {
        std::vector<MetadataBlock> blocks;
        if (const std::error_code error = locatePngBlocks(source, blocks))
            return error;
        if (const std::error_code error = readKeptMetadata(source, blocks, choices, exif, credit))
            return error;
    }
    ByteWindow window(source, HeaderBlockSize);
    Refusal damage;
    std::error_code readError;
    const std::error_code error = png::scan(window, [&](const png::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        damage = png::damage(e, head, headSize);
        if (damage)
            return false;
        // After IEND: each file it holds is listed by what it is.
        if (e.kind == png::Kind::Trailing) {
            std::vector<AppendedPart> parts;
            readError = splitAppended(source, e.offset, parts);
            for (const AppendedPart &part : parts)
                plan.remove(part.label(), part.offset, part.size);
            return false;
        }
        if (e.offset == firstData && exif.worthWriting()) {
            std::vector<std::uint8_t> chunk = pngExifChunk(exif);
            plan.note(KeptPart::How::Written, minimalExifLabel(exif), e.offset, chunk.size());
            plan.make(std::move(chunk), e.offset, 0);
        }
        if (e.offset == firstData && !credit.empty()) {
            std::vector<std::uint8_t> chunk = pngXmpChunk(credit);
            plan.note(KeptPart::How::Written, "iTXt " + creditXmpLabel(credit), e.offset, chunk.size());
            plan.make(std::move(chunk), e.offset, 0);
        }
        if (png::keep(e, head, headSize)) {
            plan.keep(e.offset, e.size);
        } else if (choices.keepColour && e.kind == png::Kind::Chunk && isColourChunk(png::chunkType(e, head, headSize))) {
            plan.keep(e.offset, e.size);
            plan.note(KeptPart::How::Kept, png::describe(e, head, headSize), e.offset, e.size);
        } else {
            plan.remove(png::describe(e, head, headSize), e.offset, e.size);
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
    return {};
}

} // namespace vantelle
