#include "formats/jpegscan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    {M_APP2, "urn:iso:std:iso:ts:21496:-1\0", 28, "ISO 21496-1"},
    {M_APP13, "Photoshop 3.0\0", 14, "Photoshop/IPTC"},
    {M_APP14, "Adobe", 5, "Adobe"},
};

constexpr std::size_t LENGTH_FIELD_OFFSET = 2; // after FF xx
constexpr std::size_t PAYLOAD_OFFSET = 4;      // after FF xx and the 2 length bytes
constexpr std::size_t STEP = 4096;             // bytes looked at per view while skipping

// True for markers that stand alone, without a length field.
bool isStandalone(std::uint8_t m)
{
    return m == M_TEM || (m >= M_RST0 && m <= M_EOI);
}

bool isRestart(std::uint8_t m)
{
    return m >= M_RST0 && m <= M_RST7;
}

// The marker's own bytes: the element without its fill.
std::uint64_t markerSize(const Element &e)
{
    return e.size - e.fill;
}

// True when the payload of segment/fragment `e` (bytes from the marker + 4
// up to the element's end) begins with the `n` bytes of `id`; head holds the
// marker's first bytes.
bool payloadStartsWith(const Element &e, const std::uint8_t *head, std::size_t headSize, const char *id,
                       std::size_t n)
{
    if (markerSize(e) < PAYLOAD_OFFSET + n || headSize < PAYLOAD_OFFSET + n)
        return false;
    return std::memcmp(head + PAYLOAD_OFFSET, id, n) == 0;
}

// Name of a marker byte ("DQT", "SOF2", "APP11", "RST3", "COM").
std::string markerName(std::uint8_t m)
{
    static const char HEX[] = "0123456789ABCDEF";
    if (m >= M_APP0 && m <= M_APP15)
        return "APP" + std::to_string(m - M_APP0);
    if (isRestart(m))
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
    case M_COM: return "COM";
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
    const std::string name = markerName(m);
    if (m == M_COM)
        return name + " comment";
    for (const AppId &app : APP_IDS) {
        if (app.marker == m && payloadStartsWith(e, head, headSize, app.id, app.idSize))
            return name + " " + app.label;
    }
    return name;
}

// Moving through the source a byte run at a time. Each returns false when
// the source cannot be read (the window's error() says why).

// The offset of the next 0xFF at or after p, or the size when there is none.
bool findPrefix(vantelle::ByteWindow &window, std::uint64_t p, std::uint64_t &found)
{
    const std::uint64_t size = window.size();
    while (p < size) {
        std::size_t available = 0;
        const std::uint8_t *b = window.view(p, STEP, available);
        if (window.error() || available == 0)
            return false;
        if (const void *next = std::memchr(b, M_PREFIX, available)) {
            found = p + std::uint64_t(static_cast<const std::uint8_t *>(next) - b);
            return true;
        }
        p += available;
    }
    found = size;
    return true;
}

// The offset of the first byte other than 0xFF at or after p, or the size.
bool skipPrefixes(vantelle::ByteWindow &window, std::uint64_t p, std::uint64_t &found)
{
    const std::uint64_t size = window.size();
    while (p < size) {
        std::size_t available = 0;
        const std::uint8_t *b = window.view(p, STEP, available);
        if (window.error() || available == 0)
            return false;
        std::size_t i = 0;
        while (i < available && b[i] == M_PREFIX)
            ++i;
        p += i;
        if (i < available)
            break;
    }
    found = p;
    return true;
}

std::error_code readError(const vantelle::ByteWindow &window)
{
    return window.error() ? window.error() : std::make_error_code(std::errc::io_error);
}

// The size of a segment from its marker's first bytes (at least 4 of them
// when n, the bytes from its FF to the end, has them): its length field
// plus the marker, with a length below 2 (which no segment can have) taken
// as 2, so that every segment covers its own length field. 0 when the
// length field or the payload runs past the end.
std::uint64_t segmentSize(const std::uint8_t *head, std::uint64_t n)
{
    if (n < PAYLOAD_OFFSET)
        return 0;
    const std::uint64_t length = (std::uint64_t(head[LENGTH_FIELD_OFFSET]) << 8) | head[LENGTH_FIELD_OFFSET + 1];
    const std::uint64_t total = std::max<std::uint64_t>(length, 2) + 2;
    return total <= n ? total : 0;
}

