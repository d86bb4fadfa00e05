// vantelle-clean --dry-run --verbose, run as a program: what each file
// gives away, checked against exiftool as an independent reader on the
// corpus and on a photo exiftool writes every telling field into.
#include <doctest/doctest.h>

#include "clirun.h"

#include <cmath>
#include <map>
#include <regex>
#include <utility>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace {

Run clean(const std::vector<std::string> &arguments, const std::string &input = std::string())
{
    return runProgram(std::string(), VANTELLE_CLEAN, arguments, input);
}

// The -nv listing as file -> its lines after the name ("  APP1 Exif ...",
// "  GPS position: ..."), the file's name as printed.
std::map<std::string, std::vector<std::string>> listings(const std::string &out)
{
    std::map<std::string, std::vector<std::string>> files;
    std::string current;
    for (const std::string &line : linesOf(out)) {
        if (!startsWith(line, "  ")) {
            current = line;
            files[current];
        } else if (!current.empty()) {
            files[current].push_back(line);
        }
    }
    return files;
}

std::vector<std::string> listingOf(const std::string &out, const std::string &file)
{
    const auto files = listings(out);
    const auto found = files.find(file);
    return found == files.end() ? std::vector<std::string>() : found->second;
}

// "  Camera model: X" -> X; empty when the field is not listed.
std::string field(const std::vector<std::string> &lines, const std::string &name)
{
    const std::string prefix = "  " + name + ": ";
    for (const std::string &line : lines) {
        if (startsWith(line, prefix))
            return line.substr(prefix.size());
    }
    return std::string();
}

