#ifndef VANTELLE_COMMANDLINE_H
#define VANTELLE_COMMANDLINE_H

#include "console.h"
#include "model/plan.h"

#include <filesystem>
#include <string>
#include <vector>

// What vantelle-clean was asked to do.
struct CleanRequest {
    bool inPlace = false;
    std::filesystem::path outputDir; // with --output
    bool force = false;
    int depth = 0; // 0: no limit
    bool keepAttributes = true;
    bool keepWriteTime = true;
    bool keepCreationTime = true;
    vantelle::PlanChoices choices; // --keep-orientation, --keep-color
    bool quiet = false;
    bool dryRun = false;
    bool verbose = false; // with dryRun: the telling fields of each file too
    bool json = false;    // a JSON object per file on standard output, nothing else there
    int jobs = 0; // 0: one per processor
    std::vector<std::filesystem::path> paths;
    bool pipe = false; // PATH "-" alone: standard input to standard output
};

// The outcome of reading the command line.
struct ParsedCommandLine {
    enum Action { Run, ShowHelp, ShowVersion, UsageError } action = UsageError;
    CleanRequest request;
    std::string error; // for UsageError
};

// Reads the arguments after the program name. Short options may be run
// together (-if, -nq, -oDIR, -j4); --name=value and --name value both work;
// "--" ends the options and "-" alone is a PATH.
ParsedCommandLine parseCommandLine(const std::vector<console::Argument> &arguments);

// The short usage text, and the full help.
std::string usageText();
std::string helpText();

#endif
