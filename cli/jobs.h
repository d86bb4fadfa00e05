#ifndef VANTELLE_JOBS_H
#define VANTELLE_JOBS_H

#include "cleanoptions.h"
#include "commandline.h"
#include "imagewalk.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One file to clean: where it is, how it is shown, and the searched folder
// it was found in (empty for a file named directly).
struct Job {
    std::filesystem::path source;
    std::filesystem::path shown;
    std::filesystem::path searchRoot;
};

// A failure known before any file is cleaned, reported and counted like the
// failure of a file: a folder that could not be listed, an entry named like
// an image that the search passed over (a FIFO, a broken link, an original
// inside the output folder), or a file whose cleaned copy would go where an
// earlier file's goes.
struct KnownFailure {
    std::filesystem::path shown;
    std::string reason;
};

// What a run works through: the files to clean, in the order of the
// arguments and of the search, and the failures known beforehand.
struct JobList {
    std::vector<Job> jobs;
    std::vector<KnownFailure> failures;
    // The originals found inside the output folder, never to be written
    // over (CleanOptions::originals); null when there are none.
    std::shared_ptr<const vantelle::FileIdSet> originals;
    // What the summary counts: each file, and each folder that could not be listed.
    std::size_t entries() const { return jobs.size() + failures.size(); }
};

// The files the request names: named files as they are, folders searched
// for images. The output folder is never searched (its images are failures),
// and a file named twice is listed once. Of files whose targets (as options place them) are the same,
// the first in order is a job and each later one a failure, whatever the
// number of jobs run at a time and with or without --force.
JobList collectJobs(const CleanRequest &request, const vantelle::CleanOptions &options);

// Empty, or why the request is a usage error that only the filesystem can
// tell: the output folder is one of the searched folders (the same folder,
// however it is spelled or linked to).
std::string outputFolderError(const CleanRequest &request);

// The request as the core's options; searchRoot is set per job.
vantelle::CleanOptions cleanOptionsFor(const CleanRequest &request);

// An absolute path without "." and ".." parts (the path as given if the
// working folder cannot be had).
std::filesystem::path absoluteClean(const std::filesystem::path &path);

#endif
