// Secrets planted in every place a format lets bytes live outside the
// picture (secretplanting.h), cleaned as real files with clean(): into an
// output folder and in place. No output may hold the secret, cleaning an
// output again must change nothing, and the output must show the same
// pixels as the file the secret was planted in (djpeg, pngtopam, dwebp,
// ImageMagick and heif-convert decode both, where they are installed).
// Extended attributes are planted and checked the same way.
#include "cleanjob.h"

#include "secretplanting.h"
#include "tempfolder.h"

#include "printing.h"
#include "shellcommand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

using vantelle::CleanOptions;
using vantelle::CleanResult;

namespace {

// Seeds 1..SeedsPerPlace for every place (enough to go through every APPn
// and every kind a place picks by seed; fewer on Windows, where the tests
// run under Wine and every file operation is slow); the pixels are compared
// for the first PixelSeeds of them (a decoder run per file is slow).
#ifdef _WIN32
constexpr std::uint32_t SeedsPerPlace = 4;
#else
constexpr std::uint32_t SeedsPerPlace = 16;
#endif
constexpr std::uint32_t PixelSeeds = 2;

#ifndef _WIN32
bool hasTool(const std::string &tool)
{
    static std::map<std::string, bool> known;
    const auto found = known.find(tool);
    if (found != known.end())
        return found->second;
    const bool present = std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    known[tool] = present;
    return present;
}

bool run(const std::string &command)
{
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// The pixels a decoder reads from file, as the bytes of a raw or PAM
// image; empty when no decoder is installed or it fails. An animation
// gives all its frames.
std::string decode(secrets::Format format, const fs::path &file, const fs::path &scratch)
{
    const fs::path out = scratch / "pixels";
    const std::string in = shellQuoted(file), to = shellQuoted(out);
    fs::remove(out);
    switch (format) {
    case secrets::Format::Jpeg:
        if (hasTool("djpeg") && run("djpeg -pnm " + in + " > " + to))
            return readFile(out);
        break;
    case secrets::Format::Png:
        if (hasTool("pngtopam") && run("pngtopam -alphapam " + in + " > " + to))
            return readFile(out);
        break;
    case secrets::Format::Webp: {
        if (!hasTool("dwebp"))
            break;
        if (run("dwebp -quiet -pam " + in + " -o " + to))
            return readFile(out);
        // dwebp shows no animation: each frame, taken out by webpmux.
        std::string frames;
        const fs::path frame = scratch / "frame.webp";
        for (int n = 1; hasTool("webpmux") && run("webpmux -get frame " + std::to_string(n) + " " + in + " -o " + shellQuoted(frame)); ++n) {
            if (!run("dwebp -quiet -pam " + shellQuoted(frame) + " -o " + to))
                return std::string();
            frames += readFile(out);
        }
        return frames;
    }
    case secrets::Format::Gif:
        if (hasTool("convert") && run("convert " + in + " -coalesce rgba:" + to))
            return readFile(out);
        break;
    case secrets::Format::Heif:
        if (hasTool("heif-convert") && run("heif-convert " + in + " " + shellQuoted(scratch / "pixels.y4m") + " >/dev/null")) {
            const std::string pixels = readFile(scratch / "pixels.y4m");
            fs::remove(scratch / "pixels.y4m");
            return pixels;
        }
        break;
    }
    return std::string();
}
#endif

// What one place did over its seeds, for the summary.
struct Tally {
    int cases = 0, refused = 0, leaked = 0, changedAgain = 0, pixelsDiffer = 0, pixelsCompared = 0;
};

// Plants, cleans and checks one case; failures are doctest checks.
void checkCase(std::size_t index, std::uint32_t seed, const TempFolder &folder, Tally &tally)
{
    const secrets::Place &place = secrets::places()[index];
    const secrets::Planted planted = secrets::plant(index, seed);
    INFO("place: " << place.name << ", seed " << seed);
    ++tally.cases;

    const std::string name = std::to_string(index) + "-" + std::to_string(seed) + secrets::suffixOf(place.format);
    const fs::path source = folder / "planted" / name;
    const fs::path inPlace = folder / "in-place" / name;
    REQUIRE(writeFile(source, planted.bytes));
    REQUIRE(writeFile(inPlace, planted.bytes));

    CleanOptions intoFolder;
    intoFolder.outputRoot = folder / "cleaned";
    const CleanResult result = vantelle::clean(source, intoFolder);
    if (!result.ok()) {
        // Refused: only a plant that breaks the structure may be, and the
        // file stays as it was.
        ++tally.refused;
        CHECK_MESSAGE(place.breaksStructure, "refused: " << result.reason());
        CHECK(readFile(source) == planted.bytes);
        CHECK_FALSE(fs::exists(folder / "cleaned" / name));
        const CleanResult replaced = vantelle::clean(inPlace, CleanOptions());
        CHECK(replaced.error == result.error);
        CHECK(readFile(inPlace) == planted.bytes);
        return;
    }
    const std::string cleaned = readFile(result.target);
    const bool leaked = secrets::holdsSecret(cleaned, planted.marker);
    tally.leaked += leaked;
    CHECK_MESSAGE(!leaked, "the secret is still in the cleaned file");

    // In place, the same bytes; cleaning them again changes nothing.
    const CleanResult replaced = vantelle::clean(inPlace, CleanOptions());
    CHECK_MESSAGE(replaced.ok(), replaced.reason());
    CHECK(readFile(inPlace) == cleaned);
    const CleanResult again = vantelle::clean(inPlace, CleanOptions());
    CHECK_MESSAGE(again.ok(), again.reason());
    const bool changed = readFile(inPlace) != cleaned;
    tally.changedAgain += changed;
    CHECK_MESSAGE(!changed, "cleaning the cleaned file changed it");

#ifndef _WIN32
    if (seed > PixelSeeds)
        return;
    static std::map<std::string, std::string> basePixels;
    auto base = basePixels.find(planted.base);
    if (base == basePixels.end()) {
        const fs::path baseFile = folder / ("base" + std::string(secrets::suffixOf(place.format)));
        REQUIRE(writeFile(baseFile, planted.base));
        base = basePixels.emplace(planted.base, decode(place.format, baseFile, folder.path())).first;
    }
    if (base->second.empty())
        return; // no decoder
    ++tally.pixelsCompared;
    const bool same = decode(place.format, result.target, folder.path()) == base->second;
    tally.pixelsDiffer += !same;
    CHECK_MESSAGE(same, "the cleaned file shows other pixels than the picture the secret was planted in");
#endif
}

#ifdef __linux__
// True when any extended attribute of path holds the marker in its name or value.
bool attributesHoldSecret(const fs::path &path, const std::string &marker)
{
    std::vector<char> names(65536);
    const ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
    REQUIRE(length >= 0);
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names.data() + at)) + 1) {
        const char *name = names.data() + at;
        std::vector<char> value(65536);
        const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (secrets::holdsSecret(name, marker) || (size > 0 && secrets::holdsSecret(std::string(value.data(), std::size_t(size)), marker)))
            return true;
    }
    return false;
}
#endif

