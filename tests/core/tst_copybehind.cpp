// Copying a large JPEG behind its scan: whatever the planner finds late (a
// comment between scans, data behind the EOI, a part running past the end),
// the new file is byte for byte what the plan says, as when nothing runs
// beside the scan; a source cut short while copied fails the copy.
#include "cleanjob.h"
#include "copybehind.h"
#include "platform/atomicfile.h"
#include "platform/files.h"

#include "bytes.h"
#include "sampleimages.h"
#include "tempfolder.h"

#include "printing.h"

#include <random>
#include <string>
#include <vector>

using namespace vantelle;
namespace fs = std::filesystem;

namespace {

Piece range(std::uint64_t offset, std::uint64_t size)
{
    Piece piece;
    piece.offset = offset;
    piece.size = size;
    return piece;
}

Piece made(const Bytes &bytes)
{
    Piece piece;
    piece.bytes.assign(bytes.begin(), bytes.end());
    piece.size = 4;
    return piece;
}

// Scan data of n bytes as an encoder writes it: random bytes, FF only as a
// stuffed FF 00 or a restart marker.
Bytes scanData(std::mt19937 &random, std::size_t n)
{
    Bytes out;
    unsigned restart = 0;
    while (out.size() < n) {
        const unsigned pick = random() % 400;
        if (pick == 0)
            out += Bytes{'\xFF', char(0xD0 + restart++ % 8)};
        else if (pick < 5)
            out += Bytes{'\xFF', '\0'};
        else
            out.push_back(char(random() % 0xFF));
    }
    return out;
}

} // namespace

TEST_CASE("agreeingPrefix: how far two lists of pieces make the same output")
{
    struct Row {
        const char *name;
        std::vector<Piece> a;
        std::vector<Piece> b;
        std::uint64_t same;
    };
    const std::vector<Row> rows = {
        {"the same", {range(0, 2), range(10, 90)}, {range(0, 2), range(10, 90)}, 92},
        {"cut differently", {range(0, 10), range(10, 10)}, {range(0, 20)}, 20},
        {"one longer", {range(0, 2), range(10, 50)}, {range(0, 2), range(10, 90), made("abcd")}, 52},
        {"other input bytes", {range(0, 2), range(10, 90)}, {range(0, 2), range(11, 90)}, 2},
        {"made bytes that differ", {range(0, 2), made("abcd")}, {range(0, 2), made("abXd")}, 4},
        {"made bytes where input is", {made("ab"), range(10, 5)}, {made("ab"), made("cd")}, 2},
        {"made bytes split differently", {made("abcd"), made("ef")}, {made("ab"), made("cdef")}, 6},
        {"empty pieces skipped", {range(0, 0), range(5, 3)}, {range(5, 3), range(9, 0)}, 3},
        {"nothing", {}, {range(0, 4)}, 0},
    };
    for (const Row &row : rows) {
        INFO(row.name);
        CHECK(agreeingPrefix(row.a, row.b) == row.same);
        CHECK(agreeingPrefix(row.b, row.a) == row.same);
    }
}

TEST_CASE("CopyBehind: what it is told goes into the file; a source cut short fails the copy")
{
    const TempFolder dir;
    std::mt19937 random(3);
    Bytes source;
    for (int i = 0; i < 10000; ++i)
        source.push_back(char(random()));
    REQUIRE(writeFile(dir / "source", source));
    platform::SourceFile file;
    REQUIRE_FALSE(file.open(dir / "source"));
    std::vector<std::uint64_t> caughtUp;
    CopyBehindSteps steps;
    steps.chunk = 700;
    steps.caughtUp = [&caughtUp](std::uint64_t written) { caughtUp.push_back(written); };

    SUBCASE("told the output in three steps")
    {
        AtomicFile out;
        REQUIRE_FALSE(out.open(dir / "out", false));
        CopyBehind behind(out, file, steps);
        behind.settled({made("head"), range(10, 100)}, 200, 200);
        behind.settled({made("head"), range(10, 100)}, 200, 1300);
        behind.settled({made("head"), range(10, 100), range(200, 2000), made("mid!")}, 5000, 5001);
        behind.stop();
        CHECK(caughtUp == std::vector<std::uint64_t>{104, 1204, 2109});
        CHECK_FALSE(behind.error());
        CHECK(behind.copies() > 5); // in chunks
        REQUIRE_FALSE(out.commit(false));
        CHECK((readFile(dir / "out")
               == "head" + source.substr(10, 100) + source.substr(200, 2000) + "mid!" + source.substr(5000, 1)));
    }
    SUBCASE("the source cut short between two steps")
    {
        AtomicFile out;
        REQUIRE_FALSE(out.open(dir / "out", false));
        CopyBehind behind(out, file, steps);
        behind.settled({}, 0, 5000);
        fs::resize_file(dir / "source", 6000);
        behind.settled({}, 0, 9000); // returns: the copy ends at the failure
        behind.stop();
        // What it wrote is counted in whole chunks: the one cut short is not.
        CHECK(caughtUp == std::vector<std::uint64_t>{5000, 5700});
        CHECK(behind.error() == std::errc::io_error);
        CHECK(behind.writtenSize() == 5700);
        CHECK(agreeingPrefix(behind.written(), {range(0, 9000)}) == 5700);
        behind.settled({}, 0, 9500); // told after the end: nothing happens
        CHECK(caughtUp.size() == 2);
    }
}