// "48.858300 N, 2.294500 E" as signed degrees; a side not known ("N or
// S", "E or W") is taken as positive.
bool position(const std::string &text, double &latitude, double &longitude)
{
    static const std::regex form(R"(^(\d+\.\d{6}) ([NS]|N or S), (\d+\.\d{6}) ([EW]|E or W)$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return false;
    latitude = std::stod(m[1].str()) * (m[2].str() == "S" ? -1 : 1);
    longitude = std::stod(m[3].str()) * (m[4].str() == "W" ? -1 : 1);
    return true;
}

// exiftool's report of the Exif fields compared, numbers as numbers (-n):
// one entry a file, its fields by name, a field it lacks left out.
const char *const ReportFields[] = {"GPSLatitude", "GPSLatitudeRef", "GPSLongitude", "GPSLongitudeRef",
                                    "DateTimeOriginal", "ModifyDate", "Make", "Model"};

std::vector<std::pair<std::string, std::map<std::string, std::string>>> exiftoolReport(const std::vector<std::string> &paths)
{
    std::string format = "${Directory}/${FileName}";
    for (const char *name : ReportFields)
        format += std::string("\t${EXIF:") + name + "}";
    std::vector<std::string> arguments = {"-f", "-n", "-q", "-q", "-r", "-p", format};
    for (const char *extension : {"jpg", "jpeg", "png", "webp", "heic", "heif", "hif", "avif"})
        arguments = arguments + std::vector<std::string>{"-ext", extension};
    const Run run = runProgram(std::string(), "exiftool", arguments + paths);
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> report;
    for (const std::string &line : linesOf(run.out)) {
        std::vector<std::string> values;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            values.push_back(line.substr(start, tab - start));
        values.push_back(line.substr(start));
        REQUIRE_MESSAGE(values.size() == 1 + std::size(ReportFields), line);
        std::map<std::string, std::string> fields;
        for (std::size_t i = 0; i < std::size(ReportFields); ++i) {
            if (values[i + 1] != "-") // exiftool -f: the field is missing
                fields[ReportFields[i]] = values[i + 1];
        }
        report.emplace_back(values[0], fields);
    }
    return report;
}

std::string trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string valueOf(const std::map<std::string, std::string> &fields, const std::string &name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : trimmed(found->second);
}

// A field exiftool gives as a number; false for text or a missing field.
bool numberOf(const std::map<std::string, std::string> &fields, const std::string &name, double &value)
{
    const std::string text = valueOf(fields, name);
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// "2023:06:14 18:22:05" as the listing shows it: "2023-06-14 18:22:05".
std::string dateShown(std::string date)
{
    if (date.size() >= 10 && date[4] == ':' && date[7] == ':') {
        date[4] = '-';
        date[7] = '-';
    }
    return date;
}

bool copyFile(const std::string &from, const std::string &to)
{
    std::error_code ec;
    fs::copy_file(from, to, ec);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
    return fs::exists(to);
}

} // namespace

TEST_CASE("exiftool is there")
{
    REQUIRE_MESSAGE(runProgram(std::string(), "exiftool", {"-ver"}).status == 0,
                    "exiftool is needed (libimage-exiftool-perl)");
}

// Every corpus file with a plain Exif (JPEG APP1, PNG eXIf, WebP EXIF, the
// HEIF Exif item) shows the GPS position to 1e-5 degrees, the date taken,
// make and model as exiftool reads them. Exif only in a compressed PNG text
// chunk is out of reach (no zlib); a HEIF file that is refused lists nothing.
TEST_CASE("the corpus's fields match exiftool's")
{
    const std::string corpus = VANTELLE_CORPUS_DIR;
    const std::vector<std::string> folders = {corpus + "/jpeg", corpus + "/png", corpus + "/webp", corpus + "/heif"};
    const Run run = clean(std::vector<std::string>{"-nvq"} + folders);
    REQUIRE((run.status == 0 || run.status == 1));
    const auto files = listings(run.out);
    int positions = 0;
    int compared = 0;
    for (const auto &[path, report] : exiftoolReport(folders)) {
        INFO(path);
        const auto listed = files.find(path);
        if (listed == files.end()) {
            // Only a refused HEIF file may be missing from the listing.
            CHECK(contains(run.err, path + ": not cleaned: "));
            continue;
        }
        const std::vector<std::string> &lines = listed->second;
        const bool plainExif = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
            return startsWith(line, "  APP1 Exif ") || startsWith(line, "  eXIf ") || startsWith(line, "  EXIF ")
                || startsWith(line, "  item Exif ");
        });
        if (!plainExif)
            continue;
        ++compared;
        std::string taken = valueOf(report, "DateTimeOriginal");
        if (taken.empty())
            taken = valueOf(report, "ModifyDate");
        CHECK(field(lines, "Camera make") == valueOf(report, "Make"));
        CHECK(field(lines, "Camera model") == valueOf(report, "Model"));
        CHECK(field(lines, "Date taken") == (taken.empty() ? std::string() : dateShown(taken)));

        double latitude = 0, longitude = 0;
        double shownLatitude = 0, shownLongitude = 0;
        const bool shown = position(field(lines, "GPS position"), shownLatitude, shownLongitude);
        if (!numberOf(report, "GPSLatitude", latitude) || !numberOf(report, "GPSLongitude", longitude)) {
            CHECK(!shown);
            continue;
        }
        ++positions;
        const std::string north = valueOf(report, "GPSLatitudeRef");
        const std::string east = valueOf(report, "GPSLongitudeRef");
        const double sign = north == "S" ? -1 : 1;
        const double eastSign = east == "W" ? -1 : 1;
        CHECK(shown);
        // Without its reference, exiftool gives the bare degrees, and the
        // listing says the side is not known.
        CHECK(contains(field(lines, "GPS position"), " N or S,") == north.empty());
        CHECK(endsWith(field(lines, "GPS position"), " E or W") == east.empty());
        CHECK(std::fabs(shownLatitude - sign * latitude) < 1e-5);
        CHECK(std::fabs(shownLongitude - eastSign * longitude) < 1e-5);
    }
    // The corpus holds phones and cameras with positions; none may slip by unseen.
    CHECK(compared > 0);
    CHECK(positions > 0);
}

