// WebP and GIF: the keep policies and the rewritten RIFF size and VP8X flags
// over crafted bytes, hostile input, the user's choices, and (on Linux)
// real files checked against independent tools: libwebp's webpmux as the
// oracle of the cleaned bytes, dwebp and ImageMagick for the
// pixels, webpinfo for the structure and exiftool for what is left.
#include "formattable.h"
#include "model/cleanerror.h"
#include "model/format.h"
#include "formats/gifscan.h"
#include "formats/webpscan.h"

#include "exif/exifwrite.h"

#include "bytes.h"
#include "planning.h"
#include "plans.h"

#include "printing.h"
#include "shellcommand.h"
#include "tempfolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vantelle::CleanError;
using vantelle::PlanChoices;

// Writes v with its lowest byte first, as RIFF sizes need: 1000 is 0x3E8 and becomes E8 03 00 00.
// Each byte is masked before the cast to char.
Bytes le32(std::uint32_t v)
{
    return Bytes{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Keeps the three low bytes of le32, so a value above 0xFFFFFF would lose its top byte. vp8x uses
// it for the canvas sides: 63 becomes 3F 00 00.
Bytes le24(std::uint32_t v)
{
    return le32(v).substr(0, 3);
}

// A WebP chunk: FourCC, size, payload and the pad byte of an odd size.
Bytes wchunk(const Bytes &type, const Bytes &payload)
{
    // The size field counts the payload alone, without the header or the pad byte. A payload of 9
    // bytes gives a size of 9 and a chunk of 8 + 9 + 1 = 18 bytes, so that the next chunk starts
    // at an even offset.
    return type + le32(std::uint32_t(payload.size())) + payload + (payload.size() % 2 ? Bytes(1, '\0') : Bytes());
}

// A WebP file of chunks, its RIFF size right.
Bytes riff(const Bytes &chunks)
{
    // The RIFF size counts "WEBP" and the chunks but not the first 8 bytes of the file. With the
    // 24 bytes of VP8 it is 28, in a file of 36 bytes. Cases that need a wrong size build the
    // header by hand instead of calling this.
    return "RIFF" + le32(std::uint32_t(4 + chunks.size())) + "WEBP" + chunks;
}

// The payload is 10 bytes: the flags, three zero bytes, then the width and height, each stored
// less one. The chunk is therefore 18 bytes, which is the 18 in the hand-made sizes and cut
// positions of the cases below. A width or height of 0 would wrap to 0xFFFFFF.
Bytes vp8x(std::uint8_t flags, std::uint32_t width = 64, std::uint32_t height = 48)
{
    return wchunk("VP8X", Bytes(1, char(flags)) + Bytes(3, '\0') + le24(width - 1) + le24(height - 1));
}

// Image data does not matter to the planner; only the structure does.
const Bytes VP8 = wchunk("VP8 ", "lossy frame data");
// 14 bytes of payload, so this chunk has no pad byte and takes 22 bytes.
const Bytes VP8L = wchunk("VP8L", "lossless frame");
const Bytes ODD_VP8 = wchunk("VP8 ", "odd frame");     // 9 bytes and a pad byte
// 11 bytes of payload and a pad byte: 8 + 11 + 1 = 20 bytes in the file. Cases that keep ALPH thus
// also check that its pad byte is kept.
const Bytes ALPH = wchunk("ALPH", "alpha plane");
const Bytes ANIM = wchunk("ANIM", Bytes(6, '\0'));
// A frame is 16 header bytes followed by chunks of its own, here 16 + 24 = 40 bytes of payload.
// The header is filled with 1 here and with 2 in the next frame, so frames that changed places
// would show in the compared bytes.
const Bytes ANMF1 = wchunk("ANMF", Bytes(16, '\1') + VP8);
const Bytes ANMF2 = wchunk("ANMF", Bytes(16, '\2') + VP8L);
const Bytes EXIF = wchunk("EXIF", "MM\x00*GPS 52N 13E Artist: Alice");
// 28 bytes of payload, so removing this chunk takes 36 bytes off a RIFF or frame size.
const Bytes XMP = wchunk("XMP ", "<x:xmpmeta>Alice</x:xmpmeta>");
const Bytes ICCP = wchunk("ICCP", "profile of Alice's monitor");

using namespace webp;

// GIF parts: a 1x1 screen with a 2-colour table, an image, extensions.
const Bytes GIF_SCREEN = "GIF89a" + hex("0100 0100 80 00 00") + hex("000000 ffffff");
// The flags byte is 00, so no colour table follows and the header ends after 13 bytes. In
// GIF_SCREEN it is 80, which announces two colours, 6 more bytes, 19 in all.
const Bytes GIF87_SCREEN = "GIF87a" + hex("0100 0100 00 00 00");
// Ten bytes of image descriptor, then the LZW code size 02, one sub-block of two bytes and the 00
// that ends the sub-blocks: 15 bytes. Cutting it after 13 bytes leaves one of the two data bytes,
// and after 5 bytes half a descriptor.
const Bytes IMAGE = hex("2c 0000 0000 0100 0100 00") + hex("02 02 4c01 00");
// The packed byte 81 says that a local colour table follows, with 2^(1+1) = 4 colours. That is 12
// bytes between the descriptor and the image data, which a parser has to step over to find the
// sub-blocks.
const Bytes IMAGE_LCT = hex("2c 0000 0000 0100 0100 81") + hex("ff0000 00ff00 0000ff 000000") + hex("02 02 4c01 00");
// One sub-block of 4 bytes, with a delay of 0x000A = 10 hundredths of a second, then the
// terminator: 8 bytes. Its first 4 bytes alone end after one of the four data bytes.
const Bytes GCE = hex("21 f9 04 04 0a00 00 00");
// A first sub-block of 12 bytes (0c) describes the text grid, and the text itself follows as
// ordinary sub-blocks. The last test looks for this "hello" in what exiftool reads.
const Bytes PLAIN_TEXT = hex("21 01 0c 0000 0000 0800 0800 08 08 01 00") + hex("05") + "hello" + hex("00");
// Two sub-blocks, of 0b = 11 and 06 = 6 bytes, so that removing the comment means following the
// lengths past the first sub-block to the 00.
const Bytes COMMENT = hex("21 fe 0b") + "GPS 52N 13E" + hex("06") + "Alice!" + hex("00");
const Bytes TRAILER = hex("3b");

// An application extension: identifier and data sub-blocks.
Bytes application(const Bytes &id, const Bytes &data)
{
    // The length byte is taken from id, not fixed at the usual 11, so a case can make an
    // identifier of another length: "NETSCAPE" gives 8, and the plan then lists it as a plain
    // "application extension".
    Bytes out = hex("21 ff") + Bytes(1, char(id.size())) + id;
    // A sub-block's length is one byte, so data is split into pieces of at most 255 bytes. The 28
    // + 257 = 285 bytes of GIF_XMP become sub-blocks of 255 and 30. Empty data adds none and
    // leaves just the terminator.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const Bytes part = data.substr(at, 255);
        out += Bytes(1, char(part.size())) + part;
    }
    return out + hex("00");
}

// The sub-block holds its number 01 and a loop count of 0, which means without end. The whole
// block is 2 + 1 + 11 + 1 + 3 + 1 = 19 bytes, so its first 18 leave out only the terminator.
const Bytes NETSCAPE = application("NETSCAPE2.0", hex("01 0000"));
// The same layout as NETSCAPE2.0, with a loop count of 3.
const Bytes ANIMEXTS = application("ANIMEXTS1.0", hex("01 0300"));
// Its first 40 bytes are 14 of introducer and identifier, one length byte and 25 bytes of data. A
// cut there falls inside a first sub-block that claims 255 bytes.
const Bytes GIF_XMP = application("XMP DataXMP", "<x:xmpmeta>Alice</x:xmpmeta>" + Bytes(257, '\x01'));
const Bytes GIF_ICC = application("ICCRGBG1012", "profile of Alice's monitor");

// One row of a table for checkCases: input must be cleaned to exactly the bytes of expected.
struct CleanCase {
    const char *name;
    Bytes input;
    Bytes expected;
    const char *removed; // labels of the removed parts, in order
};

// Joins the labels with " | ", in the order the plan lists them, and gives "" when nothing was
// removed. WebP labels keep the blanks of the chunk type, so "XMP " and "PRIV" give "XMP  | PRIV"
// with two blanks.
std::string labelsOf(const vantelle::Plan &plan)
{
    std::string out;
    for (const vantelle::RemovedPart &part : plan.removed)
        out += (out.empty() ? "" : " | ") + part.label;
    return out;
}

// Cleans each case; the plan covers the input exactly and cleaning the
// result again changes nothing.
void checkCases(const CleanCase *begin, const CleanCase *end, vantelle::Format format)
{
    for (const CleanCase *c = begin; c != end; ++c) {
        INFO("case: ", c->name);
        std::error_code error;
        const vantelle::Plan plan = planOf(c->input, error);
        // Everything after this line reads the plan, so a refused input ends the test here and
        // prints the reason of the refusal.
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        CHECK(plan.format == format);
        const Bytes out = outputOf(plan, c->input);
        // Compared as hex, so that a failure prints readable digits instead of raw control and
        // zero bytes.
        CHECK(toHex(out) == toHex(c->expected));
        CHECK(labelsOf(plan) == c->removed);
        CHECK(partitionError(plan) == "");
        std::error_code again;
        // The output is planned again as if it were a new file. This catches a result that still
        // holds something removable, or a size or flag that would be rewritten differently the
        // second time.
        const vantelle::Plan second = planOf(out, again);
        CHECK_FALSE(again);
        CHECK(second.removed.empty());
        CHECK(toHex(outputOf(second, out)) == toHex(out));
    }
}

// One row of a table for checkDamage: input must be refused, and detail is the full text of the
// refusal, not a part of it.
struct DamageCase {
    const char *name;
    Bytes input;
    const char *detail;
};

// Checks that each case is refused as damaged with its exact message. Errors are compared with
// CHECK, so one wrong row does not hide the rows after it.
void checkDamage(const DamageCase *begin, const DamageCase *end)
{
    for (const DamageCase *c = begin; c != end; ++c) {
        INFO("case: ", c->name);
        std::error_code error;
        const vantelle::Plan plan = planOf(c->input, error);
        CHECK(error == CleanError::Damaged);
        CHECK(plan.refusal.text() == c->detail);
        // A refused plan must come back empty. Pieces left from before the damage was met could
        // otherwise be taken for a usable, shorter file.
        CHECK(plan.pieces.empty());
        CHECK(plan.removed.empty());
    }
}

} // namespace

