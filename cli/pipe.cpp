// Standard input to standard output: the whole stream is read, planned in
// memory, and written out piece by piece (ranges of the input, made bytes).
#include "cleancommand.h"

#include "disclosing.h"
#include "model/bytesource.h"
#include "model/cleanerror.h"
#include "planning.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

namespace {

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
        if (got < sizeof buffer)
            return std::ferror(stdin) ? (errno ? errno : EIO) : 0;
    }
}

bool writeOut(const std::uint8_t *data, std::size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, stdout) == size;
}

} // namespace

int runPipe(const CleanRequest &request)
{
    const std::filesystem::path shown("-");
    std::vector<std::uint8_t> bytes;
    if (const int error = readAll(bytes)) {
        reportFailure(shown, vantelle::describeFailure(vantelle::CleanError::CannotRead, systemMessage(error)));
        return 1;
    }
    const vantelle::MemorySource source(bytes.data(), bytes.size());
    vantelle::Plan plan;
    if (const std::error_code error = vantelle::makePlan(source, request.choices, plan)) {
        // The plan's own reasons (not an image, damaged, out of memory) keep
        // their words; anything else is the system's.
        const bool own = error.category() == vantelle::cleanErrorCategory();
        reportFailure(shown, vantelle::describeFailure(own ? static_cast<vantelle::CleanError>(error.value())
                                                           : vantelle::CleanError::CannotRead,
                                                       own ? plan.failureDetail : error.message()));
        return 1;
    }
    if (request.dryRun) {
        std::string listing = removedListing("-", plan);
        vantelle::Disclosure disclosure;
        if (request.verbose && !vantelle::disclose(source, plan, disclosure))
            listing += tellingListing(disclosure);
        console::write(console::Stream::Out, listing);
        return 0;
    }
    bool written = true;
    for (const vantelle::Piece &piece : plan.pieces) {
        written = piece.made() ? writeOut(piece.bytes.data(), piece.bytes.size())
                               : writeOut(bytes.data() + piece.offset, std::size_t(piece.size));
        if (!written)
            break;
    }
    if (!written || std::fflush(stdout) != 0) {
        reportFailure(shown, vantelle::describeFailure(vantelle::CleanError::CannotWrite, systemMessage(errno)));
        return 1;
    }
    return 0;
}