// exiftool writes GPS, serial numbers, lens, owner, artist, XMP creator
// and IPTC by-line into a corpus photo; -nv shows each, and an artist with
// an escape sequence shows escaped.
TEST_CASE("a photo made with every field shows each")
{
    const ScratchFolder tmp;
    const std::string photo = tmp.path() + "/made.jpg";
    REQUIRE(copyFile(VANTELLE_CORPUS_DIR "/jpeg/exifsamples-Canon_40D.jpg", photo));
    const Run written = runProgram(std::string(), "exiftool",
        {"-q", "-overwrite_original", "-GPSLatitude=48.8583", "-GPSLatitudeRef=S", "-GPSLongitude=2.2945",
         "-GPSLongitudeRef=W", "-GPSAltitude=12.5", "-GPSAltitudeRef#=1", "-GPSDateStamp=2023:06:14",
         "-GPSTimeStamp=16:22:05", "-SerialNumber=SN-4711", "-LensModel=EF-S 17-85", "-LensSerialNumber=L-0815",
         "-OwnerName=Jane Roe", "-Artist=Jane \x1b[31mRoe", "-Copyright=(c) Jane Roe", "-XMP-dc:Creator=Jane XMP",
         "-IPTC:By-line=Jane IPTC", "-IPTC:City=Paris", "-IPTC:Country-PrimaryLocationName=France",
         "-IPTC:Keywords=cat", "-IPTC:Keywords+=sofa", "-XMP-xmp:CreatorTool=Phone Tool", photo});
    REQUIRE(written.status == 0);

    const Run run = clean({"-nv", photo});
    CHECK(run.status == 0);
    CHECK(!contains(run.out, "\x1b"));
    const std::vector<std::string> lines = listingOf(run.out, photo);
    const std::pair<const char *, const char *> expected[] = {
        {"GPS position", "48.858300 S, 2.294500 W"},
        {"GPS altitude", "12.5 m below sea level"},
        {"GPS time", "2023-06-14 16:22:05 UTC"},
        {"Date taken", "2008-05-30 15:56:01"},
        {"Camera make", "Canon"},
        {"Camera model", "Canon EOS 40D"},
        {"Camera serial", "SN-4711"},
        {"Lens model", "EF-S 17-85"},
        {"Lens serial", "L-0815"},
        {"Owner", "Jane Roe"},
        {"Artist", "Jane \\x1b[31mRoe"},
        {"Creator", "Jane XMP"},
        {"By-line", "Jane IPTC"},
        {"Copyright", "(c) Jane Roe"},
        {"City", "Paris"},
        {"Country", "France"},
        {"Keywords", "cat; sofa"},
        {"Creator tool", "Phone Tool"},
    };
    for (const auto &[name, value] : expected) {
        INFO(name);
        CHECK(field(lines, name) == value);
    }

    // Without its references, the position is still shown, its side not known.
    const std::string noRefs = tmp.path() + "/norefs.jpg";
    REQUIRE(copyFile(photo, noRefs));
    REQUIRE(runProgram(std::string(), "exiftool", {"-q", "-overwrite_original", "-GPSLatitudeRef=", "-GPSLongitudeRef=", noRefs})
                .status
            == 0);
    CHECK(field(listingOf(clean({"-nv", noRefs}).out, noRefs), "GPS position") == "48.858300 N or S, 2.294500 E or W");

    // A cleaned copy tells nothing more.
    const std::string out = tmp.path() + "/out";
    CHECK(clean({"-q", "-o", out, photo}).status == 0);
    const Run after = clean({"-nvq", out + "/made.jpg"});
    CHECK(after.status == 0);
    CHECK(listingOf(after.out, out + "/made.jpg")
          == std::vector<std::string>{"  total                                  0 bytes in 0 parts"});
}

