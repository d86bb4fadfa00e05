// Tests of a whole cleaning run over real folders: what is decided in input
// order (same output, same file by two names, originals in the output
// folder), that results stream while the search goes on, that a cancelled
// run leaves every file old or new, and that failures of the search come
// through the same callback as the files.
#include "cleanrun.h"
#include "targettable.h"

#include "sampleimages.h"
#include "tempfolder.h"

#include "printing.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using vantelle::CleanError;
using vantelle::CleanRun;
using vantelle::RunAction;
using vantelle::RunInput;
using vantelle::RunReport;
using vantelle::RunSummary;

namespace {

// What a run reported, in the order it came.
struct Reported {
    // Appended by the callback in runAll without a lock, so these tests depend on CleanRun not
    // calling onReport from two threads at once, whatever the job count. With several jobs the
    // order is that of completion, not of input.
    std::vector<RunReport> reports;
    RunSummary summary;

    // Finds the first report by the shown name, not by the source path. The pointer leads into
    // reports, so it is good only while this object lives and its vector does not grow. It is null
    // when nothing was reported under that name, so callers REQUIRE it before using it.
    const RunReport *of(const fs::path &shown) const
    {
        for (const RunReport &report : reports) {
            if (report.item.shown == shown)
                return &report;
        }
        return nullptr;
    }
    // One line for each report that is not ok, as "shown: reason", kept in the order of arrival.
    // Tests compare the whole list, so a changed order fails them as much as a changed text.
    std::vector<std::string> failures() const
    {
        std::vector<std::string> lines;
        for (const RunReport &report : reports) {
            if (!report.result.ok())
                lines.push_back(report.item.shown.u8string() + ": " + report.result.reason());
        }
        return lines;
    }
};

// Runs a whole CleanRun to its end and gathers what it told. The callback writes into a local by
// reference, which holds because run() is called and finished before the function returns.
Reported runAll(RunInput input, const vantelle::CleanOptions &options, std::size_t jobs)
{
    Reported out;
    CleanRun run(std::move(input), options, jobs);
    run.onReport([&out](const RunReport &report) { out.reports.push_back(report); });
    out.summary = run.run();
    return out;
}

// Setting outputRoot is what makes a run write copies; options left at their defaults clean in
// place. Tests that use one output folder for several runs pass replace as true, so that a refusal
// there cannot come from the mere existence of the target.
vantelle::CleanOptions copyingTo(const fs::path &output, bool replace = false)
{
    vantelle::CleanOptions options;
    options.outputRoot = output;
    options.replaceExisting = replace;
    return options;
}

// Every index from 0 to the count of entries, each once.
bool indexesAreWhole(const Reported &run)
{
    // Reports may come in any order with several workers, so the indexes are sorted before they
    // are compared with their positions. A repeated index shows as a mismatch: 0, 1, 1 fails at
    // position 2.
    std::vector<std::size_t> indexes;
    for (const RunReport &report : run.reports)
        indexes.push_back(report.index);
    std::sort(indexes.begin(), indexes.end());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (indexes[i] != i)
            return false;
    }
    // The loop alone would miss entries lacking at the end: indexes 0 and 1 match their positions,
    // but with 3 entries in the summary the sizes differ and the answer is false.
    return indexes.size() == run.summary.entries;
}

std::string nameOf(int i)
{
    // Starting at 1000 keeps the number at four digits for the counts used here, so the names sort
    // as text in the order of i: IMG_1002 before IMG_1010. The check of the cleaning order below
    // rests on this.
    return "IMG_" + std::to_string(1000 + i) + ".jpg";
}

} // namespace

