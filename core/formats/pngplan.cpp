// PNG: whole chunks go; only the chunk headers are read.
#include "planners.h"

#include "bytesource.h"
#include "pngscan.h"

namespace vantelle {

namespace {
// Big enough for a run of small chunks, small enough not to read image data.
constexpr std::size_t HeaderBlockSize = 4096;
} // namespace

std::error_code planPng(const ByteSource &source, const PlanChoices &, Plan &plan)
{
    ByteWindow window(source, HeaderBlockSize);
    return png::scan(window, [&plan](const png::Element &e, const std::uint8_t *head, std::size_t headSize) {
        if (png::keep(e, head, headSize))
            plan.keep(e.offset, e.size);
        else
            plan.remove(png::describe(e, head, headSize), e.offset, e.size);
    });
}

} // namespace vantelle
