#include "planning.h"

#include "formattable.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"

#include <new>

namespace vantelle {

std::error_code makePlan(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    plan = Plan();
    plan.inputSize = source.size();
    std::uint8_t probe[FormatProbeSize];
    std::size_t got = 0;
    if (const std::error_code error = source.read(0, probe, sizeof probe, got))
        return error;
    plan.format = detectFormat(probe, got);
    // Errors are values here; the one exception the planners can meet is an
    // allocation that fails, and that fails this file only.
    try {
        const FormatRow *row = formatRow(plan.format);
        std::error_code error = CleanError::NotAnImage;
        if (row != nullptr)
            error = row->plan(source, choices, plan);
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