TEST_CASE("CleanRun: same outputs are decided in input order, whatever the job count")
{
    // cam1 and cam2 share 30 names; cam2's copies would replace cam1's. A
    // PNG under cam2's names tells whose copy is in the output. cam1/IMG_1000
    // is also named on its own, after its folder: done once.
    TempFolder dir;
    for (int i = 0; i < 30; ++i) {
        REQUIRE(writeFile(dir / "cam1" / nameOf(i), DirtyJpeg));
        REQUIRE(writeFile(dir / "cam2" / nameOf(i), DirtyPng));
    }
    // The one file of cam2 whose name no other folder has, so the one cam2 file that gets a copy.
    REQUIRE(writeFile(dir / "cam2" / "only.jpg", DirtyPng));
    REQUIRE(writeFile(dir / "cam3" / nameOf(0), DirtyPng));

    for (const std::size_t jobs : {std::size_t(1), std::size_t(4)}) {
        CAPTURE(jobs);
        const fs::path out = dir / ("out" + std::to_string(jobs));
        RunInput input;
        // Files of a searched folder go to the output by their path below that folder, and a file
        // named on its own goes by its file name. So cam1, cam2 and the single cam3 file all lay
        // claim to IMG_1000.jpg in the output.
        input.paths = {dir / "cam1", dir / "cam1" / nameOf(0), dir / "cam2", dir / "cam3" / nameOf(0)};
        // Replacing is allowed here, and the later claimants must still be refused: the permission
        // covers files from before the run, not copies made by the run itself.
        const Reported run = runAll(input, copyingTo(out, true), jobs);

        std::vector<std::string> expected;
        for (int i = 0; i < 30; ++i)
            expected.push_back((dir / "cam2" / nameOf(i)).u8string() + ": same output as "
                               + (dir / "cam1" / nameOf(i)).u8string());
        expected.push_back((dir / "cam3" / nameOf(0)).u8string() + ": same output as "
                           + (dir / "cam1" / nameOf(0)).u8string());
        CHECK(run.failures() == expected);
        // 30 files of cam1, 31 of cam2 and 1 of cam3 make 62; naming cam1/IMG_1000.jpg a second
        // time adds no entry. The 30 of cam1 and only.jpg succeed, which is 31, and the other 31
        // lose their name to cam1.
        CHECK(run.summary.entries == 62u);
        CHECK(run.summary.succeeded == 31u);
        CHECK(run.summary.failed == 31u);
        CHECK(indexesAreWhole(run));
        CHECK(filesBelow(out).size() == 31u);
        for (int i = 0; i < 30; ++i)
            CHECK(readFile(out / nameOf(i)) == CleanJpeg);
        CHECK(readFile(out / "only.jpg") == CleanPng);
        if (jobs == 1) {
            // One worker cleans in the order of the arguments and the search.
            std::vector<fs::path> cleaned;
            for (const RunReport &report : run.reports) {
                if (report.result.ok())
                    cleaned.push_back(report.item.shown);
            }
            REQUIRE(cleaned.size() == 31u);
            CHECK(cleaned.front() == dir / "cam1" / nameOf(0));
            CHECK(cleaned.back() == dir / "cam2" / "only.jpg");
            // The last one, only.jpg, was checked just above; what remains are the 30 files of
            // cam1, whose paths must rise.
            CHECK(std::is_sorted(cleaned.begin(), cleaned.end() - 1));
        }
    }
}