// ---------------------------------------------------------------- WebP

TEST_CASE("webp: metadata chunks go, image chunks stay, the RIFF size and VP8X flags follow")
{
    // Removed chunks come off the RIFF size with their headers and pad bytes. In the file cut
    // short inside ALPH the size is 4 + 18 + 36 + 8 + 1000 = 1066; without the 36 bytes of XMP it
    // must become 1030, although only 3 of the 1000 bytes are there. Where the file ends inside a
    // chunk header, the size drops from 136 to 133 for the 3 leftover bytes "EXI". Where only the
    // last pad byte is missing, nothing is added and the size stays 21.
    const CleanCase cases[] = {
        {"simple lossy file unchanged", riff(VP8), riff(VP8), ""},
        {"simple lossless file with a pad byte unchanged", riff(ODD_VP8), riff(ODD_VP8), ""},
        {"trailing data after the RIFF chunk", riff(VP8) + "appended secret", riff(VP8), "trailing data"},
        // VP8X left with nothing to flag over one VP8 or VP8L chunk is dropped,
        // as webpmux does.
        {"everything webpmux strips", riff(vp8x(FLAG_ICC | FLAG_EXIF | FLAG_XMP) + ICCP + VP8 + EXIF + XMP), riff(VP8),
         "VP8X | ICCP | EXIF | XMP "},
        {"VP8L with the alpha flag needs no VP8X", riff(vp8x(FLAG_ALPHA | FLAG_XMP) + VP8L + XMP), riff(VP8L), "VP8X | XMP "},
        {"alpha: VP8X stays with the alpha flag alone",
         riff(vp8x(FLAG_ALPHA | FLAG_EXIF | FLAG_XMP) + ALPH + VP8 + EXIF + XMP), riff(vp8x(FLAG_ALPHA) + ALPH + VP8),
         "EXIF | XMP "},
        {"animation: frames stay in order",
         riff(vp8x(FLAG_ANIMATION | FLAG_XMP) + ANIM + ANMF1 + ANMF2 + XMP + wchunk("PRIV", "uuid")),
         riff(vp8x(FLAG_ANIMATION) + ANIM + ANMF1 + ANMF2), "XMP  | PRIV"},
        {"flags of chunks that are not there are cleared",
         riff(vp8x(FLAG_ALPHA | FLAG_ICC | FLAG_EXIF) + ALPH + VP8), riff(vp8x(FLAG_ALPHA) + ALPH + VP8), ""},
        {"unknown chunks between image chunks go", riff(vp8x(FLAG_ALPHA) + wchunk("ABCD", "a") + ALPH + wchunk("abc1", "") + VP8),
         riff(vp8x(FLAG_ALPHA) + ALPH + VP8), "ABCD | abc1"},
        {"odd-sized chunks go with their pad byte", riff(vp8x(FLAG_ALPHA) + ALPH + ODD_VP8 + wchunk("EXIF", "abc")),
         riff(vp8x(FLAG_ALPHA) + ALPH + ODD_VP8), "EXIF"},
        {"a second VP8X goes", riff(vp8x(FLAG_ALPHA) + ALPH + VP8 + vp8x(0)), riff(vp8x(FLAG_ALPHA) + ALPH + VP8), "VP8X"},
        // Without the animation flag decoders read the still picture alone.
        {"still picture: ANIM and ANMF go", riff(vp8x(FLAG_ALPHA) + ALPH + VP8 + ANIM + ANMF1),
         riff(vp8x(FLAG_ALPHA) + ALPH + VP8), "ANIM | ANMF"},
        {"still picture: frames before it go, and VP8X with them", riff(vp8x(FLAG_XMP) + ANIM + ANMF1 + VP8L + XMP),
         riff(VP8L), "VP8X | ANIM | ANMF | XMP "},
        // A file without VP8X is one image chunk: nothing after it is read.
        {"simple file: chunks after the image go", riff(VP8 + EXIF + wchunk("VP8 ", "hidden picture")), riff(VP8),
         "EXIF | VP8 "},
        {"simple file: ICCP goes whatever the choices", riff(ICCP + VP8L), riff(VP8L), "ICCP"},
        {"RIFF size smaller than the file", riff(VP8) + EXIF, riff(VP8), "trailing data"},
        {"leftover bytes inside the RIFF chunk", riff(VP8 + "abc"), riff(VP8), "leftover bytes"},
        {"header alone", riff(""), riff(""), ""},
        // A file cut short keeps its image data and says it is as much
        // longer than its bytes as before.
        {"cut short inside the image data",
         ("RIFF" + le32(4 + 18 + XMP.size() + 8 + 1000) + "WEBP" + vp8x(FLAG_ALPHA | FLAG_XMP) + XMP + "ALPH" + le32(1000) + "xyz"),
         ("RIFF" + le32(4 + 18 + 8 + 1000) + "WEBP" + vp8x(FLAG_ALPHA) + "ALPH" + le32(1000) + "xyz"), "XMP "},
        // A chunk type of other bytes is no picture when every size frames
        // its chunk and the picture is there.
        {"chunk type with zero bytes", riff(VP8 + wchunk(lit("\0\0\0\0"), "x")), riff(VP8), "\\x00\\x00\\x00\\x00"},
        {"chunk type with a control byte, before the image",
         riff(vp8x(FLAG_ALPHA | FLAG_EXIF | FLAG_XMP) + EXIF + wchunk("\x07" "ab\\", "gps") + ALPH + VP8 + XMP),
         riff(vp8x(FLAG_ALPHA) + ALPH + VP8), "EXIF | \\x07ab\\x5C | XMP "},
        {"chunk type with a control byte in an animation", riff(vp8x(FLAG_ANIMATION) + ANIM + ANMF1 + wchunk("\x7f" "abc", "")),
         riff(vp8x(FLAG_ANIMATION) + ANIM + ANMF1), "\\x7Fabc"},
        {"RIFF size ends inside a chunk header of a file cut short",
         "RIFF" + le32(4 + VP8.size() + 8 + 100) + "WEBP" + VP8 + "EXI", "RIFF" + le32(4 + VP8.size() + 8 + 100 - 3) + "WEBP" + VP8,
         "leftover bytes"},
        {"odd last chunk whose pad byte the file lacks",
         "RIFF" + le32(4 + 8 + 9) + "WEBP" + ODD_VP8.substr(0, 17), "RIFF" + le32(4 + 8 + 9) + "WEBP" + ODD_VP8.substr(0, 17), ""},
    };
    // Every row here has to plan without an error. Inputs that must be refused belong in a
    // DamageCase table, because checkCases ends the test at the first refusal.
    checkCases(std::begin(cases), std::end(cases), vantelle::Format::Webp);
}

