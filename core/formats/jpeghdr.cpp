/*
 * Finds the gain map stored behind a primary JPEG by following the primary's MPF index.
 * readHdrSource first scans the headers for one XMP packet and one MPF segment, then probes the
 * places the index gives. A place that starts a JPEG is accepted at once if the XMP lists a gain
 * map; otherwise isGainMapJpeg scans that image's own headers. The segment tests and readPayload
 * serve both scans, whose callbacks return false to stop and carry read failures out in readError.
 */
#include "formats/jpeghdr.h"

#include "exif/gainmapxmp.h"
#include "formats/appended.h"
#include "formats/jpegscan.h"

#include <cstring>

namespace vantelle {

namespace {

bool segmentIs(const std::uint8_t *head, std::size_t headSize, std::uint8_t marker, const char *id, std::size_t n)
{
    // The identifier starts after FF, the marker and two length bytes, so the size test must come
    // before memcmp.
    return head != nullptr && headSize >= 4 + n && head[0] == jpeg::M_PREFIX && head[1] == marker
        && std::memcmp(head + 4, id, n) == 0;
}

// The payload of a segment after its identifier (a segment is at most 64 KB).
std::error_code readPayload(const ByteSource &source, const jpeg::Element &e, std::size_t idSize,
                            std::vector<std::uint8_t> &payload)
{
    const std::uint64_t start = e.offset + e.fill + 4 + idSize;
    const std::uint64_t end = e.offset + e.size;
    // A segment shorter than its identifier gives an empty payload; without the comparison the
    // unsigned subtraction would wrap. With offset 2, no fill and a 29-byte identifier, start is
    // 35.
    payload.assign(start < end ? std::size_t(end - start) : 0, 0);
    std::size_t got = 0;
    if (payload.empty())
        return {};
    const std::error_code error = source.read(start, payload.data(), payload.size(), got);
    // A short read leaves only the bytes that arrived, not zero padding.
    payload.resize(got);
    return error;
}

} // namespace

bool isIsoGainMapSegment(const std::uint8_t *head, std::size_t headSize)
{
    return segmentIs(head, headSize, jpeg::M_APP2, IsoGainMapId, IsoGainMapIdSize);
}

bool isXmpSegment(const std::uint8_t *head, std::size_t headSize)
{
    return segmentIs(head, headSize, jpeg::M_APP1, XmpId, XmpIdSize);
}

bool isMpfSegment(const std::uint8_t *head, std::size_t headSize)
{
    // The fourth byte compared is the literal's own NUL.
    return segmentIs(head, headSize, jpeg::M_APP2, "MPF", 4);
}

std::error_code isGainMapJpeg(const ByteSource &image, bool &gainMap)
{
    gainMap = false;
    ByteWindow window(image, 4096);
    std::error_code readError;
    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        if (e.kind != jpeg::Kind::Segment || head == nullptr)
            return e.kind != jpeg::Kind::Trailing && e.kind != jpeg::Kind::Fragment;
        if (head[1] == jpeg::M_SOS)
            return false;
        if (isIsoGainMapSegment(head, headSize)) {
            gainMap = true;
            return false;
        }
        if (isXmpSegment(head, headSize)) {
            std::vector<std::uint8_t> xmp;
            readError = readPayload(image, e, XmpIdSize, xmp);
            gainMap = !readError && mentionsGainMap(xmp.data(), xmp.size());
            // XMP without gain-map fields does not settle the answer, so the scan goes on to later
            // segments.
            return !readError && !gainMap;
        }
        return true;
    });
    return error ? error : readError;
}

std::error_code readHdrSource(const ByteSource &source, HdrSource &hdr)
{
    hdr = HdrSource();
    ByteWindow window(source);
    bool sawMpf = false;
    bool sawXmp = false;
    std::uint64_t mpfEnd = 0;
    std::error_code readError;
    const std::error_code error = jpeg::scan(window, [&](const jpeg::Element &e, const std::uint8_t *head,
                                                         std::size_t headSize) {
        if (e.kind != jpeg::Kind::Segment || head == nullptr)
            return e.kind != jpeg::Kind::Trailing && !(e.kind == jpeg::Kind::Marker && head[1] == jpeg::M_EOI);
        if (head[1] == jpeg::M_SOS)
            return false;
        if (!sawXmp && isXmpSegment(head, headSize)) {
            sawXmp = true;
            readError = readPayload(source, e, XmpIdSize, hdr.xmp);
        } else if (!sawMpf && isMpfSegment(head, headSize)) {
            sawMpf = true;
            hdr.tiffStart = e.offset + e.fill + mpf::HeaderSize;
            mpfEnd = e.offset + e.size;
            readError = readPayload(source, e, 4, hdr.tiff);
        }
        return !readError;
    });
    if (error || readError)
        return error ? error : readError;
    // A missing or unreadable index is no error: found stays false, though xmp and tiff may
    // already be filled.
    if (!sawMpf || !mpf::readIndex(hdr.tiff.data(), hdr.tiff.size(), hdr.index))
        return {};
    const bool listed = listsGainMapItem(hdr.xmp.data(), hdr.xmp.size());
    // Entry 0 is the primary itself.
    for (std::size_t i = 1; i < hdr.index.entries.size(); ++i) {
        const std::uint64_t at = mpf::imageStart(hdr.index.entries[i], i, hdr.tiffStart);
        // With mpfEnd 900 and a 5000-byte source, 899 and 5000 are skipped and 900 is probed. This
        // also keeps the slice length below above zero.
        if (at < mpfEnd || at >= source.size())
            continue;
        std::uint8_t probe[AppendedProbeSize];
        std::size_t got = 0;
        if (const std::error_code e = source.read(at, probe, sizeof probe, got))
            return e;
        if (appendedKind(probe, got) != AppendedPart::Kind::Jpeg)
            continue;
        bool gainMap = listed;
        if (!gainMap) {
            // The slice runs to the end of the source, not to the entry's stated size; the header
            // scan stops by itself.
            if (const std::error_code e = isGainMapJpeg(SliceSource(source, at, source.size() - at), gainMap))
                return e;
        }
        if (gainMap) {
            hdr.found = true;
            hdr.gainMapEntry = i;
            hdr.gainMapAt = at;
            return {};
        }
    }
    return {};
}

} // namespace vantelle
