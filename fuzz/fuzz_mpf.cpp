// libFuzzer target for the MPF index reader and rewriter: the input is an
// MPF TIFF structure. Any input reads without a fault; a rewrite keeps the
// size and reads back with the new sizes and offsets; and the input as the
// MPF of a gain-map JPEG, once as it is and once with its second entry
// pointed at the gain map, plans with HDR kept into a file whose pieces
// are in order inside the input, whose MPF (when kept) points at the
// gain map's SOI, and that cleaning again leaves as it is. The input as
// XMP, too: the gain-map packet written from it is written again unchanged.
#include "exif/gainmapxmp.h"
#include "formats/mpf.h"

#include "fuzzcheck.h"

#include <algorithm>

namespace {

using vantelle::mpf::Index;
using vantelle::mpf::Place;

void put16(std::vector<std::uint8_t> &out, std::size_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void append(std::vector<std::uint8_t> &out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendSegment(std::vector<std::uint8_t> &out, std::uint8_t marker, const char *id, std::size_t idSize,
                   const std::uint8_t *data, std::size_t size)
{
    append(out, {0xFF, marker});
    put16(out, 2 + idSize + size);
    out.insert(out.end(), id, id + idSize);
    out.insert(out.end(), data, data + size);
}

// A 2x3 grey frame, its scan and EOI.
void appendPicture(std::vector<std::uint8_t> &out)
{
    append(out, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x03, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA,
                 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0xFF, 0xD9});
}

// SOI, the input as MPF, a picture; then a gain map: SOI, an ISO 21496-1
// segment, a comment, a picture. mpfTiff says where the input landed.
std::vector<std::uint8_t> gainMapFile(const std::vector<std::uint8_t> &tiff, std::size_t &mpfTiff, std::size_t &gainMap)
{
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    mpfTiff = out.size() + 8;
    appendSegment(out, 0xE2, "MPF", 4, tiff.data(), tiff.size());
    appendPicture(out);
    gainMap = out.size();
    append(out, {0xFF, 0xD8});
    const std::uint8_t iso[] = {0, 0, 0, 0};
    appendSegment(out, 0xE2, "urn:iso:std:iso:ts:21496:-1", 28, iso, sizeof iso);
    appendSegment(out, 0xFE, "", 0, reinterpret_cast<const std::uint8_t *>("camera"), 6);
    appendPicture(out);
    return out;
}

void checkKeepingHdr(const std::vector<std::uint8_t> &file, bool pointed)
{
    vantelle::PlanChoices choices;
    choices.keepHdr = true;
    const vantelle::MemorySource source(file.data(), file.size());
    vantelle::Plan plan;
    if (makePlan(source, choices, plan))
        return;
    std::uint64_t next = 0;
    for (const vantelle::Piece &piece : plan.pieces) {
        CHECK(piece.offset >= next);
        CHECK(piece.offset <= file.size() && piece.size <= file.size() - piece.offset);
        next = piece.offset + piece.size;
    }
    const std::vector<std::uint8_t> out = outputOf(plan, file.data());
    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, choices, again));
    CHECK(outputOf(again, out.data()) == out);
    // A kept MPF points at the gain map's SOI, the rest of the file.
    if (pointed && out.size() > 12 && out[2] == 0xFF && out[3] == 0xE2) {
        const std::size_t length = std::size_t(out[4]) << 8 | out[5];
        CHECK(length >= 6 && 4 + length <= out.size());
        Index index;
        CHECK(vantelle::mpf::readIndex(out.data() + 10, length - 6, index));
        CHECK(index.entries.size() == 2);
        const std::uint64_t at = 10 + std::uint64_t(index.entries[1].offset);
        CHECK(at + 1 < out.size() && out[at] == 0xFF && out[at + 1] == 0xD8);
        CHECK(index.entries[0].size == at && index.entries[1].size == out.size() - at);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 0xFFFF - 8)
        return 0;
    const std::string packet = vantelle::gainMapXmp(data, size, size);
    const std::string again = vantelle::gainMapXmp(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size(), size);
    CHECK(again == packet);
    Index index;
    const bool read = vantelle::mpf::readIndex(data, size, index);
    std::vector<std::uint8_t> tiff(data, data + size);
    if (read) {
        CHECK(!index.entries.empty() && index.entries.size() <= vantelle::mpf::MaxEntries);
        CHECK(index.entriesAt + 16 * index.entries.size() <= size);
        // Every other image dropped, the kept ones given sizes from the input.
        std::vector<Place> places(index.entries.size());
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (i % 2 == 0) {
                places[i] = {true, index.entries[i].size / 2 + i, index.entries[i].offset ^ 1u};
                kept.push_back(i);
            }
        }
        std::vector<std::uint8_t> rewritten = tiff;
        CHECK(vantelle::mpf::rewrite(rewritten, index, places));
        CHECK(rewritten.size() == tiff.size());
        Index back;
        CHECK(vantelle::mpf::readIndex(rewritten.data(), rewritten.size(), back));
        CHECK(back.entries.size() == kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            CHECK(back.entries[k].size == places[kept[k]].size);
            CHECK(back.entries[k].offset == places[kept[k]].offset);
            CHECK(back.entries[k].attribute == index.entries[kept[k]].attribute);
        }
    }
    std::size_t mpfTiff = 0;
    std::size_t gainMap = 0;
    checkKeepingHdr(gainMapFile(tiff, mpfTiff, gainMap), false);
    if (read && index.entries.size() >= 2) {
        // The second entry pointed at the gain map, in the input's byte order.
        const std::uint32_t offset = std::uint32_t(gainMap - mpfTiff);
        const std::size_t at = index.entriesAt + 16 + 8;
        for (int i = 0; i < 4; ++i)
            tiff[at + std::size_t(i)] = std::uint8_t(offset >> (index.bigEndian ? 24 - 8 * i : 8 * i));
        checkKeepingHdr(gainMapFile(tiff, mpfTiff, gainMap), true);
    }
    return 0;
}
