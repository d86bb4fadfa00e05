// What a photo gives away: the Exif, XMP, IPTC and PNG text readers over
// well-formed and hostile values, the text they show, and the blocks that
// each format's locator hands them.
#include "disclosing.h"
#include "planning.h"
#include "printing.h"

#include "bytes.h"
#include "sampleimages.h"

#include "model/bytesource.h"
#include "model/disclosure.h"
#include "model/plan.h"
#include "exif/exiftelling.h"
#include "model/fieldtext.h"
#include "exif/iptctelling.h"
#include "exif/xmptelling.h"

#include <algorithm>
#include <vector>

namespace {

using vantelle::Disclosure;
using vantelle::Telling;

// One IFD entry: its value in line when it fits in four bytes, else in the
// data area after the IFDs; `offset` forces the value offset written.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    // Written as given and not checked against value, so a test can claim more or fewer items than
    // it stores.
    std::uint32_t count;
    Bytes value;
    // Wider than the 32-bit field it fills, so that -1 can mean "place the value normally" while
    // 0xFFFFFFFF remains an offset to force.
    std::int64_t offset = -1;
};

// Type 2 is ASCII, whose count includes the closing NUL. "N" has count 2 and fits in its entry;
// "Canon" has count 6 and goes to the data area.
Entry ascii(std::uint16_t tag, const Bytes &text)
{
    return {tag, 2, std::uint32_t(text.size() + 1), text + lit("\0")};
}

// Type 5 is RATIONAL: eight bytes a value, numerator first. Three of them take 24 bytes and so
// land in the data area; 29.88 is written as {2988, 100}.
Entry rationals(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values)
{
    Bytes bytes;
    for (const auto &v : values)
        bytes += be32(v.first) + be32(v.second);
    return {tag, 5, std::uint32_t(values.size()), bytes};
}

// A big-endian TIFF: IFD0, then the Exif and GPS IFDs when given (IFD0
// points at them), then the values that do not fit in their entries.
Bytes tiff(std::vector<Entry> ifd0, const std::vector<Entry> &exif = {}, const std::vector<Entry> &gps = {})
{
    // Two bytes of entry count, twelve for an entry, four for the offset of the next IFD.
    const auto ifdSize = [](std::size_t n) { return 2 + 12 * n + 4; };
    // The pointer entries are counted before they are added, because the Exif IFD's place depends
    // on IFD0's final size. With Camera, ExifIfd and Gps, IFD0 has 8 entries and takes 102 bytes,
    // so the Exif IFD is at 110, the GPS IFD at 176 and the data at 278.
    const std::size_t n0 = ifd0.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    const std::size_t exifAt = 8 + ifdSize(n0);
    const std::size_t gpsAt = exifAt + (exif.empty() ? 0 : ifdSize(exif.size()));
    std::size_t dataAt = gpsAt + (gps.empty() ? 0 : ifdSize(gps.size()));
    if (!exif.empty())
        ifd0.push_back({0x8769, 4, 1, be32(std::uint32_t(exifAt))});
    if (!gps.empty())
        ifd0.push_back({0x8825, 4, 1, be32(std::uint32_t(gpsAt))});
    Bytes data;
    // Returns the bytes of one IFD and appends its larger values to the shared data. The offsets
    // it writes hold only if the IFDs end up in the order planned above, with data right after the
    // last one.
    const auto ifd = [&](const std::vector<Entry> &entries) {
        Bytes out = be16(unsigned(entries.size()));
        for (const Entry &e : entries) {
            out += be16(e.tag) + be16(e.type) + be32(e.count);
            if (e.offset >= 0) {
                // A forced offset is written as it is and the entry's value is not stored, so the
                // offset may point anywhere, also past the end.
                out += be32(std::uint32_t(e.offset));
            } else if (e.value.size() <= 4) {
                // A short value sits at the start of the four-byte field, with zeros after it.
                out += e.value + Bytes(4 - e.value.size(), '\0');
            } else {
                // The offset must be taken before data grows, since the value starts at the
                // present end of data.
                out += be32(std::uint32_t(dataAt + data.size()));
                data += e.value;
            }
        }
        return out + be32(0);
    };
    // "MM" marks big-endian order and '*' is the number 42 in its low byte; IFD0 follows right
    // after this header, at offset 8.
    Bytes out = lit("MM\0*") + be32(8) + ifd(ifd0);
    if (!exif.empty())
        out += ifd(exif);
    if (!gps.empty())
        out += ifd(gps);
    return out + data;
}

// The entries are not in ascending tag order, so a reader that stops at the first larger tag would
// not find Software. Index 1 is the model, which a later test replaces by position.
const std::vector<Entry> Camera = {ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 40D"), ascii(0x0132, "2020:01:02 03:04:05"),
                                   ascii(0x013B, "Jane Roe"), ascii(0x8298, "(c) Jane Roe"), ascii(0x0131, "Firmware 1.1")};
// Its date differs from the one in Camera, which lets a test tell which of the two was chosen.
const std::vector<Entry> ExifIfd = {ascii(0x9003, "2023:06:14 18:22:05"), ascii(0xA430, "Jane's camera"),
                                    ascii(0xA431, "SN 0042"), ascii(0xA434, "EF 50mm f/1.8"), ascii(0xA435, "LENS 77")};
