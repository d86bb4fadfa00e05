// JPEG: whole segments go; what stays is the input's bytes in order.
#include "planners.h"

#include "bytesource.h"
#include "jpegscan.h"

namespace vantelle {

std::error_code planJpeg(const ByteSource &source, const PlanChoices &, Plan &plan)
{
    ByteWindow window(source);
    return jpeg::scan(window, [&plan](const jpeg::Element &e, const std::uint8_t *head, std::size_t headSize) {
        // A Trailing element may take back what was planned from its offset on.
        if (e.kind == jpeg::Kind::Trailing)
            plan.truncate(e.offset);
        if (jpeg::keep(e, head, headSize))
            plan.keep(e.offset, e.size);
        else
            plan.remove(jpeg::describe(e, head, headSize), e.offset, e.size);
    });
}

} // namespace vantelle
