#include "plan.h"

#include "bytesource.h"
#include "cleanerror.h"
#include "formats/planners.h"

#include <new>

namespace vantelle {

std::uint64_t Plan::outputSize() const
{
    std::uint64_t total = 0;
    for (const Piece &piece : pieces)
        total += piece.outputSize();
    return total;
}

std::uint64_t Plan::removedSize() const
{
    std::uint64_t total = 0;
    for (const RemovedPart &part : removed)
        total += part.size;
    return total;
}

std::uint64_t Plan::removedCount() const
{
    return removed.size() + (foldedParts > 0 ? foldedParts - 1 : 0);
}

void Plan::keep(std::uint64_t offset, std::uint64_t size)
{
    // A JPEG with restart markers has thousands of small kept elements back
    // to back: they become one piece.
    if (!pieces.empty() && !pieces.back().made() && pieces.back().offset + pieces.back().size == offset)
        pieces.back().size += size;
    else
        pieces.push_back({offset, size, {}});
}

void Plan::make(std::vector<std::uint8_t> bytes, std::uint64_t offset, std::uint64_t size)
{
    pieces.push_back({offset, size, std::move(bytes)});
}

void Plan::remove(std::string label, std::uint64_t offset, std::uint64_t size)
{
    if (removed.size() < MaxListedParts) {
        removed.push_back({std::move(label), offset, size});
        return;
    }
    if (foldedParts == 0)
        removed.push_back({std::string(), offset, 0});
    RemovedPart &rest = removed.back();
    ++foldedParts;
    foldedEnd = offset + size;
    rest.size += size;
    rest.label = std::to_string(foldedParts) + (foldedParts == 1 ? " more part" : " more parts");
}

void Plan::note(KeptPart::How how, std::string label, std::uint64_t offset, std::uint64_t size)
{
    if (kept.size() < MaxListedParts)
        kept.push_back({how, std::move(label), offset, size});
    else
        ++unlistedKept;
}

bool Plan::truncate(std::uint64_t offset)
{
    if (foldedParts > 0 && foldedEnd > offset) {
        if (removed.back().offset < offset)
            return false;
        removed.pop_back();
        foldedParts = 0;
        foldedEnd = 0;
    }
    while (!pieces.empty() && pieces.back().offset >= offset)
        pieces.pop_back();
    // A made piece stands for its whole range: it is never cut, and no
    // planner makes one across an offset it may later truncate at.
    if (!pieces.empty() && !pieces.back().made() && pieces.back().offset + pieces.back().size > offset)
        pieces.back().size = offset - pieces.back().offset;
    while (!removed.empty() && removed.back().offset >= offset)
        removed.pop_back();
    if (!removed.empty() && removed.back().offset + removed.back().size > offset)
        removed.back().size = offset - removed.back().offset;
    // Only whole kept segments and chunks are noted, never one that spans offset.
    while (!kept.empty() && kept.back().offset >= offset)
        kept.pop_back();
    return true;
}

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
        std::error_code error = CleanError::NotAnImage;
        switch (plan.format) {
        case Format::Jpeg:
            error = planJpeg(source, choices, plan);
            break;
        case Format::Png:
            error = planPng(source, choices, plan);
            break;
        case Format::Webp:
            error = planWebp(source, choices, plan);
            break;
        case Format::Gif:
            error = planGif(source, choices, plan);
            break;
        case Format::Heif:
            error = planHeif(source, choices, plan);
            break;
        case Format::Unknown:
            break;
        }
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
        plan.failureDetail = "out of memory"; // short enough to need no allocation
        return CleanError::CannotRead;
    }
}

} // namespace vantelle
