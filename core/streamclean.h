// Cleaning what is not a file found by path: bytes from any ByteSource (a
// pipe read into memory, a buffer, a library caller's read callback) written
// to any sink, and a caller's open file to another. The same planning and
// the same outcome (CleanResult) as the file job; only the writing differs.
#ifndef VANTELLE_STREAMCLEAN_H
#define VANTELLE_STREAMCLEAN_H

#include "cleanjob.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace vantelle {

class ByteSource;

// Where a cleaned stream goes, in order, a piece at a time.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // All of the bytes, or the reason they could not be written.
    virtual std::error_code write(const std::uint8_t *data, std::size_t size) = 0;
};

// Plans source: the result's error (NotAnImage, Damaged, Unsupported,
// CannotRead), detail and refusal as the file job gives them, its sizes and
// first parts from the plan. With disclosure, what the stream gives away too.
CleanResult planStream(const ByteSource &source, const PlanChoices &choices, Plan &plan,
                       Disclosure *disclosure = nullptr);

// Writes the output of plan, made from source, to sink: made bytes as they
// are, ranges of source as it holds them or read a block at a time, so that
// memory stays bounded for a source of any size. Fails with CannotRead,
// CannotWrite (the detail the system's message) or Changed (the source
// ended before its planned size).
CleanResult writePlan(const ByteSource &source, const Plan &plan, ByteSink &sink);

// planStream, then writePlan.
CleanResult cleanStream(const ByteSource &source, const PlanChoices &choices, ByteSink &sink);

// The open regular file source (a descriptor, or a HANDLE on Windows) cleaned
// into the open file or stream target from its current position: the ranges
// copied inside the kernel where the system can, the source checked unchanged
// at the end (Changed otherwise). Neither handle is closed or moved.
CleanResult cleanHandle(std::intptr_t source, std::intptr_t target, const PlanChoices &choices);

} // namespace vantelle

#endif
