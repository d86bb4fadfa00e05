// How one file is cleaned: where the result goes and what it takes over from
// the source. Shared by the window and the command line.
#ifndef VANTELLE_CLEANOPTIONS_H
#define VANTELLE_CLEANOPTIONS_H

#include "platform/files.h"
#include "model/plan.h"

#include <filesystem>
#include <memory>
#include <set>

namespace vantelle {

struct CleanOptions {
    // Empty: the source is replaced by its cleaned version. Otherwise the
    // cleaned copy goes below this folder.
    std::filesystem::path outputRoot;
    // The searched folder the source was found in: its sub-folder path below
    // it is repeated below outputRoot. Empty for a file named directly.
    std::filesystem::path searchRoot;
    // With an output folder: the copy's name there, in place of the source's
    // (a library caller that names its output file). Empty: the source's name.
    std::filesystem::path targetName;
    // With an output folder: replace a file that is there already.
    bool replaceExisting = false;
    // With an output folder: files never written over, with or without
    // replaceExisting: the originals a search found inside the output folder
    // and passed over (ImageWalk::originalsPassedOver). Shared by every job
    // of a run; null for none. The source itself is never written over either.
    std::shared_ptr<const std::set<platform::FileId>> originals;
    bool keepAttributes = true;
    bool keepWriteTime = true;
    bool keepCreationTime = true;
    // Replacing a source in place: bring the new contents to the disk before
    // the swap. A batch that flushes many files at once turns this off and
    // flushes itself (see CleanBatch).
    bool durable = true;
    // Copy a large JPEG's kept start into the new file on a second thread
    // while the rest is still read (copybehind.h): for a run with fewer jobs
    // than processors, which CleanRun sets.
    bool copyBehindScan = false;
    PlanChoices choices;
};

} // namespace vantelle

#endif
