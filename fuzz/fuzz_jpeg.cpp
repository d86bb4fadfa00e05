// libFuzzer target for the JPEG scanner: any input must scan without a fault
// into elements that cover it exactly, cleaning must never grow it, and the
// plan must keep exactly what the elements say stays.
#include "jpegscan.h"

#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<jpeg::Element> elements = jpeg::scan(data, size);
    if (!jpeg::isJpegStream(data, size)) {
        CHECK(elements.empty());
        return 0;
    }
    CHECK(!elements.empty());

    std::uint64_t next = 0;
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const jpeg::Element &e = elements[i];
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        CHECK(e.offset < size && e.size <= size - e.offset);
        next = e.offset + e.size;

        // Trailing and Leftover only ever end the list; markers are two bytes.
        if (e.kind == jpeg::Kind::Trailing || e.kind == jpeg::Kind::Leftover)
            CHECK(i + 1 == elements.size());
        if (e.kind == jpeg::Kind::Leftover)
            CHECK(e.size == 1);
        if (e.kind == jpeg::Kind::Marker)
            CHECK(e.size == 2 && data[e.offset] == jpeg::M_PREFIX);
        if (e.kind == jpeg::Kind::Trailing) {
            CHECK(i > 0);
            const jpeg::Element &eoi = elements[i - 1];
            CHECK(eoi.kind == jpeg::Kind::Marker && data[eoi.offset + 1] == jpeg::M_EOI);
        }

        // After an EOI only an appended image (starting with SOI) is parsed.
        if (i > 0 && elements[i - 1].kind == jpeg::Kind::Marker && data[elements[i - 1].offset + 1] == jpeg::M_EOI
            && e.kind != jpeg::Kind::Trailing)
            CHECK(e.kind == jpeg::Kind::Marker && data[e.offset + 1] == jpeg::M_SOI);

        const bool k = jpeg::keep(data, size, e);
        if (e.kind == jpeg::Kind::Trailing)
            CHECK(!k);
        if (e.kind == jpeg::Kind::Marker || e.kind == jpeg::Kind::Run || e.kind == jpeg::Kind::Leftover)
            CHECK(k);
        if (k)
            kept += e.size;
        CHECK(!jpeg::describe(data, size, e).empty());
    }
    CHECK(next == size);
    CHECK(kept <= size);
    checkPlan(data, size, kept);
    return 0;
}
