// Tests of makePlan over bytes in memory: what a plan keeps and removes, that
// its output is the input's bytes in order, and that a file larger than the
// reading window is planned exactly as the same structure held small.
#include "formats/appended.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "formats/jpegscan.h"
#include "model/plan.h"

#include "bytes.h"
#include "formattable.h"
#include "planning.h"
#include "plans.h"
#include "sampleimages.h"

#include "printing.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Every allocation of this test program is counted, so that a test can
// measure the most memory planning ever holds at once.
namespace {

struct AllocationCount {
    std::size_t current = 0;
    std::size_t peak = 0;
};
AllocationCount allocations;

// Each block carries its size in front of it, kept aligned for any type.
constexpr std::size_t BlockHeader = alignof(std::max_align_t);

void *countedAllocate(std::size_t size)
{
    auto *block = static_cast<unsigned char *>(std::malloc(size + BlockHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    allocations.current += size;
    allocations.peak = std::max(allocations.peak, allocations.current);
    return block + BlockHeader;
}

void countedFree(void *p)
{
    if (p == nullptr)
        return;
    auto *block = static_cast<unsigned char *>(p) - BlockHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    allocations.current -= size;
    std::free(block);
}

} // namespace

void *operator new(std::size_t size)
{
    if (void *p = countedAllocate(size))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return countedAllocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return countedAllocate(size);
}
void operator delete(void *p) noexcept
{
    countedFree(p);
}
void operator delete[](void *p) noexcept
{
    countedFree(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    countedFree(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    countedFree(p);
}

using vantelle::CleanError;
using vantelle::Format;
using vantelle::MemorySource;
using vantelle::Plan;

namespace {

Plan planOf(const Bytes &input)
{
    std::error_code error;
    Plan plan = planOf(input, error);
    CHECK_MESSAGE(!error, "makePlan failed: ", error.message());
    return plan;
}

// The checks every plan of an image must pass, cleaning what it made included.
void checkPlanShape(const Plan &plan, const Bytes &input)
{
    CHECK(plan.inputSize == input.size());
    CHECK(partitionError(plan) == "");
    const Bytes output = outputOf(plan, input);
    CHECK(plan.outputSize() == output.size());
    CHECK(plan.outputSize() + plan.removedSize() == plan.inputSize);
    const Plan again = planOf(output);
    CHECK(removedOf(again) == "");
    CHECK(toHex(outputOf(again, output)) == toHex(output));
}

struct PlanCase {
    const char *name;
    Bytes input;
    Format format;
    Bytes output;
    std::string removed; // removedOf(plan)
};

// A ByteSource that fails to read from a given offset on, as a disk error would.
class FailingSource : public vantelle::ByteSource {
public:
    FailingSource(const Bytes &bytes, std::uint64_t failFrom) : m_bytes(bytes), m_failFrom(failFrom) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        got = 0;
        if (offset + size > m_failFrom)
            return std::make_error_code(std::errc::io_error);
        return MemorySource(data(m_bytes), m_bytes.size()).read(offset, buffer, size, got);
    }

private:
    const Bytes &m_bytes;
    std::uint64_t m_failFrom;
};

// A ByteSource that records the largest single read asked of it.
class MeasuredSource : public vantelle::ByteSource {
public:
    explicit MeasuredSource(const Bytes &bytes) : m_memory(data(bytes), bytes.size()) {}
    std::uint64_t size() const override { return m_memory.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        largestRead = std::max(largestRead, size);
        return m_memory.read(offset, buffer, size, got);
    }
    mutable std::size_t largestRead = 0;

private:
    MemorySource m_memory;
};

// A ByteSource whose every read after the first runs out of memory, as an
// allocation deep inside planning would.
class ExhaustedSource : public vantelle::ByteSource {
public:
    explicit ExhaustedSource(const Bytes &bytes) : m_memory(data(bytes), bytes.size()) {}
    std::uint64_t size() const override { return m_memory.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        if (m_reads++ > 0)
            throw std::bad_alloc();
        return m_memory.read(offset, buffer, size, got);
    }

private:
    MemorySource m_memory;
    mutable int m_reads = 0;
};

// count copies of part.
Bytes repeated(const Bytes &part, std::size_t count)
{
    Bytes out;
    out.reserve(part.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += part;
    return out;
}

// Entropy-coded data of the given size: random bytes, every FF followed by
// a stuffed 00, a restart marker every few thousand bytes.
Bytes entropyData(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes out;
    out.reserve(size + 8);
    int restart = 0;
    while (out.size() < size) {
        if (out.size() % 4099 == 4098) {
            out += Bytes{char(0xFF), char(jpeg::M_RST0 + (restart++ & 7))};
            continue;
        }
        const char b = char(random() & 0xFF);
        out.push_back(b);
        if (b == char(0xFF))
            out.push_back(0);
    }
    out.resize(size);
    if (out.back() == char(0xFF))
        out.back() = 0x11;
    return out;
}

// The plan of input, with every offset at or after `from` moved by `shift`:
// what the plan of a file with `shift` more bytes of scan data at `from` must be.
std::string shiftedRemoved(const Plan &plan, std::uint64_t from, std::uint64_t shift)
{
    Plan moved = plan;
    for (vantelle::RemovedPart &part : moved.removed) {
        if (part.offset >= from)
            part.offset += shift;
    }
    return removedOf(moved);
}

} // namespace

TEST_CASE("plan: crafted images")
{
    const Bytes image = SOI + BODY + EOI;
    const Bytes app1Exif = seg(0xE1, lit("Exif\0\0GPS 52N 13E"));
    const std::size_t app0At = 2, app1At = app0At + APP0_JFIF.size(), comAt = app1At + app1Exif.size();
    const std::size_t dirtyTrailAt = DirtyJpeg.size() - std::string("appended secret").size();
    const std::string dirtyJpegRemoved = "APP0 JFIF@" + std::to_string(app0At) + "+" + std::to_string(APP0_JFIF.size())
        + " APP1 Exif@" + std::to_string(app1At) + "+" + std::to_string(app1Exif.size()) + " COM comment@"
        + std::to_string(comAt) + "+" + std::to_string(COM.size()) + " trailing data@" + std::to_string(dirtyTrailAt)
        + "+15";
    const std::string at = std::to_string(image.size());

    const PlanCase cases[] = {
        {"jpeg_metadata_and_trailer", DirtyJpeg, Format::Jpeg, CleanJpeg, dirtyJpegRemoved},
        {"clean_jpeg_unchanged", image, Format::Jpeg, image, ""},
        // Whatever follows the picture's EOI goes, each file it holds listed
        // as what it is; an appended image cut short runs to the end.
        {"second_image_after_eoi", image + SOI + APP1_EXIF + BODY + EOI, Format::Jpeg, image,
         ("appended JPEG image@" + at + "+" + std::to_string(image.size() + APP1_EXIF.size()))},
        {"second_image_without_eoi_then_text", image + SOI + APP1_EXIF + DQT + SOF0 + "trailer", Format::Jpeg, image,
         ("appended JPEG image@" + at + "+" + std::to_string(2 + APP1_EXIF.size() + DQT.size() + SOF0.size() + 7))},
        {"two_images_then_a_third_cut_short", image + image + SOI + APP1_EXIF + "xyz", Format::Jpeg, image,
         ("appended JPEG image@" + at + "+" + at + " appended JPEG image@" + std::to_string(2 * image.size()) + "+"
          + std::to_string(2 + APP1_EXIF.size() + 3))},
        // A file cut short in its scan keeps its image data; only metadata goes.
        {"jpeg_cut_short_in_scan", SOI + APP1_EXIF + BODY + hex("12 34 56"), Format::Jpeg, SOI + BODY + hex("12 34 56"),
         ("APP1 Exif@2+" + std::to_string(APP1_EXIF.size()))},
        {"jpeg_cut_short_in_a_table", SOI + APP1_EXIF + DQT + hex("ffc4 0040 01"), Format::Jpeg,
         SOI + DQT + hex("ffc4 0040 01"), ("APP1 Exif@2+" + std::to_string(APP1_EXIF.size()))},
        // Fill bytes go with their segment; stray bytes are listed apart.
        {"fill_bytes_listed_with_their_segment", SOI + hex("ffff") + APP1_EXIF + BODY + EOI, Format::Jpeg, image,
         ("APP1 Exif@2+" + std::to_string(2 + APP1_EXIF.size()))},
        {"stray_bytes_after_a_too_short_exif", SOI + seg(0xE1, lit("Exif\0\0")) + "GPS" + BODY + EOI, Format::Jpeg, image,
         "APP1 Exif@2+10 stray bytes@12+3"},
        // An Adobe APP14 is written as long as its fixed fields: a made piece.
        {"adobe_app14_written_short", SOI + seg(0xEE, lit("Adobe\0\x64\0\0\0\0\x01") + "text!") + BODY + EOI,
         Format::Jpeg, SOI + APP14_ADOBE + BODY + EOI, "APP14 Adobe extra bytes@18+5"},
        {"png_text", DirtyPng, Format::Png, CleanPng,
         ("tEXt@" + std::to_string(8 + IHDR.size()) + "+" + std::to_string(12 + 12))},
        {"png_trailing_after_iend", CleanPng + "rest of a screenshot", Format::Png, CleanPng,
         ("trailing data@" + std::to_string(CleanPng.size()) + "+20")},
        {"png_cut_short_in_idat", PNG_SIG + IHDR + be32(100) + "IDAT" + "0123", Format::Png,
         PNG_SIG + IHDR + be32(100) + "IDAT" + "0123", ""},
        {"png_signature_only", PNG_SIG, Format::Png, PNG_SIG, ""},
    };
    for (const PlanCase &c : cases) {
        INFO("case: ", c.name);
        const Plan plan = planOf(c.input);
        CHECK(plan.format == c.format);
        CHECK(toHex(outputOf(plan, c.input)) == toHex(c.output));
        CHECK(removedOf(plan) == c.removed);
        checkPlanShape(plan, c.input);
    }
}

// Nothing after the picture's end is needed to show it: an appended image
// (the unedited original behind an edited screenshot, a gain map), a motion
// photo's video or text all go, and each file there is listed as what it is.
TEST_CASE("plan: what follows the picture goes, each file named by what it is")
{
    const Bytes image = SOI + BODY + EOI;
    const Bytes original = SOI + APP1_EXIF + BODY + EOI;
    const auto box = [](const Bytes &type, const Bytes &payload) {
        return be32(std::uint32_t(8 + payload.size())) + type + payload;
    };
    const Bytes video = box("ftyp", lit("isom\0\0\0\0isommp41")) + box("moov", "m") + box("mdat", "frames");
    const Bytes heic = box("ftyp", lit("heic\0\0\0\0mif1heic")) + box("meta", "m");
    const Bytes avif = box("ftyp", lit("avif\0\0\0\0mif1avif")) + box("meta", "m");
    const Bytes largeBox = be32(1) + "mdat" + be32(0) + be32(20) + "abcd";
    using Parts = std::vector<std::pair<const char *, std::size_t>>;
    struct Case {
        const char *name;
        Bytes picture;
        Bytes after;
        Parts parts;
    };
    const Case cases[] = {
        {"jpeg_original_appended", image, original, {{"appended JPEG image", original.size()}}},
        {"jpeg_gain_map_and_video", image, original + video,
         {{"appended JPEG image", original.size()}, {"appended MP4 video", video.size()}}},
        {"jpeg_video_then_text", image, video + "text", {{"appended MP4 video", video.size()}, {"trailing data", 4}}},
        {"jpeg_video_last_box_to_the_end", image, video + be32(0) + "mdat" + "up to the end",
         {{"appended MP4 video", video.size() + 21}}},
        {"jpeg_video_box_of_64_bit_size", image, video + largeBox + "junk!",
         {{"appended MP4 video", video.size() + 20}, {"trailing data", 5}}},
        {"jpeg_video_box_past_the_end", image, video + be32(999) + "mdat" + "cut",
         {{"appended MP4 video", video.size() + 11}}},
        {"jpeg_video_then_no_box_type", image, video + be32(12) + hex("00ff0102") + "abcd",
         {{"appended MP4 video", video.size()}, {"trailing data", 12}}},
        {"jpeg_video_then_box_too_short", image, video + be32(4) + "free",
         {{"appended MP4 video", video.size()}, {"trailing data", 8}}},
        {"jpeg_ftyp_too_short_is_no_video", image, box("ftyp", "isom"), {{"trailing data", 12}}},
        {"jpeg_heic_appended", image, heic, {{"appended HEIF image", heic.size()}}},
        {"jpeg_avif_appended", image, avif, {{"appended AVIF image", avif.size()}}},
        {"jpeg_png_then_text", image, CleanPng + "xyz", {{"appended PNG image", CleanPng.size()}, {"trailing data", 3}}},
        {"jpeg_soi_without_marker_is_data", image, hex("ffd8 00") + original, {{"trailing data", 3 + original.size()}}},
        {"jpeg_zeros", image, Bytes(9, '\0'), {{"trailing data", 9}}},
        {"jpeg_original_cut_short", image, SOI + APP1_EXIF + DQT, {{"appended JPEG image", 2 + APP1_EXIF.size() + DQT.size()}}},
        {"jpeg_fill_bytes_before_the_appended_eoi", image, SOI + hex("ffff") + EOI + "x",
         {{"appended JPEG image", 6}, {"trailing data", 1}}},
        {"png_png_appended", CleanPng, DirtyPng, {{"appended PNG image", DirtyPng.size()}}},
        {"png_random_bytes", CleanPng, hex("13 a7 00 ff d8 42 89"), {{"trailing data", 7}}},
        {"png_png_cut_short", CleanPng, PNG_SIG + IHDR.substr(0, 9), {{"appended PNG image", 17}}},
        {"png_jpeg_then_video", CleanPng, original + video,
         {{"appended JPEG image", original.size()}, {"appended MP4 video", video.size()}}},
    };
    for (const Case &c : cases) {
        INFO("case: ", c.name);
        const Bytes input = c.picture + c.after;
        const Plan plan = planOf(input);
        CHECK(toHex(outputOf(plan, input)) == toHex(c.picture));
        std::string expected;
        std::size_t at = c.picture.size();
        for (const auto &[label, size] : c.parts) {
            expected += (expected.empty() ? "" : " ") + std::string(label) + "@" + std::to_string(at) + "+"
                + std::to_string(size);
            at += size;
        }
        CHECK(removedOf(plan) == expected);
        checkPlanShape(plan, input);
    }

    // A file made of thousands of tiny images names the first ones apart,
    // then the rest as one.
    const Bytes tiny = hex("ffd8 ffd9");
    const Bytes many = image + repeated(tiny, vantelle::MaxAppendedParts + 10);
    const Plan plan = planOf(many);
    REQUIRE(plan.removed.size() == vantelle::MaxAppendedParts + 1);
    CHECK(plan.removed.front().label == "appended JPEG image");
    CHECK(plan.removed.back().label == "trailing data");
    CHECK(plan.removed.back().size == 10 * tiny.size());
    checkPlanShape(plan, many);
}

// A structure damaged so that cleaning would cut into the image is refused:
// nothing is planned, and the reason says what is damaged.
TEST_CASE("plan: a damaged file is refused with what is damaged")
{
    // An Exif APP1 whose length field runs over the bytes given.
    const auto app1Over = [](const Bytes &swallowed) {
        return hex("ffe1") + be16(unsigned(2 + 6 + swallowed.size())) + lit("Exif\0\0") + swallowed;
    };
    const Bytes text = lit("Author\0Alice");
    const struct {
        const char *name;
        Bytes input;
        const char *detail;
    } cases[] = {
        {"app1_length_ffff", SOI + hex("ffe1 ffff") + lit("Exif\0\0") + BODY + EOI, "APP1 runs past the end of the file"},
        {"app1_after_fill_past_the_end", SOI + hex("ff ffe1 0100") + BODY + EOI, "APP1 runs past the end of the file"},
        {"com_cut_short", SOI + DQT + hex("fffe 0040") + "by", "COM runs past the end of the file"},
        {"adobe_app14_cut_short", SOI + hex("ffee 0020") + "Adobe", "APP14 runs past the end of the file"},
        {"reserved_marker_past_the_end", SOI + hex("ff4f 1000") + BODY, "marker FF4F runs past the end of the file"},
        {"lse_past_the_end_in_baseline_file", SOI + hex("fff8 1000") + BODY, "LSE runs past the end of the file"},
        {"appn_marker_at_the_end", SOI + DQT + hex("ffe1"), "APP1 runs past the end of the file"},
        {"app1_runs_over_the_whole_image", SOI + app1Over(BODY) + EOI, "APP1 Exif runs over the image's scan"},
        {"app1_runs_into_the_scan_data", SOI + app1Over(DQT + SOF0 + DHT + SOS + hex("a5 5a")) + hex("13 14") + EOI,
         "APP1 Exif runs over the image's scan"},
        {"app1_runs_over_the_frame_header", SOI + app1Over(DQT + SOF0) + DHT + SOS + ECS + EOI,
         "APP1 Exif runs over the image's frame header"},
        {"png_text_length_7fffffff", PNG_SIG + IHDR + be32(0x7FFFFFFF) + "tEXt" + text + IDAT + IEND,
         "tEXt chunk runs past the end of the file"},
        {"png_text_cut_short", PNG_SIG + IHDR + IDAT + be32(100) + "tEXt" + "key", "tEXt chunk runs past the end of the file"},
        {"png_text_length_short_misframes_the_rest",
         PNG_SIG + IHDR + be32(5) + "tEXt" + text + be32(crc32("tEXt" + text)) + IDAT + IEND,
         "chunk type is not four letters"},
        {"png_type_starting_with_a_digit", PNG_SIG + IHDR + chunk("1ABC", "x") + IDAT + IEND, "chunk type is not four letters"},
        {"png_type_next_to_upper_case", PNG_SIG + IHDR + chunk("[ABC", "x") + IDAT + IEND, "chunk type is not four letters"},
        {"png_type_of_zero_bytes", PNG_SIG + chunk(lit("\0\0\0\0")) + IEND, "chunk type is not four letters"},
        {"png_type_with_a_zero_byte", PNG_SIG + IHDR + chunk(lit("tE\0t"), "x") + IDAT + IEND,
         "chunk type is not four letters"},
        {"png_type_latin1", PNG_SIG + IHDR + chunk("\xE9XIf", "x") + IDAT + IEND, "chunk type is not four letters"},
        {"png_critical_looking_type", PNG_SIG + IHDR + chunk("A\xFF\xFF\xFF") + IEND, "chunk type is not four letters"},
    };
    for (const auto &c : cases) {
        INFO("case: ", c.name);
        std::error_code error;
        const Plan plan = planOf(c.input, error);
        CHECK(error == CleanError::Damaged);
        CHECK(plan.refusal.text() == c.detail);
        CHECK(vantelle::describeFailure(CleanError::Damaged, plan.refusal.text()) == std::string("damaged: ") + c.detail);
        CHECK(plan.pieces.empty());
        CHECK(plan.removed.empty());
    }
}

// What only looks damaged is cleaned: a thumbnail's own frame header and
// scan inside Exif, a damaged image after the picture's end.
TEST_CASE("plan: damage in what goes anyway is no damage")
{
    const Bytes image = SOI + BODY + EOI;
    const Bytes thumbnail = SOI + DQT + SOF0 + DHT + SOS + ECS + EOI;
    const Bytes exifWithThumbnail = seg(0xE1, lit("Exif\0\0MM\0*") + thumbnail);
    const struct {
        const char *name;
        Bytes input;
        Bytes output;
    } cases[] = {
        {"exif_with_a_thumbnail", SOI + exifWithThumbnail + BODY + EOI, image},
        {"appended_image_cut_short_in_its_app1", image + SOI + hex("ffe1 ffff") + "Exif", image},
        {"appended_image_whose_app1_runs_over_its_scan", image + SOI + seg(0xE1, lit("Exif\0\0") + BODY) + EOI, image},
        {"png_bad_type_after_iend", CleanPng + chunk("1@#!", "x"), CleanPng},
    };
    for (const auto &c : cases) {
        INFO("case: ", c.name);
        const Plan plan = planOf(c.input);
        CHECK(toHex(outputOf(plan, c.input)) == toHex(c.output));
        checkPlanShape(plan, c.input);
    }
}

// A hostile file of tiny segments by the million: kept neighbours join into
// one piece, the listing of removed parts stops at its limit, and a plan
// that would need too many pieces stops early and refuses the file.
TEST_CASE("plan: memory stays bounded whatever the number of segments")
{
    const std::size_t million = 1000000;
    const Bytes image = SOI + BODY + EOI;

    SUBCASE("a million restart markers in scan data are one piece")
    {
        Bytes restarts;
        restarts.reserve(3 * million);
        for (std::size_t i = 0; i < million; ++i)
            restarts += Bytes{char(0xFF), char(jpeg::M_RST0 + (i & 7)), 0x11};
        const Bytes file = SOI + SOF0 + SOS + restarts + EOI;
        const Plan plan = planOf(file);
        CHECK(plan.pieces.size() == 1);
        CHECK(plan.removed.empty());
        CHECK(plan.outputSize() == file.size());
    }

    SUBCASE("a million removed comments are listed up to the limit, then summed up")
    {
        const Bytes file = SOI + repeated(hex("fffe 0002"), million) + BODY + EOI;
        const Plan plan = planOf(file);
        CHECK(toHex(outputOf(plan, file)) == toHex(image));
        CHECK(plan.pieces.size() == 2);
        REQUIRE(plan.removed.size() == Plan::MaxListedParts + 1);
        CHECK(plan.removed[0].label == "COM comment");
        CHECK(plan.removed.back().label == std::to_string(million - Plan::MaxListedParts) + " more parts");
        CHECK(plan.removed.back().offset == 2 + 4 * Plan::MaxListedParts);
        CHECK(plan.removedCount() == million);
        CHECK(plan.removedSize() == 4 * million);
        CHECK(plan.outputSize() + plan.removedSize() == plan.inputSize);
    }

    SUBCASE("a million kept tables between removed comments are too many pieces")
    {
        const Bytes file = SOI + repeated(hex("ffdb 0002 fffe 0002"), million) + BODY + EOI;
        const MemorySource source(data(file), file.size());
        Plan plan;
        const std::size_t before = allocations.current;
        allocations.peak = before;
        CHECK(vantelle::makePlan(source, vantelle::PlanChoices(), plan) == CleanError::Damaged);
        // A plan of every piece would hold a million of them, over 60 MB;
        // planning stops at the limit instead.
        CHECK(allocations.peak - before < 24 * (std::size_t(1) << 20));
        CHECK(plan.refusal.text() == "too many segments");
        CHECK(plan.pieces.empty());
    }

    SUBCASE("so are PNG image chunks between text chunks")
    {
        const Bytes file = PNG_SIG + IHDR + repeated(chunk("IDAT") + chunk("tEXt"), 3 * Plan::MaxPieces) + IEND;
        std::error_code error;
        const Plan plan = planOf(file, error);
        CHECK(error == CleanError::Damaged);
        CHECK(plan.refusal.text() == "too many chunks");
    }

    SUBCASE("what follows the picture is listed after parts summed up")
    {
        const Bytes comments = repeated(hex("fffe 0002"), Plan::MaxListedParts + 5);
        const Bytes file = SOI + comments + BODY + EOI + SOI + hex("fffe 0002") + "cut";
        const Plan plan = planOf(file);
        CHECK(toHex(outputOf(plan, file)) == toHex(SOI + BODY + EOI));
        CHECK(plan.removedCount() == Plan::MaxListedParts + 6);
        CHECK(plan.removedSize() + plan.outputSize() == file.size());
    }
}

// Running out of memory while planning fails that file, as a read error would.
TEST_CASE("plan: running out of memory fails the file")
{
    for (const Bytes *input : {&DirtyJpeg, &DirtyPng}) {
        INFO("format byte ", int(std::uint8_t((*input)[0])));
        const ExhaustedSource source(*input);
        Plan plan;
        CHECK(vantelle::makePlan(source, vantelle::PlanChoices(), plan) == CleanError::CannotRead);
        CHECK(plan.refusal.text() == "out of memory");
        CHECK(plan.pieces.empty());
    }
}

TEST_CASE("plan: what is no JPEG, PNG, WebP or GIF stream is NotAnImage")
{
    const std::pair<const char *, Bytes> cases[] = {
        {"empty", Bytes()},
        {"one_ff_byte", hex("ff")},
        {"text", "hello, world"},
        {"gif_version_88a", "GIF88a\x01\x00\x01\x00"},
        {"riff_but_wave", lit("RIFF\x04\0\0\0WAVE")},
        {"png_signature_less_one_byte", PNG_SIG.substr(0, 7)},
        {"jpeg_one_byte_late", hex("00") + SOI + EOI},
    };
    for (const auto &[name, input] : cases) {
        INFO("case: ", name);
        std::error_code error;
        const Plan plan = planOf(input, error);
        CHECK(error == CleanError::NotAnImage);
        CHECK(error.category() == vantelle::cleanErrorCategory());
        CHECK(plan.format == Format::Unknown);
        CHECK(plan.pieces.empty());
        CHECK(plan.removed.empty());
    }
}

// A read error is the plan's error: the file is not taken for no image.
TEST_CASE("plan: a source that cannot be read fails with its read error")
{
    const Bytes jpeg = SOI + APP1_EXIF + BODY + EOI;
    const Bytes png = DirtyPng;
    for (const Bytes *input : {&jpeg, &png}) {
        for (const std::uint64_t failFrom : {std::uint64_t(0), std::uint64_t(10)}) {
            INFO("format byte ", int(std::uint8_t((*input)[0])), ", failing from ", failFrom);
            const FailingSource source(*input, failFrom);
            Plan plan;
            const std::error_code error = vantelle::makePlan(source, vantelle::PlanChoices(), plan);
            CHECK(error == std::errc::io_error);
        }
    }
}

// The planners read through a window of one block; a file several blocks
// long must give the plan of the same structure held small, with every
// offset behind the scan data moved by the difference.
TEST_CASE("plan: a file larger than the window is planned like the same structure held small")
{
    const std::size_t big = 3 * (std::size_t(1) << 20) + 12345;
    const std::size_t small = 4000;
    const Bytes head = SOI + APP0_JFIF + APP1_EXIF + DQT + SOF0 + DHT + SOS;
    // Metadata inside and after the scan data, an image behind the first
    // and text behind that: every kind of part the plan lists, after the
    // window has moved on many times.
    const auto jpegOf = [&](const Bytes &scan) {
        return head + scan + APP2_ICC + hex("a1 a2") + EOI + SOI + COM + DQT + SOS + hex("01 02") + EOI + "trailer";
    };
    const Bytes smallFile = jpegOf(entropyData(small, 7));
    Bytes bigScan = entropyData(small, 7);
    bigScan += entropyData(big - small, 8); // the same first bytes, then more
    const Bytes bigFile = jpegOf(bigScan);
    REQUIRE(bigFile.size() > 3 * vantelle::ByteWindow::DefaultBlockSize);

    const Plan smallPlan = planOf(smallFile);
    MeasuredSource source(bigFile);
    Plan bigPlan;
    REQUIRE_FALSE(vantelle::makePlan(source, vantelle::PlanChoices(), bigPlan));
    checkPlanShape(bigPlan, bigFile);

    const std::uint64_t shift = big - small;
    const std::uint64_t scanEnd = head.size() + small; // in the small file
    CHECK(removedOf(bigPlan) == shiftedRemoved(smallPlan, scanEnd, shift));
    CHECK(bigPlan.outputSize() == smallPlan.outputSize() + shift);
    const Bytes bigOutput = outputOf(bigPlan, bigFile);
    const Bytes smallOutput = outputOf(smallPlan, smallFile);
    const std::size_t scanOut = SOI.size() + DQT.size() + SOF0.size() + DHT.size() + SOS.size() + small;
    CHECK((bigOutput.substr(0, scanOut) == smallOutput.substr(0, scanOut)));
    CHECK((bigOutput.substr(scanOut + shift) == smallOutput.substr(scanOut)));
    CHECK((bigOutput.substr(scanOut - small, big) == bigScan));
    // The window never holds more than one block.
    CHECK(source.largestRead <= vantelle::ByteWindow::DefaultBlockSize);
}

// A ByteSource that counts its reads and the bytes they bring in.
class CountedSource : public vantelle::ByteSource {
public:
    explicit CountedSource(const Bytes &bytes) : m_memory(data(bytes), bytes.size()) {}
    std::uint64_t size() const override { return m_memory.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        ++reads;
        const std::error_code error = m_memory.read(offset, buffer, size, got);
        bytesRead += got;
        return error;
    }
    mutable std::size_t reads = 0;
    mutable std::uint64_t bytesRead = 0;

private:
    MemorySource m_memory;
};

// The planners of JPEG and GIF look at every byte, some more than once (the
// format test, the kept facts, the removed segments' bodies, a kept
// extension's parts); a file up to the window's size is read once all the
// same, in one read when its name says its format.
TEST_CASE("plan: a small JPEG or GIF is read once")
{
    const Bytes jpeg = SOI + APP0_JFIF + seg(0xE1, lit("Exif\0\0MM\0\x2a\0\0\0\x08\0\0")) + APP2_ICC + DQT + SOF0
        + DHT + SOS + entropyData(200000, 3) + COM + EOI + "trailer";
    Bytes gif = "GIF89a" + hex("0100 0100 00 00 00") + hex("21 f9 04 04 0a00 00 03 616263 00") + hex("21 fe 03 616263 00")
        + hex("2c 0000 0000 0100 0100 00 02");
    for (int i = 0; i < 600; ++i)
        gif += hex("ff") + Bytes(255, char(i));
    gif += hex("00 3b");
    vantelle::PlanChoices both;
    both.keepOrientation = both.keepColour = true;
    const struct {
        const char *name;
        const Bytes &file;
        Format format;
    } cases[] = {{"jpeg", jpeg, Format::Jpeg}, {"gif", gif, Format::Gif}};
    for (const auto &c : cases) {
        for (const vantelle::PlanChoices &choices : {vantelle::PlanChoices(), both}) {
            INFO(c.name, ", choices ", choices.keepColour);
            REQUIRE(c.file.size() < vantelle::ByteWindow::DefaultBlockSize);
            const Plan expected = planOf(c.file);
            const CountedSource named(c.file);
            Plan plan;
            REQUIRE_FALSE(vantelle::makePlan(named, choices, plan, c.format));
            CHECK(named.reads == 1);
            CHECK(named.bytesRead == c.file.size());
            if (!choices.keepColour)
                CHECK(removedOf(plan) == removedOf(expected));
            // Told nothing, the format test's few bytes come first.
            const CountedSource unnamed(c.file);
            REQUIRE_FALSE(vantelle::makePlan(unnamed, choices, plan));
            CHECK(unnamed.reads == 2);
            CHECK(unnamed.bytesRead == c.file.size() + vantelle::FormatProbeSize);
        }
    }
    // A PNG named so is read from its chunk headers, never whole: the
    // format test and its first chunks in one read, then the chunks after
    // the image data.
    const Bytes png = PNG_SIG + IHDR + chunk("IDAT", Bytes(100000, 'x')) + chunk("tEXt", lit("k\0v")) + IEND;
    const CountedSource pngSource(png);
    Plan plan;
    REQUIRE_FALSE(vantelle::makePlan(pngSource, vantelle::PlanChoices(), plan, Format::Png));
    CHECK(pngSource.bytesRead < 3 * 4096);
    CHECK(pngSource.reads == 2);
}

TEST_CASE("plan: a PNG larger than the window is planned from its chunk headers alone")
{
    std::mt19937 random(3);
    Bytes pixels(3 * (std::size_t(1) << 20), '\0');
    for (char &b : pixels)
        b = char(random() & 0xFF);
    // Three image chunks of a MiB each, metadata between and after them.
    const Bytes third = pixels.substr(0, pixels.size() / 3);
    const Bytes text = chunk("tEXt", lit("Comment\0between the chunks"));
    const Bytes file = PNG_SIG + IHDR + chunk("IDAT", third) + text + chunk("IDAT", third) + chunk("iTXt", lit("k\0\0\0\0v"))
        + chunk("IDAT", third) + IEND + "after the end";
    const Bytes expected = PNG_SIG + IHDR + chunk("IDAT", third) + chunk("IDAT", third) + chunk("IDAT", third) + IEND;

    MeasuredSource source(file);
    Plan plan;
    REQUIRE_FALSE(vantelle::makePlan(source, vantelle::PlanChoices(), plan));
    checkPlanShape(plan, file);
    CHECK((outputOf(plan, file) == expected));
    const std::size_t textAt = PNG_SIG.size() + IHDR.size() + third.size() + 12;
    const std::size_t itxtAt = textAt + text.size() + third.size() + 12;
    CHECK(removedOf(plan)
          == "tEXt@" + std::to_string(textAt) + "+" + std::to_string(text.size()) + " iTXt@" + std::to_string(itxtAt)
              + "+18 trailing data@" + std::to_string(expected.size() + text.size() + 18) + "+13");
    // Only chunk headers are read: the pixels are never brought in.
    CHECK(source.largestRead <= 4096);
}
