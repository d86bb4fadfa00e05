// The file cleaning job: one image file on disk to a cleaned file on disk.
// It opens the source once, checks that it may be cleaned, plans it, writes
// the plan through a temporary file beside the target and swaps it in, with
// the attributes and times the options ask for.
//
// The one writer: every cleaned file, from every front end (the command
// line, its in-place batches, the window), is written by this job and
// nothing else. It works on the descriptors it opened: the source, the
// folder holding it, the temporary file. No other code opens a source or a
// target by path to write it, and nothing retries a failed job by path: a
// file that changed, or that another program is writing, is reported so.
#ifndef VANTELLE_CLEANJOB_H
#define VANTELLE_CLEANJOB_H

#include "platform/atomicfile.h"
#include "model/cleanerror.h"
#include "cleanoptions.h"
#include "copybehind.h"
#include "model/disclosure.h"
#include "platform/files.h"
#include "model/format.h"
#include "model/plan.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantelle {

struct CleanResult {
    CleanError error = CleanError::None;
    std::string detail;        // the system's message, the folder concerned, or refusal's words
    Refusal refusal;           // why the file was refused (Damaged, Unsupported), if it was
    std::filesystem::path target;
    std::uint64_t bytesRead = 0;    // the source's size, once it was opened
    std::uint64_t bytesRemoved = 0; // bytes of the input left out (input minus output, unless the choices write an Exif)
    // The first parts the output leaves out, in file order, for a short
    // report (at most ReportedParts), and how many it leaves out in all.
    static constexpr std::size_t ReportedParts = 16;
    std::vector<RemovedPart> removedParts;
    std::uint64_t removedPartCount = 0;
    // The first parts the choices keep or write (at most ReportedParts), and
    // the format the file was planned as.
    std::vector<KeptPart> keptParts;
    Format format = Format::Unknown;
    // Takes the sizes and the first parts from a plan made for the result.
    void notePlan(const Plan &plan);
    bool ok() const { return error == CleanError::None; }
    std::string reason() const { return describeFailure(error, detail); }
};

// Where the cleaned copy of source goes: the source itself without an
// output folder; below it otherwise, with the sub-folder path below
// searchRoot repeated (whole path components only: /pic is no prefix of
// /pictures).
std::filesystem::path targetPathFor(const std::filesystem::path &source, const CleanOptions &options);
// The same with searchRoot given apart, options.searchRoot not looked at.
std::filesystem::path targetPathFor(const std::filesystem::path &source, const std::filesystem::path &searchRoot,
                                    const CleanOptions &options);

// A file as a caller that cleans many hands it to a job: its path, the
// searched folder it was found in (in place of CleanOptions::searchRoot),
// and whether the search listed it as a regular file, not a link. Such a
// path is opened as it is: the listing's type stands for the look at the
// entry that a path given by the user gets (links resolved, a FIFO or
// device refused unopened).
struct FoundFile {
    const std::filesystem::path &path;
    const std::filesystem::path &searchRoot;
    bool listedAsFile = false;
};

// The folders that jobs run one after another on one thread keep open for
// the next file: the last source folder, the output folder and the last
// folder below it written into, each with the path it was opened by. A job
// holds on to the ones it uses until it ends. Not for sharing between
// threads.
class KeptFolders {
public:
    struct Kept {
        std::filesystem::path path;
        std::shared_ptr<const platform::Folder> folder;
    };

private:
    friend class CleanJob;
    Kept m_source;
    // The text of the last source path up to its file name: a file whose
    // path starts the same is in m_source, no folder path made to tell.
    std::filesystem::path::string_type m_sourcePrefix;
    Kept m_outputRoot;
    Kept m_output;
};

// Cleans one file as options say.
CleanResult clean(const std::filesystem::path &source, const CleanOptions &options);

// What cleaning source would do, without writing anything: the same checks
// and the same plan as clean().
CleanResult inspect(const std::filesystem::path &source, const CleanOptions &options, Plan &plan);
// The same, and what the file gives away (disclosure.h), read from the same
// open file once it is planned.
CleanResult inspect(const std::filesystem::path &source, const CleanOptions &options, Plan &plan,
                    Disclosure &disclosure);

