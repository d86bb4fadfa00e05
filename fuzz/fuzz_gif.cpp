// libFuzzer target for the GIF scanner and planner: any input must scan
// without a fault into blocks that cover it exactly, the plan must keep
// exactly the blocks (of a kept extension, the parts) the policy keeps or
// refuse the file where they say it is damaged (a trailer ending a file
// whose cut-short last block goes), and cleaning the result changes
// nothing.
#include "formats/gifscan.h"

#include "fuzzcheck.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkSmallWindowScan<gif::Element>(data, size, [](vantelle::ByteWindow &window, const gif::Visitor &visit) {
        return gif::scan(window, visit);
    });
    const std::vector<gif::Element> elements = gif::scan(data, size);
    if (!gif::isGifStream(data, size)) {
        CHECK(elements.empty());
        return 0;
    }
    CHECK(!elements.empty());
    CHECK(elements[0].kind == gif::Kind::Screen);

    const vantelle::MemorySource source(data, size);
    std::uint64_t next = 0;
    std::uint64_t kept = 0;
    bool damaged = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const gif::Element &e = elements[i];
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        CHECK(e.offset < size && e.size <= size - e.offset);
        next = e.offset + e.size;
        // Only the last block can be cut short, and nothing follows the
        // trailer but trailing data.
        if (!e.complete)
            CHECK(i + 1 == elements.size());
        switch (e.kind) {
        case gif::Kind::Screen:
            CHECK(i == 0);
            break;
        case gif::Kind::Image:
            CHECK(data[e.offset] == gif::IMAGE);
            break;
        case gif::Kind::Extension:
            CHECK(data[e.offset] == gif::EXTENSION);
            break;
        case gif::Kind::Trailer:
            CHECK(e.size == 1 && data[e.offset] == gif::TRAILER);
            CHECK(i + 1 == elements.size() || elements[i + 1].kind == gif::Kind::Trailing);
            break;
        case gif::Kind::Stray:
            // A run of zero bytes goes on to the next block; any other stray byte ends the scan.
            if (data[e.offset] == 0)
                CHECK(i + 1 == elements.size() || data[e.offset + e.size] != 0);
            else
                CHECK(i + 1 == elements.size());
            break;
        case gif::Kind::Trailing:
            CHECK(i + 1 == elements.size() && i > 0 && elements[i - 1].kind == gif::Kind::Trailer);
            break;
        }
        if (gif::damage(data, size, e))
            damaged = true;
        const bool k = gif::keep(data, size, e);
        if (e.kind == gif::Kind::Trailing || e.kind == gif::Kind::Stray)
            CHECK(!k);
        const std::size_t headSize = std::size_t(std::min<std::uint64_t>(e.size, gif::HeadSize));
        if (k && gif::hasParts(e, data + e.offset, headSize)) {
            // A kept extension keeps the parts the picture needs, in order and
            // covering it; one cut short in a part that goes gets a terminator.
            vantelle::ByteWindow window(source);
            vantelle::Refusal partDamage;
            std::uint64_t at = e.offset;
            bool lost = false;
            CHECK(!gif::parts(window, e, data + e.offset, headSize, [&](const gif::Part &part) {
                CHECK(part.offset == at && part.size > 0);
                at = part.offset + part.size;
                if (part.needed)
                    kept += part.size;
                lost = lost || !part.needed;
                return true;
            }, partDamage));
            if (!partDamage)
                CHECK(at == e.offset + e.size);
            else
                damaged = true;
            if (lost && !e.complete)
                kept += 1;
        } else if (k) {
            kept += e.size;
        }
        // A removed block cut short is replaced by a trailer.
        if (!k && !e.complete)
            kept += 1;
        CHECK(!gif::describe(data, size, e).empty());
    }
    CHECK(next == size);
    CHECK(kept <= size);
    checkPlan(data, size, kept, damaged);
    return 0;
}