// A frame is a chunk that holds chunks, so removing something inside it changes two sizes, the
// frame's and the RIFF chunk's. The rows compare whole files and so check both.
TEST_CASE("webp: an animation frame keeps its ALPH and image chunk, its size follows")
{
    // Stand in for the 16 bytes that open each frame. They must come through unchanged, and their
    // different fill tells the first frame from the second.
    const Bytes header1(16, '\1'), header2(16, '\2');
    // The start shared by all rows: VP8X with the animation flag, then ANIM, 18 + 14 = 32 bytes.
    const Bytes anim = vp8x(FLAG_ANIMATION) + ANIM;
    // Sets the frame's size and pad byte from whatever payload a row gives it.
    const auto anmf = [](const Bytes &payload) { return wchunk("ANMF", payload); };
    // An odd payload: the last chunk's pad byte is the ANMF's.
    const Bytes oddVp8 = ODD_VP8.substr(0, ODD_VP8.size() - 1);
    // Written without a pad byte of its own, because the one wchunk gives the odd frame serves for
    // it. After VP8 the payload is 16 + 24 + 11 = 51 bytes and gets a pad byte; once this EXIF is
    // gone it is 40 bytes and must have none.
    const Bytes oddExif = "EXIF" + le32(3) + "GPS";
    // 128 bytes in all, with XMP ahead of the image chunk. The row that uses it drops the last 10
    // bytes, which leaves 6 of the 16 bytes of image data. With XMP's 36 bytes removed, the RIFF
    // size must go from 120 to 84 and the frame size from 76 to 40, both still counting the 10
    // bytes that are not there.
    const Bytes cut = riff(anim + anmf(header1 + XMP + VP8));
    const CleanCase cases[] = {
        {"EXIF, XMP and unknown chunks in a frame go",
         riff(anim + ANMF1 + anmf(header2 + EXIF + ALPH + XMP + VP8 + wchunk("ABCD", "x"))),
         riff(anim + ANMF1 + anmf(header2 + ALPH + VP8)), "EXIF in frame 2 | XMP  in frame 2 | ABCD in frame 2"},
        {"a second ALPH and image chunk go", riff(anim + anmf(header1 + ALPH + VP8L + ALPH + VP8)),
         riff(anim + anmf(header1 + ALPH + VP8L)), "ALPH in frame 1 | VP8  in frame 1"},
        {"an odd last chunk goes with the frame's pad byte", riff(anim + anmf(header1 + VP8 + oddExif)),
         riff(anim + anmf(header1 + VP8)), "EXIF in frame 1"},
        {"an odd image chunk keeps the frame's pad byte", riff(anim + anmf(header1 + EXIF + oddVp8)),
         riff(anim + anmf(header1 + oddVp8)), "EXIF in frame 1"},
        {"leftover bytes in a frame", riff(anim + anmf(header1 + VP8 + "abc")), riff(anim + anmf(header1 + VP8)),
         "leftover bytes in frame 1"},
        {"a chunk type of other bytes in a framed frame", riff(anim + anmf(header1 + wchunk("\x01" "abc", "") + VP8)),
         riff(anim + anmf(header1 + VP8)), "\\x01abc in frame 1"},
        {"a frame too short for its header stays", riff(anim + wchunk("ANMF", "short") + ANMF1),
         riff(anim + wchunk("ANMF", "short") + ANMF1), ""},
        // Cut short: the frame and the RIFF chunk still say they are as much
        // longer than their bytes as before.
        {"cut short inside a frame's image chunk", cut.substr(0, cut.size() - 10),
         "RIFF" + le32(std::uint32_t(cut.size() - 8 - XMP.size())) + "WEBP" + anim + "ANMF"
             + le32(std::uint32_t(16 + VP8.size())) + header1 + VP8.substr(0, VP8.size() - 10),
         "XMP  in frame 1"},
    };
    checkCases(std::begin(cases), std::end(cases), vantelle::Format::Webp);

    // Inside a frame, a cut image chunk is kept but a cut metadata chunk is refused. The last row
    // cuts after the 12 byte file header, the animation start, 24 bytes of ANMF and frame header,
    // the whole VP8 chunk and 9 bytes of EXIF, which is its header and one byte of payload. In the
    // first row a chunk claims 100 bytes where the frame has 4 left.
    const DamageCase damaged[] = {
        {"a chunk in a frame runs past the frame's end", riff(anim + anmf(header1 + EXIF + "VP8 " + le32(100) + "abcd")),
         "VP8  chunk runs past the end of its frame"},
        {"a chunk type of other bytes in a frame without image", riff(anim + anmf(header1 + wchunk("\x01" "abc", "") + ALPH)),
         "chunk type is not four characters"},
        {"cut short inside EXIF in a frame", riff(anim + anmf(header1 + VP8 + EXIF)).substr(0, 12 + anim.size() + 24 + VP8.size() + 9),
         "EXIF chunk runs past the end of the file"},
    };
    checkDamage(std::begin(damaged), std::end(damaged));
}

// The counterpart of the cleaning table: here the structure cannot be followed, or following it
// might drop the picture, so the file must be refused and not cut down to a guess.
TEST_CASE("webp: hostile and damaged files are refused, never read past their end")
{
    // Grows into a file with more chunks than a plan may have pieces. It starts with a valid VP8X,
    // so that the number of chunks is what it is refused for.
    Bytes many = vp8x(FLAG_ALPHA);
    // The <= gives one round more than MaxPieces, and each round adds two chunks of different
    // types.
    for (std::size_t i = 0; i <= vantelle::Plan::MaxPieces; ++i)
        many += ALPH + wchunk("JUNK", "");
    // The size 0xFFFFFFFF tests the arithmetic: header, payload and pad byte add up to
    // 0x100000008, which in 32 bits would wrap to 8 and seem to fit. In the row whose size frames
    // nothing, 3 bytes and a pad byte swallow the letters "ALPH", so the next chunk header would
    // be read from the middle of that chunk. The type is written as two literals because a hex
    // escape would otherwise take the digits after it as its own.
    const DamageCase cases[] = {
        {"chunk type with a control byte, and no picture", riff(vp8x(FLAG_EXIF) + wchunk("\x07" "000", "") + EXIF),
         "chunk type is not four characters"},
        {"chunk type with a control byte in a file cut short",
         riff(vp8x(FLAG_ALPHA) + wchunk("\x07" "000", "abcd") + ALPH + VP8).substr(0, 12 + 18 + 12 + ALPH.size() + 12),
         "chunk type is not four characters"},
        {"chunk type with a control byte whose size frames nothing",
         riff(vp8x(FLAG_ALPHA) + "\x07" "000" + le32(3) + ALPH + VP8), "chunk type is not four characters"},
        {"EXIF whose size runs past the end", "RIFF" + le32(0xFFFFFFF0) + "WEBP" + VP8 + "EXIF" + le32(0xFFFFFFFF) + "MM",
         "EXIF chunk runs past the end of the file"},
        {"XMP cut short by the file", riff(vp8x(FLAG_XMP) + VP8 + XMP).substr(0, 12 + 18 + VP8.size() + 10),
         "XMP  chunk runs past the end of the file"},
        {"RIFF size ends inside the image data while the file goes on",
         "RIFF" + le32(4 + 10) + "WEBP" + VP8 + EXIF, "VP8  chunk runs past the end of the RIFF chunk"},
        {"RIFF size smaller than its header", "RIFF" + le32(2) + "WEBP" + VP8, "RIFF size is smaller than its header"},
        {"VP8X too short to hold its flags", riff(wchunk("VP8X", "\x08\0\0\0") + VP8 + EXIF), "VP8X chunk is too short"},
        {"more pieces than a plan may hold", riff(many), "too many chunks"},
    };
    checkDamage(std::begin(cases), std::end(cases));

    // A RIFF size that ends inside the image chunk's header, or before it,
    // while the file goes on: the picture is not left out as trailing data.
    for (const Bytes &before : {Bytes(), vp8x(FLAG_ICC) + ICCP}) {
        // into is how many bytes of the image chunk the RIFF size still covers: 0 ends right
        // before it, 1 to 7 end inside its 8 byte header, and 8 to 11 cover the header and up to 3
        // of its 16 bytes of data.
        for (std::uint32_t into = 0; into < 12; ++into) {
            CAPTURE(into);
            // With nothing before the image and into = 5 the size is 9, so the RIFF chunk ends at
            // byte 17, five bytes into the header that starts at byte 12. The VP8 and EXIF chunks
            // follow whole in every round.
            const Bytes file = "RIFF" + le32(std::uint32_t(4 + before.size() + into)) + "WEBP" + before + VP8 + EXIF;
            // The expected message follows from into alone. It must be the same whether or not
            // VP8X and ICCP come first.
            const DamageCase c = {"RIFF size ends in the image chunk", file,
                                  into == 0 ? "RIFF chunk ends before the image"
                                      : into < 8 ? "RIFF size ends inside a chunk header"
                                               : "VP8  chunk runs past the end of the RIFF chunk"};
            // Passes the single case as a range of one element.
            checkDamage(&c, &c + 1);
        }
    }

    // Every prefix of a full file plans or is refused, within its bytes.
    const Bytes full = riff(vp8x(FLAG_ICC | FLAG_ALPHA | FLAG_EXIF | FLAG_XMP) + ICCP + ALPH + ODD_VP8 + EXIF + XMP);
    // n runs up to and including the full size, so the empty file and the whole file are tried as
    // well.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        CAPTURE(n);
        std::error_code error;
        // substr makes a string of just n bytes, so the planner is given no more of the file than
        // the prefix it is to judge.
        const vantelle::Plan plan = planOf(full.substr(0, n), error);
        // Three outcomes are allowed: too short to hold the header means not an image, and any
        // longer prefix is either planned with every byte accounted for or refused as damaged.
        // Which of the last two applies depends on where the cut falls, so it is not fixed here.
        if (n < HEADER_SIZE)
            CHECK(error == CleanError::NotAnImage);
        else if (!error)
            CHECK(partitionError(plan) == "");
        else
            CHECK(error == CleanError::Damaged);
    }
}

