// One cleaning run: the files named and the images found in the folders
// named, cleaned (or listed) by a few workers, each result handed to a
// callback as it comes. The run streams: the search feeds a short queue that
// the workers drain, so its memory does not grow with the number of files;
// what it keeps per file is what the decisions below need (a hash of each
// output name, the identities of files cleaned in place still in hand).
//
// Decided in input order, whatever worker finishes first:
// - a file named twice (two arguments, a file and its folder) is done once;
// - with an output folder, of files whose copies would go to one place the
//   first keeps it and each later one fails as SameOutput;
// - in place, one file reached by several names (a link beside its target)
//   is cleaned once, and each other name reports the same result;
// - the originals inside the output folder, which no copy may replace, are
//   gathered before the first file is written.
// Failures of the search (a folder that cannot be listed, an entry named
// like an image that is passed over) come through the same callback as
// failed results, so that nothing is left out silently.
#ifndef VANTELLE_CLEANRUN_H
#define VANTELLE_CLEANRUN_H

#include "cleanjob.h"
#include "cleanoptions.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace vantelle {

// One file of a run: where it is, how it is shown, the searched folder it
// was found in (empty for a file named directly), and whether the search
// listed it as a regular file (see FoundFile).
struct RunItem {
    std::filesystem::path source;
    std::filesystem::path shown;
    std::filesystem::path searchRoot;
    bool listedAsFile = false;
};

// What a run does with each file.
enum class RunAction {
    Clean,
    List,        // nothing written: the plan of each file (RunReport::plan)
    ListTelling, // the same, and what the file gives away (RunReport::disclosure)
};

struct RunInput {
    // Files and folders as given (the command line), in order; a folder is
    // searched for images.
    std::vector<std::filesystem::path> paths;
    // Files already found (the window's rows, a drop), after paths.
    std::vector<RunItem> files;
    // False: a folder among paths is passed over (a failure), not searched.
    bool searchFolders = true;
    int depth = 0; // of the search: N >= 1 levels, 0 no limit
    // The output folder: never searched; images met in it are passed over
    // as originals, never to be written over.
    std::filesystem::path excludedFolder;
    RunAction action = RunAction::Clean;
};

// One file's outcome. index counts the entries of the run in input order
// (files and search failures alike); a file named twice has one.
struct RunReport {
    std::size_t index = 0;
    RunItem item;
    CleanResult result;
    Plan plan;             // RunAction::List and ListTelling
    Disclosure disclosure; // RunAction::ListTelling
};

struct RunSummary {
    std::size_t entries = 0; // reported: files and search failures
    std::size_t succeeded = 0;
    std::size_t failed = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesRemoved = 0; // cleaned, or with List: that would go
    bool cancelled = false;
};

class CleanRun {
public:
    using ReportCallback = std::function<void(const RunReport &report)>;
    using ProgressCallback = std::function<void(std::size_t found, std::size_t done, std::uint64_t bytesRead)>;

    // options as for every file; searchRoot and originals are set per file
    // by the run. jobs: files cleaned at a time, 0 for one per processor.
    CleanRun(RunInput input, CleanOptions options, std::size_t jobs);
    ~CleanRun();
    CleanRun(const CleanRun &) = delete;
    CleanRun &operator=(const CleanRun &) = delete;

    // Called one at a time, from whichever thread has the result, in the
    // order results come (search failures as met, ahead of the cleaning).
    void onReport(ReportCallback callback) { m_report = std::move(callback); }
    // Called after each report, under the same serialisation.
    void onProgress(ProgressCallback callback) { m_progress = std::move(callback); }

    // Runs to the end or until cancelled; blocks, callable on any thread,
    // once.
    RunSummary run();
    // From any thread: files in hand are finished (each old or new, never
    // neither), and no file is started after. Files not started are not
    // reported.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    struct State;

    RunInput m_input;
    CleanOptions m_options;
    std::size_t m_jobs;
    ReportCallback m_report;
    ProgressCallback m_progress;
    std::atomic<bool> m_cancelled{false};
};

// The path absolute and without "." and ".." parts (as given when the
// working folder cannot be had).
std::filesystem::path absoluteClean(const std::filesystem::path &path);

} // namespace vantelle

#endif
