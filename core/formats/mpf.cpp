/*
 * Reads the image index of a multi-picture JPEG out of its TIFF structure and patches it after
 * images were dropped or moved. readIndex checks the header, the IFD and the entry array, and
 * notes in Index where it found them. rewrite relies on those positions, so it must get the same
 * bytes that readIndex saw. Both go through Bytes, which applies the byte order of the TIFF
 * header. rewrite finishes its checks before the first write, so a failure leaves the buffer as it
 * was.
 */
#include "formats/mpf.h"

#include <cstring>

namespace vantelle::mpf {

namespace {

constexpr std::uint16_t TagNumberOfImages = 0xB001;
constexpr std::uint16_t TagEntry = 0xB002;
constexpr std::uint16_t TypeLong = 4;
constexpr std::size_t EntrySize = 16;
constexpr std::size_t IfdEntrySize = 12;

// A view that owns nothing and checks no bounds: callers prove the range first. The put methods
// can be const because they change the bytes pointed to, not the view.
struct Bytes {
    std::uint8_t *data;
    std::size_t size;
    bool big;

    std::uint16_t u16(std::size_t at) const
    {
        return big ? std::uint16_t(data[at] << 8 | data[at + 1]) : std::uint16_t(data[at + 1] << 8 | data[at]);
    }
    std::uint32_t u32(std::size_t at) const
    {
        const std::uint32_t a = u16(at);
        const std::uint32_t b = u16(at + 2);
        return big ? (a << 16 | b) : (b << 16 | a);
    }
    void put16(std::size_t at, std::uint16_t v) const
    {
        data[at + (big ? 0 : 1)] = std::uint8_t(v >> 8);
        data[at + (big ? 1 : 0)] = std::uint8_t(v);
    }
    void put32(std::size_t at, std::uint32_t v) const
    {
        put16(at + (big ? 0 : 2), std::uint16_t(v >> 16));
        put16(at + (big ? 2 : 0), std::uint16_t(v));
    }
};

} // namespace

bool readIndex(const std::uint8_t *tiff, std::size_t n, Index &index)
{
    index = Index();
    if (tiff == nullptr || n < 8)
        return false;
    bool big = false;
    if (std::memcmp(tiff, "MM\0*", 4) == 0)
        big = true;
    else if (std::memcmp(tiff, "II*\0", 4) != 0)
        return false;
    // Read only: the writer's methods are not used here.
    const Bytes b{const_cast<std::uint8_t *>(tiff), n, big};
    const std::uint32_t ifd = b.u32(4);
    // n is at least 8 here, so n - 2 cannot wrap, and the two count bytes at ifd lie inside the
    // buffer.
    if (ifd < 8 || ifd > n - 2)
        return false;
    const std::size_t count = b.u16(ifd);
    // Compared by division, so no product can overflow. With n = 50 and ifd = 8, 40 bytes are left
    // and at most 3 entries fit.
    if (count > (n - ifd - 2) / IfdEntrySize)
        return false;
    std::uint64_t entryCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + i * IfdEntrySize;
        const std::uint16_t tag = b.u16(at);
        if (tag == TagNumberOfImages && b.u16(at + 2) == TypeLong && b.u32(at + 4) == 1) {
            index.countTagAt = at;
        } else if (tag == TagEntry && index.entryTagAt == 0) {
            const std::uint32_t bytes = b.u32(at + 4);
            const std::uint32_t offset = b.u32(at + 8);
            // offset is tested against n before n - offset is formed, which could otherwise wrap.
            // A byte count of 48 means 3 images.
            if (bytes == 0 || bytes % EntrySize != 0 || bytes / EntrySize > MaxEntries || offset < 8
                || offset > n || bytes > n - offset)
                return false;
            index.entryTagAt = at;
            index.entriesAt = offset;
            entryCount = bytes / EntrySize;
        }
    }
    // IFD entries start at 10 or later, so position 0 can stand for a tag that was not found.
    if (index.entryTagAt == 0)
        return false;
    // Entries that overlap the IFD would be written over it.
    const std::size_t ifdEnd = ifd + 2 + count * IfdEntrySize + 4;
    // Two ranges overlap when each starts before the other ends. An IFD at 8 with 3 entries ends
    // at 8 + 2 + 36 + 4 = 50, so entries at 50 pass.
    if (index.entriesAt < ifdEnd && index.entriesAt + entryCount * EntrySize > ifd)
        return false;
    index.bigEndian = big;
    for (std::size_t i = 0; i < entryCount; ++i) {
        const std::size_t at = index.entriesAt + i * EntrySize;
        index.entries.push_back({b.u32(at), b.u32(at + 4), b.u32(at + 8), b.u16(at + 12), b.u16(at + 14)});
    }
    return true;
}

bool rewrite(std::vector<std::uint8_t> &tiff, const Index &index, const std::vector<Place> &places)
{
    const std::size_t n = index.entries.size();
    if (places.size() != n || index.entriesAt > tiff.size() || n * EntrySize > tiff.size() - index.entriesAt
        || index.entryTagAt + IfdEntrySize > tiff.size() || index.countTagAt + IfdEntrySize > tiff.size())
        return false;
    // The new number of each kept image, 1-based as dependent numbers are.
    std::vector<std::uint16_t> renumbered(n, 0);
    std::uint16_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!places[i].kept)
            continue;
        if (places[i].size > 0xFFFFFFFFu || places[i].offset > 0xFFFFFFFFu)
            return false;
        renumbered[i] = ++kept;
    }
    const Bytes b{tiff.data(), tiff.size(), index.bigEndian};
    // Kept, dropped, kept gives renumbered {1, 0, 2}: dependent number 3 becomes 2, and 2 becomes
    // 0. Zero and numbers past n also give 0.
    auto dependent = [&renumbered, n](std::uint16_t number) {
        return number >= 1 && number <= n ? renumbered[number - 1] : std::uint16_t(0);
    };
    std::vector<std::uint8_t> entries(n * EntrySize, 0);
    const Bytes out{entries.data(), entries.size(), index.bigEndian};
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!places[i].kept)
            continue;
        const Entry &e = index.entries[i];
        out.put32(at, e.attribute);
        out.put32(at + 4, std::uint32_t(places[i].size));
        out.put32(at + 8, std::uint32_t(places[i].offset));
        out.put16(at + 12, dependent(e.dependent1));
        out.put16(at + 14, dependent(e.dependent2));
        at += EntrySize;
    }
    // The copy spans the whole old array, so the buffer's zeros clear the slots behind the last
    // kept entry.
    std::memcpy(tiff.data() + index.entriesAt, entries.data(), entries.size());
    // Only the byte count changes, from 48 to 32 when 2 of 3 images stay; the tag's offset to the
    // entries still holds.
    b.put32(index.entryTagAt + 4, std::uint32_t(kept * EntrySize));
    if (index.countTagAt != 0)
        b.put32(index.countTagAt + 8, kept);
    return true;
}

} // namespace vantelle::mpf
