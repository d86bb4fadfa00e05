/*
 * Turns a parsed request into the work list of a run, before any file is cleaned. cleanOptionsFor
 * comes first, since collectJobs needs its outputRoot to tell which sources lie in the output
 * folder and where each copy would go. collectJobs then walks the folders, adds the files named
 * directly, gathers what the walk could not use as failures, and ends with refuseSameTargets.
 * absoluteClean gives the paths one common form, so that they can be compared.
 */
#include "jobs.h"

#include "model/cleanerror.h"
#include "cleanjob.h"
#include "console.h"
#include "imagewalk.h"
#include "outputcollisions.h"
#include "terminaltext.h"

#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Moves each job whose target an earlier job has to the failures.
void refuseSameTargets(JobList &list, const vantelle::CleanOptions &options)
{
    std::vector<fs::path> targets;
    targets.reserve(list.jobs.size());
    for (const Job &job : list.jobs) {
        // The target depends on the folder a job was found in, so each job gets its own copy of
        // the options with its searchRoot set.
        vantelle::CleanOptions mine = options;
        mine.searchRoot = job.searchRoot;
        targets.push_back(vantelle::targetPathFor(job.source, mine));
    }
    // Runs parallel to list.jobs: earlier[i] is empty, or the index of an earlier job with the
    // same target. If jobs 0 and 2 share one, earlier[2] leads to job 0, and job 2 becomes the
    // failure.
    const std::vector<std::optional<std::size_t>> earlier = vantelle::earlierSameTargets(targets);
    std::vector<Job> kept;
    kept.reserve(list.jobs.size());
    for (std::size_t i = 0; i < list.jobs.size(); ++i) {
        if (earlier[i]) {
            const fs::path &first = list.jobs[*earlier[i]].shown;
            list.failures.push_back({list.jobs[i].shown, "same output as " + console::textOf(first)});
        } else {
            kept.push_back(list.jobs[i]); // a copy: a later job may still name it
        }
    }
    list.jobs = std::move(kept);
}

} // namespace

fs::path absoluteClean(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Works on the text alone: /a/./b/../c becomes /a/c.
    return (error ? path : absolute).lexically_normal();
}

JobList collectJobs(const CleanRequest &request, const vantelle::CleanOptions &options)
{
    vantelle::ImageWalk walk;
    walk.setDepthLimit(request.depth);
    if (!request.outputDir.empty())
        walk.excludeFolder(absoluteClean(request.outputDir));

    JobList list;
    std::set<fs::path::string_type> seen;
    // The set only answers whether a path was seen; the vector keeps the order. The first mention
    // wins along with its searchRoot, so for "pics pics/a.jpg" the file belongs to pics, and in
    // the other order it has no searchRoot.
    const auto add = [&](fs::path source, fs::path shown, const fs::path &searchRoot) {
        // The same file named twice (two arguments, or a file and its folder)
        // is cleaned once.
        if (seen.insert(vantelle::comparablePath(source)).second)
            list.jobs.push_back({std::move(source), std::move(shown), searchRoot});
    };

    // Sources that lie inside the output folder, where another source's
    // copy could land on them (-o out out/sub pics: pics/sub/a.jpg goes to
    // out/sub/a.jpg): never written over, like the originals passed over.
    std::vector<fs::path> sourcesInOutput;
    for (const fs::path &path : request.paths) {
        std::error_code error;
        // A path that cannot be examined counts as no folder, so a missing one still becomes a job
        // in its place.
        if (fs::is_directory(path, error)) {
            const fs::path top = absoluteClean(path);
            std::vector<vantelle::FoundImage> found;
            walk.walk(top, found);
            const bool inOutput = !options.outputRoot.empty() && vantelle::isInsideFolder(top, options.outputRoot);
            for (vantelle::FoundImage &image : found) {
                if (inOutput)
                    sourcesInOutput.push_back(image.path);
                add(image.path, image.path, top);
            }
        } else {
            add(absoluteClean(path), path, fs::path());
        }
    }
    // Read after the loop because the one walk object serves all the folders.
    for (const vantelle::WalkFailure &failure : walk.failures()) {
        list.failures.push_back(
            {failure.path, vantelle::describeFailure(vantelle::CleanError::CannotRead, failure.error.message())});
    }
    for (const vantelle::PassedOver &entry : walk.passedOver())
        list.failures.push_back({entry.path, vantelle::describeFailure(entry.reason, std::string())});
    list.originals = walk.originalsPassedOver();
    if (!sourcesInOutput.empty()) {
        // The walk's set is shared as const, so a copy is extended and takes its place.
        auto originals = std::make_shared<vantelle::FileIdSet>();
        if (list.originals)
            *originals = *list.originals;
        vantelle::addEntryIds(sourcesInOutput, *originals);
        list.originals = std::move(originals);
    }
    // Has to come last: it needs the full list, already without duplicates, or a file named twice
    // would clash with itself.
    refuseSameTargets(list, options);
    return list;
}

std::string outputFolderError(const CleanRequest &request)
{
    if (request.outputDir.empty())
        return std::string();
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
    // With inPlace the outputRoot stays empty, which collectJobs reads as having no output folder.
    if (!request.inPlace && !request.outputDir.empty())
        options.outputRoot = absoluteClean(request.outputDir);
    options.replaceExisting = request.force;
    options.keepAttributes = request.keepAttributes;
    options.keepWriteTime = request.keepWriteTime;
    options.keepCreationTime = request.keepCreationTime;
    options.choices = request.choices;
    return options;
}
