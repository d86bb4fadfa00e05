// libFuzzer target for the JPEG scanner and planner: any input must scan
// without a fault into elements that cover it exactly, cleaning must never
// grow it nor make a marker that was not there, the plan must keep exactly
// what the elements say stays, and cleaning the result changes nothing; the
// scan through a small window read as from a file gives the same elements.
#include "copybehind.h"
#include "formats/appended.h"
#include "formats/jpegscan.h"

#include "fuzzcheck.h"

#include <string>

namespace {

bool isMarkerByte(std::uint8_t b)
{
    return b != jpeg::M_STUFF && b != jpeg::M_PREFIX;
}

// Any bytes read as what follows a picture are cut into parts that cover
// them in order, each part named.
void checkAppendedParts(const std::uint8_t *data, std::size_t size)
{
    const vantelle::MemorySource source(data, size);
    std::vector<vantelle::AppendedPart> parts;
    CHECK(!vantelle::splitAppended(source, 0, parts));
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        CHECK(parts[i].offset == next && parts[i].size > 0 && parts[i].size <= size - next);
        CHECK(!parts[i].label().empty());
        CHECK(i + 1 == parts.size() || parts[i].kind != vantelle::AppendedPart::Kind::Other);
        next += parts[i].size;
    }
    CHECK(next == size);
    CHECK(parts.size() <= vantelle::MaxAppendedParts + 1);
}

// Told of its progress in small steps, the scan cuts the input the same
// way; and whatever the planner tells of its output while it reads is how
// the finished plan's output begins.
class TellingWatch : public vantelle::PlanWatch {
public:
    explicit TellingWatch(std::uint64_t step) : m_step(step) {}
    std::uint64_t step() const override { return m_step; }
    void settled(const std::vector<vantelle::Piece> &pieces, std::uint64_t from, std::uint64_t to) override
    {
        std::vector<vantelle::Piece> told = pieces;
        vantelle::Piece run;
        run.offset = from;
        run.size = to - from;
        CHECK(to >= from);
        if (run.size > 0)
            told.push_back(run);
        tellings.push_back(std::move(told));
    }
    std::vector<std::vector<vantelle::Piece>> tellings;

private:
    std::uint64_t m_step;
};

