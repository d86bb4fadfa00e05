#include "jobs.h"

#include <set>
#include <system_error>

namespace fs = std::filesystem;

fs::path absoluteClean(const fs::path &path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

std::vector<Job> collectJobs(const CleanRequest &request, std::vector<vantelle::WalkFailure> &unlisted)
{
    vantelle::ImageWalk walk;
    walk.setDepthLimit(request.depth);
    if (!request.outputDir.empty())
        walk.excludeFolder(absoluteClean(request.outputDir));

    std::vector<Job> jobs;
    std::set<fs::path> seen;
    const auto add = [&](fs::path source, fs::path shown, const fs::path &searchRoot) {
        // The same file named twice (two arguments, or a file and its folder)
        // is cleaned once.
        if (seen.insert(source).second)
            jobs.push_back({std::move(source), std::move(shown), searchRoot});
    };

    for (const fs::path &path : request.paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            const fs::path top = absoluteClean(path);
            std::vector<vantelle::FoundImage> found;
            walk.walk(top, found);
            for (vantelle::FoundImage &image : found)
                add(image.path, image.path, top);
        } else {
            add(absoluteClean(path), path, fs::path());
        }
    }
    unlisted = walk.failures();
    return jobs;
}

vantelle::CleanOptions cleanOptionsFor(const CleanRequest &request)
{
    vantelle::CleanOptions options;
    if (!request.inPlace && !request.outputDir.empty())
        options.outputRoot = absoluteClean(request.outputDir);
    options.replaceExisting = request.force;
    options.keepAttributes = request.keepAttributes;
    options.keepWriteTime = request.keepWriteTime;
    options.keepCreationTime = request.keepCreationTime;
    return options;
}