// The same for the segment whose marker's FF is at `at`.
bool segmentSizeAt(vantelle::ByteWindow &window, std::uint64_t at, std::uint64_t &size)
{
    const std::uint64_t n = window.size() - at;
    size = 0;
    if (n < PAYLOAD_OFFSET)
        return true;
    std::size_t available = 0;
    const std::uint8_t *b = window.view(at, PAYLOAD_OFFSET, available);
    if (window.error() || available < PAYLOAD_OFFSET)
        return false;
    size = segmentSize(b, n);
    return true;
}

std::uint8_t byteAt(vantelle::ByteWindow &window, std::uint64_t p, bool &ok)
{
    std::size_t available = 0;
    const std::uint8_t *b = window.view(p, 1, available);
    ok = !window.error() && available >= 1;
    return ok ? b[0] : 0;
}

} // namespace

std::size_t findRunEnd(const std::uint8_t *data, std::size_t size, bool inScan)
{
    // The largest second byte that keeps the run going.
    const std::uint8_t lastGoOn = inScan ? std::uint8_t(M_SOF0 - 1) : M_STUFF;
    std::size_t i = 0;
#if defined(__SSE2__)
    // 32 bytes a step, each compared with the byte after it: an FF is
    // rare in entropy-coded data, so most steps are two loads, two
    // compares and one test.
    const __m128i prefix = _mm_set1_epi8(char(M_PREFIX));
    const __m128i goOn = _mm_set1_epi8(char(lastGoOn));
    const auto stops = [&](const std::uint8_t *at, unsigned prefixes) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 1));
        // next <= lastGoOn, unsigned: min(next, lastGoOn) == next.
        const unsigned going = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(next, goOn), next)));
        return prefixes & ~going;
    };
    while (i + 33 <= size) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 16));
        const unsigned lowPrefixes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, prefix)));
        const unsigned highPrefixes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, prefix)));
        if ((lowPrefixes | highPrefixes) != 0) {
            if (const unsigned found = stops(data + i, lowPrefixes))
                return i + std::size_t(__builtin_ctz(found));
            if (const unsigned found = stops(data + i + 16, highPrefixes))
                return i + 16 + std::size_t(__builtin_ctz(found));
        }
        i += 32;
    }
#endif
    // The tail, and every byte where there are no wide compares.
    while (i < size) {
        const void *next = std::memchr(data + i, M_PREFIX, size - i);
        if (next == nullptr)
            return size;
        const std::size_t k = std::size_t(static_cast<const std::uint8_t *>(next) - data);
        if (k + 1 == size || data[k + 1] > lastGoOn)
            return k;
        i = k + 2;
    }
    return size;
}

bool isJpegStream(const std::uint8_t *data, std::size_t size)
{
    return data != nullptr && size >= 2 && data[0] == M_PREFIX && data[1] == M_SOI;
}

bool isFrameHeader(std::uint8_t m, const FileFacts &facts)
{
    if (m == M_SOF55)
        return facts.jpegLs;
    return m >= M_SOF0 && m <= M_SOF15 && m != M_DHT && m != M_JPG && m != M_DAC;
}

// Walks the first image's markers the way scan() does outside scan data, and
// stops at the first SOS, SOF55 or EOI, or where the structure ends.
std::error_code readFacts(vantelle::ByteWindow &window, FileFacts &facts)
{
    facts = FileFacts();
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, 2, available);
    if (window.error())
        return window.error();
    if (!isJpegStream(b, available))
        return {};
    std::uint64_t p = 2;
    while (p < size) {
        std::uint64_t at = 0;
        std::uint64_t q = 0;
        if (!findPrefix(window, p, at) || (at < size && !skipPrefixes(window, at, q)))
            return readError(window);
        if (at == size || q == size)
            return {};
        bool ok = true;
        const std::uint8_t m = byteAt(window, q, ok);
        if (!ok)
            return readError(window);
        if (m == M_STUFF || (isStandalone(m) && m != M_EOI)) {
            p = q + 1;
            continue;
        }
        if (m == M_EOI || m == M_SOS)
            return {};
        if (m == M_SOF55) {
            facts.jpegLs = true;
            return {};
        }
        std::uint64_t total = 0;
        if (!segmentSizeAt(window, q - 1, total))
            return readError(window);
        if (total == 0)
            return {};
        p = q - 1 + total;
    }
    return {};
}

// Cuts the source into markers, segments and the runs between them. Never
// reads past the end; every step advances by at least one byte. Holds no
// more than the window's block, whatever the file's size.
std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit)
{
    return scan(window, visit, ScanProgress());
}