// A kept profile is the source's own chunk, but a kept orientation is a newly written EXIF chunk
// holding nothing else from the source. The rows check where each ends up, that the VP8X flags
// match, and how the plan lists them.
TEST_CASE("webp: keeping the orientation and the colour profile")
{
    // Builds 26 bytes of TIFF data: an 8 byte header, the entry count, one 12 byte entry and a
    // zero offset that ends the list. The value is 16 bits wide and two zero bytes fill up its
    // field. The offset 8 counts from "MM", not from the start of the payload, so a prefix does
    // not change it.
    const auto exifWith = [](int orientation, const Bytes &prefix) {
        // IFD0 of one Orientation entry, big-endian.
        return wchunk("EXIF", prefix + lit("MM\0*") + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1)
                                  + be16(unsigned(orientation)) + be16(0) + be32(0));
    };
    // Describes the chunk the planner is expected to write. The width and height are the defaults
    // of vp8x above and must stay equal to them, or the expected bytes would no longer match the
    // files in the table.
    vantelle::MinimalExif minimal;
    minimal.orientation = 6;
    minimal.jpeg = false;
    minimal.width = 64;
    minimal.height = 48;
    // The expected chunk comes from the library's own writer, so the rows below check its place,
    // its flag and the sizes around it. What the chunk itself says is checked by exiftool in the
    // test of real files.
    const std::vector<std::uint8_t> made = vantelle::webpExifChunk(minimal);
    const Bytes newExif(made.begin(), made.end());
    // The size field must equal all bytes after the 8 byte header. That holds only when the
    // payload is even, since a pad byte would be in the length but not in the field.
    CHECK(newExif.substr(0, 8) == "EXIF" + le32(std::uint32_t(newExif.size() - 8)));

    // Like CleanCase, with the choices the plan is made with and a text that lists the kept parts
    // instead of the removed ones.
    struct Case {
        const char *name;
        Bytes input;
        PlanChoices choices;
        Bytes expected;
        // The kept parts in the plan's order, separated by blanks, each as "kept" or "written",
        // its label, "+" and its size in bytes with the chunk header.
        std::string kept;
    };
    // The first member keeps the orientation, the second the colour profile.
    const PlanChoices orientation{true, false}, colour{false, true}, both{true, true};
    const std::string written = "written Exif orientation 6+" + std::to_string(newExif.size());
    // A profile header (zeros), one tag entry and its 'desc' tag.
    const Bytes namedProfile = Bytes(128, '\0') + be32(1) + "desc" + be32(144) + be32(24) + lit("desc\0\0\0\0") + be32(12)
        + lit("Camera \x01 42\0");
    // In the named profile above, the tag's data starts at 128 + 4 + 12 = 144, after the header,
    // the count and the one entry. Its length is 24: 8 bytes of type and zeros, a 4 byte count and
    // 12 bytes of text with the final zero. The control byte in the text must be listed as "?".
    // Orientation 1 is the normal position, so there is nothing to write and VP8X can go as well.
    const Case cases[] = {
        {"orientation 6 written after the image data, its flag set",
         riff(vp8x(FLAG_EXIF | FLAG_XMP) + VP8 + exifWith(6, "") + XMP), orientation, riff(vp8x(FLAG_EXIF) + VP8 + newExif),
         written},
        {"an EXIF written like a JPEG's APP1 is read too", riff(vp8x(FLAG_EXIF) + VP8 + exifWith(6, lit("Exif\0\0"))),
         orientation, riff(vp8x(FLAG_EXIF) + VP8 + newExif), written},
        {"after the last animation frame", riff(vp8x(FLAG_ANIMATION | FLAG_EXIF) + ANIM + ANMF1 + exifWith(6, "") + ANMF2),
         orientation, riff(vp8x(FLAG_ANIMATION | FLAG_EXIF) + ANIM + ANMF1 + ANMF2 + newExif), written},
        {"orientation 1 writes nothing", riff(vp8x(FLAG_EXIF) + VP8 + exifWith(1, "")), both, riff(VP8), ""},
        {"a file without VP8X has nowhere to keep it", riff(VP8 + exifWith(6, "")), both, riff(VP8), ""},
        {"image data cut short: nothing is written after it",
         "RIFF" + le32(4 + 18 + 8 + 500) + "WEBP" + vp8x(FLAG_ALPHA) + "ALPH" + le32(500) + "xy", orientation,
         "RIFF" + le32(4 + 18 + 8 + 500) + "WEBP" + vp8x(FLAG_ALPHA) + "ALPH" + le32(500) + "xy", ""},
        {"ICCP stays with its flag", riff(vp8x(FLAG_ICC | FLAG_XMP) + ICCP + VP8 + XMP), colour,
         riff(vp8x(FLAG_ICC) + ICCP + VP8), "kept ICCP+" + std::to_string(ICCP.size())},
        {"both", riff(vp8x(FLAG_ICC | FLAG_EXIF | FLAG_XMP) + ICCP + VP8 + exifWith(6, "") + XMP), both,
         riff(vp8x(FLAG_ICC | FLAG_EXIF) + ICCP + VP8 + newExif), "kept ICCP+" + std::to_string(ICCP.size()) + " " + written},
        {"a kept profile is listed with its own description",
         riff(vp8x(FLAG_ICC) + wchunk("ICCP", namedProfile) + VP8L), colour, riff(vp8x(FLAG_ICC) + wchunk("ICCP", namedProfile) + VP8L),
         "kept ICCP \"Camera ? 42\"+" + std::to_string(wchunk("ICCP", namedProfile).size())},
        {"the orientation is not kept without its choice", riff(vp8x(FLAG_EXIF) + VP8 + exifWith(6, "")), colour, riff(VP8), ""},
    };
    for (const Case &c : cases) {
        INFO("case: ", c.name);
        std::error_code error;
        const vantelle::Plan plan = planWith(c.input, c.choices, error);
        REQUIRE_FALSE(error);
        const Bytes out = outputOf(plan, c.input);
        CHECK(toHex(out) == toHex(c.expected));
        // Puts the kept parts into the same text form as the kept member of the case. An empty
        // list gives "".
        std::string kept;
        for (const vantelle::KeptPart &part : plan.kept)
            kept += (kept.empty() ? "" : " ") + std::string(part.how == vantelle::KeptPart::How::Kept ? "kept " : "written ")
                + part.label + "+" + std::to_string(part.size);
        CHECK(kept == c.kept);
        std::error_code again;
        // Planned again with the same choices: the chunk just written has to be read back as the
        // same orientation and replaced by identical bytes, and a kept profile has to stay once
        // more.
        const vantelle::Plan second = planWith(out, c.choices, again);
        REQUIRE_FALSE(again);
        CHECK(toHex(outputOf(second, out)) == toHex(out));
    }
}

