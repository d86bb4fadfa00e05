#include "plan.h"

#include "bytesource.h"
#include "cleanerror.h"
#include "formats/planners.h"

namespace vantelle {

std::uint64_t Plan::outputSize() const
{
    std::uint64_t total = 0;
    for (const Piece &piece : pieces)
        total += piece.made() ? piece.bytes.size() : piece.size;
    return total;
}

std::uint64_t Plan::removedSize() const
{
    std::uint64_t total = 0;
    for (const RemovedPart &part : removed)
        total += part.size;
    return total;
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

void Plan::remove(std::string label, std::uint64_t offset, std::uint64_t size)
{
    removed.push_back({std::move(label), offset, size});
}

void Plan::truncate(std::uint64_t offset)
{
    while (!pieces.empty() && !pieces.back().made() && pieces.back().offset >= offset)
        pieces.pop_back();
    if (!pieces.empty() && !pieces.back().made() && pieces.back().offset + pieces.back().size > offset)
        pieces.back().size = offset - pieces.back().offset;
    while (!removed.empty() && removed.back().offset >= offset)
        removed.pop_back();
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
    switch (plan.format) {
    case Format::Jpeg:
        return planJpeg(source, choices, plan);
    case Format::Png:
        return planPng(source, choices, plan);
    case Format::Unknown:
        break;
    }
    return CleanError::NotAnImage;
}

} // namespace vantelle
