// Standard input to standard output: the whole stream is read, planned in
// memory, and written out piece by piece (ranges of the input, made bytes).
#include "cleancommand.h"

#include "filereport.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "streamclean.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

namespace {

// Code 0 would give the message for success, so it is replaced by EIO.
std::string systemMessage(int code)
{
    return std::error_code(code ? code : EIO, std::generic_category()).message();
}

// Reads standard input to its end; 0 or the errno value of a failed read.
int readAll(std::vector<std::uint8_t> &bytes)
{
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.insert(bytes.end(), buffer, buffer + got);
        // A short read means either the end or an error, and ferror tells which. Input of exactly
        // 65536 bytes fills the buffer once, and the next read gets 0 and ends the loop.
        if (got < sizeof buffer)
            return std::ferror(stdin) ? (errno ? errno : EIO) : 0;
    }
}

class StandardOutput : public vantelle::ByteSink {
public:
    std::error_code write(const std::uint8_t *data, std::size_t size) override
    {
        // An empty write succeeds without looking at data.
        if (size == 0 || std::fwrite(data, 1, size, stdout) == size)
            return {};
        return std::error_code(errno ? errno : EIO, std::generic_category());
    }
};

} // namespace

int runPipe(const CleanRequest &request)
{
    const std::filesystem::path shown("-");
    std::vector<std::uint8_t> bytes;
    if (const int error = readAll(bytes)) {
        reportFailure(shown, vantelle::describeFailure(vantelle::CleanError::CannotRead, systemMessage(error)));
        return 1;
    }
    // Made only once readAll is done, since a growing vector may move its bytes.
    const vantelle::MemorySource source(bytes.data(), bytes.size());
    vantelle::Plan plan;
    vantelle::Disclosure disclosure;
    // The telling fields are gathered only for a verbose dry run; otherwise planStream gets a null
    // pointer.
    const bool telling = request.dryRun && request.verbose;
    const vantelle::CleanResult result = vantelle::planStream(source, request.choices, plan,
                                                              telling ? &disclosure : nullptr);
    // Comes before the check of result, so that a failure also goes out as JSON on standard
    // output; the plan and the disclosure are passed only on success.
    if (request.json) {
        // Only with a dry run: the listing is the output.
        console::write(console::Stream::Out,
                       vantelle::fileReportJson("-", result, result.ok() ? &plan : nullptr,
                                                result.ok() && telling ? &disclosure : nullptr)
                           + "\n");
        return result.ok() ? 0 : 1;
    }
    // A stream that cannot be planned fails here, before a byte of the image has gone to standard
    // output.
    if (!result.ok()) {
        reportFailure(shown, result.reason());
        return 1;
    }
    if (request.dryRun) {
        std::string listing = removedListing("-", plan);
        if (telling)
            listing += tellingListing(disclosure);
        console::write(console::Stream::Out, listing);
        return 0;
    }
    StandardOutput output;
    vantelle::CleanResult written = vantelle::writePlan(source, plan, output);
    // fwrite may only have filled the buffer, so a full disk can first show at the flush. Without
    // this check such a run would return 0. When writePlan has already failed, the flush is
    // skipped and the first error is kept.
    if (written.ok() && std::fflush(stdout) != 0) {
        written.error = vantelle::CleanError::CannotWrite;
        written.detail = systemMessage(errno);
    }
    if (!written.ok()) {
        reportFailure(shown, written.reason());
        return 1;
    }
    return 0;
}
