#include "jpegscan.h"

#include <algorithm>
#include <cstring>

namespace jpeg {

namespace {

// Bytes of an APPn identifier, including its terminating zero where the
// format has one.
struct AppId {
    std::uint8_t marker;
    const char *id;
    std::size_t idSize;
    const char *label;
};

// Identifiers are only recognised in the APPn that carries them by
// convention; anything else is listed as the bare "APPn".
constexpr AppId APP_IDS[] = {
    {M_APP0, "JFIF\0", 5, "JFIF"},
    {M_APP0, "JFXX\0", 5, "JFXX"},
    {M_APP1, "Exif\0", 5, "Exif"},
    {M_APP1, "http://ns.adobe.com/xap/1.0/\0", 29, "XMP"},
    {M_APP1, "http://ns.adobe.com/xmp/extension/\0", 35, "extended XMP"},
    {M_APP2, "ICC_PROFILE\0", 12, "ICC_PROFILE"},
    {M_APP2, "MPF\0", 4, "MPF"},
    {M_APP13, "Photoshop 3.0\0", 14, "Photoshop/IPTC"},
    {M_APP14, "Adobe", 5, "Adobe"},
};

constexpr std::size_t LENGTH_FIELD_OFFSET = 2; // after FF xx
constexpr std::size_t PAYLOAD_OFFSET = 4;      // after FF xx and the 2 length bytes

// True when the element lies entirely inside a buffer of `size` bytes.
bool inside(std::size_t size, const Element &e)
{
    return e.offset <= size && e.size <= size - e.offset;
}

// True for markers that stand alone, without a length field.
bool isStandalone(std::uint8_t m)
{
    return m == M_TEM || (m >= M_RST0 && m <= M_EOI);
}

// True when the payload of segment/fragment `e` (bytes from offset+4 up to the
// element's end) begins with the `n` bytes of `id`; head holds its first bytes.
bool payloadStartsWith(const Element &e, const std::uint8_t *head, std::size_t headSize,
                       const char *id, std::size_t n)
{
    if (e.size < PAYLOAD_OFFSET + n || headSize < PAYLOAD_OFFSET + n)
        return false;
    return std::memcmp(head + PAYLOAD_OFFSET, id, n) == 0;
}

// Name of a marker byte as used in listings ("DQT", "SOF2", "APP11", "RST3").
std::string markerName(std::uint8_t m)
{
    static const char HEX[] = "0123456789ABCDEF";
    if (m >= M_APP0 && m <= M_APP15)
        return "APP" + std::to_string(m - M_APP0);
    if (m >= M_RST0 && m <= M_RST7)
        return "RST" + std::to_string(m - M_RST0);
    if (m >= M_SOF0 && m <= M_SOF15) {
        if (m == M_DHT) return "DHT";
        if (m == M_JPG) return "JPG";
        if (m == M_DAC) return "DAC";
        return "SOF" + std::to_string(m - M_SOF0);
    }
    switch (m) {
    case M_TEM: return "TEM";
    case M_SOI: return "SOI";
    case M_EOI: return "EOI";
    case M_SOS: return "SOS";
    case M_DQT: return "DQT";
    case M_DNL: return "DNL";
    case M_DRI: return "DRI";
    case M_DHP: return "DHP";
    case M_EXP: return "EXP";
    case M_SOF55: return "SOF55";
    case M_LSE: return "LSE";
    case M_COM: return "COM comment";
    default: break;
    }
    if (m >= M_JPG0 && m <= M_JPG13)
        return "JPG" + std::to_string(m - M_JPG0);
    return std::string("marker FF") + HEX[m >> 4] + HEX[m & 0x0F];
}

// Label of a segment or fragment: marker name, plus the payload identifier for APPn.
std::string segmentLabel(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    const std::uint8_t m = head[1];
    std::string name = markerName(m);
    for (const AppId &app : APP_IDS) {
        if (app.marker == m && payloadStartsWith(e, head, headSize, app.id, app.idSize))
            return name + " " + app.label;
    }
    return name;
}

} // namespace

// True when the buffer starts with SOI (FF D8).
bool isJpegStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= 2 && data[0] == M_PREFIX && data[1] == M_SOI;
}

