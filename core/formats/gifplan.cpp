// GIF: whole blocks go; no byte that stays changes, and a trailer ends a
// file whose cut-short last block went. The whole file passes
// through the window once, since only the sub-block lengths frame the blocks.
#include "planners.h"

#include "bytesource.h"
#include "cleanerror.h"
#include "gifscan.h"

namespace vantelle {

std::error_code planGif(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    ByteWindow window(source);
    std::string damage;
    bool cutShort = false; // the last block is cut short and goes
    const std::error_code error = gif::scan(window, [&](const gif::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        damage = gif::damage(e, head, headSize);
        if (!damage.empty())
            return false;
        if (gif::keep(e, head, headSize)) {
            plan.keep(e.offset, e.size);
        } else if (choices.keepColour && e.complete && gif::isColourProfile(e, head, headSize)) {
            plan.keep(e.offset, e.size);
            plan.note(KeptPart::How::Kept, gif::describe(e, head, headSize), e.offset, e.size);
        } else {
            plan.remove(gif::describe(e, head, headSize), e.offset, e.size);
            cutShort = !e.complete;
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            damage = "too many blocks";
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
    // The picture ends where the cut block began: the trailer says so.
    if (cutShort)
        plan.make({gif::TRAILER}, source.size(), 0);
    return {};
}

} // namespace vantelle
