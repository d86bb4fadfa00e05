/*
 * Collects what a movie's metadata boxes tell about its origin and adds it to a Disclosure:
 * device, software, dates, people, texts and position. Buffers are split by boxesIn into views,
 * whose type picks a reader; named values from the different metadata styles meet in found, which
 * maps each name to a Telling. The movie header and telemetry entry points expect a whole box with
 * its 8-byte header, while readMovieBoxTelling reads its buffer as a list of boxes. Offsets are
 * relative to the start of the buffer, and each reader checks the length before it reads.
 */
#include "exif/movietelling.h"

#include "model/disclosure.h"
#include "model/fieldtext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vantelle {

namespace {

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t be64(const std::uint8_t *p)
{
    return std::uint64_t(be32(p)) << 32 | be32(p + 4);
}

// One box in a buffer: its type and payload, cut at the buffer's end.
struct BoxView {
    // payload and end are offsets from the start of the whole buffer, not of the enclosing box, so
    // they can be passed on together with the same data pointer.
    std::string type; // the four type bytes
    std::size_t payload = 0;
    std::size_t end = 0;
};

// The boxes in [begin, end), in order; a size below its header stops the list.
std::vector<BoxView> boxesIn(const std::uint8_t *data, std::size_t begin, std::size_t end)
{
    // begin must not lie past end, as end - p is unsigned. Each view returned has payload <= end,
    // which lets callers subtract the two without a check.
    std::vector<BoxView> boxes;
    std::size_t p = begin;
    // A buffer of MaxBlockRead holds at most this many 8-byte boxes.
    while (end - p >= 8 && boxes.size() < 4096) {
        std::uint64_t size = be32(data + p);
        std::size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that
        // the box runs to the end of the range.
        if (size == 1) {
            if (end - p < 16)
                break;
            size = be64(data + p + 8);
            header = 16;
        } else if (size == 0) {
            size = end - p;
        }
        if (size < header)
            break;
        BoxView box;
        box.type.assign(reinterpret_cast<const char *>(data + p + 4), 4);
        box.payload = p + header;
        // A box at 100 with size 24 has its payload at 108 and ends at 124. If the range ends at
        // 120, it is cut there and is the last one listed.
        box.end = size > end - p ? end : p + std::size_t(size);
        boxes.push_back(std::move(box));
        if (size > end - p)
            break;
        p += std::size_t(size);
    }
    return boxes;
}

// Changes ASCII letters alone, so the byte A9 in front of user data types stays as it is and
// "\xA9ART" becomes "\xA9art".
std::string lower(std::string text)
{
    for (char &c : text)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return text;
}

// "2024-05-01T10:00:00Z" as "2024-05-01 10:00:00 UTC"; a zone offset and
// anything else as found.
std::string dateText(std::string found)
{
    if (found.size() >= 11 && found[4] == '-' && found[10] == 'T')
        found[10] = ' ';
    // The Exif form with colons in the date, "2024:05:01 10:00:00", becomes "2024-05-01 10:00:00".
    if (found.size() >= 4 && found[4] == ':' && found.size() >= 8 && found[7] == ':')
        found[4] = found[7] = '-';
    if (!found.empty() && found.back() == 'Z')
        found.replace(found.size() - 1, 1, " UTC");
    return found;
}

// A named value of the movie's metadata: a key of QuickTime metadata
// ("com.apple.quicktime.make", ffmpeg's "make") or a user data or iTunes
// item type ("\xA9mak").
void found(std::string name, const std::uint8_t *value, std::size_t size, Disclosure &disclosure)
{
    // Names are compared in lower case and without Apple's prefix, so "com.apple.quicktime.make"
    // and "make" take the same branch. New names in the lists below must be in lower case to
    // match.
    name = lower(name);
    constexpr std::string_view Apple = "com.apple.quicktime.";
    if (name.compare(0, Apple.size(), Apple) == 0)
        name.erase(0, Apple.size());
    const auto is = [&name](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&name](const char *n) { return name == n; });
    };
    // A location is parsed into a position instead of being shown as text, so it leaves before the
    // text is made.
    if (is({"location.iso6709", "location", "\xA9xyz"})) {
        readIso6709(value, size, disclosure);
        return;
    }
    const std::string text = shownText(value, size);
    // An empty Android version stays empty and does not become the bare word "Android ". In "\xA9"
    // "day" the literal is split because a hex escape would take the following d and a as further
    // digits. A name found in no list adds nothing.
    if (is({"make", "\xA9mak", "com.android.manufacturer"}))
        disclosure.add(Telling::Make, text);
    else if (is({"model", "\xA9mod", "com.android.model"}))
        disclosure.add(Telling::Model, text);
    else if (is({"software", "\xA9swr", "encoder", "\xA9too"}))
        disclosure.add(Telling::Software, text);
    else if (name == "com.android.version")
        disclosure.add(Telling::Software, text.empty() ? text : "Android " + text);
    else if (is({"creationdate", "creation_time", "date", "\xA9" "day"}))
        disclosure.add(Telling::DateTaken, dateText(text));
    else if (is({"author", "artist", "\xA9" "aut", "\xA9" "art"}))
        disclosure.add(Telling::Artist, text);
    else if (is({"copyright", "\xA9" "cpy", "cprt"}))
        disclosure.add(Telling::Copyright, text);
    else if (is({"description", "\xA9" "des"}))
        disclosure.add(Telling::Description, text);
    else if (is({"comment", "\xA9" "cmt"}))
        disclosure.add(Telling::Comment, text);
}

