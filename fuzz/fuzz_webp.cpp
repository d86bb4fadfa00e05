// libFuzzer target for the WebP scanner and planner: any input must scan
// without a fault into elements that cover it exactly, the plan must keep
// exactly what the elements say stays (the RIFF header and VP8X rewritten in
// place, a VP8X with nothing left to flag dropped, an animation frame
// keeping what keepInFrame says with its header rewritten) or refuse the
// file where they say it is damaged, and cleaning the result changes
// nothing.
#include "formats/webpscan.h"

#include "fuzzcheck.h"

#include <algorithm>
#include <cstring>

namespace {

bool isChunk(const webp::Element &e)
{
    return e.kind == webp::Kind::Chunk || e.kind == webp::Kind::TruncatedChunk;
}

// What stays of an ANMF chunk: all of it when nothing inside goes, else
// its header and the elements keepInFrame keeps. Its elements cover it
// exactly; damaged is set when one of them says so.
std::uint64_t keptOfFrame(const std::uint8_t *data, std::size_t size, const webp::Element &anmf, bool &damaged)
{
    const vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    webp::FrameFacts frame;
    CHECK(!webp::readFrameFacts(window, anmf, frame));
    if (frame.elements == 0)
        return anmf.size;
    std::uint64_t next = anmf.offset;
    std::uint64_t kept = 0;
    std::uint64_t removedFromPayload = 0;
    CHECK(!webp::scanFrame(window, anmf, [&](const webp::Element &e, const std::uint8_t *head, std::size_t headSize) {
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        next = e.offset + e.size;
        if (e.kind == webp::Kind::Header)
            CHECK(e.offset == anmf.offset && e.size == webp::FRAME_START);
        if (frame.removed > 0 && webp::frameDamage(e, head, headSize, frame))
            damaged = true;
        if (webp::keepInFrame(e, frame))
            kept += e.size;
        else if (e.offset < frame.payloadEnd)
            removedFromPayload += std::min(e.offset + e.size, frame.payloadEnd) - e.offset;
        return true;
    }));
    CHECK(next == anmf.offset + anmf.size);
    CHECK(removedFromPayload <= frame.payloadSize);
    return frame.removed == 0 ? anmf.size : kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<webp::Element> elements = webp::scan(data, size);
    if (!webp::isWebpStream(data, size)) {
        CHECK(elements.empty());
        return 0;
    }
    CHECK(!elements.empty());
    CHECK(elements[0].kind == webp::Kind::Header && elements[0].size == webp::HEADER_SIZE);
    const webp::FileFacts facts = webp::readFacts(data, size);
    CHECK(facts.fileSize == size);

    // A VP8X is dropped when one VP8 or VP8L chunk is all it would describe
    // and no flag but alpha is left.
    const std::uint8_t left = facts.flags & ~(webp::FLAG_ICC | webp::FLAG_EXIF | webp::FLAG_XMP | webp::FLAG_ALPHA);
    const bool dropVp8x = facts.extended && facts.imageChunks == 1 && facts.firstImage != webp::FileFacts::None && left == 0;

    std::uint64_t next = 0;
    std::uint64_t kept = 0;
    bool damaged = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const webp::Element &e = elements[i];
        CHECK(e.offset == next);
        CHECK(e.size > 0);
        CHECK(e.offset < size && e.size <= size - e.offset);
        next = e.offset + e.size;
        switch (e.kind) {
        case webp::Kind::Header:
            CHECK(i == 0);
            break;
        case webp::Kind::Chunk:
            CHECK(e.size >= webp::CHUNK_HEADER_SIZE);
            CHECK(e.offset + e.size <= facts.riffEnd);
            break;
        case webp::Kind::TruncatedChunk:
            CHECK(e.size >= webp::CHUNK_HEADER_SIZE);
            CHECK(i + 1 == elements.size() || elements[i + 1].kind == webp::Kind::Trailing);
            break;
        case webp::Kind::Tail:
            CHECK(e.size < webp::CHUNK_HEADER_SIZE);
            CHECK(i + 1 == elements.size() || elements[i + 1].kind == webp::Kind::Trailing);
            break;
        case webp::Kind::Trailing:
            CHECK(i + 1 == elements.size());
            CHECK(e.offset >= facts.riffEnd || e.offset == webp::HEADER_SIZE);
            break;
        }
        if (webp::damage(data, size, e, facts))
            damaged = true;
        const bool k = webp::keep(data, size, e, facts);
        if (e.kind == webp::Kind::Trailing || e.kind == webp::Kind::Tail)
            CHECK(!k);
        if (e.kind == webp::Kind::Header)
            CHECK(k);
        if (k && isChunk(e) && std::memcmp(data + e.offset, "ANMF", 4) == 0)
            kept += keptOfFrame(data, size, e, damaged);
        else if (k && !(dropVp8x && e.offset == webp::HEADER_SIZE))
            kept += e.size;
        CHECK(!webp::describe(data, size, e).empty());
    }
    CHECK(next == size);
    CHECK(kept <= size);
    checkPlan(data, size, kept, damaged);
    return 0;
}