// Tests change and drop these by index, so the order matters: 0 and 1 are the latitude's reference
// and value, 2 and 3 the longitude's, 4 and 5 the altitude's, 6 the time and 7 the date.
const std::vector<Entry> Gps = {ascii(0x0001, "N"), rationals(0x0002, {{48, 1}, {51, 1}, {2988, 100}}),
                                ascii(0x0003, "E"), rationals(0x0004, {{2, 1}, {17, 1}, {402, 10}}),
                                {0x0005, 1, 1, Bytes(1, '\1')}, rationals(0x0006, {{45, 10}}),
                                rationals(0x0007, {{16, 1}, {22, 1}, {5, 1}}), ascii(0x001D, "2023:06:14")};

Disclosure exifTelling(const Bytes &bytes)
{
    Disclosure d;
    vantelle::readExifTelling(data(bytes), bytes.size(), d);
    return d;
}

// The marker for an absent field differs from an empty string, so a field stored with an empty
// value would not pass as absent.
std::string valueOf(const Disclosure &d, Telling what)
{
    const vantelle::TellingField *field = d.find(what);
    return field ? field->value : std::string("(none)");
}

std::string shown(const Bytes &text, std::size_t max = vantelle::MaxShownChars)
{
    return vantelle::shownText(data(text), text.size(), max);
}

Disclosure xmpTelling(const std::string &xmp)
{
    Disclosure d;
    vantelle::readXmpTelling(data(xmp), xmp.size(), d);
    return d;
}

// The plan comes first, as disclose takes it along with the source it was made from. Both calls
// give a value that tests true on failure, and REQUIRE_FALSE stops the test there instead of
// reading on from a half-made plan.
Disclosure fileTelling(const Bytes &file)
{
    const vantelle::MemorySource source(data(file), file.size());
    vantelle::Plan plan;
    Disclosure d;
    REQUIRE_FALSE(vantelle::makePlan(source, vantelle::PlanChoices(), plan));
    REQUIRE_FALSE(vantelle::disclose(source, plan, d));
    return d;
}

} // namespace

TEST_CASE("exif: every telling field, in its standard units")
{
    // The position is degrees + minutes / 60 + seconds / 3600, here 48 + 0.85 + 0.0083 = 48.8583.
    // Altitude reference 1 means below sea level, so 45/10 is shown as 4.5 m below. The GPS time
    // joins two entries, the time of day and the date stamp.
    const Disclosure d = exifTelling(tiff(Camera, ExifIfd, Gps));
    CHECK(d.hasPosition);
    CHECK(d.latitude == doctest::Approx(48 + 51 / 60.0 + 29.88 / 3600).epsilon(1e-12));
    CHECK(d.longitude == doctest::Approx(2 + 17 / 60.0 + 40.2 / 3600).epsilon(1e-12));
    CHECK(valueOf(d, Telling::GpsPosition) == "48.858300 N, 2.294500 E");
    CHECK(valueOf(d, Telling::GpsAltitude) == "4.5 m below sea level");
    CHECK(valueOf(d, Telling::GpsTime) == "2023-06-14 16:22:05 UTC");
    CHECK(valueOf(d, Telling::DateTaken) == "2023-06-14 18:22:05"); // DateTimeOriginal before DateTime
    CHECK(valueOf(d, Telling::Make) == "Canon");
    CHECK(valueOf(d, Telling::Model) == "Canon EOS 40D");
    CHECK(valueOf(d, Telling::BodySerial) == "SN 0042");
    CHECK(valueOf(d, Telling::LensModel) == "EF 50mm f/1.8");
    CHECK(valueOf(d, Telling::LensSerial) == "LENS 77");
    CHECK(valueOf(d, Telling::Owner) == "Jane's camera");
    CHECK(valueOf(d, Telling::Artist) == "Jane Roe");
    CHECK(valueOf(d, Telling::Copyright) == "(c) Jane Roe");
    CHECK(valueOf(d, Telling::Software) == "Firmware 1.1");
    // Listed in Telling order whatever the order read.
    for (std::size_t i = 1; i < d.fields.size(); ++i)
        CHECK(d.fields[i - 1].what <= d.fields[i].what);

    // South and west are negative; without DateTimeOriginal, DateTime.
    std::vector<Entry> southWest = Gps;
    southWest[0] = ascii(0x0001, "S");
    southWest[2] = ascii(0x0003, "W");
    const Disclosure sw = exifTelling(tiff(Camera, {}, southWest));
    CHECK(sw.latitude < 0);
    CHECK(sw.longitude < 0);
    // The sign lives in the numbers; the text shows the magnitude with the letter instead.
    CHECK(valueOf(sw, Telling::GpsPosition) == "48.858300 S, 2.294500 W");
    CHECK(valueOf(sw, Telling::DateTaken) == "2020-01-02 03:04:05");

    // Some phones write the coordinates as SRATIONAL.
    std::vector<Entry> signedGps = Gps;
    // Type 10 has the same eight-byte layout as type 5, and these small numbers read alike signed
    // and unsigned, so changing the type is enough.
    signedGps[1].type = 10;
    CHECK(valueOf(exifTelling(tiff(Camera, {}, signedGps)), Telling::GpsPosition) == "48.858300 N, 2.294500 E");
}