// An item's value: the text of its first data box (type 1, UTF-8).
void itemValue(const std::string &name, const std::uint8_t *data, std::size_t begin, std::size_t end,
               Disclosure &disclosure)
{
    // The payload holds a 4-byte type and 4 more bytes before the text, hence the 8. The first
    // data box of that size decides: if its type is not 1, the item is skipped.
    for (const BoxView &box : boxesIn(data, begin, end)) {
        if (box.type != "data" || box.end - box.payload < 8)
            continue;
        if (be32(data + box.payload) == 1)
            found(name, data + box.payload + 8, box.end - box.payload - 8, disclosure);
        return;
    }
}

// QuickTime metadata's keys box: its key names, in order (item type i names key i).
std::vector<std::string> keyNames(const std::uint8_t *data, std::size_t begin, std::size_t end)
{
    std::vector<std::string> keys;
    if (end - begin < 8)
        return keys;
    // The count follows 4 bytes of version and flags. It is an upper limit for the loop, not a
    // size to reserve, since the names really present may be fewer.
    const std::uint32_t count = be32(data + begin + 4);
    std::size_t p = begin + 8;
    while (keys.size() < count && end - p >= 8) {
        // An entry is its size, a 4-byte namespace and the name, so "make" has size 12. Keys after
        // a malformed entry are not read.
        const std::uint32_t size = be32(data + p);
        if (size < 8 || size > end - p)
            break;
        keys.emplace_back(reinterpret_cast<const char *>(data + p + 8), size - 8);
        p += size;
    }
    return keys;
}

void readBoxes(const std::uint8_t *data, std::size_t begin, std::size_t end, int depth, Disclosure &disclosure);