// ---------------------------------------------------------------- GIF

TEST_CASE("gif: whole blocks go, every byte that stays is unchanged")
{
    // The smallest whole file of these parts, 19 + 15 + 1 = 35 bytes. It serves as the expected
    // output wherever everything extra has to go.
    const Bytes image = GIF_SCREEN + IMAGE + TRAILER;
    // 60 sub-blocks of 255 bytes, 15300 bytes of text. Each is filled with one letter, starting
    // again at "a" after 26 blocks, and the final 00 ends the comment.
    const Bytes longComment = hex("21 fe") + [] {
        Bytes blocks;
        for (int i = 0; i < 60; ++i)
            blocks += hex("ff") + Bytes(255, char('a' + i % 26));
        return blocks;
    }() + hex("00");
    // In the NETSCAPE2.0 row with mixed sub-blocks, the first count of 5 stays. "Alice" before it
    // is one removed run; "GPS", the buffer size, the repeated equal count and an unknown
    // sub-block after it are a second run, hence two equal labels. A block cut short after a whole
    // image is dropped and a trailer is written to end the file, but a file that merely lacks its
    // trailer gets none.
    const CleanCase cases[] = {
        {"clean file unchanged", image, image, ""},
        {"comment before the image", GIF_SCREEN + COMMENT + IMAGE + TRAILER, image, "comment"},
        {"comment between graphic control and its image", GIF_SCREEN + GCE + COMMENT + IMAGE + TRAILER,
         GIF_SCREEN + GCE + IMAGE + TRAILER, "comment"},
        {"comment of many sub-blocks", GIF_SCREEN + longComment + IMAGE + TRAILER, image, "comment"},
        {"comment without sub-blocks", GIF_SCREEN + hex("21 fe 00") + IMAGE + TRAILER, image, "comment"},
        // Of a kept extension only what decoders read stays.
        {"graphic control with sub-blocks after its 4 bytes",
         GIF_SCREEN + hex("21 f9 04 04 0a00 00") + hex("05") + "Alice" + hex("03") + "GPS" + hex("00") + IMAGE + TRAILER,
         GIF_SCREEN + GCE + IMAGE + TRAILER, "extra data in graphic control"},
        {"NETSCAPE2.0 keeps its loop count, nothing else",
         GIF_SCREEN + hex("21 ff 0b") + "NETSCAPE2.0" + hex("05") + "Alice" + hex("03 01 0500") + hex("03") + "GPS"
             + hex("05 02 00100000") + hex("03 01 0500") + hex("03 07 0000") + hex("00") + GCE + IMAGE + TRAILER,
         GIF_SCREEN + hex("21 ff 0b") + "NETSCAPE2.0" + hex("03 01 0500") + hex("00") + GCE + IMAGE + TRAILER,
         "extra data in NETSCAPE2.0 | extra data in NETSCAPE2.0"},
        {"ANIMEXTS1.0 with a loop sub-block of the wrong size", GIF_SCREEN + application("ANIMEXTS1.0", hex("01 0300 41"))
             + IMAGE + TRAILER, GIF_SCREEN + hex("21 ff 0b") + "ANIMEXTS1.0" + hex("00") + IMAGE + TRAILER,
         "extra data in ANIMEXTS1.0"},
        {"short graphic control alone stays", GIF_SCREEN + hex("21 f9 03 04 0a00 00") + IMAGE + TRAILER,
         GIF_SCREEN + hex("21 f9 03 04 0a00 00") + IMAGE + TRAILER, ""},
        {"empty graphic control stays", GIF_SCREEN + hex("21 f9 00") + IMAGE + TRAILER,
         GIF_SCREEN + hex("21 f9 00") + IMAGE + TRAILER, ""},
        {"NETSCAPE2.0 cut short in a sub-block after its loop count",
         GIF_SCREEN + IMAGE + hex("21 ff 0b") + "NETSCAPE2.0" + hex("03 01 0000") + hex("05") + "Al",
         GIF_SCREEN + IMAGE + hex("21 ff 0b") + "NETSCAPE2.0" + hex("03 01 0000") + hex("00"),
         "extra data in NETSCAPE2.0 (cut short)"},
        {"XMP and ICC application extensions", GIF_SCREEN + GIF_XMP + GIF_ICC + IMAGE + TRAILER, image,
         "application XMP DataXMP | application ICCRGBG1012"},
        {"playback extensions and graphic control stay",
         GIF_SCREEN + NETSCAPE + ANIMEXTS + GCE + IMAGE + GCE + IMAGE_LCT + TRAILER,
         GIF_SCREEN + NETSCAPE + ANIMEXTS + GCE + IMAGE + GCE + IMAGE_LCT + TRAILER, ""},
        // Rendered text in name only: no decoder in use draws it.
        {"plain text goes like a comment", GIF_SCREEN + GCE + PLAIN_TEXT + GCE + IMAGE + PLAIN_TEXT + TRAILER,
         GIF_SCREEN + GCE + GCE + IMAGE + TRAILER, "plain text | plain text"},
        {"zero bytes between blocks go", GIF_SCREEN + IMAGE + hex("00 00") + GCE + IMAGE + hex("00") + TRAILER,
         GIF_SCREEN + IMAGE + GCE + IMAGE + TRAILER, "stray bytes | stray bytes"},
        // The picture is whole before the cut block: the trailer ends it.
        {"cut short inside a comment after the image", GIF_SCREEN + IMAGE + hex("21 fe 05") + "abc",
         GIF_SCREEN + IMAGE + TRAILER, "comment (cut short)"},
        {"cut short after an extension's introducer", GIF_SCREEN + IMAGE + hex("21"), GIF_SCREEN + IMAGE + TRAILER,
         "extension (cut short)"},
        {"cut short inside XMP between frames", GIF_SCREEN + IMAGE + GIF_XMP.substr(0, 40),
         GIF_SCREEN + IMAGE + TRAILER, "application XMP DataXMP (cut short)"},
        {"private application extensions go, named by their identifier",
         GIF_SCREEN + application("ImageMagick", "gamma=1") + application(lit("\0\0\0\0\0\0\0\0\0\0\0"), "x")
             + application("NETSCAPE", "short id") + IMAGE + TRAILER,
         image, "application ImageMagick | application \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00 | application extension"},
        {"unknown extension label", GIF_SCREEN + hex("21 2a 03 616263 00") + IMAGE + TRAILER, image, "extension 2A"},
        {"trailing data after the trailer", image + "appended secret" + TRAILER, image, "trailing data"},
        {"no trailer: nothing is added", GIF_SCREEN + COMMENT + IMAGE, GIF_SCREEN + IMAGE, "comment"},
        {"GIF87a without a global colour table", GIF87_SCREEN + IMAGE_LCT + TRAILER, GIF87_SCREEN + IMAGE_LCT + TRAILER, ""},
        // A file cut short keeps its image data.
        {"cut short inside the image data", GIF_SCREEN + COMMENT + IMAGE.substr(0, 13), GIF_SCREEN + IMAGE.substr(0, 13),
         "comment"},
        {"cut short inside the image descriptor", GIF_SCREEN + IMAGE.substr(0, 5), GIF_SCREEN + IMAGE.substr(0, 5), ""},
        {"cut short inside a graphic control", GIF_SCREEN + COMMENT + GCE.substr(0, 4),
         GIF_SCREEN + GCE.substr(0, 4), "comment"},
        {"cut short inside the colour table", GIF_SCREEN.substr(0, 16), GIF_SCREEN.substr(0, 16), ""},
        {"signature alone", "GIF89a", "GIF89a", ""},
    };
    checkCases(std::begin(cases), std::end(cases), vantelle::Format::Gif);

    // With the colour choice the ICC profile stays, listed as kept.
    std::error_code error;
    // The comment stands right behind the profile, so the plan has to keep one extension and
    // remove its neighbour.
    const Bytes withIcc = GIF_SCREEN + GIF_ICC + COMMENT + IMAGE + TRAILER;
    const vantelle::Plan plan = planWith(withIcc, PlanChoices{false, true}, error);
    REQUIRE_FALSE(error);
    CHECK(toHex(outputOf(plan, withIcc)) == toHex(GIF_SCREEN + GIF_ICC + IMAGE + TRAILER));
    // Must hold before the element is read in the next line.
    REQUIRE(plan.kept.size() == 1);
    CHECK(plan.kept[0].label == "application ICCRGBG1012");
    CHECK(labelsOf(plan) == "comment");
}

