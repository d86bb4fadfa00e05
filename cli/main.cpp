// vantelle-clean: the cleaning core on the command line.
#include "cleanrun.h"
#include "commandline.h"
#include "console.h"

int vantelleClean(const std::vector<console::Argument> &arguments)
{
    using console::Stream;
    const ParsedCommandLine command = parseCommandLine(arguments);
    switch (command.action) {
    case ParsedCommandLine::ShowHelp:
        console::write(Stream::Out, helpText());
        return 0;
    case ParsedCommandLine::ShowVersion:
        console::write(Stream::Out, "vantelle-clean " VANTELLE_VERSION "\n");
        return 0;
    case ParsedCommandLine::UsageError:
        console::write(Stream::Err, "vantelle-clean: " + command.error + "\n" + usageText()
                                        + "Try 'vantelle-clean --help' for more.\n");
        return 2;
    case ParsedCommandLine::Run:
        break;
    }
    const CleanRequest &request = command.request;
    if (request.pipe)
        return runPipe(request);
    if (request.dryRun)
        return runDryRun(request);
    return runClean(request);
}