// A clean in two halves, so that many files replaced in place can reach the
// disk with one flush: prepare() writes the new file beside the target,
// commit() swaps it in.
class CleanJob {
public:
    CleanResult prepare(const std::filesystem::path &source, const CleanOptions &options);
    // The same for a file a run found; folders, when given, are used and
    // kept for the next job.
    CleanResult prepare(const FoundFile &source, const CleanOptions &options, KeptFolders *folders);
    // The same checks and plan as prepare(), nothing written; once per job
    // (the job's result is handed over).
    CleanResult inspect(const std::filesystem::path &source, const CleanOptions &options, Plan &plan,
                        Disclosure *disclosure = nullptr);
    CleanResult inspect(const FoundFile &source, const CleanOptions &options, Plan &plan, Disclosure *disclosure,
                        KeptFolders *folders);
    // Brings the written file to the disk now (a batch whose single flush failed).
    CleanResult flush();
    CleanResult commit();
    // Whether a writer opened the prepared source since (it waits until the
    // job ends); and ending a prepared job with error, nothing swapped in.
    bool writerArrived() const;
    CleanResult cancel(CleanError error);
    // The written temporary file, for platform::flushFilesystemOf.
    std::intptr_t writtenHandle() const { return m_out.nativeHandle(); }
    // The open source, for platform::keepOpen; -1 once the job has ended.
    std::intptr_t sourceHandle() const { return m_source.nativeHandle(); }
    // The device the source (and so a file cleaned in place) is on.
    std::uint64_t device() const { return m_device; }
    // How a large JPEG is copied behind its scan (CleanOptions::copyBehindScan).
    void setCopyBehind(CopyBehindSteps steps) { m_copySteps = std::move(steps); }

private:
    CleanResult fail(CleanError error, std::string detail = std::string());
    CleanResult failWith(const std::error_code &error);
    CleanResult failWrite(const std::error_code &why);
    // A failure the caller fails with, or not: a CleanError with its
    // detail, or the error of opening the new file.
    struct Failure {
        Failure() = default;
        Failure(CleanError why, std::string text) : error(why), detail(std::move(text)) {}
        CleanError error = CleanError::None;
        std::string detail;
        std::error_code write;
        explicit operator bool() const { return error != CleanError::None || write; }
    };
    bool openSource(const FoundFile &source, bool watchWriters, KeptFolders *folders);
    bool planOpened(const PlanChoices &choices, Plan &plan, CopyBehind *behind);
    bool openAndPlan(const FoundFile &source, const PlanChoices &choices, Plan &plan, bool watchWriters,
                     KeptFolders *folders);
    Failure openOutputFolder(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, bool make);
    Failure openTarget(const FoundFile &source, const CleanOptions &options, KeptFolders *folders, bool make);
    bool isOriginalAtTarget() const;

    // The source as it was found: the folder holding it, its name there, the
    // open file, and what it was before it was read.
    std::shared_ptr<const platform::Folder> m_sourceFolder;
    std::filesystem::path m_sourceName;
    platform::SourceFile m_source;
    platform::SourceState m_before;
    // Where a copy goes (the folder and its name there); with a folder, the
    // files it must never write over, for a commit that finds the name taken.
    std::shared_ptr<const platform::Folder> m_outputFolder;
    std::filesystem::path m_targetName;
    std::shared_ptr<const std::set<platform::FileId>> m_originals;
    CleanResult m_result;
    AtomicFile m_out; // after the folders it works in, so that it ends before them
    // The folder the new file is written in, whether it replaces what is
    // there, and whether that is the source itself.
    struct Target {
        const platform::Folder *folder = nullptr;
        bool replace = false;
        bool sameFile = false;
    } m_target;
    CopyBehindSteps m_copySteps;
    bool m_durable = false;
    std::uint64_t m_device = 0;
};

} // namespace vantelle

#endif