std::error_code scan(vantelle::ByteWindow &window, const Visitor &visit, const ScanProgress &progress)
{
    const std::uint64_t size = window.size();
    std::size_t available = 0;
    const std::uint8_t *b = window.view(0, 2, available);
    if (window.error())
        return window.error();
    if (!isJpegStream(b, available))
        return {};

    std::uint64_t p = 0;              // byte being looked at
    std::uint64_t s = 0;              // start of the current run
    bool inScan = false;              // the bytes at p are entropy-coded data
    const bool telling = progress.step > 0 && progress.told;
    std::uint64_t nextTold = progress.step; // where scan data is next told of
    auto closeRun = [&] {
        bool go = true;
        if (s < p)
            go = visit({s, p - s, inScan ? Kind::Data : Kind::Stray}, nullptr, 0);
        s = p;
        return go;
    };

    while (p < size) {
        // Scan data between restart markers is one run each: what is told
        // of is the run in hand, the ones before it visited already.
        if (telling && inScan && p >= nextTold) {
            progress.told(s, p);
            nextTold = p + progress.step;
        }
        b = window.view(p, STEP, available);
        if (window.error() || available == 0)
            return readError(window);
        // FF 00 is a stuffed byte in scan data and stray bytes outside it;
        // inside scan data a marker below C0 is no marker a decoder acts on
        // but garbage it resynchronises over: both stay part of the run,
        // which the wide search walks over.
        // Told of: the search looks at no more than a step at a time.
        const std::size_t span = telling && inScan ? std::size_t(std::min<std::uint64_t>(available, progress.step))
                                                   : available;
        const std::size_t k = findRunEnd(b, span, inScan);
        if (k == span) {
            p += span;
            continue;
        }
        const std::uint8_t *ff = b + k;
        const std::uint64_t at = p + k; // the next FF
        std::uint64_t q = at + 1;       // the byte after it and any fill bytes
        std::uint8_t m = k + 1 < span ? ff[1] : M_PREFIX;
        const bool looked = m == M_PREFIX; // the window may have moved: b is viewed again
        if (m == M_PREFIX) {
            // Fill bytes, or an FF at the end of the window's block.
            if (!skipPrefixes(window, at, q))
                return readError(window);
            if (q == size) {
                p = size; // FF bytes up to the end join the run
                break;
            }
            bool ok = true;
            m = byteAt(window, q, ok);
            if (!ok)
                return readError(window);
            if (m == M_STUFF || (inScan && m < M_SOF0)) {
                p = q + 1;
                continue;
            }
        }

        p = at;
        if (!closeRun())
            return {};
        const std::uint64_t markerAt = q - 1;
        const std::uint64_t fill = markerAt - at;
        if (looked || fill > 0 || k + HeadSize > available) {
            b = window.view(markerAt, HeadSize, available);
            if (window.error() || available < 2)
                return readError(window);
        } else {
            b = ff;
            available -= k;
        }
        // At most HeadSize, wherever the window happens to stand.
        const std::size_t headSize = std::size_t(std::min<std::uint64_t>({available, size - markerAt, HeadSize}));

        if (isStandalone(m)) {
            if (!visit({at, fill + 2, Kind::Marker, fill}, b, 2))
                return {};
            p = q + 1;
            s = p;
            if (!isRestart(m))
                inScan = false;
            if (m != M_EOI)
                continue;
            // The picture ends here: decoders read no further, and whatever
            // follows (an appended image, a video, text) is never parsed.
            if (p < size)
                visit({p, size - p, Kind::Trailing}, nullptr, 0);
            return {};
        }

        // b holds at least min(HeadSize, size - markerAt) bytes: the length field when there is one.
        const std::uint64_t total = segmentSize(b, size - markerAt);
        if (total == 0) {
            if (!visit({at, size - at, Kind::Fragment, fill}, b, headSize))
                return {};
            p = s = size;
            break;
        }
        if (!visit({at, fill + total, Kind::Segment, fill}, b, std::size_t(std::min<std::uint64_t>(headSize, total))))
            return {};
        inScan = m == M_SOS;
        p = s = markerAt + total;
    }

    closeRun();
    return {};
}