// A coordinate without its reference still tells where, to a choice of
// two places: the position is shown with the side it may be on.
TEST_CASE("exif: a position without its hemisphere is shown as such")
{
    // Builds the TIFF from an altered Gps. Changes are made before anything is dropped, so both
    // lists use the indices of the full Gps.
    const auto gpsWith = [](std::vector<std::pair<std::size_t, Entry>> changes, std::vector<std::size_t> dropped) {
        std::vector<Entry> gps = Gps;
        for (auto &change : changes)
            gps[change.first] = std::move(change.second);
        std::vector<Entry> kept;
        for (std::size_t i = 0; i < gps.size(); ++i) {
            if (std::find(dropped.begin(), dropped.end(), i) == dropped.end())
                kept.push_back(gps[i]);
        }
        return tiff(Camera, {}, kept);
    };
    struct Case {
        const char *name;
        Bytes tiff;
        std::string shown;
        double latitude;
        bool known;
    };
    const double lat = 48 + 51 / 60.0 + 29.88 / 3600;
    // A reference that is absent, empty, of the wrong type or an unknown letter counts as not
    // known, and the text then offers both sides. The number stays positive on such an axis, while
    // an axis with a good reference keeps its sign: south without a longitude reference still
    // gives -lat.
    const Case cases[] = {
        {"no references", gpsWith({}, {0, 2}), "48.858300 N or S, 2.294500 E or W", lat, false},
        {"no latitude reference", gpsWith({{2, ascii(0x0003, "W")}}, {0}), "48.858300 N or S, 2.294500 W", lat, false},
        {"no longitude reference, south", gpsWith({{0, ascii(0x0001, "S")}}, {2}), "48.858300 S, 2.294500 E or W",
         -lat, false},
        {"latitude reference X", gpsWith({{0, ascii(0x0001, "X")}}, {}), "48.858300 N or S, 2.294500 E", lat, false},
        {"latitude reference as BYTE", gpsWith({{0, {0x0001, 1, 2, lit("N\0")}}}, {}),
         "48.858300 N or S, 2.294500 E", lat, false},
        {"empty longitude reference", gpsWith({{2, {0x0003, 2, 1, Bytes(1, '\0')}}}, {}),
         "48.858300 N, 2.294500 E or W", lat, false},
        {"both references", tiff(Camera, {}, Gps), "48.858300 N, 2.294500 E", lat, true},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        const Disclosure d = exifTelling(c.tiff);
        CHECK(valueOf(d, Telling::GpsPosition) == c.shown);
        CHECK(d.hasPosition);
        // One unknown axis is enough to make this false, even when the other is known.
        CHECK(d.hemisphereKnown == c.known);
        CHECK(d.latitude == doctest::Approx(c.latitude).epsilon(1e-12));
    }
    // Without its degrees, a reference alone tells nothing.
    CHECK(exifTelling(gpsWith({}, {1, 3})).find(Telling::GpsPosition) == nullptr);
}

TEST_CASE("exif: a malformed field is skipped, the others still read")
{
    // Swaps one GPS entry by index. The whole TIFF is built anew, since a value of another size
    // moves those after it.
    const auto withGps = [](std::size_t i, Entry e) {
        std::vector<Entry> gps = Gps;
        gps[i] = std::move(e);
        return tiff(Camera, ExifIfd, gps);
    };
    const auto withModel = [](Entry e) {
        std::vector<Entry> camera = Camera;
        camera[1] = std::move(e);
        return tiff(camera, ExifIfd, Gps);
    };
    struct Case {
        const char *name;
        Bytes tiff;
        Telling missing;
    };
    // Several rows aim at the bounds check. Offset 0xFFFFFFFF plus 24 bytes is 23 in 32-bit
    // arithmetic, and offset 8 plus a count of 2^32 - 1 is 7, so a sum kept in 32 bits would look
    // in range. 0xFFFFFFD0 is -48 as a signed number; a coordinate takes its sign from the
    // reference, so a negative degree is refused. Type 99 has no known item size.
    const Case cases[] = {
        {"latitude as SHORT", withGps(1, {0x0002, 3, 3, be16(48) + be16(51) + be16(29)}), Telling::GpsPosition},
        {"latitude as negative SRATIONAL", withGps(1, {0x0002, 10, 3, be32(0xFFFFFFD0) + be32(1) + be32(0) + be32(1) + be32(0) + be32(1)}), Telling::GpsPosition},
        {"latitude with count 2", withGps(1, rationals(0x0002, {{48, 1}, {51, 1}})), Telling::GpsPosition},
        {"latitude past the end", withGps(1, {0x0002, 5, 3, Bytes(), 0x7FFFFFF0}), Telling::GpsPosition},
        {"latitude ending past the end", withGps(1, {0x0002, 5, 3, Bytes(), 0xFFFFFFFF}), Telling::GpsPosition},
        {"latitude with a zero denominator", withGps(1, rationals(0x0002, {{48, 1}, {51, 0}, {0, 1}})), Telling::GpsPosition},
        {"latitude of 95 degrees", withGps(1, rationals(0x0002, {{95, 1}, {0, 1}, {0, 1}})), Telling::GpsPosition},
        {"altitude with a zero denominator", withGps(5, rationals(0x0006, {{45, 0}})), Telling::GpsAltitude},
        {"altitude with count 2", withGps(5, rationals(0x0006, {{45, 1}, {1, 1}})), Telling::GpsAltitude},
        {"GPS time of 25 hours", withGps(6, rationals(0x0007, {{25, 1}, {0, 1}, {0, 1}})), Telling::GpsPosition},
        {"model as SHORT", withModel({0x0110, 3, 1, be16(7)}), Telling::Model},
        {"model of count 0", withModel({0x0110, 2, 0, Bytes()}), Telling::Model},
        {"model past the end", withModel({0x0110, 2, 40, Bytes(), 0x10000}), Telling::Model},
        {"model of count 2^32 - 1", withModel({0x0110, 2, 0xFFFFFFFF, Bytes(), 8}), Telling::Model},
        {"model of an unknown type", withModel({0x0110, 99, 14, Bytes(), 8}), Telling::Model},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        const Disclosure d = exifTelling(c.tiff);
        // This row loses part of a field, not a whole one, so its missing member is not used. The
        // match is by name: renaming the row without changing this line would send it on to the
        // checks below, which it fails.
        if (std::string(c.name) == "GPS time of 25 hours") {
            CHECK(valueOf(d, Telling::GpsTime) == "2023-06-14"); // the date alone
            continue;
        }
        CHECK(d.find(c.missing) == nullptr);
        // The position may vanish just in the rows that damage it; a bad altitude or model must
        // leave it in place.
        CHECK(d.hasPosition == (c.missing != Telling::GpsPosition));
        CHECK(valueOf(d, Telling::Make) == "Canon");
        CHECK(valueOf(d, Telling::BodySerial) == "SN 0042");
    }

    // Pointers that loop back or point nowhere end the reading there.
    const Bytes good = tiff(Camera, ExifIfd, Gps);
    // The Exif pointer leads back to IFD0 at offset 8 and the GPS pointer lies past the end. The
    // count of 1 shows that Make was neither lost nor read twice.
    CHECK(exifTelling(tiff({ascii(0x010F, "Canon"), {0x8769, 4, 1, be32(8)}, {0x8825, 4, 1, be32(0xFFFFFFF0)}}))
              .fields.size() == 1);
    // The good bytes are kept from offset 10, after the header and the entry count, and the count
    // becomes 65535. A table that cannot fit gives no fields at all, not those that happen to be
    // there.
    CHECK(exifTelling(lit("MM\0*") + be32(8) + be16(0xFFFF) + good.substr(10)).fields.empty());
    CHECK(exifTelling(lit("XX\0*") + good.substr(4)).fields.empty());
    // Every prefix of a good Exif is read within its bounds (the sanitizer
    // build sees any read past them) and shows nothing it does not hold.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Disclosure d = exifTelling(good.substr(0, n));
        // The sample's own text is plain ASCII without a backslash, so an escape in a value would
        // mean that bytes from elsewhere were taken for text.
        for (const vantelle::TellingField &field : d.fields)
            CHECK(field.value.find("\\x") == std::string::npos);
    }
}