TEST_CASE("gif: hostile and damaged files are refused, never read past their end")
{
    // Grows into a file with more blocks than a plan may have pieces.
    Bytes many = GIF_SCREEN;
    // A graphic control, which stays, and an empty comment, which goes, take turns, so
    // neighbouring blocks cannot be joined into one longer piece.
    for (std::size_t i = 0; i <= vantelle::Plan::MaxPieces; ++i)
        many += GCE + hex("21 fe 00");
    // A cut comment is refused here but accepted after a whole image, where the picture is known
    // to be complete. The comment of length ff claims 255 bytes where 16 follow. For the differing
    // loop counts, the first 18 bytes of the NETSCAPE block leave out its terminator, so a second
    // sub-block with count 3 can follow the one with count 0.
    const DamageCase cases[] = {
        // Before any whole image, a cut block may hold the image.
        {"comment whose sub-blocks never end", GIF_SCREEN + hex("21 fe 05") + "abc", "comment runs past the end of the file"},
        // Decoders disagree on what such a control block says.
        {"graphic control of 5 bytes", GIF_SCREEN + hex("21 f9 05 04 0a00 00 41 00") + IMAGE + TRAILER,
         "graphic control of 5 bytes, not 4"},
        {"short graphic control followed by more", GIF_SCREEN + hex("21 f9 03 04 0a00 05") + "Alice" + hex("00") + IMAGE + TRAILER,
         "graphic control of 3 bytes, followed by more"},
        {"looping sub-blocks that differ", GIF_SCREEN + application("NETSCAPE2.0", hex("01 0000")).substr(0, 18)
             + hex("03 01 0300 00") + IMAGE + TRAILER, "NETSCAPE2.0 loop counts differ"},
        {"comment that swallows the rest", GIF_SCREEN + hex("21 fe ff") + IMAGE + TRAILER, "comment runs past the end of the file"},
        {"XMP cut short", GIF_SCREEN + GIF_XMP.substr(0, 40), "application XMP DataXMP runs past the end of the file"},
        {"comment cut short after a graphic control", GIF_SCREEN + GCE + hex("21 fe 05") + "abc", "comment runs past the end of the file"},
        {"a byte that starts no block", GIF_SCREEN + IMAGE + hex("01 2c"), "unknown block type 0x01"},
        {"zero bytes, then a byte that starts no block", GIF_SCREEN + IMAGE + hex("00 00 80"), "unknown block type 0x80"},
        {"a second header where a block should start", GIF_SCREEN + IMAGE + GIF_SCREEN + IMAGE + TRAILER, "unknown block type 0x47"},
        {"more pieces than a plan may hold", many + TRAILER, "too many blocks"},
    };
    checkDamage(std::begin(cases), std::end(cases));

    // Every prefix of a full file plans or is refused, within its bytes.
    const Bytes full = GIF_SCREEN + NETSCAPE + COMMENT + GCE + IMAGE + GIF_XMP + IMAGE_LCT + TRAILER + "x";
    // From the empty file to the whole one, whose last byte "x" lies behind the trailer, so that
    // the final round also has trailing data to account for.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        CAPTURE(n);
        std::error_code error;
        const vantelle::Plan plan = planOf(full.substr(0, n), error);
        // Below 6 bytes the signature is not whole and the file is no image. From 6 bytes on, a
        // prefix is either planned without a gap or refused as damaged.
        if (n < 6)
            CHECK(error == CleanError::NotAnImage);
        else if (!error)
            CHECK(partitionError(plan) == "");
        else
            CHECK(error == CleanError::Damaged);
    }
}

// Data behind the picture is removed whatever it is; what it starts with decides only the label,
// so that a user sees when a whole photo or video was attached.
TEST_CASE("webp and gif: what follows the picture goes, listed by what it is")
{
    using namespace std::string_literals;
    const Bytes gif = GIF_SCREEN + IMAGE + TRAILER;
    // The s suffix keeps the zero bytes, at which a plain literal would end. The ftyp boxes say
    // 0x18 = 24 bytes: size, type, main brand, version and two more brands of 4 bytes each. A size
    // of 8 leaves no room for a brand, so that tail gets the general label, as do the HEIC and
    // AVIF brands.
    const std::pair<Bytes, const char *> tails[] = {
        {"\xFF\xD8\xFF\xE1\0\x10" "Exif\0\0MM\0*"s, "appended JPEG image"},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "appended PNG image"},
        {"\0\0\0\x18" "ftypmp42\0\0\0\0isommp42"s, "appended MP4 video"},
        {"\0\0\0\x18" "ftypisom\0\0\0\0isomiso2"s, "appended MP4 video"},
        {"\0\0\0\x18" "ftypheic\0\0\0\0mif1heic"s, "trailing data"},
        {"\0\0\0\x18" "ftypavif\0\0\0\0mif1avif"s, "trailing data"},
        {"\0\0\0\x08" "ftypmp42\0\0\0\0"s, "trailing data"}, // an ftyp too small for its brands
        {"\xFF\xD8"s, "trailing data"},
        {"appended secret"s, "trailing data"},
    };
    for (const auto &[tail, label] : tails) {
        INFO("tail: ", toHex(tail));
        // The same tail behind both formats must get the same label, and each file must come out
        // as if nothing had been appended.
        const CleanCase cases[] = {
            {"after the RIFF chunk", riff(VP8) + tail, riff(VP8), label},
            {"after the GIF trailer", gif + tail, gif, label},
        };
        // checkCases expects one format for its whole range, so each of the two cases is passed on
        // its own.
        checkCases(cases, cases + 1, vantelle::Format::Webp);
        checkCases(cases + 1, cases + 2, vantelle::Format::Gif);
    }
}

TEST_CASE("webp and gif are told by content, and the messages name them")
{
    using namespace std::string_literals; // literals with their zero bytes
    // The s suffix matters here too: without it the RIFF rows would end at the first zero byte of
    // the size field, before "WEBP".
    const std::pair<Bytes, vantelle::Format> cases[] = {
        {"RIFF\x10\0\0\0WEBPVP8 "s, vantelle::Format::Webp},
        {"GIF87a\x01\0"s, vantelle::Format::Gif},
        {"GIF89a"s, vantelle::Format::Gif},
        {"GIF88a\x01\0"s, vantelle::Format::Unknown},
        {"RIFF\x10\0\0\0WAVEfmt "s, vantelle::Format::Unknown},
        {"RIFF\x10\0\0\0WEB"s, vantelle::Format::Unknown}, // shorter than the RIFF header
        // Also a HEIF ftyp box by its first eight bytes, but one of 1.3 GB:
        // WebP is told first.
        {"RIFFftypWEBPmif1"s, vantelle::Format::Webp},
    };
    for (const auto &[b, format] : cases) {
        INFO("case: ", b);
        // The detector gets at most FormatProbeSize bytes, even when the sample is longer.
        CHECK(vantelle::detectFormat(data(b), std::min<std::size_t>(b.size(), vantelle::FormatProbeSize)) == format);
    }
    // "WEBP" stands in bytes 8 to 11, behind "RIFF" and the size, so a shorter probe could not
    // tell a WebP file from a WAV file.
    CHECK(vantelle::FormatProbeSize >= 12);
    for (const char *name : {"a.webp", "a.WEBP", "a.WebP", "a.gif", "a.GIF", "a.Gif"})
        CHECK(vantelle::hasImageSuffix(name));
    // The name alone counts, not a dot in a folder above it.
    for (const char *name : {"a.bmp", "a.webp.txt", "a.gifv", "webp", "album.webp/photo"})
        CHECK_FALSE(vantelle::hasImageSuffix(name));
}

// ---------------------------------------------------------------- real files and tools

#ifndef _WIN32
#include <unistd.h>

