// Tests of makePlan over bytes in memory: what a plan keeps and removes, that
// its output is the input's bytes in order, and that a file larger than the
// reading window is planned exactly as the same structure held small.
#include "bytesource.h"
#include "cleanerror.h"
#include "jpegscan.h"
#include "plan.h"

#include "bytes.h"
#include "sampleimages.h"

#include "printing.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using vantelle::CleanError;
using vantelle::Format;
using vantelle::MemorySource;
using vantelle::Plan;

namespace {

// The plan of bytes held in memory; the error of makePlan in error.
Plan planOf(const Bytes &input, std::error_code &error)
{
    const MemorySource source(data(input), input.size());
    Plan plan;
    error = vantelle::makePlan(source, vantelle::PlanChoices(), plan);
    return plan;
}

Plan planOf(const Bytes &input)
{
    std::error_code error;
    Plan plan = planOf(input, error);
    CHECK_MESSAGE(!error, "makePlan failed: ", error.message());
    return plan;
}

// The cleaned file the plan describes.
Bytes outputOf(const Plan &plan, const Bytes &input)
{
    Bytes out;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            out.append(piece.bytes.begin(), piece.bytes.end());
        else if (piece.offset <= input.size() && piece.size <= input.size() - piece.offset)
            out.append(input, std::size_t(piece.offset), std::size_t(piece.size));
        else
            out += "<piece outside the input>";
    }
    return out;
}

// "label@offset+size" of every removed part, in order.
std::string removedOf(const Plan &plan)
{
    std::ostringstream out;
    for (const vantelle::RemovedPart &part : plan.removed)
        out << (&part == plan.removed.data() ? "" : " ") << part.label << "@" << part.offset << "+" << part.size;
    return out.str();
}

// Empty when the plan's kept ranges and removed parts, taken in file order,
// cover the input exactly once and without made bytes (the cleaners only
// ever leave bytes out); otherwise where that first fails.
std::string partitionError(const Plan &plan)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            return "a piece of made bytes";
        if (piece.size == 0)
            return "an empty piece at " + std::to_string(piece.offset);
        ranges.push_back({piece.offset, piece.size});
    }
    // The pieces themselves are in file order, apart and not adjacent (adjacent ones are joined).
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first <= ranges[i - 1].first + ranges[i - 1].second)
            return "piece " + std::to_string(i) + " does not come after the one before";
    }
    for (std::size_t i = 1; i < plan.removed.size(); ++i) {
        if (plan.removed[i].offset < plan.removed[i - 1].offset)
            return "removed part " + std::to_string(i) + " out of file order";
    }
    for (const vantelle::RemovedPart &part : plan.removed) {
        if (part.size == 0)
            return "an empty removed part at " + std::to_string(part.offset);
        ranges.push_back({part.offset, part.size});
    }
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t at = 0;
    for (const auto &[offset, size] : ranges) {
        if (offset != at)
            return "gap or overlap at " + std::to_string(std::min(offset, at));
        at += size;
    }
    if (at != plan.inputSize)
        return "the parts end at " + std::to_string(at) + " of " + std::to_string(plan.inputSize);
    return {};
}

// The checks every plan of an image must pass.
void checkPlanShape(const Plan &plan, const Bytes &input)
{
    CHECK(plan.inputSize == input.size());
    CHECK(partitionError(plan) == "");
    CHECK(plan.outputSize() == outputOf(plan, input).size());
    CHECK(plan.outputSize() + plan.removedSize() == plan.inputSize);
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
        // A second image right after the first EOI stays, without its metadata.
        {"second_image_after_eoi", image + SOI + APP1_EXIF + BODY + EOI, Format::Jpeg, image + image,
         ("APP1 Exif@" + std::to_string(image.size() + 2) + "+" + std::to_string(APP1_EXIF.size()))},
        // A second image without EOI is no image: from the first EOI on, all
        // is trailing data, and its own parts are not listed apart.
        {"second_image_without_eoi_then_text", image + SOI + APP1_EXIF + DQT + SOF0 + "trailer", Format::Jpeg, image,
         ("trailing data@" + at + "+" + std::to_string(2 + APP1_EXIF.size() + DQT.size() + SOF0.size() + 7))},
        {"two_images_then_a_third_cut_short", image + image + SOI + APP1_EXIF + "xyz", Format::Jpeg, image + image,
         ("trailing data@" + std::to_string(2 * image.size()) + "+" + std::to_string(2 + APP1_EXIF.size() + 3))},
        // A file cut short in its scan keeps its image data; only metadata goes.
        {"jpeg_cut_short_in_scan", SOI + APP1_EXIF + BODY + hex("12 34 56"), Format::Jpeg, SOI + BODY + hex("12 34 56"),
         ("APP1 Exif@2+" + std::to_string(APP1_EXIF.size()))},
        {"jpeg_cut_short_in_a_table", SOI + APP1_EXIF + DQT + hex("ffc4 0040 01"), Format::Jpeg,
         SOI + DQT + hex("ffc4 0040 01"), ("APP1 Exif@2+" + std::to_string(APP1_EXIF.size()))},
        {"jpeg_cut_short_in_an_appn", SOI + DQT + hex("ffe1 0040") + "Exif", Format::Jpeg, SOI + DQT,
         ("APP1 (cut short)@" + std::to_string(2 + DQT.size()) + "+8")},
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

TEST_CASE("plan: what is no JPEG or PNG stream is NotAnImage")
{
    const std::pair<const char *, Bytes> cases[] = {
        {"empty", Bytes()},
        {"one_ff_byte", hex("ff")},
        {"text", "hello, world"},
        {"gif", "GIF89a\x01\x00\x01\x00"},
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