TEST_CASE("text: shown as found on one line, escaped and shortened")
{
    struct Case {
        Bytes text;
        std::string shown;
    };
    // A NUL ends the text, and runs of white space become one space, with none at either end.
    // Bytes that are not valid UTF-8 are escaped one by one, and so are controls, even the validly
    // encoded U+009B. A backslash is doubled before n and x, where it could be taken for an
    // escape, and left alone before P.
    const Case cases[] = {
        {"Canon", "Canon"},
        {"  padded   camera  \n", "padded camera"},
        {lit("before\0after"), "before"},
        {"two\nlines\r\tand a tab", "two lines and a tab"},
        {"red \x1b[31malert", "red \\x1b[31malert"},
        {"bell\x07 and DEL\x7f", "bell\\x07 and DEL\\x7f"},
        {"C1 \xc2\x9b" "2J", "C1 \\xc2\\x9b2J"},
        {"Latin-1 caf\xe9", "Latin-1 caf\\xe9"},
        {"cut \xe6\x97", "cut \\xe6\\x97"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"\xe5\x8c\x97\xe4\xba\xac Beijing", "\xe5\x8c\x97\xe4\xba\xac Beijing"},
        {"C:\\new\\x.jpg and C:\\Photos", "C:\\\\new\\\\x.jpg and C:\\Photos"},
    };
    for (const Case &c : cases) {
        // Shown as hex, because the raw text has control bytes that would garble the test's
        // output.
        CAPTURE(toHex(c.text));
        CHECK(shown(c.text) == c.shown);
    }
    // The limit counts characters, not bytes: in the next check, two characters of three bytes
    // each are kept before the ellipsis.
    CHECK(shown("abcdefgh", 5) == "abcde\xe2\x80\xa6");
    CHECK(shown("\xe5\x8c\x97\xe4\xba\xac\xe5\x8c\x97", 2) == "\xe5\x8c\x97\xe4\xba\xac\xe2\x80\xa6");
    // Trailing spaces go before the length is judged, so five letters at a limit of five get no
    // ellipsis.
    CHECK(shown("abcde   ", 5) == "abcde");
    // The 3 is the ellipsis itself, U+2026, which takes three bytes in UTF-8.
    CHECK(shown(Bytes(1 << 20, 'a')).size() == vantelle::MaxShownChars + 3);
    const Bytes latin1 = "caf\xe9 \x1b";
    // Read as Latin-1, 0xe9 is a letter and becomes two bytes of UTF-8, where the UTF-8 reading
    // above escapes it. A control is escaped either way.
    CHECK(vantelle::shownLatin1(data(latin1), latin1.size()) == "caf\xc3\xa9 \\x1b");
}