// Without -v the listing is as it was; -v only adds the field lines after
// each file's total, also for standard input; and it needs --dry-run.
TEST_CASE("--verbose only adds lines")
{
    const std::string photo = VANTELLE_CORPUS_DIR "/jpeg/exiftool-Google.jpg";
    const Run plain = clean({"-n", photo});
    const Run verbose = clean({"--dry-run", "--verbose", photo});
    CHECK(plain.status == 0);
    CHECK(verbose.status == 0);
    // Split keeping empty parts: the summary line and the empty end.
    const auto split = [](const std::string &text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            parts.push_back(text.substr(start, end - start));
        parts.push_back(text.substr(start));
        return parts;
    };
    const std::vector<std::string> plainLines = split(plain.out);
    const std::vector<std::string> verboseLines = split(verbose.out);
    REQUIRE(plainLines.size() >= 3);
    REQUIRE(verboseLines.size() > plainLines.size());
    const std::size_t total = plainLines.size() - 2; // the file's total line, before the summary and the end
    CHECK(startsWith(plainLines[total - 1], "  total "));
    CHECK(std::vector<std::string>(verboseLines.begin(), verboseLines.begin() + long(total))
          == std::vector<std::string>(plainLines.begin(), plainLines.begin() + long(total)));
    CHECK(std::vector<std::string>(verboseLines.end() - 2, verboseLines.end())
          == std::vector<std::string>(plainLines.end() - 2, plainLines.end()));
    CHECK(startsWith(verboseLines[total], "  GPS position: 40.400069 N, 3.714647 W"));

    const std::string bytes = readAll(photo);
    REQUIRE(!bytes.empty());
    const Run piped = clean({"-nv", "-"}, bytes);
    CHECK(piped.status == 0);
    CHECK(contains(piped.out, "\n  Camera model: Pixel 8 Pro\n"));

    const Run misused = clean({"-v", "-i", photo});
    CHECK(misused.status == 2);
    CHECK(contains(misused.err, "--verbose goes with --dry-run"));
}

// A photo a browser saved: -nv shows where it came from, escaped, and a
// cleaned copy keeps the user's own attribute but none of those notes.
TEST_CASE("download notes are shown, not kept")
{
#if defined(__linux__)
    const ScratchFolder tmp;
    const std::string photo = tmp.path() + "/saved.jpg";
    REQUIRE(copyFile(VANTELLE_CORPUS_DIR "/jpeg/exifsamples-Canon_40D.jpg", photo));
    const auto set = [&photo](const char *name, const std::string &value) {
        return ::setxattr(photo.c_str(), name, value.data(), value.size(), 0) == 0;
    };
    if (!set("user.xdg.comment", "mine")) {
        MESSAGE("skipped: this filesystem keeps no user extended attributes");
        return;
    }
    REQUIRE(set("user.xdg.origin.url", "https://photos.example.com/\x1b[2Jp/IMG_0042.jpg"));
    REQUIRE(set("user.xdg.referrer.url", "https://www.example.org/album?id=7"));
    REQUIRE(set("user.xdg.publisher", "wget"));

    const Run run = clean({"-nv", photo});
    CHECK(run.status == 0);
    CHECK(!contains(run.out, "\x1b"));
    const std::vector<std::string> lines = listingOf(run.out, photo);
    CHECK(field(lines, "Downloaded from") == "https://photos.example.com/\\x1b[2Jp/IMG_0042.jpg");
    CHECK(field(lines, "Linked from") == "https://www.example.org/album?id=7");
    CHECK(field(lines, "Origin note \"user.xdg.publisher\"") == "wget");

    const std::string out = tmp.path() + "/saved-out";
    CHECK(clean({"-q", "-o", out, photo}).status == 0);
    const std::string copy = out + "/saved.jpg";
    char names[4096] = {};
    const ssize_t length = ::listxattr(copy.c_str(), names, sizeof names);
    CHECK(std::string(names, std::size_t(std::max<ssize_t>(length, 0))) == std::string("user.xdg.comment", 17));
#else
    MESSAGE("skipped: extended attributes are read on Linux");
#endif
}
