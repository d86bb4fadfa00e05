// Plans of bytes held in memory, and what a test reads off them: the
// cleaned bytes, the removed parts as one line, and whether the plan
// accounts for every input byte exactly once.
#ifndef VANTELLE_TESTS_PLANS_H
#define VANTELLE_TESTS_PLANS_H

#include "bytes.h"

#include "model/bytesource.h"
#include "model/plan.h"
#include "planning.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The plan of bytes held in memory with the choices given (or none); the
// error of makePlan in error.
[[maybe_unused]] vantelle::Plan planWith(const Bytes &input, const vantelle::PlanChoices &choices,
                                         std::error_code &error)
{
    const vantelle::MemorySource source(data(input), input.size());
    vantelle::Plan plan;
    error = vantelle::makePlan(source, choices, plan);
    return plan;
}

[[maybe_unused]] vantelle::Plan planOf(const Bytes &input, std::error_code &error)
{
    return planWith(input, vantelle::PlanChoices(), error);
}

// The cleaned file a plan describes.
[[maybe_unused]] Bytes outputOf(const vantelle::Plan &plan, const Bytes &input)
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

// What cleaning makes of input; "<failed: reason>" when makePlan fails.
[[maybe_unused]] Bytes cleaned(const Bytes &input)
{
    std::error_code error;
    const vantelle::Plan plan = planOf(input, error);
    if (error)
        return "<failed: " + error.message() + plan.refusal.text() + ">";
    return outputOf(plan, input);
}

// What cleaning with the choices makes of input; "<failed: reason>" when
// makePlan fails.
[[maybe_unused]] Bytes cleanedWith(const Bytes &input, const vantelle::PlanChoices &choices)
{
    std::error_code error;
    const vantelle::Plan plan = planWith(input, choices, error);
    return error ? "<failed: " + plan.refusal.text() + ">" : outputOf(plan, input);
}

// "label@offset+size" of every removed part, in order.
[[maybe_unused]] std::string removedOf(const vantelle::Plan &plan)
{
    std::ostringstream out;
    for (const vantelle::RemovedPart &part : plan.removed)
        out << (&part == plan.removed.data() ? "" : " ") << part.label << "@" << part.offset << "+" << part.size;
    return out.str();
}

// Empty when the plan's pieces and removed parts, taken in file order,
// cover the input exactly once (a made piece covers the range it stands
// for, and is as long as it); otherwise where that first fails.
[[maybe_unused]] std::string partitionError(const vantelle::Plan &plan)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        const vantelle::Piece &piece = plan.pieces[i];
        // A made piece may stand for no input bytes: bytes inserted there.
        if (piece.size == 0 && !piece.made())
            return "an empty piece at " + std::to_string(piece.offset);
        if (piece.made() && piece.size != 0 && piece.bytes.size() != piece.size)
            return "made piece " + std::to_string(i) + " is not as long as the range it stands for";
        ranges.push_back({piece.offset, piece.size});
        if (i == 0)
            continue;
        // In file order and apart; adjacent input ranges are joined.
        const vantelle::Piece &before = plan.pieces[i - 1];
        const std::uint64_t end = before.offset + before.size;
        if (piece.offset < end || (piece.offset == end && !piece.made() && !before.made()))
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

} // namespace

#endif
