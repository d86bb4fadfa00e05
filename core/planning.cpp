#include "planning.h"

#include "formattable.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"

#include <algorithm>
#include <new>

namespace vantelle {

namespace {

// The planners that walk every byte of the file (a JPEG's entropy-coded
// data, a GIF's sub-blocks) rather than block headers.
bool readsEveryByte(Format format)
{
    return format == Format::Jpeg || format == Format::Gif;
}

} // namespace

std::error_code makePlan(const ByteSource &source, const PlanChoices &choices, Plan &plan, Format expected)
{
    PlanWatch *const watch = plan.watch;
    plan = Plan();
    plan.watch = watch;
    plan.inputSize = source.size();
    // Errors are values here; the one exception the planners can meet is an
    // allocation that fails, and that fails this file only.
    try {
        // The first block of a file read whole, once; of the others, whose
        // planners read headers, the first 4 KiB: the format test and the
        // leading headers (a PNG's first chunks, a WebP's VP8X and ICC, a
        // HEIF's ftyp and often its meta) in one read. Told no format, only
        // what the format test looks at.
        PrefixedSource bytes(source);
        const std::size_t block = ByteWindow::DefaultBlockSize;
        constexpr std::size_t HeaderPrefix = 4096;
        const std::size_t first = readsEveryByte(expected) ? block
            : expected == Format::Unknown                  ? FormatProbeSize
                                                           : HeaderPrefix;
        if (const std::error_code error = bytes.load(first))
            return error;
        std::size_t got = 0;
        const std::uint8_t *probe = bytes.held(0, got);
        plan.format = probe != nullptr ? detectFormat(probe, std::min(got, FormatProbeSize)) : Format::Unknown;
        if (readsEveryByte(plan.format)) {
            if (const std::error_code error = bytes.load(block))
                return error;
        }
        const FormatRow *row = formatRow(plan.format);
        std::error_code error = CleanError::NotAnImage;
        if (row != nullptr)
            error = row->plan(bytes, choices, plan);
        if (error) {
            // A failed plan describes no output.
            std::vector<Piece>().swap(plan.pieces);
            std::vector<RemovedPart>().swap(plan.removed);
            std::vector<KeptPart>().swap(plan.kept);
            plan.unlistedKept = 0;
            plan.foldedParts = plan.foldedEnd = 0;
        }
        return error;
    } catch (const std::bad_alloc &) {
        const Format format = plan.format;
        plan = Plan();
        plan.format = format;
        plan.watch = watch;
        plan.inputSize = source.size();
        return plan.refuse(RefusalKind::OutOfMemory); // no subject: needs no allocation
    }
}

std::string failedPlanDetail(const std::error_code &error, const Plan &plan)
{
    if (plan.refusal)
        return plan.refusal.text();
    if (error == CleanError::NotAnImage)
        return formatNamesText();
    return std::string();
}

} // namespace vantelle
