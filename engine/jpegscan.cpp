#include "jpegscan.h"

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
// element's end) begins with the `n` bytes of `id`. Caller ensures `e` is inside.
bool payloadStartsWith(const std::uint8_t *data, const Element &e, const char *id, std::size_t n)
{
    if (e.size < PAYLOAD_OFFSET || e.size - PAYLOAD_OFFSET < n)
        return false;
    return std::memcmp(data + e.offset + PAYLOAD_OFFSET, id, n) == 0;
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
std::string segmentLabel(const std::uint8_t *data, const Element &e)
{
    const std::uint8_t m = data[e.offset + 1];
    std::string name = markerName(m);
    for (const AppId &app : APP_IDS) {
        if (app.marker == m && payloadStartsWith(data, e, app.id, app.idSize))
            return name + " " + app.label;
    }
    return name;
}

// Turns everything after the last EOI marker into a single Trailing element.
// Leaves `out` alone when it holds no EOI marker.
void markAfterLastEoi(const std::uint8_t *data, std::vector<Element> &out)
{
    std::size_t last = out.size();
    for (std::size_t i = out.size(); i-- > 0;) {
        const Element &e = out[i];
        if (e.kind == Kind::Marker && data[e.offset + 1] == M_EOI) {
            last = i;
            break;
        }
    }
    if (last == out.size() || last + 1 == out.size())
        return;
    const Element &first = out[last + 1];
    const Element &end = out.back();
    const Element trailing{first.offset, end.offset + end.size - first.offset, Kind::Trailing};
    out.resize(last + 1);
    out.push_back(trailing);
}

} // namespace

// True when the buffer starts with SOI (FF D8).
bool isJpegStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= 2 && data[0] == M_PREFIX && data[1] == M_SOI;
}

// Cuts the buffer into markers, segments and the runs between them, then turns
// whatever follows the final image's EOI into Trailing. Never reads past `size`;
// every step advances by at least one byte.
std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (!isJpegStream(data, size))
        return out;

    std::size_t p = 0; // byte being looked at
    std::size_t s = 0; // start of the current run
    auto closeRun = [&] {
        if (s < p)
            out.push_back({s, p - s, Kind::Run});
        s = p;
    };

    while (size - p >= 2) {
        const std::size_t n = size - p;
        if (data[p] != M_PREFIX) {
            // Entropy-coded data: every byte up to the next FF joins the run.
            // memchr finds it many times faster than a byte loop.
            const void *next = std::memchr(data + p + 1, M_PREFIX, n - 1);
            p = next ? std::size_t(static_cast<const std::uint8_t *>(next) - data) : size - 1;
            continue;
        }
        const std::uint8_t m = data[p + 1];
        if (m == M_STUFF || m == M_PREFIX) {
            ++p; // stuffed FF 00 or fill FF: only this FF joins the run
            continue;
        }
        if (isStandalone(m)) {
            closeRun();
            out.push_back({p, 2, Kind::Marker});
            p += 2;
            s = p;
            if (m == M_EOI && !(size - p >= 2 && data[p] == M_PREFIX && data[p + 1] == M_SOI)) {
                // End of the last image: the rest is never parsed.
                if (p < size)
                    out.push_back({p, size - p, Kind::Trailing});
                return out;
            }
            continue;
        }
        std::size_t length = 0;
        if (n >= 4)
            length = (std::size_t(data[p + LENGTH_FIELD_OFFSET]) << 8) | data[p + LENGTH_FIELD_OFFSET + 1];
        if (n < 4 || length + 2 > n) {
            closeRun();
            out.push_back({p, n, Kind::Fragment});
            p = size;
            s = p;
            break;
        }
        closeRun();
        out.push_back({p, length + 2, Kind::Segment}); // length 0 or 1 still advances by 2 or 3
        p += length + 2;
        s = p;
    }

    closeRun();
    if (p < size)
        out.push_back({p, size - p, Kind::Leftover});
    markAfterLastEoi(data, out);
    return out;
}

// Markers, runs and the leftover byte stay; trailing data goes. Segments and
// fragments go when their marker is APPn, JPGn or COM (E0..FE), except the Adobe
// APP14 (colour transform) and the JPEG-LS SOF55/LSE, which decoders need.
bool keep(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return false;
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
    if (e.size < 2)
        return false;
    const std::uint8_t m = data[e.offset + 1];
    if (m < M_APP0 || m == M_PREFIX)
        return true;
    if (m == M_APP14)
        return payloadStartsWith(data, e, "Adobe", 5);
    return m == M_SOF55 || m == M_LSE;
}

// Label from the element kind, the marker and, for APPn, the payload identifier.
std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    if (data == nullptr || !inside(size, e))
        return "invalid element";
    switch (e.kind) {
    case Kind::Run:
        return "data";
    case Kind::Leftover:
        return "leftover byte";
    case Kind::Trailing:
        return "trailing data";
    case Kind::Marker:
    case Kind::Segment:
        if (e.size < 2)
            return "invalid element";
        return segmentLabel(data, e);
    case Kind::Fragment:
        if (e.size < 2)
            return "invalid element";
        return segmentLabel(data, e) + " (cut short)";
    }
    return "invalid element";
}

} // namespace jpeg