TEST_CASE("xmp: the known properties as attributes or elements, nothing else")
{
    // The packet declares no namespace for photoshop, dc or exif, so the properties have to be
    // matched by their prefixed names as written. It mixes both kinds of quotes and both
    // coordinate forms: 48,51.498N has decimal minutes, 51.498 / 60 = 0.8583, while 2,17,40.2E has
    // seconds.
    const std::string xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' photoshop:City='Paris' photoshop:Country=\"France\" "
        "xmp:CreatorTool='Phone &amp; Co &#x4E2D;' exif:GPSLatitude='48,51.498N' exif:GPSLongitude='2,17,40.2E'>"
        "<dc:creator><rdf:Seq><rdf:li>Jane Roe</rdf:li><rdf:li>John &lt;Doe&gt;</rdf:li></rdf:Seq></dc:creator>"
        "<dc:rights><rdf:Alt><rdf:li xml:lang='x-default'>All rights reserved</rdf:li></rdf:Alt></dc:rights>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>At the tower</rdf:li></rdf:Alt></dc:description>"
        "<Iptc4xmpCore:Location>Champ de Mars</Iptc4xmpCore:Location>"
        "<photoshop:State>IDF</photoshop:State>"
        "<sd:prompt>a cat on\na sofa, 8k</sd:prompt>"
        "<other:Thing>not read</other:Thing>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    const Disclosure d = xmpTelling(xmp);
    CHECK(valueOf(d, Telling::City) == "Paris");
    CHECK(valueOf(d, Telling::Country) == "France");
    CHECK(valueOf(d, Telling::State) == "IDF");
    CHECK(valueOf(d, Telling::CreatorTool) == "Phone & Co \xe4\xb8\xad");
    // The items of a list are joined with "; ", and entities are decoded after the markup is
    // split, or "<Doe>" would be taken for a tag.
    CHECK(valueOf(d, Telling::Creator) == "Jane Roe; John <Doe>");
    CHECK(valueOf(d, Telling::Rights) == "All rights reserved");
    CHECK(valueOf(d, Telling::Description) == "At the tower");
    CHECK(valueOf(d, Telling::Location) == "Champ de Mars");
    CHECK(valueOf(d, Telling::Prompt) == "a cat on a sofa, 8k");
    CHECK(valueOf(d, Telling::GpsPosition) == "48.858300 N, 2.294500 E");
    // The nine properties and the position checked above make ten; reading other:Thing as well
    // would give eleven.
    CHECK(d.fields.size() == 10);

    // Hostile packets: cut anywhere, unclosed, malformed coordinates, no UTF-8.
    for (std::size_t n = 0; n < xmp.size(); n += 7)
        xmpTelling(xmp.substr(0, n));
    struct Case {
        const char *name;
        std::string xmp;
        Telling what;
        std::string value;
    };
    // A value counts once its own end is found: the closed attribute in an unclosed tag is read,
    // the open one is not. Unlike in Exif, a latitude without its letter gives no position.
    // References that name no valid character, such as &#0; and the surrogate &#xD800;, stay as
    // they were written.
    const Case cases[] = {
        {"unclosed element", "<dc:creator><rdf:Seq><rdf:li>Jane", Telling::Creator, "(none)"},
        {"unclosed attribute", "<rdf:Description photoshop:City='Par", Telling::City, "(none)"},
        {"unclosed tag", "<rdf:Description photoshop:City='Paris'", Telling::City, "Paris"},
        {"empty item", "<dc:creator><rdf:Seq><rdf:li/></rdf:Seq></dc:creator>", Telling::Creator, "(none)"},
        {"latitude without reference", "<x exif:GPSLatitude='48,51.498' exif:GPSLongitude='2,17.0E'/>", Telling::GpsPosition, "(none)"},
        {"latitude of 91 degrees", "<x exif:GPSLatitude='91,0.0N' exif:GPSLongitude='2,17.0E'/>", Telling::GpsPosition, "(none)"},
        {"latitude with words", "<x exif:GPSLatitude='48,a,bN' exif:GPSLongitude='2,17.0E'/>", Telling::GpsPosition, "(none)"},
        {"longitude missing", "<x exif:GPSLatitude='48,51.498N'/>", Telling::GpsPosition, "(none)"},
        {"no UTF-8", "<x photoshop:City='Par\xe9s\x1b'/>", Telling::City, "Par\\xe9s\\x1b"},
        {"unknown entity", "<x photoshop:City='&bogus; &#0; &#xD800;'/>", Telling::City, "&bogus; &#0; &#xD800;"},
        {"first one wins", "<x photoshop:City='Paris'/><y photoshop:City='Lyon'/>", Telling::City, "Paris"},
        {"element holding markup", "<photoshop:City><b>x</b></photoshop:City>", Telling::City, "(none)"},
        {"parameters", "<a1111:parameters>steps: 20</a1111:parameters>", Telling::Prompt, "steps: 20"},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        CHECK(valueOf(xmpTelling(c.xmp), c.what) == c.value);
    }
}

