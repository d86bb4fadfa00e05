// The format table: every list of formats, suffixes and media types comes
// from it or is checked against it, and each row's content test claims its
// own signature and no other row's.
#include <doctest/doctest.h>
#include "printing.h"

#include "bytes.h"
#include "formattable.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "planning.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

using vantelle::Format;
using vantelle::FormatRow;

namespace {

// A file of the source tree with every run of white space made one space.
std::string sourceText(const std::string &relative)
{
    std::ifstream in(std::string(VANTELLE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    // REQUIRE ends the test case here, so a file that cannot be read is reported as that and not
    // as a list missing from its text.
    REQUIRE_MESSAGE(in, "cannot read " << relative);
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string text;
    for (const char c : whole.str()) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        // A run of white space leaves one space and leading white space leaves nothing: "a \n\t b"
        // becomes "a b". A sentence the source wraps over several lines can then be found with
        // single spaces, and a line end becomes the space that the desktop entry check below stops
        // at.
        if (!space)
            text.push_back(c);
        else if (!text.empty() && text.back() != ' ')
            text.push_back(' ');
    }
    return text;
}

// Puts mark on both sides of each item and keeps the order: "jpg" with "*" gives "*jpg*", the way
// the man page source writes bold and, with a backtick, Markdown writes code.
std::vector<std::string> wrappedIn(const std::vector<std::string> &items, const std::string &mark)
{
    std::vector<std::string> marked;
    for (const std::string &item : items)
        marked.push_back(mark + item + mark);
    return marked;
}

// The smallest start of a stream of each format, and starts that are not
// one: a content test must take the first and leave the others.
struct Signature {
    const char *what;
    Bytes bytes;
    // Unknown stands for a start that no row may claim.
    Format format;
};

// In the ftyp fixtures the first four bytes are the box size: 0x18 is 24, for size, type, major
// brand and minor version (16 bytes) and two compatible brands of 4. An image brand among movie
// brands makes the stream Heif, as in "isommif1"; one movie brand is enough for an otherwise
// unknown major brand, as in "crx isom". Some literals are split because an escape would take in
// the next character: "\x18f" is one hex escape and "\03" one octal escape.
const Signature Signatures[] = {
    {"JPEG SOI", lit("\xFF\xD8\xFF\xE0"), Format::Jpeg},
    {"JPEG SOI alone", lit("\xFF\xD8"), Format::Jpeg},
    {"PNG signature", lit("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), Format::Png},
    {"WebP RIFF", lit("RIFF\x10\0\0\0WEBPVP8 "), Format::Webp},
    {"GIF87a", lit("GIF87a\x01\0\x01\0"), Format::Gif},
    {"GIF89a", lit("GIF89a\x01\0\x01\0"), Format::Gif},
    {"HEIC ftyp", lit("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic"), Format::Heif},
    {"AVIF ftyp", lit("\0\0\0\x18" "ftypavif\0\0\0\0mif1avif"), Format::Heif},
    {"HEIF brand among the compatible ones", lit("\0\0\0\x18" "ftypisom\0\0\0\0isommif1"), Format::Heif},
    {"MP4 ftyp", lit("\0\0\0\x18" "ftypmp42\0\0\0\0isommp42"), Format::Movie},
    {"QuickTime ftyp", lit("\0\0\0\x14" "ftypqt  \0\0\x02\0qt  "), Format::Movie},
    {"3GP ftyp", lit("\0\0\0\x18" "ftyp3gp6\0\0\x02\0" "3gp6isom"), Format::Movie},
    {"M4V ftyp", lit("\0\0\0\x1C" "ftypM4V \0\0\0\x01M4V M4A mp42"), Format::Movie},
    {"a movie brand as the last of 12 in the probe",
     lit("\0\0\0\x40" "ftypXXXX\0\0\0\0" "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdiso6"), Format::Movie},
    {"QuickTime without ftyp: moov first", lit("\0\0\x10\0moov\0\0\0\x6Cmvhd"), Format::Movie},
    {"QuickTime without ftyp: wide, then mdat", lit("\0\0\0\x08wide\0\x10\0\0mdat"), Format::Movie},
    {"QuickTime without ftyp: mdat to the end", lit("\0\0\0\0mdat\0\0\0\0"), Format::Movie},
    {"HEVC image sequence (hevs)", lit("\0\0\0\x18" "ftyphevs\0\0\0\0" "hevsiso8"), Format::Heif},
    {"AVIF sequence named among movie brands", lit("\0\0\0\x1C" "ftypisom\0\0\0\0isomiso8avis"), Format::Heif},
    {"ftyp of no known brand", lit("\0\0\0\x18" "ftypcrx \0\0\0\x01" "crx isom"), Format::Movie},
    {"ftyp of no movie or image brand", lit("\0\0\0\x14" "ftypcrx \0\0\0\x01" "crx "), Format::Unknown},
    {"free box followed by text", lit("\0\0\0\x08" "freenot a movie at all"), Format::Unknown},
    {"moov of unknown boxes", lit("\0\0\x10\0moov\0\0\0\x6Cxxxx"), Format::Unknown},
    {"JPEG marker without SOI", lit("\xFF\xD9\xFF\xD8"), Format::Unknown},
    {"PNG signature cut short", lit("\x89PNG\r\n\x1A"), Format::Unknown},
    {"RIFF of another type", lit("RIFF\x10\0\0\0WAVEfmt "), Format::Unknown},
    {"GIF of an unknown version", lit("GIF90a\x01\0\x01\0"), Format::Unknown},
    {"ftyp smaller than its fields", lit("\0\0\0\x08" "ftypheic\0\0\0\0mif1heic"), Format::Unknown},
    {"text", lit("not an image at all, just text"), Format::Unknown},
    {"nothing", Bytes(), Format::Unknown},
};

} // namespace

TEST_CASE("format table: every row is complete and no two rows share a name, suffix or media type")
{
    std::set<std::string> names, suffixes, mediaTypes;
    std::set<Format> formats;
    for (const FormatRow &row : vantelle::formatTable()) {
        INFO("row ", row.name);
        CHECK(row.format != Format::Unknown);
        // insert().second is false for a value already in the set, so a duplicate fails at the row
        // that repeats it.
        CHECK(formats.insert(row.format).second);
        CHECK(names.insert(row.name).second);
        // Compares addresses: the lookup must return the table's own row, not an equal copy of it.
        CHECK(vantelle::formatRow(row.format) == &row);
        CHECK(std::string(vantelle::formatName(row.format)) == row.name);
        // The second pair of parentheses makes the condition a single bool; doctest cannot take
        // apart an expression with && in it.
        CHECK((row.matches != nullptr && row.plan != nullptr && row.locateMetadata != nullptr));
        CHECK(!row.fileKinds.empty());
        CHECK(!row.mediaTypes.empty());
        REQUIRE(!row.suffixes.empty());
        for (const std::string &suffix : row.suffixes) {
            // The set spans all rows, so a suffix may not appear twice in one row or in two
            // different ones.
            CHECK(suffixes.insert(suffix).second);
            // Suffixes are held without a dot and in lower case; the next test puts the dot in
            // front and derives the upper-case forms from them.
            const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
            CHECK(std::all_of(suffix.begin(), suffix.end(), lowerOrDigit));
        }
        for (const std::string &type : row.mediaTypes)
            CHECK(mediaTypes.insert(type).second);
    }
    CHECK(vantelle::formatRow(Format::Unknown) == nullptr);
    CHECK(std::string(vantelle::formatName(Format::Unknown)) == "unknown");
}

TEST_CASE("format table: every suffix of every row is an image suffix, in any letter case")
{
    for (const FormatRow &row : vantelle::formatTable()) {
        for (const std::string &suffix : row.suffixes) {
            std::string upper = suffix, mixed = suffix;
            for (char &c : upper)
                c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            // Only the first character changes: "jpg" gives "Jpg", while "3gp" stays as it is
            // because its first character is a digit.
            mixed[0] = upper[0];
            for (const std::string &name : {"photo." + suffix, "PHOTO." + upper, "a.b." + mixed, ".hidden." + suffix}) {
                INFO(name);
                CHECK(vantelle::hasImageSuffix(name));
                // The dot in the folder's name must not be taken for the start of the suffix.
                CHECK(vantelle::hasImageSuffix(std::filesystem::path("folder.d") / name));
                // Only the last suffix counts, and it must match whole: "photo.jpg.txt",
                // "photo.jpgx" and a name with a non-ASCII letter after the suffix are all
                // refused.
                CHECK_FALSE(vantelle::hasImageSuffix(name + ".txt"));
                CHECK_FALSE(vantelle::hasImageSuffix(name + "x"));
                CHECK_FALSE(vantelle::hasImageSuffix(name + "\xC3\xA9"));
            }
            CHECK_FALSE(vantelle::hasImageSuffix(suffix)); // no dot: a name, not a suffix
            // Here the suffix belongs to the folder; the file itself is named "x".
            CHECK_FALSE(vantelle::hasImageSuffix("photo." + suffix + "/x"));
        }
    }
    CHECK_FALSE(vantelle::hasImageSuffix("photo"));
    CHECK_FALSE(vantelle::hasImageSuffix("photo."));
    CHECK_FALSE(vantelle::hasImageSuffix(""));
}

TEST_CASE("format table: each content test claims its own signatures and no other row's")
{
    std::set<Format> covered;
    for (const Signature &s : Signatures) {
        INFO(s.what, ": ", toHex(s.bytes));
        // A fixture shorter than the probe is passed with its own size, down to 2 bytes for the
        // lone SOI and 0 for "nothing", so the content tests also meet streams that end early.
        const std::size_t probe = std::min(s.bytes.size(), vantelle::FormatProbeSize);
        for (const FormatRow &row : vantelle::formatTable()) {
            INFO("row ", row.name);
            // Checks both directions: the row of the fixture's format must say yes and every other
            // row no. For Unknown all must say no, since no row has that format.
            CHECK(row.matches(data(s.bytes), probe) == (row.format == s.format));
        }
        // With one row at most matching, the result cannot depend on the order of the rows.
        CHECK(vantelle::detectFormat(data(s.bytes), probe) == s.format);
        covered.insert(s.format);
    }
    // A new row comes with its signature here.
    for (const FormatRow &row : vantelle::formatTable()) {
        INFO("row ", row.name, " has no signature fixture");
        CHECK(covered.count(row.format) == 1);
    }
}

TEST_CASE("format table: planning goes to the row the content names, and a stream of no row is refused by name")
{
    for (const Signature &s : Signatures) {
        INFO(s.what);
        const vantelle::MemorySource source(data(s.bytes), s.bytes.size());
        vantelle::Plan plan;
        const std::error_code error = vantelle::makePlan(source, vantelle::PlanChoices(), plan);
        // The format must be set even when makePlan returns an error, as it may for a bare
        // signature.
        CHECK(plan.format == s.format);
        if (s.format != Format::Unknown) {
            // A signature alone is a damaged or empty picture, never "not an image".
            CHECK(error != vantelle::CleanError::NotAnImage);
            continue;
        }
        CHECK(error == vantelle::CleanError::NotAnImage);
        // The expected text is written out, so a format added to the table, renamed or moved
        // changes this sentence and must be changed here too.
        CHECK(vantelle::describeFailure(vantelle::CleanError::NotAnImage, vantelle::formatNamesText())
              == "not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream");
    }
    // The window's sentence names images and videos apart.
    CHECK(vantelle::imageFormatNames() == std::vector<std::string>{"JPEG", "PNG", "WebP", "GIF", "HEIF"});
    CHECK(vantelle::videoFormatNames() == std::vector<std::string>{"MP4/MOV"});
    // The suffixes stand in the order of the rows, images first and videos last.
    CHECK(vantelle::describeFailure(vantelle::CleanError::UnsupportedType, vantelle::imageSuffixText())
          == "unsupported type (not .jpg, .jpeg, .jpe, .jfif, .png, .webp, .gif, .heic, .heif, .hif, .avif, .heics, .heifs, .avifs, .mp4, .m4v, .mov, .qt, .3gp or .3g2)");
}

TEST_CASE("format table: the man page, the desktop entry and the formats page list what the table holds")
{
    using vantelle::listText;
    const std::string manPage = sourceText("packaging/man/vantelle-clean.1.scd");
    CHECK_MESSAGE(manPage.find("hidden data from " + listText(vantelle::fileKindNames(), ", ", " and ") + " files")
                      != std::string::npos,
                  "the man page's NAME does not list the table's kinds of file");
    // The words before and after the list are part of the search, so a suffix too many, missing or
    // out of order in the page makes it fail.
    CHECK_MESSAGE(manPage.find("files ending in " + listText(wrappedIn(vantelle::imageSuffixes(), "*"), ", ", " or ")
                               + " (any letter case)")
                      != std::string::npos,
                  "the man page does not list the table's suffixes");

    const std::string formatsPage = sourceText("docs/formats.md");
    CHECK_MESSAGE(formatsPage.find("the suffixes " + listText(wrappedIn(vantelle::imageSuffixes(), "`"), ", ", " and ")
                                   + ", any letter case")
                      != std::string::npos,
                  "docs/formats.md does not list the table's suffixes");

    const std::string desktop = sourceText("packaging/io.github.vantelle.Vantelle.desktop");
    const std::size_t at = desktop.find("MimeType=");
    REQUIRE(at != std::string::npos);
    std::set<std::string> listed;
    // 9 is the length of "MimeType=", and the value ends at the space its line end was folded
    // into. In "MimeType=a;b; Next" at is 0 and the space is at 13, so 13 - 0 - 9 = 4 characters
    // are taken: "a;b;".
    std::istringstream types(desktop.substr(at + 9, desktop.find(' ', at) - at - 9));
    for (std::string type; std::getline(types, type, ';');) {
        // Two semicolons in a row give an empty item, which is no media type.
        if (!type.empty())
            listed.insert(type);
    }
    std::set<std::string> inTable;
    for (const FormatRow &row : vantelle::formatTable())
        inTable.insert(row.mediaTypes.begin(), row.mediaTypes.end());
    // Comparing sets leaves the order free, but a type found on one side only fails.
    CHECK(listed == inTable);
}
