#ifndef VANTELLE_CLEANCOMMAND_H
#define VANTELLE_CLEANCOMMAND_H

#include "commandline.h"
#include "cleanoptions.h"
#include "cleanrun.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Cleans what the request names, request.jobs files at a time, reporting
// each failure on standard error as "PATH: reason" and a summary on standard
// output. Returns the exit status: 0 when every file was cleaned, 1 when any
// failed or a folder could not be listed.
int runClean(const CleanRequest &request);

// Writes nothing: lists, per file, what cleaning would remove.
int runDryRun(const CleanRequest &request);

// Standard input to standard output: one image, cleaned (or, with
// request.dryRun, the listing of what cleaning would remove).
int runPipe(const CleanRequest &request);

// What the plan leaves out of the file shown as shown (already escaped): its
// name, a line per part, a line per part the choices keep or write
// ("kept: APP2 ICC_PROFILE", "written: Exif orientation 6"), then the total.
std::string removedListing(const std::string &shown, const vantelle::Plan &plan);
// The same, appended to out.
void appendRemovedListing(std::string &out, const std::string &shown, const vantelle::Plan &plan);

// What the file gives away, a line per field: "  GPS position: 48.858300 N,
// 2.294500 E". The values come escaped from the core (exif/fieldtext.h),
// by the same rules as terminalSafe, and are written as they are.
std::string tellingListing(const vantelle::Disclosure &disclosure);

// The --json line of a report (filereport.h), its path as given; plan and
// disclosure for a listing.
std::string jsonLine(const vantelle::RunReport &report, const vantelle::Plan *plan,
                     const vantelle::Disclosure *disclosure);

// Writes "PATH: reason" on standard error, both escaped (terminaltext.h).
void reportFailure(const std::filesystem::path &shown, const std::string &reason);

// "1 file: " or "N files: ", the start of a summary.
std::string fileCount(std::size_t count);

// Empty, or why the request is a usage error that only the filesystem can
// tell: the output folder is one of the searched folders (the same folder,
// however it is spelled or linked to).
std::string outputFolderError(const CleanRequest &request);

// The request as the core's options; the run sets searchRoot per file.
vantelle::CleanOptions cleanOptionsFor(const CleanRequest &request);

// The request as the core's run: its paths, the search depth, the output
// folder that is never searched, and action.
vantelle::RunInput runInputFor(const CleanRequest &request, vantelle::RunAction action);

#endif