TEST_CASE("iptc: by-line, city, country and keywords from Photoshop's resources")
{
    // The marker 0x1c, record 2, the dataset's number and a big-endian 16-bit size come before the
    // value: "cat" as a keyword is 1c 02 19 00 03, then the three letters.
    const auto dataset = [](int number, const Bytes &value) {
        return Bytes{'\x1c', '\x02', char(number)} + be16(unsigned(value.size())) + value;
    };
    // The two keywords stand apart, so they have to be gathered over the whole walk and not just
    // from neighbours.
    const Bytes iim = dataset(25, "cat") + dataset(80, "Jane Roe") + dataset(25, "sofa") + dataset(90, "Paris")
        + dataset(101, "France");
    // "8BIM", the id, an empty Pascal name padded to two bytes, the size, the data padded to even.
    const auto resource = [](unsigned id, const Bytes &payload) {
        // The size field leaves out the pad byte. The datasets above take 51 bytes, so the
        // resource says 51 and one NUL follows.
        return lit("8BIM") + be16(id) + lit("\0\0") + be32(std::uint32_t(payload.size())) + payload
            + Bytes(payload.size() & 1, '\0');
    };
    Disclosure d;
    // The first resource holds no datasets; the reader has to step over it by its size to reach
    // 0x0404.
    const Bytes resources = resource(0x03ED, "resolution") + resource(0x0404, iim);
    vantelle::readPhotoshopTelling(data(resources), resources.size(), d);
    CHECK(valueOf(d, Telling::ByLine) == "Jane Roe");
    CHECK(valueOf(d, Telling::City) == "Paris");
    CHECK(valueOf(d, Telling::Country) == "France");
    CHECK(valueOf(d, Telling::Keywords) == "cat; sofa");

    // A dataset or resource that runs past the end ends the walk there.
    const struct {
        const char *name;
        Bytes resources;
    } cases[] = {
        {"dataset past the end", resource(0x0404, dataset(80, "Jane") + Bytes{'\x1c', '\x02', char(90), '\x7f', '\x00'} + "Pa")},
        {"extended dataset size", resource(0x0404, dataset(80, "Jane") + Bytes{'\x1c', '\x02', char(90), '\x80', '\x04'} + "Paris")},
        {"resource past the end", resource(0x0404, dataset(80, "Jane")) + lit("8BIM\x04\x04\0\0") + be32(0xFFFFFFF0) + "x"},
        {"name past the end", resource(0x0404, dataset(80, "Jane")) + lit("8BIM\x04\x04\xff")},
    };
    // In each row a good by-line comes before the break, so it must survive. The first row claims
    // 0x7F00 bytes where two remain. In the second, the high bit of the size marks the extended
    // form, which ends the walk although "Paris" follows. The last two overstate a resource's size
    // and a name's length.
    for (const auto &c : cases) {
        CAPTURE(c.name);
        Disclosure cut;
        vantelle::readPhotoshopTelling(data(c.resources), c.resources.size(), cut);
        CHECK(valueOf(cut, Telling::ByLine) == "Jane");
        CHECK(cut.find(Telling::City) == nullptr);
    }
}

TEST_CASE("files: each format's blocks are found and read; the plan's removals counted")
{
    const Bytes exif = tiff(Camera, ExifIfd, Gps);
    const Bytes xmp = "<x:xmpmeta><rdf:Description photoshop:City='Paris'/></x:xmpmeta>";
    // Written out by hand: the size 10 is a five-byte dataset header plus five bytes of value, and
    // 0x50 is 80, the by-line. The value ends in a control byte, which must come out escaped.
    const Bytes iptc = lit("Photoshop 3.0\0") + lit("8BIM\x04\x04\0\0") + be32(10) + lit("\x1c\x02\x50\0\x05Jane\x01");
    const Bytes jpeg = SOI + seg(0xE1, lit("Exif\0\0") + exif) + seg(0xE1, lit("http://ns.adobe.com/xap/1.0/\0") + xmp)
        + seg(0xED, iptc) + seg(0xFE, "shot on holiday") + BODY + EOI;
    const Disclosure j = fileTelling(jpeg);
    CHECK(valueOf(j, Telling::GpsPosition) == "48.858300 N, 2.294500 E");
    CHECK(valueOf(j, Telling::City) == "Paris");
    CHECK(valueOf(j, Telling::ByLine) == "Jane\\x01");
    CHECK(valueOf(j, Telling::Comment) == "shot on holiday");
    // Two APP1 segments, one APP13 and the comment. The size below includes their markers and
    // length fields, as it is the whole file less the three parts that stay.
    CHECK(j.removedCount == 4);
    CHECK(j.removedSize == jpeg.size() - SOI.size() - BODY.size() - EOI.size());

    const Bytes png = PNG_SIG + IHDR + chunk("eXIf", exif) + chunk("tEXt", lit("parameters\0a cat, \xe9t\xe9"))
        + chunk("zTXt", lit("Comment\0\0") + hex("789c0300")) + chunk("iTXt", lit("XML:com.adobe.xmp\0\0\0\0\0") + xmp)
        + chunk("iTXt", lit("Title\0\0\0fr\0Titre\0Mon chat")) + chunk("iTXt", lit("Secret\0\x01\0\0\0") + hex("789c"))
        + chunk("tEXt", lit("\0no key")) + chunk("tEXt", "no NUL") + IDAT + IEND;
    // Plain tEXt is Latin-1, so its 0xe9 is shown as UTF-8. Compressed text is reported by size
    // and not unpacked; the size counts what follows the keyword's NUL. For the zTXt that is one
    // method byte and four of data, hence 5; for the iTXt it is two flag bytes, two empty strings
    // and two of data, hence 6.
    const Disclosure p = fileTelling(png);
    CHECK(valueOf(p, Telling::Make) == "Canon");
    CHECK(valueOf(p, Telling::City) == "Paris");
    std::vector<std::string> texts;
    for (const vantelle::TellingField &field : p.fields) {
        if (field.what == Telling::Text || field.what == Telling::Prompt)
            texts.push_back(std::string(vantelle::tellingName(field.what)) + " " + field.key + "=" + field.value);
    }
    // A generator's parameters are its prompt; listed before the other text.
    CHECK(texts == std::vector<std::string>{"Prompt parameters=a cat, \xc3\xa9t\xc3\xa9", "Text Comment=(compressed, 5 bytes)",
                                            "Text Title=Mon chat", "Text Secret=(compressed, 6 bytes)"});
    // The two tEXt chunks without a usable key give no field, but they are removed and counted
    // like the other six.
    CHECK(p.removedCount == 8);

    // A file with nothing to tell tells nothing.
    const Disclosure none = fileTelling(SOI + BODY + EOI);
    CHECK(none.fields.empty());
    CHECK_FALSE(none.hasPosition);
    CHECK(none.removedCount == 0);
}

