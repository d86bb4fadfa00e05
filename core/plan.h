// The cleaning plan of one file: what the cleaned file is made of, and what
// was left out. Cleaning, the dry-run listing and the pipe all follow the
// same plan, so they cannot disagree.
#ifndef VANTELLE_PLAN_H
#define VANTELLE_PLAN_H

#include "format.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

class ByteSource;

// One piece of the output: a byte range of the input, or bytes the plan
// makes itself (a rewritten header, a small segment written in).
struct Piece {
    std::uint64_t offset = 0;        // in the input, when bytes is empty
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes; // made bytes; empty for a range of the input
    bool made() const { return !bytes.empty(); }
};

// One part of the input that the output leaves out.
struct RemovedPart {
    std::string label; // "APP1 Exif", "tEXt", "trailing data", ...
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct PlanChoices {
    // Room for what the user may choose to keep (orientation, colour).
};

struct Plan {
    Format format = Format::Unknown;
    std::vector<Piece> pieces;       // the output, in order
    std::vector<RemovedPart> removed; // in file order
    std::uint64_t inputSize = 0;

    std::uint64_t outputSize() const;
    std::uint64_t removedSize() const;
    // Appends a range of the input, joined to the last piece when adjacent.
    void keep(std::uint64_t offset, std::uint64_t size);
    void remove(std::string label, std::uint64_t offset, std::uint64_t size);
    // Forgets every input range and removed part from offset on.
    void truncate(std::uint64_t offset);
};

// Plans the cleaning of source. Fails with CleanError::NotAnImage when its
// content is none of the formats, or with the read error of the source.
std::error_code makePlan(const ByteSource &source, const PlanChoices &choices, Plan &plan);

} // namespace vantelle

#endif