// Markers and scan data stay; stray bytes and trailing data go. Segments
// stay when a decoder needs them: frame, table, scan and restart headers
// (C0..DF), the fixed fields of an Adobe APP14 (colour transform), and
// SOF55/LSE in a JPEG-LS file. Reserved markers (below C0), APPn, JPGn and
// COM go.
Action decide(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts)
{
    switch (e.kind) {
    case Kind::Marker:
    case Kind::Data:
        return Action::Keep;
    case Kind::Stray:
    case Kind::Trailing:
        return Action::Remove;
    case Kind::Segment:
    case Kind::Fragment:
        break;
    }
    if (markerSize(e) < 2 || head == nullptr || headSize < 2)
        return Action::Remove;
    const std::uint8_t m = head[1];
    if (m < M_SOF0)
        return Action::Remove;
    if (m < M_APP0)
        return Action::Keep;
    if (m == M_SOF55 || m == M_LSE)
        return facts.jpegLs ? Action::Keep : Action::Remove;
    // A cut-short APP14 cannot be written shorter: its end is unknown.
    if (m != M_APP14 || e.kind == Kind::Fragment || !payloadStartsWith(e, head, headSize, "Adobe", 5))
        return Action::Remove;
    const std::uint64_t payload = markerSize(e) - PAYLOAD_OFFSET;
    if (payload < ADOBE_FIXED_SIZE)
        return Action::Remove; // decoders ignore an Adobe segment this short
    return payload == ADOBE_FIXED_SIZE ? Action::Keep : Action::KeepFixedFields;
}

vantelle::Refusal damage(const Element &e, const std::uint8_t *head, std::size_t headSize, const FileFacts &facts)
{
    if (e.kind != Kind::Fragment || head == nullptr || headSize < 2
        || decide(e, head, headSize, facts) == Action::Keep)
        return {};
    return {vantelle::RefusalKind::PartPastEndOfFile, markerName(head[1])};
}

std::string describe(const Element &e, const std::uint8_t *head, std::size_t headSize)
{
    switch (e.kind) {
    case Kind::Data:
        return "data";
    case Kind::Stray:
        return "stray bytes";
    case Kind::Trailing:
        return "trailing data";
    case Kind::Marker:
    case Kind::Segment:
    case Kind::Fragment:
        break;
    }
    if (markerSize(e) < 2 || head == nullptr || headSize < 2)
        return "invalid element";
    if (e.kind == Kind::Fragment)
        return segmentLabel(e, head, headSize) + " (cut short)";
    return segmentLabel(e, head, headSize);
}

namespace {

// The element's marker bytes in a buffer held whole; null when the element
// does not lie in it or has no marker.
const std::uint8_t *headIn(const std::uint8_t *data, std::size_t size, const Element &e, std::size_t &headSize)
{
    headSize = 0;
    if (data == nullptr || e.offset > size || e.size > size - e.offset || e.fill > e.size)
        return nullptr;
    if (e.kind != Kind::Marker && e.kind != Kind::Segment && e.kind != Kind::Fragment)
        return data + e.offset;
    headSize = std::size_t(std::min<std::uint64_t>(e.size - e.fill, HeadSize));
    return data + e.offset + e.fill;
}

} // namespace

FileFacts readFacts(const std::uint8_t *data, std::size_t size)
{
    FileFacts facts;
    if (data == nullptr)
        return facts;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    readFacts(window, facts);
    return facts;
}

std::vector<Element> scan(const std::uint8_t *data, std::size_t size)
{
    std::vector<Element> out;
    if (data == nullptr)
        return out;
    vantelle::MemorySource source(data, size);
    vantelle::ByteWindow window(source);
    scan(window, [&out](const Element &e, const std::uint8_t *, std::size_t) {
        out.push_back(e);
        return true;
    });
    return out;
}

Action decide(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts)
{
    std::size_t headSize = 0;
    const std::uint8_t *head = headIn(data, size, e, headSize);
    // An element that does not lie in the buffer is never copied out.
    if (head == nullptr)
        return Action::Remove;
    return decide(e, headSize ? head : nullptr, headSize, facts);
}

vantelle::Refusal damage(const std::uint8_t *data, std::size_t size, const Element &e, const FileFacts &facts)
{
    std::size_t headSize = 0;
    const std::uint8_t *head = headIn(data, size, e, headSize);
    return head == nullptr ? vantelle::Refusal() : damage(e, headSize ? head : nullptr, headSize, facts);
}

std::string describe(const std::uint8_t *data, std::size_t size, const Element &e)
{
    std::size_t headSize = 0;
    const std::uint8_t *head = headIn(data, size, e, headSize);
    if (head == nullptr)
        return "invalid element";
    return describe(e, headSize ? head : nullptr, headSize);
}

} // namespace jpeg