// WebP keeps its Exif (with or without JPEG's "Exif\0\0") and XMP in
// chunks; GIF its comments in sub-blocks and its XMP in an application
// extension whose sub-block lengths are the packet's own bytes.
TEST_CASE("files: WebP chunks and GIF extensions are read too")
{
    // RIFF stores its sizes little-endian, unlike the formats that be32 serves.
    const auto le32 = [](std::size_t v) {
        return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    };
    // The size leaves out the pad byte that brings an odd payload to an even length; without the
    // pad, the next chunk would be looked for one byte off.
    const auto chunk = [&](const Bytes &type, const Bytes &payload) {
        return type + le32(payload.size()) + payload + (payload.size() % 2 ? Bytes(1, '\0') : Bytes());
    };
    const Bytes exif = tiff(Camera, ExifIfd, Gps);
    const Bytes xmp = "<x:xmpmeta><rdf:Description dc:creator='Alice'/></x:xmpmeta>";
    for (const Bytes &exifPayload : {exif, lit("Exif\0\0") + exif}) {
        const Bytes chunks = chunk("VP8X", hex("0c000000 3f0000 2f0000")) + chunk("VP8L", "lossless frame")
            + chunk("EXIF", exifPayload) + chunk("XMP ", xmp);
        // The RIFF size covers the four letters "WEBP" as well as the chunks.
        const Disclosure w = fileTelling("RIFF" + le32(4 + chunks.size()) + "WEBP" + chunks);
        CHECK(valueOf(w, Telling::GpsPosition) == "48.858300 N, 2.294500 E");
        CHECK(valueOf(w, Telling::Make) == "Canon");
        CHECK(valueOf(w, Telling::Creator) == "Alice");

        // Writers put them inside an animation frame too.
        const Bytes frame = chunk("ANMF", Bytes(16, '\0') + chunk("VP8L", "lossless frame") + chunk("EXIF", exifPayload)
                                              + chunk("XMP ", xmp));
        // The flags here do not announce Exif or XMP, so a reader that trusted them would not look
        // inside the frame. The 16 zero bytes that open the frame are its own header, and its
        // chunks start after them.
        const Bytes animated = chunk("VP8X", hex("02000000 3f0000 2f0000")) + chunk("ANIM", Bytes(6, '\0')) + frame;
        const Disclosure a = fileTelling("RIFF" + le32(4 + animated.size()) + "WEBP" + animated);
        CHECK(valueOf(a, Telling::GpsPosition) == "48.858300 N, 2.294500 E");
        CHECK(valueOf(a, Telling::Creator) == "Alice");
        // The frame stays and just the two chunks inside it go.
        CHECK(a.removedCount == 2);
    }

    Bytes gifXmp = "<x:xmpmeta><rdf:Description dc:creator='Carol'/></x:xmpmeta>";
    // The bytes run 1, 255, 254 and so on down to 1. A walk that takes packet bytes for lengths
    // and lands on one of them is led to the final zero: at index i above 0 the length is 256 - i,
    // so the next length byte is at 257, the second of the two zeros written after the trailer.
    for (int i = 0; i < 256; ++i)
        gifXmp += char(i == 0 ? 1 : 256 - i); // the magic trailer
    // A plain text extension: a sub-block that places the text, then the text.
    const Bytes plainText = hex("2101 0c 0000 0000 0800 0800 08 08 01 00") + hex("04") + "Dave" + hex("06") + "'s cat" + hex("00");
    // The comment is split into sub-blocks of 5 and 7 bytes, whose text must be joined with
    // nothing between.
    const Bytes gif = "GIF89a" + hex("0100 0100 00 00 00") + hex("21fe 05") + "shot " + hex("07") + "at home" + hex("00")
        + hex("21ff 0b") + "XMP DataXMP" + gifXmp + hex("0000") + plainText
        + hex("2c 0000 0000 0100 0100 00 02 02 4c01 00 3b");
    const Disclosure g = fileTelling(gif);
    CHECK(valueOf(g, Telling::Comment) == "shot at home");
    CHECK(valueOf(g, Telling::Creator) == "Carol");
    REQUIRE(g.fields.size() == 3);
    // Fields are listed in Telling order, and those of one kind in the order read, so the plain
    // text comes after the real comment. Its key tells the two apart.
    CHECK(g.fields[2].what == Telling::Comment);
    CHECK(g.fields[2].key == "plain text");
    CHECK(g.fields[2].value == "Dave's cat");
    CHECK(g.removedCount == 3);
}