// The marker in the extended attributes a browser or a download tool writes,
// cleaned with the default options (attributes kept) into a folder and in place.
void checkAttributes()
{
#ifdef __linux__
    const TempFolder folder;
    const std::string marker = secrets::markerFor(4242);
    const secrets::Planted planted = secrets::plant(0, 4242);
    const fs::path source = folder / "planted.jpg";
    const fs::path inPlace = folder / "in-place.jpg";
    REQUIRE(writeFile(source, planted.base));
    REQUIRE(writeFile(inPlace, planted.base));
    const std::string url = "https://example.org/photos?owner=" + marker;
    const std::pair<const char *, std::string> attributes[] = {
        {"user.xdg.origin.url", url},
        {"user.xdg.referrer.url", url},
        {"user.xdg.publisher", "fetched for " + marker},
        {"user.xdg.origin.email", marker + "@example.org"},
        // Not provenance: the user's own note, which keeping attributes keeps.
        {"user.xdg.comment", "holiday"},
    };
    for (const fs::path &file : {source, inPlace}) {
        for (const auto &[name, value] : attributes) {
            if (::setxattr(file.c_str(), name, value.data(), value.size(), 0) != 0) {
                MESSAGE("extended attributes not checked: the temporary folder's filesystem has none");
                return;
            }
        }
    }
    CleanOptions intoFolder;
    intoFolder.outputRoot = folder / "cleaned";
    const CleanResult result = vantelle::clean(source, intoFolder);
    REQUIRE_MESSAGE(result.ok(), result.reason());
    CHECK_MESSAGE(!attributesHoldSecret(result.target, marker), "an extended attribute of the cleaned copy holds the secret");
    const CleanResult replaced = vantelle::clean(inPlace, CleanOptions());
    REQUIRE_MESSAGE(replaced.ok(), replaced.reason());
    CHECK_MESSAGE(!attributesHoldSecret(inPlace, marker), "an extended attribute of the file cleaned in place holds the secret");
    for (const fs::path &cleaned : {result.target, inPlace}) {
        char note[16] = {};
        CHECK_MESSAGE(::getxattr(cleaned.c_str(), "user.xdg.comment", note, sizeof note) == 7,
                      "the user's own note was not kept");
    }
#endif
}

// Every case of every place, and a summary line per place.
void checkPlaces()
{
    const TempFolder folder;
    for (std::size_t index = 0; index < secrets::places().size(); ++index) {
        const secrets::Place &place = secrets::places()[index];
        Tally tally;
        for (std::uint32_t seed = 1; seed <= SeedsPerPlace; ++seed)
            checkCase(index, seed, folder, tally);
        std::printf("%-45s %d cases: %d refused, %d leaked, %d changed when cleaned again, pixels differ in %d of %d\n",
                    place.name, tally.cases, tally.refused, tally.leaked, tally.changedAgain, tally.pixelsDiffer,
                    tally.pixelsCompared);
    }
    checkAttributes();
}

} // namespace

TEST_CASE("secrets: no planted secret survives cleaning")
{
    checkPlaces();
}
