/*
 * Cleans an image in two steps: planning lists the output as pieces, and writing walks that list
 * in order. A piece is either bytes made while planning or a range of the source, so the source is
 * read again during writing and must not change in between. cleanStream joins planStream and
 * writePlan for a ByteSource and a ByteSink. cleanHandle does the same for open handles, but lets
 * the platform layer copy the ranges and compares snapshots taken before and after. Failures come
 * back as a CleanResult with its error set.
 */
#include "streamclean.h"

#include "disclosing.h"
#include "model/bytesource.h"
#include "planning.h"
#include "platform/files.h"

#include <algorithm>
#include <new>

namespace vantelle {

namespace {

CleanResult failed(CleanError error, std::string detail)
{
    CleanResult result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

CleanResult outOfMemory()
{
    return failed(CleanError::CannotRead, std::make_error_code(std::errc::not_enough_memory).message());
}

// The result of a plan that makePlan refused, as the file job words it.
CleanResult refused(const std::error_code &error, const Plan &plan)
{
    // Only codes of the cleaning category hold a CleanError value that can be cast back. Codes of
    // other categories, such as the system's own, become CannotRead with their message.
    if (error.category() != cleanErrorCategory())
        return failed(CleanError::CannotRead, error.message());
    CleanResult result = failed(static_cast<CleanError>(error.value()), failedPlanDetail(error, plan));
    result.refusal = plan.refusal;
    return result;
}

} // namespace

CleanResult planStream(const ByteSource &source, const PlanChoices &choices, Plan &plan, Disclosure *disclosure)
{
    try {
        if (const std::error_code error = makePlan(source, choices, plan))
            return refused(error, plan);
        CleanResult result;
        result.bytesRead = source.size();
        result.notePlan(plan);
        // disclose works from the finished plan, so it has to follow makePlan. If it fails, the
        // sizes already noted in result are dropped with it.
        if (disclosure) {
            if (const std::error_code error = disclose(source, plan, *disclosure))
                return failed(CleanError::CannotRead, error.message());
        }
        return result;
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
}

CleanResult writePlan(const ByteSource &source, const Plan &plan, ByteSink &sink)
{
    ReadBuffer buffer;
    // Zero means no block is reserved yet; a source that holds all its ranges in memory never
    // needs one.
    std::size_t capacity = 0;
    for (const Piece &piece : plan.pieces) {
        if (piece.made()) {
            if (const std::error_code error = sink.write(piece.bytes.data(), piece.bytes.size()))
                return failed(CleanError::CannotWrite, error.message());
            continue;
        }
        std::uint64_t offset = piece.offset;
        std::uint64_t left = piece.size;
        // A range may take several rounds: if 100 bytes are wanted and the source holds 60 of them
        // at offset, the first round writes 60 and the next starts 60 further on with 40 left.
        while (left > 0) {
            std::size_t count = 0;
            const std::uint8_t *held = source.held(offset, count);
            std::size_t length = 0;
            if (held != nullptr && count > 0) {
                // The held run may reach past the piece into bytes the plan leaves out, so left
                // caps it. The minimum is taken in 64 bits, before narrowing to size_t.
                length = std::size_t(std::min<std::uint64_t>(left, count));
            } else {
                if (capacity == 0) {
                    capacity = ByteWindow::DefaultBlockSize;
                    if (!buffer.reserve(capacity))
                        return outOfMemory();
                }
                const std::size_t want = std::size_t(std::min<std::uint64_t>(left, capacity));
                if (const std::error_code error = source.read(offset, buffer.data(), want, length))
                    return failed(CleanError::CannotRead, error.message());
                // A read of nothing leaves left unchanged, so without this exit the loop would
                // never end.
                if (length == 0)
                    return failed(CleanError::Changed, std::string()); // ended before its planned size
                held = buffer.data();
            }
            if (const std::error_code error = sink.write(held, length))
                return failed(CleanError::CannotWrite, error.message());
            offset += length;
            left -= length;
        }
    }
    return CleanResult();
}

CleanResult cleanStream(const ByteSource &source, const PlanChoices &choices, ByteSink &sink)
{
    Plan plan;
    CleanResult result = planStream(source, choices, plan);
    if (!result.ok())
        return result;
    const CleanResult written = writePlan(source, plan, sink);
    if (!written.ok())
        return written;
    // The sizes and parts were noted while planning; written tells only that writing succeeded.
    return result;
}

CleanResult cleanHandle(std::intptr_t sourceHandle, std::intptr_t target, const PlanChoices &choices)
{
    platform::SourceFile source;
    if (const std::error_code error = source.openDuplicate(sourceHandle))
        return failed(CleanError::CannotRead, error.message());
    platform::SourceState before;
    // Taken before planning, so that a change made during planning also shows in the comparison at
    // the end.
    if (const std::error_code error = source.examine(before))
        return failed(CleanError::CannotRead, error.message());
    if (!before.snapshot.regular)
        return failed(CleanError::NotRegularFile, std::string());
    Plan plan;
    CleanResult result;
    try {
        const FileSource bytes(source, before.snapshot.size);
        if (const std::error_code error = makePlan(bytes, choices, plan))
            return refused(error, plan);
        result.bytesRead = before.snapshot.size;
        result.notePlan(plan);
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
    for (const Piece &piece : plan.pieces) {
        const std::error_code error = piece.made()
            ? platform::writeAllTo(target, piece.bytes.data(), piece.bytes.size())
            : platform::copyRangeTo(target, source, piece.offset, piece.size);
        // For a range, io_error means that the source ended early. The same code while writing
        // made bytes can only come from the target, so it stays CannotWrite.
        if (error == std::errc::io_error && !piece.made())
            return failed(CleanError::Changed, std::string());
        if (error)
            return failed(CleanError::CannotWrite, error.message());
    }
    // The source must be what was planned, start to end.
    platform::FileSnapshot after;
    // A snapshot that cannot be taken counts as a change. The target has all its bytes by now, so
    // after Changed the caller must not use them.
    if (source.snapshot(after) || after != before.snapshot)
        return failed(CleanError::Changed, std::string());
    return result;
}

} // namespace vantelle
