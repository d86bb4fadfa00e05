// libFuzzer target for the movie reader and planner: any input must plan
// without a fault; a refused movie has a reason and no pieces; a plan covers
// every input byte exactly once, never grows the file, and cleaning the
// cleaned movie changes nothing and removes nothing. In the cleaned movie
// every stco/co64 entry lands in an mdat, and each kept track's chunks hold
// exactly the bytes they held in the input. The input is also read as the
// telling readers' boxes, and its disclosure read whole.
#include "exif/movietelling.h"
#include "formats/moviescan.h"

#include "disclosing.h"
#include "formattable.h"
#include "fuzzcheck.h"
#include "model/disclosure.h"
#include "planning.h"

#include <algorithm>
#include <cstring>

namespace {

// The movie in bytes, read whole; false when the reader refuses it.
bool readWhole(const std::vector<std::uint8_t> &bytes, movie::Movie &movie)
{
    const vantelle::MemorySource source(bytes.data(), bytes.size());
    vantelle::ByteWindow window(source, 1 << 16);
    movie::Refusal refusal;
    CHECK(!movie::readMovie(window, movie, refusal));
    return !refusal;
}

// Whether [offset, offset + size) lies in an mdat's data.
bool inMdat(const movie::Movie &movie, std::uint64_t offset, std::uint64_t size)
{
    return std::any_of(movie.top.boxes.begin(), movie.top.boxes.end(), [&](const movie::Box &box) {
        const std::uint64_t begin = box.offset + box.headerSize;
        return box.type == movie::fourcc("mdat") && offset >= begin && offset <= box.end()
            && size <= box.end() - offset;
    });
}

// The chunks of the cleaned movie: the input's kept tracks in order, each
// chunk in an mdat of the output, as long as the input's and with its bytes.
void checkChunks(const std::uint8_t *data, std::size_t size, const std::vector<std::uint8_t> &out)
{
    movie::Movie before, after;
    CHECK(readWhole(std::vector<std::uint8_t>(data, data + size), before));
    CHECK(readWhole(out, after));
    std::vector<const movie::Track *> kept;
    for (const movie::Track &track : before.moov.tracks) {
        if (!movie::isTimedMetadata(track.handler, track.sampleEntry))
            kept.push_back(&track);
    }
    CHECK(kept.size() == after.moov.tracks.size());
    for (std::size_t t = 0; t < kept.size(); ++t) {
        const movie::Track &in = *kept[t], &cleaned = after.moov.tracks[t];
        CHECK(in.id == cleaned.id && in.chunks.size() == cleaned.chunks.size());
        for (std::size_t c = 0; c < in.chunks.size(); ++c) {
            const movie::Chunk &a = in.chunks[c], &b = cleaned.chunks[c];
            CHECK(a.size == b.size);
            CHECK(inMdat(after, b.offset, b.size));
            CHECK(std::memcmp(data + a.offset, out.data() + b.offset, std::size_t(a.size)) == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        vantelle::Disclosure told;
        vantelle::readMovieBoxTelling(data, size, told);
        vantelle::readTelemetryTelling(data, size, told);
        vantelle::readMovieHeaderTelling(data, size, told);
        vantelle::readIso6709(data, size, told);
        CHECK(told.fields.size() <= vantelle::Disclosure::MaxFields);
    }
    if (vantelle::detectFormat(data, std::min(size, vantelle::FormatProbeSize)) != vantelle::Format::Movie)
        return 0;
    const vantelle::MemorySource source(data, size);
    vantelle::Plan plan;
    const std::error_code error = makePlan(source, vantelle::PlanChoices(), plan);
    CHECK(plan.format == vantelle::Format::Movie);
    vantelle::Disclosure disclosure;
    CHECK(!vantelle::disclose(source, plan, disclosure));
    CHECK(disclosure.fields.size() <= vantelle::Disclosure::MaxFields);
    if (error) {
        CHECK(error == vantelle::CleanError::Damaged || error == vantelle::CleanError::Unsupported);
        CHECK(bool(plan.refusal));
        CHECK(plan.pieces.empty() && plan.removed.empty());
        return 0;
    }
    if (plan.foldedParts == 0)
        CHECK(coversOnce(plan, size));
    CHECK(plan.outputSize() <= size);

    const std::vector<std::uint8_t> out = outputOf(plan, data);
    CHECK(out.size() == plan.outputSize());
    checkChunks(data, size, out);
    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, vantelle::PlanChoices(), again));
    CHECK(again.removed.empty());
    CHECK(outputOf(again, out.data()) == out);

    checkChoices(data, size);
    return 0;
}