// The job copying behind the scan in many small steps, each waited for,
// against the same job copying after the plan: the same result and the
// same bytes, whatever the planner found after the copy began.
TEST_CASE("CleanJob: a JPEG copied behind its scan is the file copied after it")
{
    std::mt19937 random(5);
    const Bytes head = SOI + APP0_JFIF + APP1_EXIF + COM + DQT + SOF0 + DHT;
    const Bytes adobe = seg(0xEE, lit("Adobe\0\x64\0\0\0\0\x01") + "and more after the fixed fields");
    const Bytes scan1 = scanData(random, 30000);
    const Bytes scan2 = scanData(random, 20000);
    const Bytes scan3 = scanData(random, 300);
    struct Row {
        const char *name;
        Bytes file;
        CleanError error;
    };
    const std::vector<Row> rows = {
        {"one scan, metadata before it", head + SOS + scan1 + EOI, CleanError::None},
        {"progressive, a comment before the last scan",
         head + SOS + scan1 + DHT + SOS + scan2 + COM + SOS + scan3 + EOI, CleanError::None},
        {"an Exif between scans", head + SOS + scan1 + APP1_EXIF + SOS + scan2 + EOI, CleanError::None},
        {"an Adobe segment written shorter before the scan", SOI + adobe + BODY + scan1 + EOI, CleanError::None},
        {"files behind the EOI", head + SOS + scan1 + EOI + "appended secret" + SOI + BODY + EOI, CleanError::None},
        {"scan data up to the end, no EOI", head + SOS + scan1 + scan2, CleanError::None},
        {"an APP1 running past the end", head + SOS + scan1 + hex("ffe1 7000") + "Exif", CleanError::Damaged},
        {"no picture inside", "text " + scan1, CleanError::NotAnImage},
    };
    for (const Row &row : rows) {
        INFO("case: ", row.name);
        const TempFolder dir;
        const fs::path source = dir / "in" / "photo.jpg";
        REQUIRE(writeFile(source, row.file));
        REQUIRE(fs::create_directories(dir / "behind"));
        CleanOptions options;
        options.outputRoot = dir / "after";
        const CleanResult after = vantelle::clean(source, options);

        std::vector<std::uint64_t> caughtUp;
        CopyBehindSteps steps;
        steps.minSize = 1000;
        steps.step = 1024;
        steps.chunk = 300;
        steps.caughtUp = [&caughtUp](std::uint64_t written) { caughtUp.push_back(written); };
        std::uint64_t copied = 0;
        std::uint64_t kept = 0;
        steps.kept = [&](std::uint64_t written, std::uint64_t keeping) {
            copied = written;
            kept = keeping;
        };
        CleanJob job;
        job.setCopyBehind(steps);
        options.outputRoot = dir / "behind";
        options.copyBehindScan = true;
        CleanResult behind = job.prepare(source, options);
        if (behind.ok())
            behind = job.commit();

        // And the two threads left to run as they come.
        CleanJob freeJob;
        steps.caughtUp = nullptr;
        steps.kept = nullptr;
        freeJob.setCopyBehind(steps);
        options.outputRoot = dir / "free";
        REQUIRE(fs::create_directories(dir / "free"));
        CleanResult free = freeJob.prepare(source, options);
        if (free.ok())
            free = freeJob.commit();
        CHECK(free.error == after.error);
        CHECK(toHex(readFile(dir / "free" / "photo.jpg")) == toHex(readFile(dir / "after" / "photo.jpg")));

        CHECK(after.error == row.error);
        CHECK(behind.error == after.error);
        CHECK(behind.detail == after.detail);
        CHECK(toHex(readFile(dir / "behind" / "photo.jpg")) == toHex(readFile(dir / "after" / "photo.jpg")));
        CHECK(entriesOf(dir / "behind") == (row.error == CleanError::None ? std::vector<std::string>{"photo.jpg"}
                                                                           : std::vector<std::string>{}));
        if (platform::copiesInKernel() && row.error != CleanError::NotAnImage) {
            // Copied in steps while the scan went on.
            REQUIRE(caughtUp.size() > 20);
            CHECK(caughtUp.front() > 0);
            CHECK(caughtUp.back() > caughtUp.front());
            if (row.error == CleanError::None) {
                // All of it kept: nothing copied was written again.
                CHECK(copied == caughtUp.back());
                CHECK(kept == copied);
            }
        } else {
            CHECK(caughtUp.empty());
        }
    }
}

// A folder that is not there yet is made only after the plan: the copy
// then waits for the plan, and a file refused makes no folder.
TEST_CASE("CleanJob: no folder is made for a copy behind the scan")
{
    std::mt19937 random(9);
    const Bytes damaged = SOI + BODY + scanData(random, 5000) + hex("ffe1 7000") + "Exif";
    const TempFolder dir;
    const fs::path source = dir / "photo.jpg";
    REQUIRE(writeFile(source, damaged));
    CopyBehindSteps steps;
    steps.minSize = 1000;
    steps.step = 1024;
    CleanJob job;
    job.setCopyBehind(steps);
    CleanOptions options;
    options.outputRoot = dir / "out";
    options.copyBehindScan = true;
    CHECK(job.prepare(source, options).error == CleanError::Damaged);
    CHECK_FALSE(fs::exists(dir / "out"));
}
