// The user's choices to keep the orientation, the colour profile, the date
// taken and the credit: the Exif and XMP readers over well-formed and
// hostile input, the minimal Exif and XMP writers, and the plans that keep
// ICC profiles and colour chunks and write the new Exif and XMP.
#include "planning.h"
#include "printing.h"

#include "bytes.h"
#include "plans.h"
#include "sampleimages.h"

#include "exif/crc32.h"
#include "exif/exifread.h"
#include "exif/exifwrite.h"
#include "exif/iccdescription.h"
#include "exif/keptread.h"
#include "exif/tiffreader.h"
#include "exif/xmpwrite.h"

namespace {

using vantelle::ExifFacts;
using vantelle::MinimalExif;
using vantelle::PlanChoices;

// The little-endian branch puts the low byte first and masks both bytes, so bits above 16 are
// dropped: 0x0112 gives 12 01.
Bytes u16(bool big, unsigned v)
{
    return big ? be16(v) : Bytes{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// Little-endian output is two u16 halves, low half first, so 0x8769 becomes 69 87 00 00.
Bytes u32(bool big, std::uint32_t v)
{
    return big ? be32(v) : u16(false, v & 0xFFFF) + u16(false, v >> 16);
}

// One 12-byte IFD entry: tag, type, count, then a four-byte value field. The value comes already
// encoded and is padded with zeros behind it, which keeps a SHORT in the first two bytes of the
// field in both byte orders. It must be at most 4 bytes, since 4 - value.size() is unsigned and
// would wrap to a huge padding; longer values are stored elsewhere and their offset is passed
// here, as textTiff does.
Bytes entry(bool big, unsigned tag, unsigned type, std::uint32_t count, const Bytes &value)
{
    return u16(big, tag) + u16(big, type) + u32(big, count) + value + Bytes(4 - value.size(), '\0');
}

// Type 3 is SHORT. Its value fills half of the field and entry pads the rest.
Bytes shortEntry(bool big, unsigned tag, unsigned v) { return entry(big, tag, 3, 1, u16(big, v)); }
// Type 4 is LONG, used below both for plain values and for offsets that point to another IFD.
Bytes longEntry(bool big, unsigned tag, std::uint32_t v) { return entry(big, tag, 4, 1, u32(big, v)); }

// IFD of entries, with no next IFD.
Bytes ifd(bool big, const std::vector<Bytes> &entries)
{
    // The block takes 2 + 12 * n + 4 bytes: the count, the entries and the zero next-IFD offset.
    // One entry makes 18 bytes and two make 30, the numbers adobeTiff uses to place its IFDs.
    Bytes out = u16(big, unsigned(entries.size()));
    for (const Bytes &e : entries)
        out += e;
    return out + u32(big, 0);
}

// TIFF header pointing at IFD0 right after it, then IFD0 and whatever follows.
Bytes tiff(bool big, const std::vector<Bytes> &ifd0, const Bytes &after = {})
{
    // Offsets in a TIFF count from its byte order mark, so IFD0 right behind the 8-byte header is
    // at 8. What is passed as after starts at 8 + 2 + 12 * n + 4, and any pointer into it must be
    // worked out from that.
    return (big ? lit("MM\0*") : lit("II*\0")) + u32(big, 8) + ifd(big, ifd0) + after;
}

// IFD0 (Exif IFD pointer only), Exif IFD (ColorSpace, Interop pointer),
// Interop IFD (the index): Adobe RGB declared in Exif alone.
Bytes adobeTiff(bool big, unsigned colourSpace = 0xFFFF, const char *index = "R03")
{
    // IFD0 has one entry (18 bytes), so the Exif IFD is at 26; that has two entries (30 bytes), so
    // the Interop IFD is at 56. Adding an entry to either one moves what follows and needs these
    // numbers changed.
    const std::uint32_t exifAt = 8 + 18;
    const std::uint32_t interopAt = exifAt + 30;
    // The index is ASCII with its NUL counted: "R03" grows to four bytes, which matches the count
    // of 4 below and just fits inside the entry.
    Bytes text(index);
    text.resize(4, '\0');
    return tiff(big, {longEntry(big, 0x8769, exifAt)},
                ifd(big, {shortEntry(big, 0xA001, colourSpace), longEntry(big, 0xA005, interopAt)})
                    + ifd(big, {entry(big, 0x0001, 2, 4, text)}));
}

ExifFacts read(const Bytes &t)
{
    return vantelle::readExif(data(t), t.size());
}

// The six bytes of "Exif\0\0" stand before the TIFF and are not part of it, so offsets inside t
// stay valid unchanged.
Bytes exifSegment(const Bytes &t) { return seg(0xE1, lit("Exif\0\0") + t); }

Bytes toBytes(const std::vector<std::uint8_t> &v) { return Bytes(v.begin(), v.end()); }

// Flattens the kept parts, in plan order, into one string such as "kept iCCP+17 written Exif
// orientation 3+...". One comparison then checks order, kept or written, label and size together.
std::string keptOf(const vantelle::Plan &plan)
{
    std::string out;
    for (const vantelle::KeptPart &part : plan.kept) {
        out += out.empty() ? "" : " ";
        out += (part.how == vantelle::KeptPart::How::Kept ? "kept " : "written ") + part.label + "+"
            + std::to_string(part.size);
    }
    return out;
}

// The initialisers are positional: orientation first, colour second. The choices left out take
// their defaults, so reordering the fields of PlanChoices would silently change what these
// constants ask for.
const PlanChoices Both{true, true};
const PlanChoices OrientationOnly{true, false};
const PlanChoices ColourOnly{false, true};

// The default size of 1 by 1 is what the JPEG plan tests expect for the sample BODY, as the frame
// size goes into the new Exif. A test with another frame header has to pass its own width and
// height.
MinimalExif minimal(int orientation, bool adobeRgb, bool jpeg, std::uint32_t w = 1, std::uint32_t h = 1)
{
    MinimalExif exif;
    exif.orientation = orientation;
    exif.adobeRgb = adobeRgb;
    exif.jpeg = jpeg;
    exif.width = w;
    exif.height = h;
    return exif;
}

} // namespace

TEST_CASE("crc32 is the CRC of zlib and PNG")
{
    const Bytes check = "123456789";
    // 0xCBF43926 is the published check value of this CRC for the nine digits. The next value is
    // the one that ends every PNG: IEND has no data, so its CRC covers the four type letters
    // alone.
    CHECK(vantelle::crc32(data(check), check.size()) == 0xCBF43926u);
    CHECK(vantelle::crc32(data(Bytes("IEND")), 4) == 0xAE426082u);
    // Continued over parts, it is the CRC of the whole.
    CHECK(vantelle::crc32(data(check) + 4, 5, vantelle::crc32(data(check), 4)) == 0xCBF43926u);
}

TEST_CASE("exif: the orientation is read in both byte orders")
{
    for (const bool big : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            CAPTURE(big);
            CAPTURE(orientation);
            // Among other tags, as a camera writes them.
            const Bytes t = tiff(big, {shortEntry(big, 0x010F, 0), shortEntry(big, 0x0112, unsigned(orientation)),
                                       shortEntry(big, 0x0128, 2)});
            CHECK(read(t).orientation == orientation);
            CHECK_FALSE(read(t).adobeRgb);
        }
        CAPTURE(big);
        // Zero stands for no orientation found; it is not one of the eight values Exif defines, so
        // it cannot be confused with a real one.
        CHECK(read(tiff(big, {shortEntry(big, 0x0128, 2)})).orientation == 0);
        // The default adobeTiff carries both signs, ColorSpace 0xFFFF and the index R03. The two
        // checks after it change one sign at a time, and either change must clear the flag.
        CHECK(read(adobeTiff(big)).adobeRgb);
        CHECK_FALSE(read(adobeTiff(big, 1)).adobeRgb);        // sRGB
        CHECK_FALSE(read(adobeTiff(big, 0xFFFF, "R98")).adobeRgb); // uncalibrated, but sRGB's index
    }
}

TEST_CASE("exif: malformed Exif reads as no orientation, never past the end")
{
    const bool big = true;
    // Good is 26 bytes: header 0 to 7, entry count at 8, the entry from 10, the next-IFD offset
    // from 22. The cases splice it at those places: substr(8) keeps the whole IFD behind a new
    // header, substr(10) keeps all but the count.
    const Bytes good = tiff(big, {shortEntry(big, 0x0112, 6)});
    struct Case {
        const char *name;
        Bytes tiff;
    };
    // The cut case keeps 19 bytes, which ends after the first byte of the value; big-endian 6 is
    // 00 06, so the 6 itself is gone. 0x0106 has 6 in its low byte and must still be refused, so
    // the full 16-bit value has to be range checked. The LONG and count 2 cases hold a plausible 6
    // but in the wrong form.
    const Case cases[] = {
        {"empty", Bytes()},
        {"no TIFF header", lit("XX\0*\0\0\0\x08") + good.substr(8)},
        {"IFD0 past the end", lit("MM\0*") + be32(0x7FFFFFF0) + good.substr(8)},
        {"IFD0 inside the header", lit("MM\0*") + be32(2) + good.substr(8)},
        {"entry count past the end", lit("MM\0*") + be32(8) + be16(0xFFFF) + good.substr(10)},
        {"cut inside the entry", good.substr(0, 8 + 2 + 9)},
        {"orientation as LONG", tiff(big, {longEntry(big, 0x0112, 6)})},
        {"orientation with count 2", tiff(big, {entry(big, 0x0112, 3, 2, be16(6) + be16(6))})},
        {"orientation 0", tiff(big, {shortEntry(big, 0x0112, 0)})},
        {"orientation 9", tiff(big, {shortEntry(big, 0x0112, 9)})},
        {"orientation 0x0106", tiff(big, {shortEntry(big, 0x0112, 0x0106)})},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        CHECK(read(c.tiff).orientation == 0);
    }
    // Every prefix of a good Exif is read within its bounds (the sanitizers
    // of the fuzz build see any read past them).
    const Bytes adobe = adobeTiff(big);
    // The whole Exif is 74 bytes and n stops at 73. Even there, with only the last byte of the
    // Interop IFD's next-IFD offset missing, Adobe RGB must not be reported.
    for (std::size_t n = 0; n < adobe.size(); ++n) {
        // A copy of its own, not a shorter length over adobe, so the bytes after n are not the
        // rest of a good Exif that a stray read could use unnoticed.
        const Bytes cut(adobe, 0, n);
        CHECK_FALSE(read(cut).adobeRgb);
    }
    // Pointers that loop back (the Exif IFD is IFD0, the Interop IFD is the
    // Exif IFD) or point nowhere end the reading.
    const Bytes loop = tiff(big, {shortEntry(big, 0x0112, 3), longEntry(big, 0x8769, 8), shortEntry(big, 0xA001, 0xFFFF),
                                  longEntry(big, 0xA005, 8)});
    // Both pointers hold 8, the offset of IFD0 itself. ColorSpace 0xFFFF is therefore found
    // through the Exif pointer, but there is no index entry 0x0001 to go with it, so the flag
    // stays off while the orientation 3 is still read.
    CHECK(read(loop).orientation == 3);
    CHECK_FALSE(read(loop).adobeRgb);
    // At 0xFFFFFFFF even a small addition to the offset would wrap in 32 bits and land back inside
    // the buffer.
    CHECK_FALSE(read(tiff(big, {longEntry(big, 0x8769, 0xFFFFFFFF)})).adobeRgb);
}

TEST_CASE("exif: what the writer writes reads back the same, and nothing more")
{
    for (const bool jpeg : {true, false}) {
        for (const bool adobe : {false, true}) {
            for (int orientation = 0; orientation <= 8; ++orientation) {
                CAPTURE(jpeg);
                CAPTURE(adobe);
                CAPTURE(orientation);
                // Orientation, Adobe RGB and the JPEG flag are run through all 36 combinations, so
                // one value that disturbed the offsets of another would show up here.
                const MinimalExif exif = minimal(orientation, adobe, jpeg, 4000, 3000);
                const std::vector<std::uint8_t> t = vantelle::writeExif(exif);
                const ExifFacts back = vantelle::readExif(t.data(), t.size());
                // Orientations 0 and 1 both read back as 0: the reader would report a stored 1 as
                // 1, so this also checks that the writer leaves it out.
                CHECK(back.orientation == (orientation >= 2 ? orientation : 0));
                CHECK(back.adobeRgb == adobe);
                // Orientation 1 is not worth a new Exif; with neither choice
                // of content nothing is written.
                CHECK(exif.worthWriting() == (orientation >= 2 || adobe));
            }
        }
    }
    const Bytes segment = toBytes(vantelle::jpegExifSegment(minimal(6, false, true)));
    CHECK(segment.substr(0, 2) == hex("ffe1"));
    // A JPEG segment length counts its own two bytes and the payload but not the two marker bytes,
    // hence size() - 2.
    CHECK(segment.substr(2, 2) == be16(unsigned(segment.size() - 2)));
    CHECK(segment.substr(4, 6) == lit("Exif\0\0"));
    const Bytes chunkBytes = toBytes(vantelle::pngExifChunk(minimal(6, false, false)));
    const Bytes tiffBytes = toBytes(vantelle::writeExif(minimal(6, false, false)));
    // The PNG chunk holds the bare TIFF: unlike the JPEG segment it has no "Exif\0\0" in front.
    CHECK(chunkBytes == chunk("eXIf", tiffBytes));
    CHECK(vantelle::minimalExifLabel(minimal(6, true, true)) == "Exif orientation 6, Adobe RGB");
    CHECK(vantelle::minimalExifLabel(minimal(0, true, true)) == "Exif Adobe RGB");
}

TEST_CASE("plan: JPEG orientation and colour choices")
{
    // Tag 0x8825 is the GPS pointer. The input has an orientation worth keeping next to something
    // that must go, so copying the old Exif instead of writing a new one would fail the byte
    // comparison.
    const Bytes gps = seg(0xE1, lit("Exif\0\0") + tiff(false, {shortEntry(false, 0x0112, 6), longEntry(false, 0x8825, 0)}));
    // FF D0 is a restart marker and 12 a byte of scan data after it. They follow BODY and have to
    // come out unchanged, as part of the picture.
    const Bytes tail = hex("ffd0 12") + EOI;
    const Bytes newExif6 = toBytes(vantelle::jpegExifSegment(minimal(6, false, true)));
    // Part 2 of 2 by its sequence bytes. It is placed before APP2_ICC below to show that kept
    // segments are not sorted by number.
    const Bytes icc2 = seg(0xE2, lit("ICC_PROFILE\0\x02\x02") + "rest");
    struct Case {
        const char *name;
        Bytes input;
        PlanChoices choices;
        Bytes expected;
        std::string kept;
    };
    // In the ICC order case BODY is split after DQT and SOF0, which puts one profile segment
    // before the tables and the other behind the frame header. Both must stay in those two places.
    // In the last case Adobe RGB is declared in Exif too, but with a profile present no new Exif
    // is written for it.
    const Case cases[] = {
        {"orientation 6 is written right after SOI", SOI + APP0_JFIF + gps + COM + BODY + tail, OrientationOnly,
         SOI + newExif6 + BODY + tail, "written Exif orientation 6+" + std::to_string(newExif6.size())},
        {"orientation 6 from a big-endian Exif", SOI + exifSegment(tiff(true, {shortEntry(true, 0x0112, 6)})) + BODY + tail,
         OrientationOnly, SOI + newExif6 + BODY + tail, "written Exif orientation 6+" + std::to_string(newExif6.size())},
        {"orientation 1: as without the choice", SOI + exifSegment(tiff(false, {shortEntry(false, 0x0112, 1)})) + BODY + tail,
         Both, SOI + BODY + tail, ""},
        {"no Exif: as without the choice", SOI + APP1_XMP + BODY + tail, Both, SOI + BODY + tail, ""},
        {"malformed Exif: as without the choice", SOI + APP1_EXIF + BODY + tail, Both, SOI + BODY + tail, ""},
        {"orientation is not kept without its choice", SOI + gps + BODY + tail, ColourOnly, SOI + BODY + tail, ""},
        {"ICC segments stay where they are, in any order", SOI + icc2 + BODY.substr(0, DQT.size() + SOF0.size())
             + APP2_ICC + BODY.substr(DQT.size() + SOF0.size()) + tail,
         ColourOnly, SOI + icc2 + BODY.substr(0, DQT.size() + SOF0.size()) + APP2_ICC + BODY.substr(DQT.size() + SOF0.size()) + tail,
         "kept APP2 ICC_PROFILE+" + std::to_string(icc2.size()) + " kept APP2 ICC_PROFILE+" + std::to_string(APP2_ICC.size())},
        {"ICC segments go without the choice", SOI + APP2_ICC + BODY + tail, OrientationOnly, SOI + BODY + tail, ""},
        {"Adobe RGB from Exif alone is written", SOI + exifSegment(adobeTiff(false)) + BODY + tail, ColourOnly,
         SOI + toBytes(vantelle::jpegExifSegment(minimal(0, true, true))) + BODY + tail, "written Exif Adobe RGB+"
             + std::to_string(vantelle::jpegExifSegment(minimal(0, true, true)).size())},
        {"Adobe RGB with an ICC profile: the profile says it", SOI + exifSegment(adobeTiff(true)) + APP2_ICC + BODY + tail,
         ColourOnly, SOI + APP2_ICC + BODY + tail, "kept APP2 ICC_PROFILE+" + std::to_string(APP2_ICC.size())},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        std::error_code error;
        const vantelle::Plan plan = planWith(c.input, c.choices, error);
        REQUIRE_FALSE(error);
        const Bytes out = outputOf(plan, c.input);
        CHECK(toHex(out) == toHex(c.expected));
        CHECK(keptOf(plan) == c.kept);
        // What the choices keep is never listed as removed, and cleaning
        // the cleaned file again with the same choices changes nothing.
        CHECK(plan.outputSize() + plan.removedSize() >= c.input.size());
        CHECK(toHex(cleanedWith(out, c.choices)) == toHex(out));
    }
    // A frame header after the picture's EOI is not the picture's: its size
    // is not taken, and cleaning again changes nothing.
    const Bytes scanless = SOI + gps + DQT + EOI + SOI + seg(0xC0, hex("08 0300 0400 01 01 11 00")) + hex("0102") + EOI;
    // The first picture ends at its EOI without a frame header, so the expected Exif has size 0 by
    // 0. The frame header of the second picture, 0x400 by 0x300, must not leak into it.
    const Bytes once = cleanedWith(scanless, OrientationOnly);
    // Position 2 is directly behind the two bytes of SOI.
    CHECK(once.find(toBytes(vantelle::jpegExifSegment(minimal(6, false, true, 0, 0)))) == 2);
    CHECK(toHex(cleanedWith(once, OrientationOnly)) == toHex(once));
    // The frame size goes into the new Exif.
    const Bytes wide = SOI + gps + DQT + seg(0xC0, hex("08 0300 0400 01 01 11 00")) + DHT + SOS + ECS + tail;
    const Bytes out = cleanedWith(wide, OrientationOnly);
    // The length of newExif6 serves for this segment as well, because a different picture size
    // changes the values in the Exif and not its length.
    CHECK(out.substr(2, newExif6.size()) == toBytes(vantelle::jpegExifSegment(minimal(6, false, true, 0x400, 0x300))));
}

TEST_CASE("plan: PNG orientation and colour choices")
{
    // The chunks are compared byte for byte and not interpreted, so filler will do as their
    // content; "zz" in the iCCP is no real compressed profile.
    const Bytes colour = chunk("iCCP", lit("profile\0\0") + "zz") + chunk("gAMA", be32(45455)) + chunk("cHRM", Bytes(32, '\1'))
        + chunk("sRGB", hex("00")) + chunk("cICP", hex("01 0d 00 01")) + chunk("cLLI", Bytes(8, '\0'))
        + chunk("mDCV", Bytes(24, '\0'));
    const Bytes exif3 = chunk("eXIf", tiff(false, {shortEntry(false, 0x0112, 3), longEntry(false, 0x8825, 0)}));
    const Bytes text = chunk("tEXt", lit("Author\0Alice"));
    const Bytes newExif3 = toBytes(vantelle::pngExifChunk(minimal(3, false, false)));
    struct Case {
        const char *name;
        Bytes input;
        PlanChoices choices;
        Bytes expected;
    };
    // An eXIf behind the image data still decides what goes before the first IDAT, so nothing can
    // be written there until the whole file has been looked at. With two IDATs the new chunk must
    // come once, in front of the first and not between them.
    const Case cases[] = {
        {"orientation 3 goes before the first IDAT", PNG_SIG + IHDR + exif3 + text + IDAT + IDAT + IEND, OrientationOnly,
         PNG_SIG + IHDR + newExif3 + IDAT + IDAT + IEND},
        {"an eXIf after the image data counts too", PNG_SIG + IHDR + IDAT + exif3 + IEND, OrientationOnly,
         PNG_SIG + IHDR + newExif3 + IDAT + IEND},
        {"colour chunks stay", PNG_SIG + IHDR + colour + text + IDAT + IEND, ColourOnly, PNG_SIG + IHDR + colour + IDAT + IEND},
        {"colour chunks go without the choice", PNG_SIG + IHDR + colour + IDAT + IEND, OrientationOnly,
         PNG_SIG + IHDR + IDAT + IEND},
        {"orientation 1 writes nothing", PNG_SIG + IHDR + chunk("eXIf", tiff(true, {shortEntry(true, 0x0112, 1)})) + IDAT + IEND,
         Both, PNG_SIG + IHDR + IDAT + IEND},
        {"malformed eXIf writes nothing", PNG_SIG + IHDR + chunk("eXIf", lit("MM\0*\xff\0\0\0")) + IDAT + IEND, Both,
         PNG_SIG + IHDR + IDAT + IEND},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        std::error_code error;
        const vantelle::Plan plan = planWith(c.input, c.choices, error);
        REQUIRE_FALSE(error);
        const Bytes out = outputOf(plan, c.input);
        CHECK(toHex(out) == toHex(c.expected));
        CHECK(toHex(cleanedWith(out, c.choices)) == toHex(out));
    }
    std::error_code error;
    const vantelle::Plan plan = planWith(PNG_SIG + IHDR + chunk("iCCP", lit("p\0\0zz")) + exif3 + IDAT + IEND, Both, error);
    // 17 is the whole chunk: 12 bytes of length, type and CRC plus the five data bytes p, 0, 0, z,
    // z. Sizes in the listing are sizes in the file, not of the payload alone.
    CHECK(keptOf(plan) == "kept iCCP+17 written Exif orientation 3+" + std::to_string(newExif3.size()));
}

namespace {

// A profile of a header (zeros), one tag entry, and the tag's bytes.
Bytes profileWithTag(const Bytes &tag, std::uint32_t declaredSize = 0)
{
    // The tag data follows the 128-byte header, the 4-byte tag count and one 12-byte table entry,
    // so it is at 144. A declaredSize of 0 means the true size; another value lets a test claim
    // more bytes than there are.
    const std::uint32_t at = 128 + 4 + 12;
    return Bytes(128, '\0') + be32(1) + "desc" + be32(at) + be32(declaredSize ? declaredSize : std::uint32_t(tag.size()))
        + tag;
}

// A profile of a header, a tag table of the signatures given and their bytes.
Bytes profileWithTags(const std::vector<std::pair<Bytes, Bytes>> &tags)
{
    // Starts at the first byte after the table, 128 + 4 + 12 * 4 = 180 for four tags, and moves on
    // by the size of each body. Bodies are packed without padding and in table order, so cutting
    // the end of the profile hurts the last tag given. Signatures must be four bytes long or the
    // table entries shift.
    std::uint32_t at = std::uint32_t(128 + 4 + 12 * tags.size());
    Bytes table = be32(std::uint32_t(tags.size()));
    Bytes bodies;
    for (const auto &[signature, body] : tags) {
        table += signature + be32(at) + be32(std::uint32_t(body.size()));
        bodies += body;
        at += std::uint32_t(body.size());
    }
    return Bytes(128, '\0') + table + bodies;
}

// textDescriptionType, with the empty Unicode and ScriptCode parts after the ASCII.
Bytes textDescription(const Bytes &text)
{
    // The count includes the closing NUL, hence size() + 1.
    return lit("desc\0\0\0\0") + be32(std::uint32_t(text.size() + 1)) + text + lit("\0") + Bytes(79, '\0');
}

// multiLocalizedUnicodeType of one record; the text as UTF-16BE bytes.
Bytes localized(const Bytes &utf16)
{
    // The fields are the number of records, the record size 12, language and country, then the
    // text's length in bytes and its offset. The offset counts from the start of the tag: 8 bytes
    // of type header, 8 of count and record size and 12 of the record make 28.
    return lit("mluc\0\0\0\0") + be32(1) + be32(12) + "enUS" + be32(std::uint32_t(utf16.size())) + be32(28) + utf16;
}

// ASCII as UTF-16BE.
Bytes wide(const std::string &ascii)
{
    // Only good for ASCII: a zero byte is put before each character. Tests that need other
    // characters give localized the UTF-16 bytes directly.
    Bytes out;
    for (const char c : ascii)
        out += Bytes(1, '\0') + c;
    return out;
}

} // namespace

TEST_CASE("icc: the profile's description, read within its bounds")
{
    // The count 12 covers "Camera ", the control byte, " 42" and the NUL. The control byte must
    // come out as '?', as must the Cyrillic letter 04 10 in the v4 text, so the description is
    // plain printable ASCII.
    const Bytes v2 = profileWithTag(lit("desc\0\0\0\0") + be32(12) + lit("Camera \x01 42\0"));
    const Bytes v4 = profileWithTag(lit("mluc\0\0\0\0") + be32(1) + be32(12) + "enUS" + be32(8) + be32(28)
                                    + lit("\0P\0\x33\x04\x10\0!"));
    struct Case {
        const char *name;
        Bytes profile;
        std::string description;
    };
    // The bad lengths sit at different levels: the tag size in the table (4000), the text count
    // within the tag (900), the record length (80) and the tag count itself. A bound checked at
    // one level does not cover the others.
    const Case cases[] = {
        {"v2 text", v2, "Camera ? 42"},
        {"v4 first record", v4, "P3?!"},
        {"tag past the end", profileWithTag(lit("desc\0\0\0\0") + be32(12) + "short", 4000), ""},
        {"text count past the tag", profileWithTag(lit("desc\0\0\0\0") + be32(900) + "short"), ""},
        {"record past the tag", profileWithTag(lit("mluc\0\0\0\0") + be32(1) + be32(12) + "enUS" + be32(80) + be32(28)), ""},
        {"tag count past the end", Bytes(128, '\0') + be32(0x10000000) + "desc", ""},
        {"only the header", Bytes(128, '\0'), ""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        CHECK(vantelle::iccDescription(data(c.profile), c.profile.size()) == c.description);
    }
    // In the dry run: the first part of a profile split over segments names it.
    const Bytes first = seg(0xE2, lit("ICC_PROFILE\0\x01\x02") + v2);
    // Both segments carry the same v2 bytes, so the content would give a name for either. Only the
    // sequence number differs, and only part 1 is named, although part 2 comes first in the file.
    const Bytes second = seg(0xE2, lit("ICC_PROFILE\0\x02\x02") + v2);
    std::error_code error;
    const vantelle::Plan plan = planWith(SOI + second + first + BODY + EOI, ColourOnly, error);
    REQUIRE_FALSE(error);
    CHECK(keptOf(plan) == "kept APP2 ICC_PROFILE+" + std::to_string(second.size()) + " kept APP2 ICC_PROFILE \"Camera ? 42\"+"
              + std::to_string(first.size()));
}

// A kept profile keeps its text: what names a person, an address or a
// device is shown in the listing.
TEST_CASE("icc: the text tags a kept profile carries are shown")
{
    const Bytes copyright = lit("text\0\0\0\0") + "(c) Jane Roe, 1 Main St, Springfield" + lit("\0");
    // The tags use all three text types between them, and dmdd is last on purpose: the case that
    // cuts 10 bytes off the profile must lose the device model and keep the other three.
    const Bytes full = profileWithTags({{"desc", localized(wide("sRGB IEC61966-2.1"))},
                                        {"cprt", copyright},
                                        {"dmnd", textDescription("Acme")},
                                        {"dmdd", localized(wide("Scanner SN 12345 jane@example.org"))}});
    struct Case {
        const char *name;
        Bytes profile;
        vantelle::IccText text;
        std::string listing;
    };
    const Case cases[] = {
        {"all four, in every text type", full,
         {"sRGB IEC61966-2.1", "(c) Jane Roe, 1 Main St, Springfield", "Acme", "Scanner SN 12345 jane@example.org"},
         " \"sRGB IEC61966-2.1\", copyright \"(c) Jane Roe, 1 Main St, Springfield\", device maker \"Acme\", "
         "device model \"Scanner SN 12345 jane@example.org\""},
        {"copyright alone", profileWithTags({{"cprt", copyright}}), {"", "(c) Jane Roe, 1 Main St, Springfield", "", ""},
         " copyright \"(c) Jane Roe, 1 Main St, Springfield\""},
        // UTF-16 beyond ASCII becomes UTF-8, a surrogate pair one character,
        // a lone surrogate U+FFFD; the listing writes '?' for each.
        {"utf-16 letters and surrogates", profileWithTags({{"dmdd", localized(hex("00e9 d83d de00 d800 0041"))}}),
         {"", "", "", "\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd" "A"}, " device model \"???A\""},
        {"latin-1 in an ascii type", profileWithTags({{"dmnd", textDescription("Caf\xe9")}}), {"", "", "Caf\xc3\xa9", ""},
         " device maker \"Caf?\""},
        {"text stops at its nul", profileWithTags({{"cprt", lit("text\0\0\0\0ab\0cd")}}), {"", "ab", "", ""},
         " copyright \"ab\""},
        {"unknown tag type", profileWithTags({{"cprt", lit("XYZ \0\0\0\0abcd")}}), {}, ""},
        {"text type of no text", profileWithTags({{"cprt", lit("text\0\0\0\0\0\0\0\0")}}), {}, ""},
        {"tag shorter than its header", profileWithTags({{"cprt", lit("text\0\0\0\0")}}), {}, ""},
        {"record offset past the tag",
         profileWithTags({{"dmdd", lit("mluc\0\0\0\0") + be32(1) + be32(12) + "enUS" + be32(2) + be32(40) + "ab"}}), {}, ""},
        {"record length past the tag",
         profileWithTags({{"dmdd", lit("mluc\0\0\0\0") + be32(1) + be32(12) + "enUS" + be32(99) + be32(28) + "ab"}}), {}, ""},
        {"no records", profileWithTags({{"dmdd", lit("mluc\0\0\0\0") + be32(0) + be32(12) + Bytes(16, 'x')}}), {}, ""},
        {"description count past the tag", profileWithTags({{"desc", lit("desc\0\0\0\0") + be32(500) + "short"}}), {}, ""},
        {"last tag past the profile", full.substr(0, full.size() - 10),
         {"sRGB IEC61966-2.1", "(c) Jane Roe, 1 Main St, Springfield", "Acme", ""},
         " \"sRGB IEC61966-2.1\", copyright \"(c) Jane Roe, 1 Main St, Springfield\", device maker \"Acme\""},
        {"tag table past the profile", full.substr(0, 128 + 4 + 12 * 3), {}, ""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        const vantelle::IccText text = vantelle::iccText(data(c.profile), c.profile.size());
        CHECK(text.description == c.text.description);
        CHECK(text.copyright == c.text.copyright);
        CHECK(text.deviceMaker == c.text.deviceMaker);
        CHECK(text.deviceModel == c.text.deviceModel);
        CHECK(vantelle::iccListing(data(c.profile), c.profile.size()) == c.listing);
    }
    // Long text is cut: in what is read, and shorter in the listing.
    const Bytes longText = profileWithTags({{"cprt", lit("text\0\0\0\0") + Bytes(5000, 'a')}});
    // Two separate limits: iccText stops at MaxIccTextChars, and the listing then shows only the
    // first 64 characters, with no mark that more follows.
    CHECK(vantelle::iccText(data(longText), longText.size()).copyright == std::string(vantelle::MaxIccTextChars, 'a'));
    CHECK(vantelle::iccListing(data(longText), longText.size()) == " copyright \"" + std::string(64, 'a') + "\"");

    // The kept profile's listing says what the profile says.
    const Bytes segment = seg(0xE2, lit("ICC_PROFILE\0\x01\x01") + full);
    std::error_code error;
    const vantelle::Plan plan = planWith(SOI + segment + BODY + EOI, ColourOnly, error);
    REQUIRE_FALSE(error);
    CHECK(keptOf(plan) == "kept APP2 ICC_PROFILE \"sRGB IEC61966-2.1\", copyright \"(c) Jane Roe, 1 Main St, Springfield\", "
                          "device maker \"Acme\", device model \"Scanner SN 12345 jane@example.org\"+"
              + std::to_string(segment.size()));
}

namespace {

using TextEntries = std::vector<std::pair<unsigned, Bytes>>;

// IFD0 with the text entries ifd0 and a pointer to an Exif IFD with the
// text entries exif; each value that does not fit its entry follows its IFD.
Bytes textTiff(bool big, const TextEntries &ifd0, const TextEntries &exif)
{
    // Builds one IFD that will sit at offset at, followed by the values too long for their
    // entries. The entries in more go last, so for ascending tags, as TIFF wants them, the caller
    // gives the texts in order and below the pointer's tag.
    const auto ifdWithValues = [big](const TextEntries &texts, std::uint32_t at, const std::vector<Bytes> &more) {
        // The first byte behind this IFD. For IFD0 at 8 with one text and the Exif pointer it is 8
        // + 2 + 24 + 4 = 38; the offsets below are this plus the values stored so far.
        std::uint32_t dataAt = at + 2 + 12 * std::uint32_t(texts.size() + more.size()) + 4;
        std::vector<Bytes> entries;
        Bytes data;
        for (const auto &[tag, value] : texts) {
            // A TIFF value of up to four bytes must be stored in the entry itself and not through
            // an offset. "Ana\0" goes here; a date of 20 bytes takes the other branch.
            if (value.size() <= 4) {
                entries.push_back(entry(big, tag, 2, std::uint32_t(value.size()), value));
            } else {
                entries.push_back(entry(big, tag, 2, std::uint32_t(value.size()), u32(big, dataAt + std::uint32_t(data.size()))));
                data += value;
            }
        }
        entries.insert(entries.end(), more.begin(), more.end());
        return ifd(big, entries) + data;
    };
    // IFD0 is built twice. The first time the pointer is a dummy 0, just to learn the length,
    // which does not depend on the pointer's value; the second time it holds the real offset.
    const std::uint32_t exifAt = 8 + std::uint32_t(ifdWithValues(ifd0, 8, {longEntry(big, 0x8769, 0)}).size());
    return (big ? lit("MM\0*") : lit("II*\0")) + u32(big, 8)
        + ifdWithValues(ifd0, 8, {longEntry(big, 0x8769, exifAt)}) + ifdWithValues(exif, exifAt, {});
}

// Empty fields still show their name, as in "date= offset=", so a value that turns up in the wrong
// field or where none is expected changes the string.
std::string factsOf(const ExifFacts &f)
{
    return "date=" + f.taken.dateTime + " offset=" + f.taken.offset + " sub=" + f.taken.subSec + " artist=" + f.artist
        + " copyright=" + f.copyright;
}

// Again positional: the fourth choice is the date and the fifth the credit. Orientation and colour
// are spelled out as off, so these tests see date and credit alone.
const PlanChoices DateOnly{false, false, false, true, false};
const PlanChoices CreditOnly{false, false, false, false, true};
const PlanChoices DateAndCredit{false, false, false, true, true};

Bytes xmpSegment(const std::string &packet) { return seg(0xE1, lit("http://ns.adobe.com/xap/1.0/\0") + packet); }

// Mixes what may be kept with what must go, and puts properties both in attributes and in
// elements. The x-default rights come second, so taking the first alternative would give the wrong
// text, and the creators use a numeric and a named entity. Only the x and rdf prefixes are
// declared, so reading the others cannot depend on finding their xmlns.
const std::string TellingXmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmp:CreatorTool='Phone 12' exif:GPSLatitude='48,51.5N'"
    " xmpRights:Marked='True' photoshop:DateCreated='2019-03-04T05:06:07.25+01:00'>"
    "<dc:creator><rdf:Seq><rdf:li>Ana L&#xF3;pez</rdf:li><rdf:li>Ben &amp; Co</rdf:li></rdf:Seq></dc:creator>"
    "<dc:rights><rdf:Alt><rdf:li xml:lang='de'>Alle Rechte</rdf:li>"
    "<rdf:li xml:lang='x-default'>All rights reserved</rdf:li></rdf:Alt></dc:rights>"
    "<xmpRights:WebStatement>https://example.org/licence</xmpRights:WebStatement>"
    "<xmpRights:Owner><rdf:Bag><rdf:li>Ana</rdf:li></rdf:Bag></xmpRights:Owner>"
    "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>at home</rdf:li></rdf:Alt></dc:description>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// The "|" after each creator shows where one ends, so two creators cannot pass for one long name.
// The rights fields appear in the order in which they are stored.
std::string creditOf(const vantelle::XmpCredit &c)
{
    std::string out = "creators=";
    for (const std::string &creator : c.creators)
        out += creator + "|";
    out += " rights=" + c.rights;
    for (const auto &[name, value] : c.rightsFields)
        out += " " + name + "=" + value;
    return out;
}

} // namespace

TEST_CASE("exif: the date taken and the credit are read only when well formed")
{
    const Bytes date = lit("2023:06:14 18:22:05\0");
    struct Case {
        const char *name;
        TextEntries ifd0;
        TextEntries exif;
        std::string facts;
    };
    // A bad date takes its offset with it, since an offset means nothing alone, while a bad offset
    // or fraction leaves the date in place. The lengths are chosen for both storage forms: "Ana\0"
    // fits in its entry, the longer texts lie behind the IFD.
    const Case cases[] = {
        {"all of them", {{0x013B, lit("Ana\0")}, {0x8298, lit("(c) 2023 Ana Lopez\0")}},
         {{0x9003, date}, {0x9011, lit("+02:00\0")}, {0x9291, lit("120\0")}},
         "date=2023:06:14 18:22:05 offset=+02:00 sub=120 artist=Ana copyright=(c) 2023 Ana Lopez"},
        {"no such day: no date, and so no offset", {}, {{0x9003, lit("2023:02:29 10:00:00\0")}, {0x9011, lit("+02:00\0")}},
         "date= offset= sub= artist= copyright="},
        {"29 February of a leap year", {}, {{0x9003, lit("2024:02:29 10:00:00\0")}},
         "date=2024:02:29 10:00:00 offset= sub= artist= copyright="},
        {"a date cut short", {}, {{0x9003, lit("2023:06:14 18:22\0")}}, "date= offset= sub= artist= copyright="},
        {"unknown date written as spaces", {}, {{0x9003, lit("    :  :     :  :  \0")}}, "date= offset= sub= artist= copyright="},
        {"a malformed offset and fraction go alone", {}, {{0x9003, date}, {0x9011, lit("+2:00\0")}, {0x9291, lit("12a\0")}},
         "date=2023:06:14 18:22:05 offset= sub= artist= copyright="},
        {"a credit with terminal controls is not carried", {{0x013B, lit("Ana\x1b[31m\0")}}, {},
         "date= offset= sub= artist= copyright="},
        {"trailing spaces go; no NUL needed", {{0x013B, lit("Ana   ")}}, {}, "date= offset= sub= artist=Ana copyright="},
        {"the photographer's part of a two-part copyright", {{0x8298, lit("Ana\0Editor Ed\0")}}, {},
         "date= offset= sub= artist= copyright=Ana"},
        {"a credit longer than a line is not carried", {{0x013B, Bytes(vantelle::MaxKeptText + 1, 'a') + '\0'}}, {},
         "date= offset= sub= artist= copyright="},
    };
    for (const bool big : {false, true}) {
        for (const Case &c : cases) {
            CAPTURE(c.name);
            CAPTURE(big);
            CHECK(factsOf(read(textTiff(big, c.ifd0, c.exif))) == c.facts);
        }
    }
    // A value said to run past the end of the buffer is not read.
    Bytes cut = textTiff(false, {{0x013B, lit("A long artist name\0")}}, {});
    // Leaves "A long artist na" of a value whose entry still says 19 bytes. The result must be
    // empty, not the part that is there.
    cut.resize(cut.find("name") + 2);
    CHECK(read(cut).artist.empty());
}

TEST_CASE("exif: the written date and credit read back, in an Exif exiftool would accept")
{
    MinimalExif exif = minimal(6, true, true, 4000, 3000);
    // The order is date and time, offset, fraction of a second.
    exif.taken = {"2023:06:14 18:22:05", "-03:30", "5"};
    exif.artist = "Ana López"; // as found, UTF-8 and all
    exif.copyright = "(c) Ana";
    for (const bool jpeg : {true, false}) {
        exif.jpeg = jpeg;
        const std::vector<std::uint8_t> t = vantelle::writeExif(exif);
        const ExifFacts back = vantelle::readExif(t.data(), t.size());
        CHECK(factsOf(back) == "date=2023:06:14 18:22:05 offset=-03:30 sub=5 artist=Ana López copyright=(c) Ana");
        CHECK(back.orientation == 6);
        CHECK(back.adobeRgb);
        // Every value that does not fit its entry starts on an even offset.
        vantelle::TiffReader reader(t.data(), t.size());
        std::uint32_t ifd0 = 0;
        // REQUIRE and not CHECK, because the entries below are looked up from the offset that this
        // call fills in.
        REQUIRE(reader.header(ifd0));
        vantelle::TiffEntry e;
        REQUIRE(reader.entry(ifd0, 0x013B, e));
        // The artist has 11 bytes in UTF-8 with its NUL, an odd number, so a value stored right
        // behind it would start on an odd offset unless a padding byte is added. TIFF wants value
        // offsets to be even.
        CHECK(e.value % 2 == 0);
        REQUIRE(reader.entry(ifd0, 0x8298, e));
        CHECK(e.value % 2 == 0);
    }
    // The label joins date, fraction and offset into one text, but for the credit it names only
    // the fields and not what they say.
    CHECK(vantelle::minimalExifLabel(exif) == "Exif orientation 6, Adobe RGB, date taken 2023:06:14 18:22:05.5-03:30, "
                                             "Artist, Copyright");
    MinimalExif dateOnly = minimal(0, false, true);
    dateOnly.taken = {"2023:06:14 18:22:05", "", ""};
    // A date alone is reason enough for a new Exif, without any orientation or colour.
    CHECK(dateOnly.worthWriting());
    CHECK(vantelle::minimalExifLabel(dateOnly) == "Exif date taken 2023:06:14 18:22:05");
}

TEST_CASE("xmp and iptc: dates taken as Exif writes them")
{
    struct Case {
        const char *xmp;
        const char *dateTime;
        const char *offset;
        const char *subSec;
    };
    // Missing seconds become 00 and Z becomes +00:00, but a date without a time gives nothing
    // instead of a made-up midnight. Nine digits of fraction are taken and ten refuse the whole
    // value, as does text after a valid date. Here a bad offset also refuses everything, unlike in
    // Exif, where it is an entry of its own.
    const Case cases[] = {
        {"2019-03-04T05:06:07", "2019:03:04 05:06:07", "", ""},
        {"2019-03-04T05:06", "2019:03:04 05:06:00", "", ""},
        {"2019-03-04T05:06:07.123456789Z", "2019:03:04 05:06:07", "+00:00", "123456789"},
        {"2019-03-04T05:06:07-08:00", "2019:03:04 05:06:07", "-08:00", ""},
        {"2019-03-04", "", "", ""},
        {"2019-13-04T05:06:07", "", "", ""},
        {"2019-03-04T24:06:07", "", "", ""},
        {"2019-03-04T05:06:07.1234567890", "", "", ""},
        {"2019-03-04T05:06:07+1:00", "", "", ""},
        {"2019-03-04T05:06:07Z and more", "", "", ""},
    };
    for (const Case &c : cases) {
        CAPTURE(c.xmp);
        const vantelle::TakenDate taken = vantelle::takenDateFromXmp(c.xmp);
        CHECK(taken.dateTime == c.dateTime);
        CHECK(taken.offset == c.offset);
        CHECK(taken.subSec == c.subSec);
    }
    CHECK(vantelle::takenDateFromIptc("20190304", "050607+0100").dateTime == "2019:03:04 05:06:07");
    CHECK(vantelle::takenDateFromIptc("20190304", "050607+0100").offset == "+01:00");
    CHECK(vantelle::takenDateFromIptc("20190304", "050607").offset.empty());
    // A date without a time, a date of seven digits and a minute of 60 all give nothing; as with
    // XMP, no part of the value is filled in or corrected.
    CHECK(vantelle::takenDateFromIptc("20190304", "").empty());
    CHECK(vantelle::takenDateFromIptc("2019034", "050607").empty());
    CHECK(vantelle::takenDateFromIptc("20190304", "056007").empty());

    // IPTC inside Photoshop resources: a resource before it is stepped over,
    // and one that runs past the end stops the walk.
    const Bytes iim = hex("1c0237 0008") + "20190304" + hex("1c023c 000b") + "050607+0100";
    // A resource is 8BIM, a two-byte id, an empty name padded to two bytes, a four-byte size and
    // the data. The reader has to use the size to step over this one to id 0x0404, which holds the
    // IPTC.
    const Bytes other = lit("8BIM\x04\x25\0\0") + be32(2) + "ab";
    const Bytes resources = other + lit("8BIM\x04\x04\0\0") + be32(std::uint32_t(iim.size())) + iim;
    CHECK(vantelle::readIptcTakenDate(data(resources), resources.size()).dateTime == "2019:03:04 05:06:07");
    // With one byte missing the IPTC resource is longer than what is left, so it is not read at
    // all, even though the date dataset inside it is complete.
    CHECK(vantelle::readIptcTakenDate(data(resources), resources.size() - 1).empty());
}

TEST_CASE("xmp: the credit is read, written anew with nothing else, and reads back the same")
{
    const vantelle::XmpKept kept = vantelle::readXmpKept(data(TellingXmp), TellingXmp.size());
    CHECK(kept.taken.dateTime == "2019:03:04 05:06:07");
    CHECK(kept.taken.subSec == "25");
    CHECK(kept.taken.offset == "+01:00");
    const std::string expected = "creators=Ana López|Ben & Co| rights=All rights reserved Marked=True "
                                 "WebStatement=https://example.org/licence Owner=Ana";
    CHECK(creditOf(kept.credit) == expected);

    const std::string packet = vantelle::writeCreditXmp(kept.credit);
    const vantelle::XmpKept back = vantelle::readXmpKept(data(packet), packet.size());
    CHECK(creditOf(back.credit) == expected);
    // The new packet carries the credit alone; the date is kept through the Exif that is written.
    CHECK(back.taken.empty());
    // "Alle" is from the German rights text: only the x-default alternative is carried over.
    for (const char *gone : {"CreatorTool", "GPS", "description", "Phone", "DateCreated", "Alle"})
        CHECK(packet.find(gone) == std::string::npos);
    // Found as &amp;, written as &amp;: the value was decoded to a plain & when read, so it must
    // be escaped again for the packet to be well-formed.
    CHECK(packet.find("Ben &amp; Co") != std::string::npos);
    CHECK(vantelle::creditXmpLabel(kept.credit) == "XMP dc:creator, dc:rights, xmpRights:Marked, "
                                                   "xmpRights:WebStatement, xmpRights:Owner");

    // What is no text XML can hold, or no Boolean, is not carried; neither is
    // a property that only starts like a credit one.
    const std::string hostile = "<rdf:Description xmpRights:Marked='yes' dc:rights='ok&#1;'>"
                                "<dc:creator><rdf:Seq><rdf:li>\xff\xfe</rdf:li><rdf:li>Ana</rdf:li></rdf:Seq></dc:creator>"
                                "<dc:creatorTool>x</dc:creatorTool><dc:rights>unclosed";
    // The creator with invalid UTF-8 is dropped by itself and the next one stays. &#1; is a
    // character XML 1.0 forbids even as a reference, so those rights go, and the later unclosed
    // dc:rights does not replace them.
    CHECK(creditOf(vantelle::readXmpKept(data(hostile), hostile.size()).credit) == "creators=Ana| rights=");
    // An empty credit gives no packet at all, not an XMP shell with nothing in it.
    CHECK(vantelle::writeCreditXmp({}).empty());

    // A packet in UTF-16, either byte order, reads as in UTF-8.
    for (const bool big : {true, false}) {
        CAPTURE(big);
        const std::string text = "<rdf:Description dc:creator='Ana L\xC3\xB3pez \xF0\x9F\x93\xB7'/>";
        Bytes wide;
        // Decodes the one-, two- and four-byte UTF-8 forms that the text uses, and no others, so a
        // three-byte character must not be added to it without a branch of its own. C3 B3 gives (3
        // << 6) | 0x33 = U+00F3, and F0 9F 93 B7 gives U+1F4F7.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            std::uint32_t code = c;
            if (c >= 0xF0) {
                code = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
                // Skips the continuation bytes just used; the loop's own ++i then moves past the
                // lead byte.
                i += 3;
            } else if (c >= 0xC0) {
                code = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
                i += 1;
            }
            const auto put = [&wide, big](std::uint32_t u) { wide += big ? be16(u) : u16(false, u); };
            // Characters above 0xFFFF need a surrogate pair. U+1F4F7 less 0x10000 is 0xF4F7: its
            // top ten bits 0x3D give D83D and its low ten bits 0xF7 give DCF7. No byte order mark
            // is put in front, so the reader has to tell the order from the text itself.
            if (code >= 0x10000) {
                put(0xD800 + ((code - 0x10000) >> 10));
                put(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                put(code);
            }
        }
        CHECK(creditOf(vantelle::readXmpKept(reinterpret_cast<const std::uint8_t *>(wide.data()), wide.size()).credit) == "creators=" + std::string("Ana L\xC3\xB3pez \xF0\x9F\x93\xB7") + "| rights=");
    }
}

TEST_CASE("plan: the date and credit choices write a minimal Exif and XMP, and nothing else")
{
    const Bytes tail = hex("ffd0 12") + EOI;
    // The maker (0x010F) and the serial number (0xA431) sit beside the artist, date and offset to
    // be kept, one in each IFD, so copying either IFD whole would carry one of them along.
    const Bytes telling = exifSegment(textTiff(false, {{0x010F, lit("Phone\0")}, {0x013B, lit("Ana\0")}},
                                               {{0x9003, lit("2023:06:14 18:22:05\0")}, {0x9011, lit("+02:00\0")},
                                                {0xA431, lit("SN12345\0")}}));
    // The same moment as in TellingXmp but without offset or fraction. That difference is how the
    // cases tell which of the two sources a date came from.
    const Bytes iim = hex("1c0237 0008") + "20190304" + hex("1c023c 0006") + "050607";
    const Bytes iptc = seg(0xED, lit("Photoshop 3.0\0" "8BIM\x04\x04\0\0") + be32(std::uint32_t(iim.size())) + iim);
    const Bytes xmp = xmpSegment(TellingXmp);
    const vantelle::XmpCredit credit = vantelle::readXmpKept(data(TellingXmp), TellingXmp.size()).credit;
    // Builds the expected segment with the writer itself, so these cases check what is chosen and
    // where it goes; whether the bytes are a good Exif is tested separately above.
    const auto exifWith = [](const char *dateTime, const char *offset, const char *subSec, const char *artist) {
        MinimalExif exif = minimal(0, false, true);
        exif.taken = {dateTime, offset, subSec};
        exif.artist = artist;
        return toBytes(vantelle::jpegExifSegment(exif));
    };
    const Bytes xmpOut = toBytes(vantelle::jpegXmpSegment(credit));
    struct Case {
        const char *name;
        Bytes input;
        PlanChoices choices;
        Bytes expected;
    };
    // The date comes from Exif first, then XMP, then IPTC. In the first case the sources disagree,
    // 2023 against 2019, and the Exif date wins. In the fourth XMP and IPTC agree on the second,
    // and the +01:00 and the 25 show that XMP was used. The credit is not a choice of one source:
    // Artist goes into the new Exif and the XMP credit into the new packet.
    const Case cases[] = {
        {"date and credit: Exif then XMP after SOI", SOI + telling + xmp + iptc + BODY + tail, DateAndCredit,
         SOI + exifWith("2023:06:14 18:22:05", "+02:00", "", "Ana") + xmpOut + BODY + tail},
        {"date alone", SOI + telling + xmp + BODY + tail, DateOnly,
         SOI + exifWith("2023:06:14 18:22:05", "+02:00", "", "") + BODY + tail},
        {"credit alone", SOI + telling + xmp + BODY + tail, CreditOnly, SOI + exifWith("", "", "", "Ana") + xmpOut + BODY + tail},
        {"no Exif date: the XMP's", SOI + xmp + iptc + BODY + tail, DateOnly,
         SOI + exifWith("2019:03:04 05:06:07", "+01:00", "25", "") + BODY + tail},
        {"no Exif or XMP date: the IPTC's", SOI + iptc + APP1_XMP + BODY + tail, DateOnly,
         SOI + exifWith("2019:03:04 05:06:07", "", "", "") + BODY + tail},
        {"nothing to keep: as without the choices", SOI + APP1_EXIF + APP1_XMP + BODY + tail, DateAndCredit, SOI + BODY + tail},
        {"without the choices nothing is written", SOI + telling + xmp + iptc + BODY + tail, PlanChoices{}, SOI + BODY + tail},
    };
    for (const Case &c : cases) {
        CAPTURE(c.name);
        std::error_code error;
        const vantelle::Plan plan = planWith(c.input, c.choices, error);
        REQUIRE_FALSE(error);
        const Bytes out = outputOf(plan, c.input);
        CHECK(toHex(out) == toHex(c.expected));
        for (const char *gone : {"Phone", "SN12345", "CreatorTool", "48,51"})
            CHECK(out.find(gone) == std::string::npos);
        // The second run reads the date and credit from the segments the first one wrote, so they
        // must be understood and written again to the same bytes.
        CHECK(toHex(cleanedWith(out, c.choices)) == toHex(out));
    }
    std::error_code error;
    const vantelle::Plan plan = planWith(SOI + telling + xmp + BODY + tail, DateAndCredit, error);
    CHECK(keptOf(plan) == "written Exif date taken 2023:06:14 18:22:05+02:00, Artist+"
                              + std::to_string(exifWith("2023:06:14 18:22:05", "+02:00", "", "Ana").size())
                              + " written APP1 XMP dc:creator, dc:rights, xmpRights:Marked, xmpRights:WebStatement, "
                                "xmpRights:Owner+" + std::to_string(xmpOut.size()));

    // PNG: the new eXIf and iTXt go before the first IDAT, from an eXIf and
    // an iTXt XMP wherever they were.
    const Bytes pngXmp = chunk("iTXt", lit("XML:com.adobe.xmp\0\0\0\0\0") + TellingXmp);
    const Bytes pngExif = chunk("eXIf", textTiff(true, {{0x8298, lit("(c) Ana\0")}}, {{0x9003, lit("2023:06:14 18:22:05\0")}}));
    MinimalExif pngMinimal = minimal(0, false, false);
    pngMinimal.taken = {"2023:06:14 18:22:05", "", ""};
    pngMinimal.copyright = "(c) Ana";
    // Both sources stand behind the image data, and the expected output has them in front of it,
    // Exif before XMP.
    const Bytes png = PNG_SIG + IHDR + IDAT + pngExif + pngXmp + IEND;
    const Bytes pngOut = cleanedWith(png, DateAndCredit);
    CHECK(toHex(pngOut) == toHex(PNG_SIG + IHDR + toBytes(vantelle::pngExifChunk(pngMinimal))
                                 + toBytes(vantelle::pngXmpChunk(credit)) + IDAT + IEND));
    CHECK(toHex(cleanedWith(pngOut, DateAndCredit)) == toHex(pngOut));
    // A compressed iTXt is no XMP the planner reads.
    const Bytes zipped = chunk("iTXt", lit("XML:com.adobe.xmp\0\1\0\0\0") + "x");
    CHECK(toHex(cleanedWith(PNG_SIG + IHDR + zipped + IDAT + IEND, CreditOnly)) == toHex(PNG_SIG + IHDR + IDAT + IEND));
}
