// The "what is in my photo" view: what cleaning would remove, file by file,
// from the very plan that cleaning follows.
#include "cleancommand.h"

#include "cleanjob.h"
#include "console.h"
#include "terminaltext.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The listings of a run go to standard output in blocks, not with a write
// per file (a dry run of many small files would spend much of its time in
// those writes): the text waits until a block is full or a moment has passed
// since the first of it, so a slow run still shows its progress, and is
// always written before a failure goes to standard error, so the two
// streams keep their order.
class ListingOutput {
public:
    ListingOutput() = default;
    ListingOutput(const ListingOutput &) = delete;
    ListingOutput &operator=(const ListingOutput &) = delete;
    ~ListingOutput() { flush(); }

    void add(const std::string &text)
    {
        const Clock::time_point now = Clock::now();
        if (m_pending.empty())
            m_since = now;
        m_pending += text;
        if (m_pending.size() >= BlockSize || now - m_since >= MaxDelay)
            flush();
    }

    void flush()
    {
        if (m_pending.empty())
            return;
        console::write(console::Stream::Out, m_pending);
        m_pending.clear();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t BlockSize = 64 * 1024;
    static constexpr std::chrono::milliseconds MaxDelay{100};

    std::string m_pending;
    Clock::time_point m_since;
};

// Appends "  label                       size bytes": prefix and label in
// 28 columns, the number right-aligned in 12 (wider when it is longer), then
// after. By hand rather than through snprintf and string sums: a dry run of
// many small files writes several of these lines per file.
void appendListingLine(std::string &out, std::string_view prefix, std::string_view label, std::uint64_t size,
                       std::string_view after)
{
    char digits[20];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = char('0' + size % 10);
        size /= 10;
    } while (size > 0);
    const std::size_t width = prefix.size() + label.size();
    const std::size_t labelPad = width < 28 ? 28 - width : 0;
    const std::size_t numberPad = count < 12 ? 12 - count : 0;
    // One growth of out, then the pieces copied in: the padding is the
    // spaces the resize fills in.
    const std::size_t at = out.size();
    out.resize(at + 2 + width + labelPad + numberPad + count + after.size(), ' ');
    // std::copy, not memcpy: an empty view may hold a null pointer.
    char *p = out.data() + at + 2;
    p = std::copy(prefix.begin(), prefix.end(), p);
    p = std::copy(label.begin(), label.end(), p) + labelPad + numberPad;
    p = std::copy(digits + sizeof digits - count, digits + sizeof digits, p);
    std::copy(after.begin(), after.end(), p);
}

} // namespace

void appendRemovedListing(std::string &out, const std::string &shown, const vantelle::Plan &plan)
{
    out += shown;
    out += '\n';
    for (const vantelle::RemovedPart &part : plan.removed)
        appendListingLine(out, {}, part.label, part.size, " bytes\n");
    // What the choices keep or write, beside what goes; these do not count
    // in the total of what is removed.
    for (const vantelle::KeptPart &part : plan.kept) {
        const char *how = part.how == vantelle::KeptPart::How::Kept ? "kept: " : "written: ";
        appendListingLine(out, how, part.label, part.size, " bytes\n");
    }
    if (plan.unlistedKept > 0) {
        out += "  kept: ";
        out += std::to_string(plan.unlistedKept);
        out += " more parts\n";
    }
    const std::uint64_t parts = plan.removedCount();
    appendListingLine(out, {}, "total", plan.removedSize(), " bytes in ");
    out += std::to_string(parts);
    out += parts == 1 ? " part\n" : " parts\n";
}

std::string removedListing(const std::string &shown, const vantelle::Plan &plan)
{
    std::string text;
    appendRemovedListing(text, shown, plan);
    return text;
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
    // One file at a time: the listings come in the order of the arguments
    // and of the search.
    const vantelle::RunAction action = request.verbose ? vantelle::RunAction::ListTelling : vantelle::RunAction::List;
    vantelle::CleanRun run(runInputFor(request, action), cleanOptionsFor(request), 1);
    ListingOutput output;
    std::string listing; // one file's, its memory kept for the next
    run.onReport([&request, &output, &listing](const vantelle::RunReport &report) {
        if (request.json) {
            output.add(jsonLine(report, report.result.ok() ? &report.plan : nullptr,
                                report.result.ok() && request.verbose ? &report.disclosure : nullptr));
            return;
        }
        if (!report.result.ok()) {
            output.flush();
            reportFailure(report.item.shown, report.result.reason());
            return;
        }
        listing.clear();
        appendRemovedListing(listing, shownPath(report.item.shown), report.plan);
        if (request.verbose)
            listing += tellingListing(report.disclosure);
        output.add(listing);
    });
    const vantelle::RunSummary summary = run.run();
    output.flush();
    if (!request.quiet && !request.json) {
        console::write(console::Stream::Out, fileCount(summary.entries) + std::to_string(summary.succeeded)
                                                 + " to clean, " + std::to_string(summary.failed) + " failed, "
                                                 + std::to_string(summary.bytesRemoved) + " bytes to remove\n");
    }
    return summary.failed == 0 ? 0 : 1;
}