namespace {

// command -v prints one line for each tool it finds, so eight lines mean that all eight are there.
// A tool added to the list needs the number raised with it.
bool haveTools()
{
    return commandOutput("for t in webpmux webpinfo dwebp exiftool convert gifsicle cwebp img2webp; do command -v $t; done | wc -l") == "8\n";
}

// The WebP and GIF files make-webp-gif-files.sh made for this build folder
// (the target webp_gif_files, which ctest builds first): the encoders run
// once, not on every run.
fs::path madeFiles()
{
    // The stamp lies beside the folder and not in it, so checkRealFiles does not meet it when it
    // lists the folder as test files.
    const fs::path made = fs::u8path(VANTELLE_WEBPGIF_FILES);
    REQUIRE_MESSAGE(fs::exists(made.string() + ".stamp"),
                    "no files made in ", made.string(), ": build the target webp_gif_files");
    return made;
}

// The pixels of a WebP file as dwebp decodes them (PAM); of an animation,
// every frame's, taken out with webpmux (Debian 12's webp has no
// anim_dump). Empty when it cannot decode.
Bytes webpFrames(const fs::path &file, const fs::path &work)
{
    // Set by commandOutput; the loop below uses it to tell whether webpmux wrote the frame.
    int status = 0;
    const std::string info = commandOutput("webpmux -info " + shellQuoted(file) + " 2>/dev/null", status);
    // The 18 added below is the length of this text, so atoi starts at the number itself. When the
    // text is missing, frames is 0 and the file is read as a still picture.
    const std::size_t at = info.find("Number of frames: ");
    const int frames = at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 18);
    if (frames == 0)
        return commandOutput("dwebp -quiet -pam " + shellQuoted(file) + " -o - 2>/dev/null");
    Bytes all;
    // webpmux numbers frames from 1.
    for (int n = 1; n <= frames; ++n) {
        const fs::path frame = work / "frame.webp";
        // Each round writes to the same frame.webp. The status is checked before decoding, because
        // after a failed call the frame of the round before would still be there.
        commandOutput("webpmux -get frame " + std::to_string(n) + " " + shellQuoted(file) + " -o " + shellQuoted(frame) + " >/dev/null 2>&1",
            status);
        const Bytes pixels = status == 0 ? commandOutput("dwebp -quiet -pam " + shellQuoted(frame) + " -o - 2>/dev/null") : Bytes();
        // One frame that cannot be decoded empties the whole result, so a partly readable
        // animation is not taken for a shorter one.
        if (pixels.empty())
            return {};
        all += pixels;
    }
    return all;
}

// Every GIF (or WebP) frame as ImageMagick shows it, composed. ImageMagick reads its
// own application extension ("gamma=1") and would convert the colours by
// it; the colour space is set so that only the stored colours count.
Bytes gifFrames(const fs::path &file)
{
    // -coalesce draws each frame over the ones before it, so a lost disposal or position would
    // change the pixels and not only the frame data. The output is bare RGBA bytes, without any
    // header to compare.
    return commandOutput("convert " + shellQuoted(file) + " -set colorspace sRGB -coalesce rgba:- 2>/dev/null");
}

// webpmux's own cleaning: EXIF, XMP and ICC stripped in turn, each only when
// there (webpmux fails on what is not there).
Bytes webpmuxStripped(const fs::path &file, const fs::path &work)
{
    // Works on a copy, so the corpus file itself is left as it is.
    fs::copy_file(file, work / "cur.webp", fs::copy_options::overwrite_existing);
    for (const char *what : {"exif", "xmp", "icc"}) {
        int status = 0;
        commandOutput(std::string("webpmux -strip ") + what + " " + shellQuoted(work / "cur.webp") + " -o " + shellQuoted(work / "next.webp")
                + " >/dev/null 2>&1",
            status);
        // Only a successful strip replaces cur.webp; otherwise the next kind is stripped from the
        // file as it stands. The three results thus build on each other.
        if (status == 0)
            fs::rename(work / "next.webp", work / "cur.webp");
    }
    return readFile(work / "cur.webp");
}

} // namespace