// What follows the picture's end is read as the file it is: the unedited
// original behind an edited picture gives away its own Exif. A colour
// profile's text tells too, once however many images carry it.
TEST_CASE("files: appended images and colour profiles tell what they hold")
{
    // A profile of one textType tag.
    const auto profile = [](const Bytes &signature, const Bytes &text) {
        // A textType tag is its signature, four reserved bytes and the text with a closing NUL. It
        // starts at 144: the 128-byte header, the four-byte tag count and one table entry of
        // twelve bytes.
        const Bytes tag = lit("text\0\0\0\0") + text + lit("\0");
        return Bytes(128, '\0') + be32(1) + signature + be32(128 + 4 + 12) + be32(std::uint32_t(tag.size())) + tag;
    };
    const Bytes cprt = profile("cprt", "(c) Jane Roe, 1 Main St");
    // The two bytes after the name say part 1 of 1.
    const Bytes icc = seg(0xE2, lit("ICC_PROFILE\0\x01\x01") + cprt);
    // The hemisphere references are left out so that the doubt about the position is seen to carry
    // over from an appended image.
    std::vector<Entry> noRefs;
    for (const Entry &e : Gps) {
        if (e.tag != 0x0001 && e.tag != 0x0003)
            noRefs.push_back(e);
    }
    const Bytes original = SOI + seg(0xE1, lit("Exif\0\0") + tiff(Camera, {}, noRefs)) + icc + BODY + EOI;
    const Bytes picture = SOI + icc + BODY + EOI;

    const Disclosure j = fileTelling(picture + original);
    CHECK(valueOf(j, Telling::GpsPosition) == "48.858300 N or S, 2.294500 E or W");
    CHECK(valueOf(j, Telling::Make) == "Canon");
    std::vector<std::string> profileText;
    for (const vantelle::TellingField &field : j.fields) {
        if (field.what == Telling::ColourProfile)
            profileText.push_back(field.key + "=" + field.value);
    }
    // The picture and the image behind it carry the same profile, yet its text is listed once.
    CHECK(profileText == std::vector<std::string>{"copyright=(c) Jane Roe, 1 Main St"});
    CHECK(j.removedCount == 2); // the picture's profile and the appended image
    CHECK(j.removedSize == icc.size() + original.size());

    // Only the first part of a profile split over segments holds its tag table.
    const Bytes secondPart = seg(0xE2, lit("ICC_PROFILE\0\x02\x02") + cprt);
    // The bytes after the part number form a readable profile, but being part 2 of 2 they are not
    // searched for tags.
    CHECK(fileTelling(SOI + secondPart + BODY + EOI).find(Telling::ColourProfile) == nullptr);

    // The appended image need not be of the same format as the picture before it.
    const Disclosure p = fileTelling(CleanPng + original);
    CHECK(valueOf(p, Telling::Make) == "Canon");
    CHECK(valueOf(p, Telling::ColourProfile) == "(c) Jane Roe, 1 Main St");

    // The tail names a camera but is no image, so it is not searched for a make.
    const Disclosure text = fileTelling(picture + "Canon EOS 40D, trailing text");
    CHECK(text.find(Telling::Make) == nullptr);

    const auto le32 = [](std::size_t v) {
        return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    };
    // The profile is 144 bytes plus a tag of 24, so 168. Another text of a different length may
    // need a pad byte, which the chunks below do not add.
    const Bytes device = profile("dmdd", "Scanner SN 1234"); // of an even size: no pad byte
    const Bytes chunks = "VP8X" + le32(10) + hex("20000000 3f0000 2f0000") + "ICCP" + le32(device.size()) + device
        + "VP8L" + le32(14) + "lossless frame";
    const Disclosure w = fileTelling("RIFF" + le32(4 + chunks.size()) + "WEBP" + chunks);
    CHECK(valueOf(w, Telling::ColourProfile) == "Scanner SN 1234");
    CHECK(w.fields.front().key == "device model");
}

TEST_CASE("disclosure: one of each field but text, comments and prompts, at most MaxFields")
{
    Disclosure d;
    d.add(Telling::City, "Paris");
    // A second city is ignored, and so is an empty value.
    d.add(Telling::City, "Lyon");
    d.add(Telling::City, "");
    d.add(Telling::Make, "Canon");
    for (int i = 0; i < 500; ++i)
        d.add(Telling::Text, "t", "k" + std::to_string(i));
    CHECK(d.fields.size() == Disclosure::MaxFields);
    // Make was added after City but sorts before it.
    CHECK(d.fields[0].value == "Canon");
    CHECK(valueOf(d, Telling::City) == "Paris");
    // City, Make and the texts k0 to k97 make 100 fields, which is the limit; later texts are
    // dropped and do not push out earlier ones.
    CHECK(d.fields.back().key == "k97");
}

TEST_CASE("disclosure: where a download came from is shown escaped, even beside a file full of fields")
{
    using platform::ProvenanceKind;
    Disclosure d;
    // Fills the list to its limit first, to show that the provenance does not depend on room being
    // left.
    for (int i = 0; i < 500; ++i)
        d.add(Telling::Text, "t", "k" + std::to_string(i));
    d.addProvenance({
        {ProvenanceKind::Origin, "https://a.example/\x1b[2Jx.jpg", "user.xdg.origin.url"},
        {ProvenanceKind::Origin, "https://second.example/", "user.Zone.Identifier"}, // the first wins
        {ProvenanceKind::Referrer, "https://a.example/page", "user.xdg.referrer.url"},
        {ProvenanceKind::Other, "wget", "user.xdg.publisher"},
        {ProvenanceKind::Other, "a@b.example", "user.xdg.origin.\x07mail"},
        {ProvenanceKind::Other, "", "user.xdg.origin.empty"},
    });
    // Of the six entries, the second origin and the empty one are dropped. The four others are
    // added beyond the limit.
    CHECK(d.fields.size() == Disclosure::MaxFields + 4);
    CHECK(valueOf(d, Telling::DownloadedFrom) == "https://a.example/\\x1b[2Jx.jpg");
    CHECK(valueOf(d, Telling::LinkedFrom) == "https://a.example/page");
    REQUIRE(d.fields.size() >= 2);
    const vantelle::TellingField &last = d.fields.back();
    CHECK(last.what == Telling::OriginNote);
    // The attribute's name comes from outside as well, so it is escaped like a value.
    CHECK(last.key == "user.xdg.origin.\\x07mail");
    CHECK(last.value == "a@b.example");
    CHECK(d.fields[d.fields.size() - 2].key == "user.xdg.publisher");
}
