// What every fuzz target checks: a failed invariant aborts, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "model/plan.h"
#include "planning.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// Bytes in memory read as from a file: nothing is held, so a window over
// it reads every view into its own block and moves as over a real file.
class ReadOnlySource : public vantelle::ByteSource {
public:
    ReadOnlySource(const std::uint8_t *data, std::size_t size) : m_memory(data, size) {}
    std::uint64_t size() const override { return m_memory.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        return m_memory.read(offset, buffer, size, got);
    }

private:
    vantelle::MemorySource m_memory;
};

// A scan through a window of a few bytes a block gives the elements and
// heads that the scan of the bytes held whole gives: every refill of the
// window, at every edge, changes nothing.
template <typename Element, typename ScanFunction>
void checkSmallWindowScan(const std::uint8_t *data, std::size_t size, ScanFunction scan)
{
    struct Seen {
        std::uint64_t offset, size;
        int kind;
        std::vector<std::uint8_t> head;
        bool operator==(const Seen &o) const
        {
            return offset == o.offset && size == o.size && kind == o.kind && head == o.head;
        }
    };
    const auto scanned = [&](const vantelle::ByteSource &source, std::size_t block) {
        std::vector<Seen> seen;
        vantelle::ByteWindow window(source, block);
        CHECK(!scan(window, [&](const Element &e, const std::uint8_t *head, std::size_t headSize) {
            seen.push_back({e.offset, e.size, int(e.kind), std::vector<std::uint8_t>(head, head + (head ? headSize : 0))});
            return true;
        }));
        return seen;
    };
    const vantelle::MemorySource held(data, size);
    CHECK(scanned(held, vantelle::ByteWindow::DefaultBlockSize) == scanned(ReadOnlySource(data, size), 1 + size % 7));
}

// True when the pieces and removed parts, in file order, cover [0, size) once.
inline bool coversOnce(const vantelle::Plan &plan, std::size_t size)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.size == 0 || (piece.made() && piece.bytes.size() != piece.size))
            return false;
        ranges.push_back({piece.offset, piece.size});
    }
    for (const vantelle::RemovedPart &part : plan.removed) {
        if (part.size == 0 || part.label.empty())
            return false;
        ranges.push_back({part.offset, part.size});
    }
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t at = 0;
    for (const auto &[offset, length] : ranges) {
        if (offset != at)
            return false;
        at += length;
    }
    return at == size;
}

// The bytes of the cleaned file a plan describes.
inline std::vector<std::uint8_t> outputOf(const vantelle::Plan &plan, const std::uint8_t *data)
{
    std::vector<std::uint8_t> out;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        else
            out.insert(out.end(), data + piece.offset, data + piece.offset + piece.size);
    }
    return out;
}

// With the choices on, the plan stays in order inside the input (the new
// Exif is a made piece that stands for no input), and cleaning the cleaned
// file again with the same choices changes nothing.
inline void checkChoices(const std::uint8_t *data, std::size_t size)
{
    vantelle::PlanChoices both{true, true};
    both.keepDate = true;
    both.keepCredit = true;
    both.keepMotion = true;
    const vantelle::MemorySource source(data, size);
    vantelle::Plan plan;
    if (makePlan(source, both, plan))
        return;
    std::uint64_t next = 0;
    for (const vantelle::Piece &piece : plan.pieces) {
        CHECK(piece.offset >= next);
        CHECK(piece.offset <= size && piece.size <= size - piece.offset);
        next = piece.offset + piece.size;
    }
    CHECK(plan.kept.size() <= vantelle::Plan::MaxListedParts);
    const std::vector<std::uint8_t> out = outputOf(plan, data);
    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, both, again));
    CHECK(outputOf(again, out.data()) == out);
}

// The plan of any input: refused as damaged exactly when the scanner's own
// elements say so (or for too many pieces), otherwise pieces in order,
// inside the input, never overlapping a removed part, and adding up to
// `kept` bytes (what the elements say stays). Cleaning the cleaned file
// again changes nothing and removes nothing.
inline void checkPlan(const std::uint8_t *data, std::size_t size, std::uint64_t kept, bool damaged)
{
    const vantelle::MemorySource source(data, size);
    vantelle::Plan plan;
    const std::error_code error = makePlan(source, vantelle::PlanChoices(), plan);
    if (damaged)
        CHECK(error == vantelle::CleanError::Damaged);
    if (error) {
        CHECK(error == vantelle::CleanError::Damaged);
        CHECK(bool(plan.refusal));
        CHECK(plan.pieces.empty() && plan.removed.empty());
        return;
    }
    std::uint64_t next = 0;
    std::uint64_t inserted = 0; // made bytes that stand for no input (a GIF's trailer)
    for (const vantelle::Piece &piece : plan.pieces) {
        CHECK(piece.offset >= next);
        CHECK(piece.offset <= size && piece.size <= size - piece.offset);
        CHECK(piece.size > 0 || piece.made());
        if (piece.made() && piece.size > 0)
            CHECK(piece.bytes.size() <= piece.size);
        if (piece.size == 0)
            inserted += piece.bytes.size();
        next = piece.offset + piece.size;
    }
    CHECK(plan.outputSize() == kept);
    CHECK(plan.outputSize() <= size);
    if (plan.foldedParts == 0)
        CHECK(plan.outputSize() + plan.removedSize() == size + inserted);
    CHECK(plan.removed.size() <= vantelle::Plan::MaxListedParts + 1);
    for (std::size_t i = 0; i < plan.removed.size(); ++i) {
        const vantelle::RemovedPart &part = plan.removed[i];
        CHECK(part.offset <= size && part.size <= size - part.offset);
        CHECK(!part.label.empty());
        if (plan.foldedParts > 0 && i + 1 == plan.removed.size())
            break; // the sum of the rest spans kept pieces
        for (const vantelle::Piece &piece : plan.pieces)
            CHECK(piece.offset + piece.size <= part.offset || part.offset + part.size <= piece.offset);
    }

    // Cleaning a cleaned file changes nothing.
    const std::vector<std::uint8_t> out = outputOf(plan, data);
    const vantelle::MemorySource cleaned(out.data(), out.size());
    vantelle::Plan again;
    CHECK(!makePlan(cleaned, vantelle::PlanChoices(), again));
    CHECK(again.removed.empty());
    CHECK(outputOf(again, out.data()) == out);

    checkChoices(data, size);
}