TEST_CASE("CleanRun: files already found (the window's rows) are decided alike, named by their shown names")
{
    TempFolder dir;
    REQUIRE(writeFile(dir / "a" / "sub" / "x.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "b" / "sub" / "x.jpg", DirtyPng));
    RunInput input;
    // Each row gives the source, the shown name and the folder its output path is taken relative
    // to. Both a/sub/x.jpg and b/sub/x.jpg become sub/x.jpg in the output, so row 2 collides with
    // row 1. The third row is the same source as the first and is dropped without a report, which
    // leaves 2 entries.
    input.files = {{dir / "a" / "sub" / "x.jpg", "row 1", dir / "a"},
                   {dir / "b" / "sub" / "x.jpg", "row 2", dir / "b"},
                   {dir / "a" / "sub" / "x.jpg", "row 1 again", dir / "a"}};
    const Reported run = runAll(input, copyingTo(dir / "out"), 2);
    CHECK(run.failures() == std::vector<std::string>{"row 2: same output as row 1"});
    CHECK(run.summary.entries == 2u);
    CHECK(readFile(dir / "out" / "sub" / "x.jpg") == CleanJpeg);
}

TEST_CASE("CleanRun: results come while the search goes on, its failures before the files near them")
{
    // 600 files then a sub-folder: the first results come long before the
    // search has found the last file. The sub-folder, listed but renamed
    // away before it is opened, is a failure of the search, reported as a
    // file would be.
    TempFolder dir;
    for (int i = 0; i < 600; ++i)
        REQUIRE(writeFile(dir / "pics" / nameOf(i), DirtyJpeg));
    REQUIRE(writeFile(dir / "pics" / "sub" / "deep.jpg", DirtyJpeg));
#ifndef _WIN32
    fs::create_symlink(dir / "nowhere.jpg", dir / "pics" / "broken.jpg");
#else
    // This file fails in cleaning instead of in the search, but it is still one failed entry, so
    // the totals below are the same on both platforms.
    REQUIRE(writeFile(dir / "pics" / "broken.jpg", "not a picture")); // fails when cleaned
#endif

    for (const std::size_t jobs : {std::size_t(1), std::size_t(3)}) {
        CAPTURE(jobs);
        RunInput input;
        input.paths = {dir / "pics"};
        std::vector<RunReport> reports;
        bool firstCleaned = false;
        std::size_t foundAtFirstClean = 0;
        std::size_t lastFound = 0;
        CleanRun run(input, copyingTo(dir / ("out" + std::to_string(jobs))), jobs);
        run.onReport([&](const RunReport &report) {
            reports.push_back(report);
            // A good report raises the flag until a progress call has stored its count; the next
            // report after that lowers it for good. Should several progress calls come between
            // those two reports, the last of them sets the count.
            firstCleaned = report.result.ok() && foundAtFirstClean == 0;
            // Only the first report of the one-job run moves the sub-folder away. That has to
            // happen after the search has listed it and before it opens it. The error is taken as
            // a code so that nothing is thrown out of the callback; a failed rename shows in the
            // checks for sub below.
            if (reports.size() == 1 && jobs == 1) {
                std::error_code error;
                fs::rename(dir / "pics" / "sub", dir / "moved", error);
            }
        });
        run.onProgress([&](std::size_t found, std::size_t, std::uint64_t) {
            if (firstCleaned)
                foundAtFirstClean = found;
            lastFound = found;
        });
        const RunSummary summary = run.run();
        CHECK(foundAtFirstClean > 0u);
        // Had the search been finished before the first file was cleaned, the count would be 602.
        // A value under 600 means that a file was done while others were still to be found.
        CHECK(foundAtFirstClean < 600u);
        // Failures of the search count as found too, otherwise the last progress call would fall
        // short of the entries.
        CHECK(lastFound == summary.entries);
#ifndef _WIN32
        // The broken link, met within the first files, comes first.
        REQUIRE(!reports.empty());
        CHECK(reports.front().item.shown == dir / "pics" / "broken.jpg");
        CHECK(reports.front().result.error == CleanError::BrokenLink);
#endif
        if (jobs == 1) {
            const auto sub = std::find_if(reports.begin(), reports.end(), [&dir](const RunReport &report) {
                return report.item.shown == dir / "pics" / "sub";
            });
            REQUIRE(sub != reports.end());
            CHECK(sub->result.error == CleanError::CannotRead);
            // 600 pictures, broken.jpg and the sub-folder itself make 602, with the last two
            // failed. In the run with three jobs sub stays in place, so deep.jpg takes its place
            // in the count and only broken.jpg fails.
            CHECK(summary.entries == 602u);
            CHECK(summary.failed == 2u);
            std::error_code error;
            // Put back for the next round, which expects to find and clean sub/deep.jpg.
            fs::rename(dir / "moved", dir / "pics" / "sub", error);
        } else {
            CHECK(summary.entries == 602u);
            CHECK(summary.failed == 1u);
        }
    }
}

TEST_CASE("CleanRun: a folder that cannot be listed, and a folder not to be searched, are reported failures")
{
    TempFolder dir;
    REQUIRE(writeFile(dir / "pics" / "a.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "pics" / "shut" / "b.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "dropped" / "c.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "named.png", "not a picture"));
#ifndef _WIN32
    // After a.jpg in the search, and in a small run told before any file.
    fs::create_symlink(dir / "nowhere.jpg", dir / "pics" / "zz.jpg");
    for (const std::size_t jobs : {std::size_t(1), std::size_t(2)}) {
        CAPTURE(jobs);
        RunInput small;
        small.paths = {dir / "named.png", dir / "pics"};
        // With a depth of 1 the files directly in pics are found but shut is not entered, nor
        // reported as a failure. That leaves named.png, a.jpg and zz.jpg, the 3 entries checked
        // below.
        small.depth = 1;
        const Reported run = runAll(small, copyingTo(dir / ("small" + std::to_string(jobs))), jobs);
        const std::vector<std::string> expected = {
            (dir / "pics" / "zz.jpg").u8string() + ": broken link",
            (dir / "named.png").u8string() + ": not a JPEG, PNG, WebP, GIF, HEIF or MP4/MOV stream"};
        CHECK(run.failures() == expected);
        CHECK(run.summary.entries == 3u);
    }
    // The link would otherwise add a failure to the last run of this test, which expects exactly
    // one.
    fs::remove(dir / "pics" / "zz.jpg");
#endif

    RunInput drop;
    drop.paths = {dir / "dropped"};
    // No base folder is given for this file, so its copy lies directly under the output root, as
    // the listing of out below shows.
    drop.files = {{dir / "pics" / "a.jpg", "a.jpg", fs::path()}};
    drop.searchFolders = false;
    const Reported dropped = runAll(drop, copyingTo(dir / "out"), 1);
    CHECK(dropped.failures() == std::vector<std::string>{(dir / "dropped").u8string() + ": not a regular file"});
    REQUIRE(dropped.of("a.jpg"));
    CHECK(dropped.of("a.jpg")->result.ok());
    CHECK(filesBelow(dir / "out") == std::vector<std::string>{"a.jpg"});

#ifndef _WIN32
    if (isRoot())
        return; // a mode of 000 does not stop root
    ::chmod((dir / "pics" / "shut").c_str(), 0);
    RunInput input;
    input.paths = {dir / "pics"};
    const Reported run = runAll(input, copyingTo(dir / "out2"), 2);
    ::chmod((dir / "pics" / "shut").c_str(), 0755);
    // The mode is put back before this first REQUIRE, since a failing one leaves the test at once
    // and the folder would stay shut.
    REQUIRE(run.failures().size() == 1u);
    // Only the start is compared, because the text after it is the system's own wording of the
    // error. The 2 entries are a.jpg and the folder shut; b.jpg is never found and so never
    // counted.
    CHECK(run.failures().front().rfind((dir / "pics" / "shut").u8string() + ": cannot read: ", 0) == 0);
    CHECK(run.summary.entries == 2u);
#endif
}

TEST_CASE("CleanRun: originals in the output folder are never written over, wherever it lies")
{
    // The test case runs anew from here for each SUBCASE, so each one starts with an empty folder.
    // The rounds inside one subcase do share their files.
    TempFolder dir;
    SUBCASE("the output folder inside a searched folder")
    {
        // photos/a.jpg comes first in the search, before photos/2024 is
        // reached: its copy must still not replace photos/2024/a.jpg.
        REQUIRE(writeFile(dir / "photos" / "a.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "photos" / "c.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "photos" / "2024" / "a.jpg", DirtyPng));
        REQUIRE(writeFile(dir / "photos" / "2024" / "trip" / "d.png", DirtyPng));
        for (const std::size_t jobs : {std::size_t(1), std::size_t(4)}) {
            CAPTURE(jobs);
            RunInput input;
            input.paths = {dir / "photos"};
            input.excludedFolder = dir / "photos" / "2024";
            // The output root and the excluded folder are the same here. Replacing is allowed, so
            // what keeps 2024/a.jpg whole is the rule about originals and not a check for existing
            // files.
            const Reported run = runAll(input, copyingTo(dir / "photos" / "2024", true), jobs);
            const std::vector<std::string> expected = {
                (dir / "photos" / "2024" / "a.jpg").u8string() + ": inside the output folder; left as it is",
                (dir / "photos" / "2024" / "trip" / "d.png").u8string() + ": inside the output folder; left as it is",
                (dir / "photos" / "a.jpg").u8string() + ": its copy would replace an original; left as it is: "
                    + (dir / "photos" / "2024" / "a.jpg").u8string()};
            if (jobs == 1) {
                CHECK(run.failures() == expected);
                CHECK(readFile(dir / "photos" / "2024" / "c.jpg") == CleanJpeg);
            } else {
                // A second run: the copy made is an original too.
                CHECK(run.summary.failed == 5u);
                CHECK(run.summary.succeeded == 0u);
            }
            CHECK(readFile(dir / "photos" / "2024" / "a.jpg") == DirtyPng);
            CHECK(readFile(dir / "photos" / "2024" / "trip" / "d.png") == DirtyPng);
            CHECK(readFile(dir / "photos" / "a.jpg") == DirtyJpeg);
        }
    }
    SUBCASE("a searched folder inside the output folder, named after another")
    {
        // pics/sub/x.jpg would go to out/sub/x.jpg, a source of this run
        // named later: it is known as an original before anything is written.
        REQUIRE(writeFile(dir / "pics" / "sub" / "x.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "out" / "sub" / "x.jpg", DirtyPng));
        for (const std::size_t jobs : {std::size_t(1), std::size_t(2)}) {
            CAPTURE(jobs);
            RunInput input;
            input.paths = {dir / "pics", dir / "out" / "sub"};
            input.excludedFolder = dir / "out";
            const Reported run = runAll(input, copyingTo(dir / "out", true), jobs);
            REQUIRE(run.of(dir / "pics" / "sub" / "x.jpg"));
            CHECK(run.of(dir / "pics" / "sub" / "x.jpg")->result.error == CleanError::WouldReplaceOriginal);
            CHECK(readFile(dir / "out" / "sub" / "x.jpg") == DirtyPng);
            CHECK(readFile(dir / "pics" / "sub" / "x.jpg") == DirtyJpeg);
        }
        // out/sub lies in the excluded folder but is named as an input itself, so its file is
        // cleaned. Taken relative to out/sub its copy is out/x.jpg, which replaces no original.
        CHECK(readFile(dir / "out" / "x.jpg") == CleanPng);
    }
#ifndef _WIN32
    SUBCASE("the output folder reached only through a link below a searched folder")
    {
        // photos/a.jpg is searched before the link photos/z leads the search
        // into out: with --force its copy would replace out/a.jpg first.
        REQUIRE(writeFile(dir / "photos" / "a.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "out" / "a.jpg", DirtyPng));
        fs::create_directory_symlink(dir / "out", dir / "photos" / "z");
        for (const std::size_t jobs : {std::size_t(1), std::size_t(2)}) {
            CAPTURE(jobs);
            RunInput input;
            input.paths = {dir / "photos"};
            // By its path photos/z/a.jpg is not below out; only by following the link can the run
            // learn that out/a.jpg is one of its originals.
            input.excludedFolder = dir / "out";
            const Reported run = runAll(input, copyingTo(dir / "out", true), jobs);
            REQUIRE(run.of(dir / "photos" / "a.jpg"));
            CHECK(run.of(dir / "photos" / "a.jpg")->result.error == CleanError::WouldReplaceOriginal);
            CHECK(readFile(dir / "out" / "a.jpg") == DirtyPng);
            CHECK(readFile(dir / "photos" / "a.jpg") == DirtyJpeg);
        }
    }
#endif
}

TEST_CASE("CleanRun: in place, a file reached by two names is cleaned once and both report it (POSIX)")
{
#ifndef _WIN32
    TempFolder dir;
    REQUIRE(writeFile(dir / "pics" / "good.jpg", DirtyJpeg));
    // The target is relative and is resolved from pics, where the link lies.
    fs::create_symlink("good.jpg", dir / "pics" / "link.jpg");
    REQUIRE(writeFile(dir / "pics" / "other.png", DirtyPng));
    for (const std::size_t jobs : {std::size_t(1), std::size_t(3)}) {
        CAPTURE(jobs);
        // The round before cleaned these files in place, so they are made dirty again; without
        // this the second round would have nothing to remove and the byte count below would not
        // fit.
        REQUIRE(writeFile(dir / "pics" / "good.jpg", DirtyJpeg));
        REQUIRE(writeFile(dir / "pics" / "other.png", DirtyPng));
        RunInput input;
        // The folder, and a file of it named again: listed once.
        input.paths = {dir / "pics", dir / "pics" / "other.png"};
        const Reported run = runAll(input, vantelle::CleanOptions(), jobs);
        CHECK(run.failures().empty());
        CHECK(run.summary.entries == 3u);
        CHECK(run.summary.succeeded == 3u);
        CHECK(indexesAreWhole(run));
        // The same bytes, read and counted once.
        CHECK(run.summary.bytesRead == DirtyJpeg.size() + DirtyPng.size());
        CHECK(readFile(dir / "pics" / "good.jpg") == CleanJpeg);
        CHECK(readFile(dir / "pics" / "other.png") == CleanPng);
        // The cleaned file must take the place of what the link points to, not of the link.
        CHECK(fs::is_symlink(dir / "pics" / "link.jpg"));
        CHECK(entriesOf(dir / "pics") == std::vector<std::string>{"good.jpg", "link.jpg", "other.png"});
    }
#endif
}

TEST_CASE("CleanRun: cancelled, the files in hand finish, none starts after, each is old or new")
{
    TempFolder dir;
    const int count = 400;
    for (int i = 0; i < count; ++i)
        REQUIRE(writeFile(dir / "pics" / ("d" + std::to_string(i % 4)) / nameOf(i), DirtyJpeg));

    struct Mode {
        const char *name;
        std::size_t jobs;
        bool inPlace;
    };
    const Mode modes[] = {{"in place, one at a time", 1, true},
                          {"in place, batches of three workers", 3, true},
                          {"copies, two workers", 2, false}};
    for (const Mode &mode : modes) {
        CAPTURE(mode.name);
        const fs::path out = dir / "out";
        fs::remove_all(out);
        // The modes that work in place leave cleaned files behind, so the sources are written anew
        // before each mode.
        for (int i = 0; i < count; ++i)
            REQUIRE(writeFile(dir / "pics" / ("d" + std::to_string(i % 4)) / nameOf(i), DirtyJpeg));
        RunInput input;
        input.paths = {dir / "pics"};
        std::set<fs::path> reported;
        std::mutex lock;
        CleanRun run(input, mode.inPlace ? vantelle::CleanOptions() : copyingTo(out), mode.jobs);
        // Cancels from inside the callback, with the lock held: cancel() must not report on this
        // thread before it returns, or the lock would be taken twice. The comparison is with
        // exactly 10, so the call is made once, while files already in hand go on adding to the
        // set.
        run.onReport([&](const RunReport &report) {
            std::lock_guard<std::mutex> hold(lock);
            CHECK(report.result.ok());
            reported.insert(report.item.source);
            if (reported.size() == 10)
                run.cancel();
        });
        const RunSummary summary = run.run();
        CHECK(summary.cancelled);
        // After a cancel the entries are those that were reported, not all that the search had
        // found.
        CHECK(summary.entries == reported.size());
        CHECK(reported.size() >= 10u);
        CHECK(reported.size() < std::size_t(count));
        // Clean exactly where reported; nothing half-written, no temporary
        // file left.
        for (int i = 0; i < count; ++i) {
            const fs::path source = dir / "pics" / ("d" + std::to_string(i % 4)) / nameOf(i);
            const bool done = reported.count(source) > 0;
            if (mode.inPlace) {
                CHECK(readFile(source) == (done ? CleanJpeg : DirtyJpeg));
            } else {
                CHECK(readFile(source) == DirtyJpeg);
                const fs::path copy = out / ("d" + std::to_string(i % 4)) / nameOf(i);
                // A copy exists exactly when its file was reported: neither a finished copy left
                // untold nor a report without its copy passes.
                CHECK(fs::exists(copy) == done);
                if (done)
                    CHECK(readFile(copy) == CleanJpeg);
            }
        }
        for (int d = 0; d < 4; ++d) {
            const fs::path folder = (mode.inPlace ? dir / "pics" : out) / ("d" + std::to_string(d));
            // All real files here begin with IMG_, so any other name in the folder is a leftover.
            for (const std::string &name : entriesOf(folder))
                CHECK(name.rfind("IMG_", 0) == 0);
        }
    }
}

TEST_CASE("CleanRun: a listing writes nothing and gives each file's plan")
{
    TempFolder dir;
    REQUIRE(writeFile(dir / "pics" / "a.jpg", DirtyJpeg));
    REQUIRE(writeFile(dir / "pics" / "b.png", "not a picture"));
    RunInput input;
    input.paths = {dir / "pics"};
    input.action = RunAction::List;
    // One job keeps the reports in the order of the search, so index 0 below is a.jpg and index 1
    // is b.png.
    const Reported run = runAll(input, vantelle::CleanOptions(), 1);
    REQUIRE(run.reports.size() == 2u);
    CHECK(run.reports[0].result.ok());
    CHECK(run.reports[0].plan.removedSize() == DirtyJpeg.size() - CleanJpeg.size());
    CHECK(run.reports[1].result.error == CleanError::NotAnImage);
    // A listing sums what cleaning would remove, though nothing is written; b.png, which failed,
    // adds nothing.
    CHECK(run.summary.bytesRemoved == DirtyJpeg.size() - CleanJpeg.size());
    CHECK(readFile(dir / "pics" / "a.jpg") == DirtyJpeg);
}

TEST_CASE("TargetTable: the first origin of each hash stays across growth, hash 0 included")
{
    vantelle::TargetTable table;
    // The shift leaves the low 20 bits of every hash at 0, which crowds a table that picks its
    // slot from the low bits alone, and i = 0 gives the hash 0 itself. The cast comes before the
    // shift because 4096 << 20 is 2 to the 32nd: in 32 bits it would wrap to 0 and meet the first
    // hash again.
    for (std::uint32_t i = 0; i < 5000; ++i)
        CHECK_FALSE(table.firstOrAdd(std::uint64_t(i) << 20, i).has_value());
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Offers a different origin, i + 1, for a hash already there. For i = 7 the answer must be
        // 7; an 8 would mean that the later origin had taken the place of the first.
        const std::optional<std::uint32_t> first = table.firstOrAdd(std::uint64_t(i) << 20, i + 1);
        REQUIRE(first.has_value());
        CHECK(*first == i);
    }
}