namespace {

// Every corpus and made file of one format, cleaned: for WebP, webpmux
// agrees byte for byte, the pixels and the structure stay, no metadata is
// left, the choices keep what they say; for GIF, every frame stays and no
// metadata is left.
void checkRealFiles(vantelle::Format format)
{
    // Missing tools fail the test instead of letting it pass with nothing checked.
    if (!haveTools()) {
        FAIL("webp, exiftool, imagemagick or gifsicle is not installed (scripts/install-deps.sh test)");
        return;
    }
    const fs::path corpus = fs::u8path(VANTELLE_CORPUS_DIR);
    const fs::path made = madeFiles();
    // The process id is in the name because the WebP and the GIF test may run at the same time in
    // two processes, and each removes its folder at the end.
    const fs::path work = fs::temp_directory_path() / ("vantelle-webpgif-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "out");
    int status = 0;

    std::vector<fs::path> files;
    for (const fs::path &folder : {corpus / "webp", corpus / "gif", made}) {
        for (const auto &entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    }
    // directory_iterator gives entries in no fixed order; sorting makes each run go through the
    // files alike.
    std::sort(files.begin(), files.end());
    // Counts for the closing message: files of each format, outputs equal to webpmux's, and files
    // in which the choices kept something.
    std::size_t webps = 0, gifs = 0, oracle = 0, kept = 0;
    for (const fs::path &file : files) {
        INFO("file: ", file.string());
        const Bytes in = readFile(file);
        std::error_code error;
        // Every file is planned before the format is looked at, so the format comes from the
        // content and not from the folder. A file that is refused therefore fails both tests.
        const vantelle::Plan plan = planOf(in, error);
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        const bool webp = plan.format == vantelle::Format::Webp;
        REQUIRE((webp || plan.format == vantelle::Format::Gif));
        if (plan.format != format)
            continue;
        const fs::path out = work / "out" / file.filename();
        writeFile(out, outputOf(plan, in));
        // exiftool finds no Exif, XMP, ICC profile or comment.
        const std::string left = commandOutput("exiftool -a -G1 -s -q -q -EXIF:all -XMP:all -ICC_Profile:all -Comment "
                                     + shellQuoted(out));
        CHECK(left == "");
        if (webp) {
            ++webps;
            // webpinfo must both print nothing and end with status 0. The status belongs to this
            // call, so it has to be checked before another command sets it.
            CHECK(commandOutput("webpinfo -quiet " + shellQuoted(out) + " 2>&1", status) == "");
            CHECK(status == 0);
            const Bytes frames = webpFrames(file, work);
            // Without this, a source that cannot be decoded would give two empty results, and the
            // comparison after it would pass.
            CHECK(frames.size() > 0);
            // The inner brackets hand the macro a plain bool, so a failure does not try to print
            // two sets of pixels.
            CHECK((webpFrames(out, work) == frames));
            const Bytes stripped = webpmuxStripped(file, work);
            // webpmux keeps unknown chunks; the corpus and made files have none.
            CHECK(toHex(readFile(out)) == toHex(stripped));
            // Adds 1 when the bytes are equal and 0 when not.
            oracle += readFile(out) == stripped;

            // With both choices: the orientation and the profile as exiftool
            // reads them in the source, nothing more, the same pixels.
            const vantelle::Plan keeping = planWith(in, PlanChoices{true, true}, error);
            REQUIRE_FALSE(error);
            // A file with neither a profile nor an orientation worth writing has nothing to check
            // here.
            if (!keeping.kept.empty()) {
                ++kept;
                const fs::path both = work / "both.webp";
                writeFile(both, outputOf(keeping, in));
                CHECK(commandOutput("webpinfo -quiet " + shellQuoted(both) + " 2>&1", status) == "");
                CHECK((webpFrames(both, work) == frames));
                // -n gives numbers and -s3 the bare value, so orientation 6 is read as "6" and a
                // line end, and a missing one as "".
                const std::string tags = " -q -q -n -s3 -IFD0:Orientation ";
                const std::string orientation = commandOutput("exiftool" + tags + shellQuoted(file));
                // Orientation 1 is not written to the output, so for it exiftool must find none,
                // just as when the source has none. Any other value must come back the same.
                const std::string turned = orientation == "" || orientation == "1\n" ? "" : orientation;
                CHECK(commandOutput("exiftool" + tags + shellQuoted(both)) == turned);
                // Compares the profile itself, byte for byte. A source without one gives "" on
                // both sides.
                CHECK(commandOutput("exiftool -q -q -b -ICC_Profile " + shellQuoted(both)) == commandOutput("exiftool -q -q -b -ICC_Profile " + shellQuoted(file)));
                CHECK(commandOutput("exiftool -q -q -s3 -validate " + shellQuoted(both)) == "OK\n");
                // The written EXIF chunk may hold the orientation, but no position, maker notes or
                // thumbnail directory may have come along from the source.
                CHECK(commandOutput("exiftool -a -G1 -s -q -q -XMP:all -Comment -GPS:all -MakerNotes:all -IFD1:all " + shellQuoted(both)) == "");
            }
        } else {
            ++gifs;
            const Bytes frames = gifFrames(file);
            // As for WebP, two empty results must not count as equal.
            CHECK(frames.size() > 0);
            CHECK((gifFrames(out) == frames));
        }
    }
    if (format == vantelle::Format::Webp) {
        MESSAGE(webps, " WebP files (", oracle, " equal to webpmux's, ", kept, " keeping an orientation or a profile)");
        // A lower limit, so that an empty or incomplete corpus folder fails instead of passing
        // with few files or none. The GIF branch has its own limit.
        CHECK(webps >= 30);
    } else {
        MESSAGE(gifs, " GIF files");
        CHECK(gifs >= 35);
    }
    fs::remove_all(work);
}

} // namespace

// The two formats apart, so that ctest runs them side by side.
TEST_CASE("real WebP files: webpmux agrees byte for byte, the pixels and the structure stay, no metadata is left, "
          "the choices keep what they say")
{
    checkRealFiles(vantelle::Format::Webp);
}

TEST_CASE("real GIF files: every frame stays, no metadata is left")
{
    checkRealFiles(vantelle::Format::Gif);
}

namespace {

// Where the first top-level chunk of type starts in a WebP file held whole;
// npos when there is none.
std::size_t findChunk(const Bytes &file, const Bytes &type)
{
    // Starts behind "RIFF", the size and "WEBP". Only the top level is searched: a chunk inside a
    // frame is stepped over together with its ANMF.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        // Each byte is made unsigned first, since a char from 0x80 up may be negative and would
        // fill the higher bits with ones. The last byte is widened before the shift, because
        // moving it 24 places could run into the sign bit of an int.
        const std::uint32_t size = std::uint8_t(file[at + 4]) | std::uint8_t(file[at + 5]) << 8
            | std::uint8_t(file[at + 6]) << 16 | std::uint32_t(std::uint8_t(file[at + 7])) << 24;
        if (file.compare(at, 4, type) == 0)
            return at;
        // Steps over the header, the payload and the pad byte of an odd size: a size of 9 moves on
        // by 18.
        at += 8 + size + (size & 1);
    }
    return Bytes::npos;
}

// Returns the chunk with its header and pad byte, ready to be put in elsewhere. at must be the
// start of a chunk, so a result of findChunk has to be checked for npos first.
Bytes chunkAt(const Bytes &file, std::size_t at)
{
    const std::uint32_t size = std::uint8_t(file[at + 4]) | std::uint8_t(file[at + 5]) << 8
        | std::uint8_t(file[at + 6]) << 16 | std::uint32_t(std::uint8_t(file[at + 7])) << 24;
    return file.substr(at, 8 + size + (size & 1));
}

// Takes a copy and sets the RIFF size to everything after the first 8 bytes. It is needed after
// each insertion, or the added bytes would push the end of the file past the RIFF chunk.
Bytes withRiffSize(Bytes file)
{
    file.replace(4, 4, le32(std::uint32_t(file.size() - 8)));
    return file;
}

} // namespace

// Damaged and unusual files that decoders still read: the picture as they
// show it stays, and the file cleans to what its sound twin cleans to.
TEST_CASE("real files: what decoders read of damaged and unusual WebP and GIF files stays, the rest goes")
{
    if (!haveTools()) {
        FAIL("webp, exiftool, imagemagick or gifsicle is not installed (scripts/install-deps.sh test)");
        return;
    }
    const fs::path made = madeFiles();
    const fs::path work = fs::temp_directory_path() / ("vantelle-webpgif-odd-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);

    // Each odd file with the sound file it is made from.
    std::vector<std::pair<std::string, Bytes>> odd;
    const Bytes anim = readFile(made / "webpmux-anim.webp");
    const Bytes lossy = readFile(made / "webpmux-lossy.webp");
    const std::size_t exifAt = findChunk(anim, "EXIF"), xmpAt = findChunk(anim, "XMP "), frameAt = findChunk(anim, "ANMF");
    // The three positions are used for cutting below, and npos would be no valid one, so the test
    // ends here if a chunk is missing.
    REQUIRE(exifAt != Bytes::npos);
    REQUIRE(xmpAt != Bytes::npos);
    REQUIRE(frameAt != Bytes::npos);
    {
        // EXIF, XMP and a private chunk after the first frame's image.
        const Bytes frame = chunkAt(anim, frameAt);
        // Without its first 8 bytes, the frame is its own header and image chunk. The added chunks
        // have even lengths, so each starts where a parser expects it.
        const Bytes payload = frame.substr(8) + chunkAt(anim, exifAt) + wchunk("ABCD", "private") + chunkAt(anim, xmpAt);
        // An odd length would move every chunk added behind the frame by one byte.
        REQUIRE(frame.size() % 2 == 0);
        // The frame gets a new header with the larger size, everything before and behind it is
        // copied as it was, and the RIFF size is set last over the whole.
        odd.push_back({"webpmux-anim.webp",
                       withRiffSize(anim.substr(0, frameAt) + "ANMF" + le32(std::uint32_t(payload.size())) + payload
                                    + anim.substr(frameAt + frame.size()))});
    }
    {
        // A chunk whose type has a control byte, its size right.
        const std::size_t at = findChunk(lossy, "VP8X") + 18;
        // Placed right behind VP8X, which takes 18 bytes. The type is split into two literals
        // because "B" is a hex digit and would be read as part of the escape.
        odd.push_back({"webpmux-lossy.webp", withRiffSize(lossy.substr(0, at) + wchunk("\x01" "BAD", "anything") + lossy.substr(at))});
    }
    const Bytes still = readFile(made / "gifsicle-comment.gif");
    // The three GIF variants below put something in front of the trailer, so the last byte has to
    // be the trailer that is cut off here.
    REQUIRE(still.back() == '\x3b');
    const Bytes body = still.substr(0, still.size() - 1);
    // The comment claims 0x10 = 16 bytes but only 7 follow, and the trailer is missing. As the
    // picture is whole, cleaning has to write a trailer, which makes the result equal to the
    // cleaned twin.
    odd.push_back({"gifsicle-comment.gif", body + hex("21 fe 10") + "cut sho"});
    odd.push_back({"gifsicle-comment.gif", body + hex("00 00") + TRAILER});
    // Has to stay the last GIF in the list: every round overwrites odd.gif, and the check after
    // the loop looks for this text in it.
    odd.push_back({"gifsicle-comment.gif", body + PLAIN_TEXT + TRAILER});

    for (const auto &[twin, input] : odd) {
        INFO("made from: ", twin, ", ", toHex(input.substr(input.size() - 12)));
        const fs::path in = work / ("odd" + fs::path(twin).extension().string());
        const fs::path out = work / ("out" + fs::path(twin).extension().string());
        writeFile(in, input);
        const bool isWebp = fs::path(twin).extension() == ".webp";
        // Decoders read it as they read its twin: ImageMagick (libwebp's
        // demuxer for WebP; webpmux refuses chunks it does not know inside
        // a frame), and dwebp for a still WebP.
        const Bytes frames = gifFrames(made / twin);
        REQUIRE(frames.size() > 0);
        CHECK((gifFrames(in) == frames));
        // dwebp reads still pictures only, so the animated file is left to ImageMagick. isWebp is
        // tested first because findChunk expects a RIFF file.
        if (isWebp && findChunk(input, "ANMF") == Bytes::npos) {
            const Bytes pixels = commandOutput("dwebp -quiet -pam " + shellQuoted(made / twin) + " -o - 2>/dev/null");
            REQUIRE(pixels.size() > 0);
            CHECK((commandOutput("dwebp -quiet -pam " + shellQuoted(in) + " -o - 2>/dev/null") == pixels));
        }

        std::error_code error;
        const vantelle::Plan plan = planOf(input, error);
        REQUIRE_MESSAGE(!error, error.message(), ": ", plan.refusal.text());
        // The expected bytes are the sound twin cleaned by the same planner; the test of real
        // files is what checks such results against webpmux.
        const Bytes cleanedTwin = cleaned(readFile(made / twin));
        writeFile(out, outputOf(plan, input));
        CHECK(toHex(readFile(out)) == toHex(cleanedTwin));
        // Like the check of the real files, with -Text added because exiftool lists a GIF's plain
        // text under that name.
        CHECK(commandOutput("exiftool -a -G1 -s -q -q -EXIF:all -XMP:all -ICC_Profile:all -Comment -Text " + shellQuoted(out)) == "");
        if (isWebp)
            CHECK(commandOutput("webpinfo -quiet " + shellQuoted(out) + " 2>&1") == "");
    }
    // exiftool reads a GIF's plain text as metadata; the listing names it.
    CHECK(commandOutput("exiftool -q -q -s3 -Text " + shellQuoted(work / "odd.gif")).find("hello") != std::string::npos);
    // Must come after the check of odd.gif above, which still reads from this folder.
    fs::remove_all(work);
}
#endif
