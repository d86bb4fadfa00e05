// What every fuzz target checks: a failed invariant aborts, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include "bytesource.h"
#include "plan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// The plan of any input: input ranges in order, inside the input, never
// overlapping a removed part, and adding up to `kept` bytes (what the
// scanner's own elements say stays).
inline void checkPlan(const std::uint8_t *data, std::size_t size, std::uint64_t kept)
{
    const vantelle::MemorySource source(data, size);
    vantelle::Plan plan;
    if (makePlan(source, vantelle::PlanChoices(), plan))
        return;
    std::uint64_t next = 0;
    std::uint64_t total = 0;
    for (const vantelle::Piece &piece : plan.pieces) {
        if (piece.made())
            continue;
        CHECK(piece.offset >= next);
        CHECK(piece.offset <= size && piece.size <= size - piece.offset);
        next = piece.offset + piece.size;
        total += piece.size;
    }
    CHECK(total == kept);
    CHECK(plan.outputSize() <= size);
    for (const vantelle::RemovedPart &part : plan.removed) {
        CHECK(part.offset <= size && part.size <= size - part.offset);
        CHECK(!part.label.empty());
        for (const vantelle::Piece &piece : plan.pieces)
            CHECK(piece.made() || piece.offset + piece.size <= part.offset || part.offset + part.size <= piece.offset);
    }
}
