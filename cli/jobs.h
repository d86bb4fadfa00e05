#ifndef VANTELLE_JOBS_H
#define VANTELLE_JOBS_H

#include "cleanoptions.h"
#include "commandline.h"
#include "imagewalk.h"

#include <filesystem>
#include <vector>

// One file to clean: where it is, how it is shown, and the searched folder
// it was found in (empty for a file named directly).
struct Job {
    std::filesystem::path source;
    std::filesystem::path shown;
    std::filesystem::path searchRoot;
};

// The files the request names: named files as they are, folders searched
// for images. The output folder is never searched, and a file named twice is
// listed once. Folders that could not be listed go to unlisted.
std::vector<Job> collectJobs(const CleanRequest &request, std::vector<vantelle::WalkFailure> &unlisted);

// The request as the core's options; searchRoot is set per job.
vantelle::CleanOptions cleanOptionsFor(const CleanRequest &request);

// An absolute path without "." and ".." parts (the path as given if the
// working folder cannot be had).
std::filesystem::path absoluteClean(const std::filesystem::path &path);

#endif
