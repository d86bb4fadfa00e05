// vantelle-clean: the cleaning core on the command line.
#include "cleancommand.h"
#include "commandline.h"
#include "console.h"

namespace {

// Status 2 sets a wrong command line apart from the 1 that runPipe and runDryRun return when a
// file fails.
int usageError(const std::string &error)
{
    console::write(console::Stream::Err, "vantelle-clean: " + error + "\n" + usageText()
                                             + "Try 'vantelle-clean --help' for more.\n");
    return 2;
}

} // namespace

int vantelleClean(const std::vector<console::Argument> &arguments)
{
    using console::Stream;
    const ParsedCommandLine command = parseCommandLine(arguments);
    // Only Run leaves the switch; the other actions return here, so the request is not used for
    // them.
    switch (command.action) {
    case ParsedCommandLine::ShowHelp:
        console::write(Stream::Out, helpText());
        return 0;
    case ParsedCommandLine::ShowVersion:
        console::write(Stream::Out, "vantelle-clean " VANTELLE_VERSION "\n");
        return 0;
    case ParsedCommandLine::UsageError:
        return usageError(command.error);
    case ParsedCommandLine::Run:
        break;
    }
    const CleanRequest &request = command.request;
    if (const std::string error = outputFolderError(request); !error.empty())
        return usageError(error);
    // Tested before dryRun because runPipe handles a dry run of standard input itself; in the
    // other order "-" would reach runDryRun as a path.
    if (request.pipe)
        return runPipe(request);
    if (request.dryRun)
        return runDryRun(request);
    return runClean(request);
}
