// libFuzzer target for the HEIF box reader and planner: any input must plan
// without a fault; a refused file has a reason and no pieces; a plan covers
// every input byte exactly once with its pieces and removed parts (a made
// piece as long as the range it stands for), never grows the file, and
// cleaning the cleaned file changes nothing and removes nothing. Inputs of
// odd length are planned keeping colour (ICC profiles stay); every input
// again with the date, credit and HDR choices. The input is
// also parsed as a meta box on its own.
#include "formats/heifscan.h"

#include "formattable.h"
#include "fuzzcheck.h"
#include "planning.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    heif::Meta meta;
    heif::parseMeta(std::vector<std::uint8_t>(data, data + size), meta);

    // The format is told by the first bytes only; a RIFF header whose size
    // field reads "ftyp" is a WebP file, not a 1.3 GB ftyp box.
    if (vantelle::detectFormat(data, std::min(size, vantelle::FormatProbeSize)) != vantelle::Format::Heif)
        return 0;
    const vantelle::MemorySource source(data, size);
    vantelle::PlanChoices choices;
    choices.keepColour = size % 2 == 1;
    vantelle::Plan plan;
    const std::error_code error = makePlan(source, choices, plan);
    CHECK(plan.format == vantelle::Format::Heif);
    if (error) {
        CHECK(error == vantelle::CleanError::Damaged || error == vantelle::CleanError::Unsupported);
        CHECK(bool(plan.refusal));
        CHECK(plan.pieces.empty() && plan.removed.empty());
        return 0;
    }
    CHECK(plan.foldedParts == 0 || plan.removed.size() == vantelle::Plan::MaxListedParts + 1);
    if (plan.foldedParts == 0)
        CHECK(coversOnce(plan, size));
    CHECK(plan.outputSize() <= size);

    const std::vector<std::uint8_t> out = outputOf(plan, data);
    CHECK(out.size() == plan.outputSize());
    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, choices, again));
    CHECK(again.removed.empty());
    CHECK(outputOf(again, out.data()) == out);

    // The keep choices write the Exif and XMP items anew in their place.
    checkChoices(data, size);
    vantelle::PlanChoices hdr;
    hdr.keepHdr = true;
    vantelle::Plan withHdr;
    if (!makePlan(source, hdr, withHdr)) {
        const std::vector<std::uint8_t> kept = outputOf(withHdr, data);
        const vantelle::MemorySource keptSource(kept.data(), kept.size());
        vantelle::Plan keptAgain;
        CHECK(!makePlan(keptSource, hdr, keptAgain));
        CHECK(outputOf(keptAgain, kept.data()) == kept);
    }
    return 0;
}
