/*
 * Turns a parsed CleanRequest into a run of vantelle::CleanRun and reports how it went. runClean
 * builds the run's input and options from the request, registers its handlers and only then calls
 * run(), whose summary decides the exit status. Output takes one of two forms: a JSON line per
 * file, or failure lines on standard error with a progress line and a closing summary.
 * outputFolderError is a check of its own that runClean does not make.
 */
#include "cleancommand.h"

#include "cleanrun.h"
#include "console.h"
#include "filereport.h"
#include "outputcollisions.h"
#include "progressline.h"
#include "terminaltext.h"

namespace fs = std::filesystem;

void reportFailure(const fs::path &shown, const std::string &reason)
{
    console::write(console::Stream::Err, shownPath(shown) + ": " + terminalSafe(reason) + "\n");
}

// Only 1 takes the singular: 0 gives "0 files: ", 1 gives "1 file: ".
std::string fileCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " file: " : " files: ");
}

std::string outputFolderError(const CleanRequest &request)
{
    if (request.outputDir.empty())
        return std::string();
    // Each PATH is compared, so the output folder is caught wherever it stands in the list.
    for (const fs::path &path : request.paths) {
        if (vantelle::isSameFolder(request.outputDir, path)) {
            return "--output " + shownPath(request.outputDir) + " is the searched folder " + shownPath(path)
                + ": the copies would go over the originals";
        }
    }
    return std::string();
}

vantelle::CleanOptions cleanOptionsFor(const CleanRequest &request)
{
    vantelle::CleanOptions options;
    // outputRoot stays unset when cleaning in place, and also for a dry run that names no folder.
    if (!request.inPlace && !request.outputDir.empty())
        options.outputRoot = vantelle::absoluteClean(request.outputDir);
    options.replaceExisting = request.force;
    options.keepAttributes = request.keepAttributes;
    options.keepWriteTime = request.keepWriteTime;
    options.keepCreationTime = request.keepCreationTime;
    options.choices = request.choices;
    return options;
}

vantelle::RunInput runInputFor(const CleanRequest &request, vantelle::RunAction action)
{
    vantelle::RunInput input;
    input.paths = request.paths;
    input.depth = request.depth;
    // Made absolute the same way as outputRoot, so both name the folder alike.
    if (!request.outputDir.empty())
        input.excludedFolder = vantelle::absoluteClean(request.outputDir);
    input.action = action;
    return input;
}

std::string jsonLine(const vantelle::RunReport &report, const vantelle::Plan *plan,
                     const vantelle::Disclosure *disclosure)
{
    return vantelle::fileReportJson(console::textOf(report.item.shown), report.result, plan, disclosure) + "\n";
}

int runClean(const CleanRequest &request)
{
    // A job count of 0 means the request gave none; the number is then left to the run.
    vantelle::CleanRun run(runInputFor(request, vantelle::RunAction::Clean), cleanOptionsFor(request),
                           request.jobs > 0 ? std::size_t(request.jobs) : 0);
    if (request.json) {
        // A line per file as it comes, failures included; nothing else.
        run.onReport([](const vantelle::RunReport &report) {
            console::write(console::Stream::Out, jsonLine(report, nullptr, nullptr));
        });
        // This return comes before the summary code, so --quiet makes no difference to JSON
        // output.
        return run.run().failed == 0 ? 0 : 1;
    }
    // The count of files is known only at the end: the line shows what was
    // found so far.
    ProgressLine progress;
    // Carries the path last reported from the report handler to the progress handler, which is
    // given numbers only.
    fs::path current;
    run.onReport([&](const vantelle::RunReport &report) {
        current = report.item.shown;
        if (!report.result.ok()) {
            // The progress line has to go first, or the failure would be written onto the same
            // line.
            progress.clear();
            reportFailure(report.item.shown, report.result.reason());
        }
    });
    run.onProgress([&](std::size_t found, std::size_t done, std::uint64_t bytesRead) {
        progress.update(done, found, bytesRead, current);
    });
    const vantelle::RunSummary summary = run.run();
    progress.clear();

    // Quiet drops this summary alone; failures were already written as they came.
    if (!request.quiet) {
        console::write(console::Stream::Out,
                       fileCount(summary.entries) + std::to_string(summary.succeeded) + " cleaned, "
                           + std::to_string(summary.failed) + " failed, " + std::to_string(summary.bytesRemoved)
                           + " bytes removed\n");
    }
    return summary.failed == 0 ? 0 : 1;
}