// Cuts the source into markers, segments and the runs between them. Never
// reads past the end; every step advances by at least one byte. Holds no
// more than the window's block, whatever the file's size.
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit)
{
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, 2, available);
    if (window.error())
        return window.error();
    if (!isJpegStream(b, available))
        return {};

    constexpr std::uint64_t NONE = ~std::uint64_t(0);
    std::uint64_t p = 0; // byte being looked at
    std::uint64_t s = 0; // start of the current run
    std::uint64_t lastEoiEnd = NONE; // just after an EOI that another image followed
    auto closeRun = [&] {
        if (s < p)
            visit({s, p - s, Kind::Run}, nullptr, 0);
        s = p;
    };

    while (size - p >= 2) {
        b = window.view(p, HeadSize, available);
        if (window.error())
            return window.error();
        if (available < 2)
            return std::make_error_code(std::errc::io_error);
        if (b[0] != M_PREFIX) {
            // Entropy-coded data: every byte up to the next FF joins the run.
            // memchr finds it many times faster than a byte loop.
            const void *next = std::memchr(b + 1, M_PREFIX, available - 1);
            if (next)
                p += std::uint64_t(static_cast<const std::uint8_t *>(next) - b);
            else
                p = p + available < size ? p + available : size - 1;
            continue;
        }
        const std::uint8_t m = b[1];
        if (m == M_STUFF || m == M_PREFIX) {
            ++p; // stuffed FF 00 or fill FF: only this FF joins the run
            continue;
        }
        const std::uint64_t n = size - p;
        const std::size_t headSize = std::size_t(std::min<std::uint64_t>(available, n));
        if (isStandalone(m)) {
            closeRun();
            visit({p, 2, Kind::Marker}, b, 2);
            p += 2;
            s = p;
            if (m == M_EOI) {
                const std::uint8_t *after = window.view(p, 2, available);
                if (window.error())
                    return window.error();
                if (!(available >= 2 && after[0] == M_PREFIX && after[1] == M_SOI)) {
                    // End of the last image: the rest is never parsed.
                    if (p < size)
                        visit({p, size - p, Kind::Trailing}, nullptr, 0);
                    return {};
                }
                lastEoiEnd = p;
            }
            continue;
        }
        const std::uint64_t length = n >= 4 ? (std::uint64_t(b[LENGTH_FIELD_OFFSET]) << 8) | b[LENGTH_FIELD_OFFSET + 1] : 0;
        if (n < 4 || length + 2 > n) {
            closeRun();
            visit({p, n, Kind::Fragment}, b, headSize);
            p = size;
            s = p;
            break;
        }
        closeRun();
        // A length of 0 or 1 still advances by 2 or 3.
        visit({p, length + 2, Kind::Segment}, b, std::size_t(std::min<std::uint64_t>(headSize, length + 2)));
        p += length + 2;
        s = p;
    }

    closeRun();
    if (p < size)
        visit({p, size - p, Kind::Leftover}, nullptr, 0);
    // The last image has no EOI: after the one before it, all is trailing.
    if (lastEoiEnd != NONE && lastEoiEnd < size)
        visit({lastEoiEnd, size - lastEoiEnd, Kind::Trailing}, nullptr, 0);
    return {};
}

// Markers, runs and the leftover byte stay; trailing data goes. Segments and
// fragments go when their marker is APPn, JPGn or COM (E0..FE), except the Adobe
// APP14 (colour transform) and the JPEG-LS SOF55/LSE, which decoders need.
bool keep(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Marker:
    case Kind::Run:
    case Kind::Leftover:
        return true;
    case Kind::Trailing:
        return false;
    case Kind::Segment:
    case Kind::Fragment:
        break;
    }
    if (e.size < 2 || head == nullptr || headSize < 2)
        return false;
    const std::uint8_t m = head[1];
    if (m < M_APP0 || m == M_PREFIX)
        return true;
    if (m == M_APP14)
        return payloadStartsWith(e, head, headSize, "Adobe", 5);
    return m == M_SOF55 || m == M_LSE;
}

// Label from the element kind, the marker and, for APPn, the payload identifier.
std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Run:
        return "data";
    case Kind::Leftover:
        return "leftover byte";
    case Kind::Trailing:
        return "trailing data";
    case Kind::Marker:
    case Kind::Segment:
    case Kind::Fragment:
        break;
    }
    if (e.size < 2 || head == nullptr || headSize < 2)
        return "invalid element";
    if (e.kind == Kind::Fragment)
        return segmentLabel(e, head, headSize) + " (cut short)";
    return segmentLabel(e, head, headSize);
}

std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (data == nullptr)
        return out;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    scan(window, [&out](const Element &e, const std::uint8_t *, std::size_t) {
        if (e.kind == Kind::Trailing) {
            while (!out.empty() && out.back().offset >= e.offset)
                out.pop_back();
        }
        out.push_back(e);
    });
    return out;
}

bool keep(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return false;
    return keep(e, data + e.offset, std::size_t(std::min<std::uint64_t>(e.size, HeadSize)));
}

std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
    return describe(e, data + e.offset, std::size_t(std::min<std::uint64_t>(e.size, HeadSize)));
}

} // namespace jpeg