void checkTold(const std::uint8_t *data, std::size_t size)
{
    // A few dozen tellings at most: each copies the pieces planned so far.
    const std::uint64_t step = 1 + size / 32 + (size > 0 ? data[size - 1] % 61 : 0);
    checkSmallWindowScan<jpeg::Element>(data, size, [step](vantelle::ByteWindow &window, const jpeg::Visitor &visit) {
        return jpeg::scan(window, visit, jpeg::ScanProgress{step, [](std::uint64_t from, std::uint64_t to) {
                                                                 CHECK(to >= from);
                                                             }});
    });
    const vantelle::MemorySource source(data, size);
    TellingWatch watch(step);
    vantelle::Plan plan;
    plan.watch = &watch;
    if (vantelle::makePlan(source, vantelle::PlanChoices(), plan))
        return;
    vantelle::Plan unwatched;
    CHECK(!vantelle::makePlan(source, vantelle::PlanChoices(), unwatched));
    CHECK(vantelle::agreeingPrefix(plan.pieces, unwatched.pieces) == unwatched.outputSize());
    CHECK(plan.outputSize() == unwatched.outputSize());
    for (const std::vector<vantelle::Piece> &told : watch.tellings) {
        std::uint64_t toldSize = 0;
        for (const vantelle::Piece &piece : told)
            toldSize += piece.outputSize();
        CHECK(vantelle::agreeingPrefix(told, plan.pieces) == toldSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkAppendedParts(data, size);
    checkTold(data, size);
    checkSmallWindowScan<jpeg::Element>(data, size, [](vantelle::ByteWindow &window, const jpeg::Visitor &visit) {
        return jpeg::scan(window, visit);
    });
    const std::vector<jpeg::Element> elements = jpeg::scan(data, size);
    if (!jpeg::isJpegStream(data, size)) {
        CHECK(elements.empty());
        return 0;
    }
    CHECK(!elements.empty());
    const jpeg::FileFacts facts = jpeg::readFacts(data, size);

    std::uint64_t next = 0;
    std::uint64_t kept = 0;
    bool damaged = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const jpeg::Element &e = elements[i];
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        CHECK(e.offset < size && e.size <= size - e.offset);
        next = e.offset + e.size;
        const std::uint8_t *b = data + e.offset;

        switch (e.kind) {
        case jpeg::Kind::Marker:
        case jpeg::Kind::Segment:
        case jpeg::Kind::Fragment:
            // Fill bytes, then the marker's own FF and a marker byte.
            CHECK(e.fill + 2 <= e.size);
            for (std::uint64_t k = 0; k <= e.fill; ++k)
                CHECK(b[k] == jpeg::M_PREFIX);
            CHECK(isMarkerByte(b[e.fill + 1]));
            if (e.kind == jpeg::Kind::Marker)
                CHECK(e.size == e.fill + 2);
            if (e.kind == jpeg::Kind::Segment)
                CHECK(e.size >= e.fill + 4);
            if (e.kind == jpeg::Kind::Fragment)
                CHECK(i + 1 == elements.size());
            break;
        case jpeg::Kind::Stray:
        case jpeg::Kind::Data:
            // No marker inside a run: outside scan data not even a reserved
            // one; inside it, only bytes below C0 that are no RSTn.
            for (std::uint64_t k = 0; k + 1 < e.size; ++k) {
                if (b[k] != jpeg::M_PREFIX || !isMarkerByte(b[k + 1]))
                    continue;
                CHECK(e.kind == jpeg::Kind::Data && b[k + 1] < jpeg::M_SOF0);
            }
            // A run ending in FF ends the file: fill bytes belong to the next marker.
            if (b[e.size - 1] == jpeg::M_PREFIX)
                CHECK(e.offset + e.size == size);
            break;
        case jpeg::Kind::Trailing:
            CHECK(i + 1 == elements.size() && i > 0);
            {
                const jpeg::Element &eoi = elements[i - 1];
                CHECK(eoi.kind == jpeg::Kind::Marker && data[eoi.offset + eoi.size - 1] == jpeg::M_EOI);
            }
            break;
        }

        // The first EOI ends the picture: nothing after it is parsed.
        if (i > 0 && elements[i - 1].kind == jpeg::Kind::Marker
            && data[elements[i - 1].offset + elements[i - 1].size - 1] == jpeg::M_EOI)
            CHECK(e.kind == jpeg::Kind::Trailing);

        const jpeg::Action action = jpeg::decide(data, size, e, facts);
        if (e.kind == jpeg::Kind::Marker || e.kind == jpeg::Kind::Data)
            CHECK(action == jpeg::Action::Keep);
        if (e.kind == jpeg::Kind::Stray || e.kind == jpeg::Kind::Trailing)
            CHECK(action == jpeg::Action::Remove);
        if (action == jpeg::Action::Keep)
            kept += e.size;
        if (action == jpeg::Action::KeepFixedFields) {
            CHECK(e.kind == jpeg::Kind::Segment && e.size > e.fill + 4 + jpeg::ADOBE_FIXED_SIZE);
            kept += e.fill + 4 + jpeg::ADOBE_FIXED_SIZE;
        }
        if (jpeg::damage(data, size, e, facts)) {
            CHECK(e.kind == jpeg::Kind::Fragment && action != jpeg::Action::Keep);
            damaged = true;
        }
        CHECK(!jpeg::describe(data, size, e).empty());
    }
    CHECK(next == size);
    CHECK(kept <= size);
    checkPlan(data, size, kept, damaged);
    return 0;
}
