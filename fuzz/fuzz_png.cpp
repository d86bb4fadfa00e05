// libFuzzer target for the PNG scanner and planner: any input must scan
// without a fault into elements that cover it exactly, cleaning must never
// grow it, the plan must keep exactly what the elements say stays or refuse
// the file where they say it is damaged, and cleaning the result changes
// nothing.
#include "formats/pngscan.h"

#include "fuzzcheck.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<png::Element> elements = png::scan(data, size);
    if (!png::isPngStream(data, size)) {
        CHECK(elements.empty());
        return 0;
    }
    CHECK(!elements.empty());
    CHECK(elements[0].kind == png::Kind::Signature && elements[0].size == png::SIGNATURE_SIZE);

    std::uint64_t next = 0;
    std::uint64_t kept = 0;
    bool damaged = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const png::Element &e = elements[i];
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        CHECK(e.offset < size && e.size <= size - e.offset);
        next = e.offset + e.size;

        switch (e.kind) {
        case png::Kind::Signature:
            CHECK(i == 0);
            break;
        case png::Kind::Chunk:
            CHECK(e.size >= png::CHUNK_OVERHEAD);
            // Nothing behind IEND is parsed as a chunk.
            if (std::memcmp(data + e.offset + 4, "IEND", 4) == 0)
                CHECK(i + 1 == elements.size() || elements[i + 1].kind == png::Kind::Trailing);
            break;
        case png::Kind::TruncatedChunk:
            CHECK(e.size >= png::CHUNK_HEADER_SIZE && i + 1 == elements.size());
            break;
        case png::Kind::Tail:
            CHECK(e.size < png::CHUNK_HEADER_SIZE && i + 1 == elements.size());
            break;
        case png::Kind::Trailing:
            CHECK(i + 1 == elements.size() && i > 0);
            CHECK(std::memcmp(data + elements[i - 1].offset + 4, "IEND", 4) == 0);
            break;
        }

        const std::string type = png::chunkType(data, size, e);
        CHECK(type.size() <= 4);
        CHECK(type.find('\0') == std::string::npos);
        if (png::damage(data, size, e)) {
            CHECK(e.kind == png::Kind::Chunk || e.kind == png::Kind::TruncatedChunk);
            damaged = true;
        }
        const bool k = png::keep(data, size, e);
        if (e.kind == png::Kind::Trailing)
            CHECK(!k);
        if (e.kind == png::Kind::Signature || e.kind == png::Kind::Tail)
            CHECK(k);
        if (k)
            kept += e.size;
        CHECK(!png::describe(data, size, e).empty());
    }
    CHECK(next == size);
    CHECK(kept <= size);
    checkPlan(data, size, kept, damaged);
    return 0;
}
