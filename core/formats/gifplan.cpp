// GIF: whole blocks go, and the sub-blocks of a kept extension that the
// picture does not need; no byte that stays changes. A trailer ends a file
// whose cut-short last block went; a terminator ends a kept extension that
// lost its cut-short end. The whole file passes through the window once
// (a kept extension's sub-blocks looked at again in it), since only the sub-block
// lengths frame the blocks.
#include "formats/planners.h"

#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "formats/gifscan.h"

namespace vantelle {

namespace {

// A kept extension keeps the parts the picture needs; the others go as one
// listed part for each run of them. One cut short by the file's end in a
// part that goes gets its terminator made: the file ends after a whole
// block, as it did inside one.
std::error_code planParts(ByteWindow &window, const gif::Element &e, const std::uint8_t *head, std::size_t headSize,
                          Plan &plan, Refusal &damage)
{
    const std::string label = gif::extraLabel(e, head, headSize) + (e.complete ? "" : " (cut short)");
    std::uint64_t runStart = 0, runEnd = 0; // the parts that go, not yet listed
    bool removedAny = false;
    const auto listRun = [&] {
        if (runEnd > runStart)
            plan.remove(label, runStart, runEnd - runStart);
        runStart = runEnd = 0;
    };
    const std::error_code error = gif::parts(window, e, head, headSize, [&](const gif::Part &part) {
        if (part.needed) {
            listRun();
            plan.keep(part.offset, part.size);
        } else {
            if (runEnd == runStart)
                runStart = part.offset;
            runEnd = part.offset + part.size;
            removedAny = true;
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            damage = RefusalKind::TooManyBlocks;
            return false;
        }
        return true;
    }, damage);
    if (error || damage)
        return error;
    listRun();
    if (removedAny && !e.complete)
        plan.make({0}, e.offset + e.size, 0);
    return {};
}

} // namespace

std::error_code planGif(const ByteSource &source, const PlanChoices &choices, Plan &plan)
{
    // One window: a kept extension's parts are viewed where the scan just
    // walked, so the file is read once.
    ByteWindow window(source);
    Refusal damage;
    std::error_code readError;
    bool cutShort = false; // the last block is cut short and goes
    const std::error_code error = gif::scan(window, [&](const gif::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        damage = gif::damage(e, head, headSize);
        if (damage)
            return false;
        if (gif::hasParts(e, head, headSize)) {
            if (const std::error_code partError = planParts(window, e, head, headSize, plan, damage)) {
                readError = partError;
                return false;
            }
            if (damage)
                return false;
        } else if (gif::keep(e, head, headSize)) {
            plan.keep(e.offset, e.size);
        } else if (choices.keepColour && e.complete && gif::isColourProfile(e, head, headSize)) {
            plan.keep(e.offset, e.size);
            plan.note(KeptPart::How::Kept, gif::describe(e, head, headSize), e.offset, e.size);
        } else {
            plan.remove(gif::describe(e, head, headSize), e.offset, e.size);
            cutShort = !e.complete;
        }
        if (plan.pieces.size() > Plan::MaxPieces) {
            damage = RefusalKind::TooManyBlocks;
            return false;
        }
        return true;
    });
    if (error)
        return error;
    if (readError)
        return readError;
    if (damage)
        return plan.refuse(std::move(damage));
    // The picture ends where the cut block began: the trailer says so.
    if (cutShort)
        plan.make({gif::TRAILER}, source.size(), 0);
    return {};
}

} // namespace vantelle