// A meta box's payload: QuickTime's has no version field, ISO's has.
void readMeta(const std::uint8_t *data, std::size_t begin, std::size_t end, Disclosure &disclosure)
{
    // If "hdlr" stands at + 4, the payload starts directly with a box. Otherwise the first 4 bytes
    // are version and flags and are stepped over.
    if (end - begin >= 8 && std::memcmp(data + begin + 4, "hdlr", 4) != 0)
        begin += 4;
    const std::vector<BoxView> boxes = boxesIn(data, begin, end);
    // The keys are gathered in a pass of their own, so that ilst can be named even when it comes
    // before keys.
    std::vector<std::string> keys;
    for (const BoxView &box : boxes) {
        if (box.type == "keys")
            keys = keyNames(data, box.payload, box.end);
    }
    for (const BoxView &box : boxes) {
        if (box.type != "ilst")
            continue;
        for (const BoxView &item : boxesIn(data, box.payload, box.end)) {
            // The four type bytes are read as a number: 00 00 00 01 names the first key. A type
            // such as "\xA9nam" gives a number far beyond the key count and is used as the name
            // itself.
            const std::uint32_t index = be32(reinterpret_cast<const std::uint8_t *>(item.type.data()));
            const std::string name = index >= 1 && index <= keys.size() ? keys[index - 1] : item.type;
            itemValue(name, data, item.payload, item.end, disclosure);
        }
    }
}

// 3GPP's loci: a name, a role, then longitude, latitude and altitude as
// 16.16 fixed point.
void readLoci(const std::uint8_t *data, std::size_t begin, std::size_t end, Disclosure &disclosure)
{
    // p is used only after the check below has shown that 6 bytes are there.
    std::size_t p = begin + 6; // version and flags, language
    if (end - begin < 6)
        return;
    // The name: UTF-8 up to a NUL, or UTF-16 after its byte order mark up to a zero pair.
    if (end - p >= 2 && ((data[p] == 0xFE && data[p + 1] == 0xFF) || (data[p] == 0xFF && data[p + 1] == 0xFE))) {
        for (p += 2; end - p >= 2 && (data[p] | data[p + 1]) != 0; p += 2) {
        }
        p += 2;
    } else {
        // Without a NUL, find stops at the end and p becomes end + 1, which the check below turns
        // away.
        p = std::size_t(std::find(data + p, data + end, 0) - data) + 1;
    }
    // 13 bytes are the role (1) and three 4-byte numbers.
    if (p > end || end - p < 13)
        return;
    // The cast to signed comes before the division: 0x00028000 gives 2.5 and 0xFFFF8000 gives
    // -0.5.
    const auto fixed = [&](std::size_t at) { return double(std::int32_t(be32(data + at))) / 65536.0; };
    const double longitude = fixed(p + 1), latitude = fixed(p + 5), altitude = fixed(p + 9);
    // Longitude is stored first, but setPosition takes latitude first. Values outside the globe
    // drop the altitude as well.
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return;
    disclosure.setPosition(latitude, longitude);
    if (altitude != 0) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.1f m%s", std::fabs(altitude), altitude < 0 ? " below sea level" : "");
        disclosure.add(Telling::GpsAltitude, shown);
    }
}

// Dispatches each box by type and passes over unknown ones. depth counts the udta boxes entered:
// two levels are read, deeper ones are skipped, which bounds the recursion.
void readBoxes(const std::uint8_t *data, std::size_t begin, std::size_t end, int depth, Disclosure &disclosure)
{
    for (const BoxView &box : boxesIn(data, begin, end)) {
        if (box.type == "udta" && depth < 2) {
            readBoxes(data, box.payload, box.end, depth + 1, disclosure);
        } else if (box.type == "meta") {
            readMeta(data, box.payload, box.end, disclosure);
        } else if (box.type == "loci") {
            readLoci(data, box.payload, box.end, disclosure);
        } else if (box.type[0] == '\xA9' || box.type == "cprt") {
            // iTunes style (a data box), or QuickTime text: a 16-bit size and
            // language, then the text.
            const std::size_t size = box.end - box.payload;
            // A data box begins with its own size, so its type stands at + 4. This test must come
            // first, as iTunes and 3GPP both use the type cprt.
            if (size >= 8 && std::memcmp(data + box.payload + 4, "data", 4) == 0) {
                itemValue(box.type, data, box.payload, box.end, disclosure);
            } else if (box.type == "cprt" && size >= 6) {
                // 3GPP: version and flags, language, text.
                found(box.type, data + box.payload + 6, size - 6, disclosure);
            } else if (size >= 4) {
                // The stated length may exceed what the box holds, so it is limited to the bytes
                // after the 4-byte prefix.
                const std::size_t length = std::size_t(data[box.payload]) << 8 | data[box.payload + 1];
                found(box.type, data + box.payload + 4, std::min(length, size - 4), disclosure);
            }
        }
    }
}

