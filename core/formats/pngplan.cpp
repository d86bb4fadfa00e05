// PNG: whole chunks go; only the chunk headers are read.
#include "planners.h"

#include "bytesource.h"
#include "cleanerror.h"
#include "pngscan.h"

namespace vantelle {

namespace {
// Big enough for a run of small chunks, small enough not to read image data.
constexpr std::size_t HeaderBlockSize = 4096;
} // namespace

std::error_code planPng(const ByteSource &source, const PlanChoices &, Plan &plan)
{
    ByteWindow window(source, HeaderBlockSize);
    std::string damage;
    const std::error_code error = png::scan(window, [&](const png::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        damage = png::damage(e, head, headSize);
        if (!damage.empty())
            return false;
        if (png::keep(e, head, headSize))
            plan.keep(e.offset, e.size);
        else
            plan.remove(png::describe(e, head, headSize), e.offset, e.size);
        if (plan.pieces.size() > Plan::MaxPieces) {
            damage = "too many chunks";
            return false;
        }
        return true;
    });
    if (error)
        return error;
    if (!damage.empty()) {
        plan.failureDetail = damage;
        return CleanError::Damaged;
    }
    return {};
}

} // namespace vantelle
