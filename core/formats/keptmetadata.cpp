/*
 * Walks the listed metadata blocks in order, loads each candidate into one reused buffer and hands
 * it to the Exif, XMP or IPTC reader. A flag per kind makes the first block taken win; later ones
 * of that kind are skipped unread. XMP and IPTC dates wait in locals until the loop ends, so
 * precedence does not depend on block order. The choices are applied last, by clearing what is not
 * to be kept.
 */
#include "formats/keptmetadata.h"

#include "exif/exifread.h"
#include "exif/keptread.h"
#include "model/bytesource.h"

#include <algorithm>
#include <cstring>

namespace vantelle {

namespace {

// A larger block is taken for none: no real Exif or credit comes near.
constexpr std::uint64_t MaxKeptRead = 1 << 20;

std::error_code readBlock(const ByteSource &source, const MetadataBlock &block, std::vector<std::uint8_t> &data)
{
    data.clear();
    // An offset past the end would wrap the subtraction below. Such a block, like an oversized
    // one, gives empty data and no error.
    if (block.offset > source.size() || block.size > MaxKeptRead)
        return {};
    data.resize(std::size_t(std::min<std::uint64_t>(block.size, source.size() - block.offset)));
    std::size_t got = 0;
    if (!data.empty()) {
        if (const std::error_code error = source.read(block.offset, data.data(), data.size(), got))
            return error;
    }
    data.resize(got);
    return {};
}

// A PNG iTXt holding XMP: its key, not compressed, after the empty language
// and translated key. Returns where the packet starts, or 0 when it is none.
std::size_t iTxtXmpStart(const std::vector<std::uint8_t> &data)
{
    const char key[] = "XML:com.adobe.xmp";
    // sizeof key counts the closing NUL, so data[18] is the compression flag, data[19] is skipped
    // and the two text fields start at 20. With both empty the packet starts at 22.
    if (data.size() < sizeof key + 2 || std::memcmp(data.data(), key, sizeof key) != 0 || data[sizeof key] != 0)
        return 0;
    std::size_t at = sizeof key + 2;
    for (int field = 0; field < 2; ++field) {
        while (at < data.size() && data[at] != 0)
            ++at;
        if (at >= data.size())
            return 0;
        ++at;
    }
    return at;
}

} // namespace

std::error_code readKeptMetadata(const ByteSource &source, const std::vector<MetadataBlock> &blocks,
                                 const PlanChoices &choices, MinimalExif &exif, XmpCredit &credit,
                                 std::uint64_t stopAt)
{
    if (!choices.keepDate && !choices.keepCredit)
        return {};
    bool sawExif = false;
    bool sawXmp = false;
    bool sawIptc = false;
    TakenDate xmpDate;
    TakenDate iptcDate;
    std::vector<std::uint8_t> data;
    for (const MetadataBlock &block : blocks) {
        // Ends the whole walk, so a block listed after this one is not read even if its offset is
        // lower.
        if (block.offset >= stopAt)
            break;
        const bool exifBlock = block.kind == BlockKind::Exif || block.kind == BlockKind::HeifExif;
        const bool xmpBlock = block.kind == BlockKind::Xmp || block.kind == BlockKind::PngIText;
        const bool iptcBlock = block.kind == BlockKind::PhotoshopIrb;
        if ((exifBlock && sawExif) || (xmpBlock && sawXmp) || (iptcBlock && sawIptc)
            || !(exifBlock || xmpBlock || iptcBlock))
            continue;
        if (const std::error_code error = readBlock(source, block, data))
            return error;
        if (exifBlock) {
            // Set before the checks below: a malformed first Exif still counts, and no later one
            // is tried.
            sawExif = true;
            std::size_t skip = 0;
            if (block.kind == BlockKind::HeifExif) {
                // A 32-bit offset to the TIFF header, then the Exif.
                if (data.size() < 4)
                    continue;
                const std::uint64_t to = std::uint64_t(data[0]) << 24 | std::uint64_t(data[1]) << 16
                    | std::uint64_t(data[2]) << 8 | data[3];
                // The offset counts from after its own four bytes: a value of 6 gives skip 10. The
                // size check above keeps the subtraction from wrapping.
                if (to >= data.size() - 4)
                    continue;
                skip = 4 + std::size_t(to);
            }
            const ExifFacts facts = readExif(data.data() + skip, data.size() - skip);
            exif.taken = facts.taken;
            exif.artist = facts.artist;
            exif.copyright = facts.copyright;
        } else if (xmpBlock) {
            std::size_t start = 0;
            // An iTXt with another key leaves sawXmp unset, so a later one can still supply the
            // packet.
            if (block.kind == BlockKind::PngIText && (start = iTxtXmpStart(data)) == 0)
                continue;
            sawXmp = true;
            const XmpKept kept = readXmpKept(data.data() + start, data.size() - start);
            xmpDate = kept.taken;
            credit = kept.credit;
        } else {
            sawIptc = true;
            iptcDate = readIptcTakenDate(data.data(), data.size());
        }
    }
    if (exif.taken.empty())
        exif.taken = xmpDate.empty() ? iptcDate : xmpDate;
    if (!choices.keepDate)
        exif.taken = TakenDate();
    if (!choices.keepCredit) {
        exif.artist.clear();
        exif.copyright.clear();
        credit = XmpCredit();
    }
    return {};
}

} // namespace vantelle