// Digits with an optional fraction at text[p]: the value and how many digits
// came before the point.
bool number(std::string_view text, std::size_t &p, double &value, std::size_t &whole)
{
    const std::size_t start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9')
        ++p;
    // coordinate tells degrees, minutes and seconds apart by this count, so leading zeros matter:
    // "086" counts 3.
    whole = p - start;
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9')
            ++p;
    }
    // At least one digit must stand before the point, and 9 at most. p has moved on even when the
    // result is false.
    if (whole == 0 || whole > 9)
        return false;
    value = std::strtod(std::string(text.substr(start, p - start)).c_str(), nullptr);
    return true;
}

// A signed ISO 6709 coordinate of degreeDigits (2 for latitude, 3 for
// longitude), minutes and seconds told by the count of whole digits.
bool coordinate(std::string_view text, std::size_t &p, std::size_t degreeDigits, double limit, double &degrees)
{
    if (p >= text.size() || (text[p] != '+' && text[p] != '-'))
        return false;
    const double sign = text[p] == '-' ? -1 : 1;
    ++p;
    double value = 0;
    std::size_t whole = 0;
    if (!number(text, p, value, whole))
        return false;
    // Degrees and minutes: "+4012.22" has 4 whole digits, so the minutes are 12.22 and the value
    // is 40 + 12.22 / 60, about 40.2037.
    if (whole == degreeDigits + 2) {
        const double minutes = std::fmod(value, 100);
        value = std::floor(value / 100) + minutes / 60;
        if (minutes >= 60)
            return false;
    } else if (whole == degreeDigits + 4) {
        // Degrees, minutes and seconds: "+401213.1" splits into 40, 12 and 13.1 and gives 40 + 12
        // / 60 + 13.1 / 3600, about 40.2036.
        const double seconds = std::fmod(value, 100);
        const double minutes = std::fmod(std::floor(value / 100), 100);
        if (seconds >= 60 || minutes >= 60)
            return false;
        value = std::floor(value / 10000) + minutes / 60 + seconds / 3600;
    } else if (whole != degreeDigits) {
        return false;
    }
    if (!(value <= limit))
        return false;
    degrees = sign * value;
    return true;
}

// Days since 1970-01-01 as a civil date (Gregorian, proleptic).
void civilDate(std::int64_t days, std::int64_t &year, unsigned &month, unsigned &day)
{
    // Moves the origin to 0000-03-01. With years that begin in March, the leap day is the last day
    // of a year and needs no special case. Day 0 becomes 719468: era 4, day 135080 of it, year
    // 369, day 306, hence 1970-01-01.
    days += 719468;
    // An era is 400 years, 146097 days. The adjustment makes the division round down for days
    // before the origin.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = unsigned(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year.
    month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

bool readIso6709(const std::uint8_t *bytes, std::size_t size, Disclosure &disclosure)
{
    // At most 100 bytes are looked at. "+27.5916+086.5640+8850/" gives latitude 27.5916, longitude
    // 86.564 and an altitude of "8850.0 m".
    const std::string_view text(reinterpret_cast<const char *>(bytes), std::min<std::size_t>(size, 100));
    std::size_t p = 0;
    double latitude = 0, longitude = 0;
    // The first call leaves p behind the latitude, where the second one starts. No position is set
    // unless both succeed.
    if (!coordinate(text, p, 2, 90, latitude) || !coordinate(text, p, 3, 180, longitude))
        return false;
    disclosure.setPosition(latitude, longitude);
    // The altitude is optional: if it is missing or malformed, the position stays and the result
    // is still true.
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        const bool below = text[p] == '-';
        ++p;
        double altitude = 0;
        std::size_t whole = 0;
        if (number(text, p, altitude, whole)) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.1f m%s", altitude, below && altitude != 0 ? " below sea level" : "");
            disclosure.add(Telling::GpsAltitude, shown);
        }
    }
    return true;
}

void readMovieBoxTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure)
{
    if (box != nullptr)
        readBoxes(box, 0, size, 0, disclosure);
}

void readMovieHeaderTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure)
{
    // 16 bytes are the box header (8), version and flags (4) and a 32-bit creation time (4).
    // Version 1 has a 64-bit time and needs 20.
    if (box == nullptr || size < 16 || std::memcmp(box + 4, "mvhd", 4) != 0)
        return;
    const bool wide = box[8] == 1;
    if (wide && size < 20)
        return;
    const std::uint64_t seconds = wide ? be64(box + 12) : be32(box + 12);
    // From 1904 to 1970; a time past the year 9999 is no date.
    constexpr std::uint64_t Unix = 2082844800u, Last = 253402300799u + 2082844800u;
    // Zero means that no time was set. The upper limit keeps the conversion to signed below in
    // range and the year at four digits.
    if (seconds == 0 || seconds > Last)
        return;
    const std::int64_t since = std::int64_t(seconds) - std::int64_t(Unix);
    // Rounds down before 1970 too: -1 second gives day -1 and 86399 seconds in it, so 1969-12-31
    // 23:59:59. A stored 3797402400 gives 2024-05-01 10:00:00.
    const std::int64_t days = (since >= 0 ? since : since - 86399) / 86400;
    const std::int64_t inDay = since - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilDate(days, year, month, day);
    char shown[48];
    std::snprintf(shown, sizeof shown, "%04lld-%02u-%02u %02d:%02d:%02d UTC", static_cast<long long>(year), month, day,
                  int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
    disclosure.add(Telling::DateTaken, shown);
}

void readTelemetryTelling(const std::uint8_t *box, std::size_t size, Disclosure &disclosure)
{
    if (box == nullptr || size < 8)
        return;
    std::string kind;
    bool counted = false;
    std::uint32_t samples = 0;
    // The children start behind the box's own 8-byte header. Of several sample descriptions or
    // size tables, the first usable one counts.
    for (const BoxView &child : boxesIn(box, 8, size)) {
        const std::size_t length = child.end - child.payload;
        if (child.type == "stsd" && length >= 16 && kind.empty()) {
            // Version and flags, an entry count and the entry's size come first, 4 bytes each, so
            // the first entry's format stands at + 12.
            const std::string entry(reinterpret_cast<const char *>(box + child.payload + 12), 4);
            // The whole description is searched in lower case, as a track of another format can
            // still name a location or GPS in its text.
            const std::string described = lower(std::string(reinterpret_cast<const char *>(box + child.payload), length));
            if (entry == "gpmd" || entry == "camm" || described.find("location") != std::string::npos
                || described.find("gps") != std::string::npos)
                kind = "GPS";
            else
                kind = shownLatin1(reinterpret_cast<const std::uint8_t *>(entry.data()), 4);
        } else if ((child.type == "stsz" || child.type == "stz2") && length >= 12 && !counted) {
            // Both table types keep the sample count at + 8. counted tells a table with 0 samples
            // from no table at all.
            samples = be32(box + child.payload + 8);
            counted = true;
        }
    }
    // The line is added even when no child was usable; it then reads "telemetry track (?)". With
    // one GPS sample it reads "telemetry track (GPS): 1 sample".
    std::string text = "telemetry track (" + (kind.empty() ? std::string("?") : kind) + ")";
    if (counted)
        text += ": " + std::to_string(samples) + (samples == 1 ? " sample" : " samples");
    disclosure.add(Telling::Embedded, text);
}

} // namespace vantelle
