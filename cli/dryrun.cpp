// The "what is in my photo" view: what cleaning would remove, file by file,
// from the very plan that cleaning follows.
#include "cleanrun.h"

#include "cleanjob.h"
#include "console.h"
#include "jobs.h"
#include "terminaltext.h"

#include <cinttypes>
#include <cstdio>

namespace {

// "  label                       size bytes": the label in 28 columns, the
// number right-aligned in 12.
std::string listingLine(const std::string &label, std::uint64_t size, const char *after)
{
    char number[32];
    std::snprintf(number, sizeof number, "%12" PRIu64, size);
    std::string line = "  " + label;
    if (label.size() < 28)
        line.append(28 - label.size(), ' ');
    return line + number + after;
}

} // namespace

std::string removedListing(const std::string &shown, const vantelle::Plan &plan)
{
    std::string text = shown + "\n";
    for (const vantelle::RemovedPart &part : plan.removed)
        text += listingLine(part.label, part.size, " bytes\n");
    // What the choices keep or write, beside what goes; these do not count
    // in the total of what is removed.
    for (const vantelle::KeptPart &part : plan.kept) {
        const char *how = part.how == vantelle::KeptPart::How::Kept ? "kept: " : "written: ";
        text += listingLine(how + part.label, part.size, " bytes\n");
    }
    if (plan.unlistedKept > 0)
        text += "  kept: " + std::to_string(plan.unlistedKept) + " more parts\n";
    const std::size_t parts = plan.removedCount();
    return text + listingLine("total", plan.removedSize(), " bytes in ") + std::to_string(parts)
        + (parts == 1 ? " part\n" : " parts\n");
}

std::string tellingListing(const vantelle::Disclosure &disclosure)
{
    std::string text;
    for (const vantelle::TellingField &field : disclosure.fields) {
        text += "  ";
        text += vantelle::tellingName(field.what);
        if (!field.key.empty())
            text += " \"" + field.key + "\"";
        text += ": " + field.value + "\n";
    }
    return text;
}

int runDryRun(const CleanRequest &request)
{
    const vantelle::CleanOptions options = cleanOptionsFor(request);
    const JobList list = collectJobs(request, options);
    std::size_t listed = 0;
    std::size_t failed = reportKnownFailures(list.failures);
    std::uint64_t removable = 0;
    for (const Job &job : list.jobs) {
        vantelle::CleanOptions mine = options;
        mine.searchRoot = job.searchRoot;
        vantelle::Plan plan;
        vantelle::Disclosure disclosure;
        const vantelle::CleanResult result = request.verbose ? vantelle::inspect(job.source, mine, plan, disclosure)
                                                             : vantelle::inspect(job.source, mine, plan);
        if (result.ok()) {
            ++listed;
            removable += plan.removedSize();
            std::string listing = removedListing(shownPath(job.shown), plan);
            if (request.verbose)
                listing += tellingListing(disclosure);
            console::write(console::Stream::Out, listing);
        } else {
            ++failed;
            reportFailure(job.shown, result.reason());
        }
    }
    if (!request.quiet) {
        console::write(console::Stream::Out, fileCount(list.entries()) + std::to_string(listed) + " to clean, "
                                                 + std::to_string(failed) + " failed, "
                                                 + std::to_string(removable) + " bytes to remove\n");
    }
    return failed == 0 ? 0 : 1;
}
