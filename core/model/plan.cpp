#include "model/plan.h"

#include "model/bytesource.h"
#include "model/cleanerror.h"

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
        // Most files lose a handful of parts: room for them at once, not
        // grown (and the labels moved) one doubling at a time.
        if (removed.empty())
            removed.reserve(8);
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

std::error_code Plan::refuse(Refusal why)
{
    refusal = std::move(why);
    return refusal.error();
}

} // namespace vantelle
