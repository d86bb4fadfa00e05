// vantelle-clean: the cleaning engine on the command line.
#include "cleanrun.h"
#include "commandline.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantelle-clean"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTELLE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const ParsedCommandLine command = parseCommandLine(QCoreApplication::arguments());
    switch (command.action) {
    case ParsedCommandLine::ShowHelp:
        out << helpText();
        return 0;
    case ParsedCommandLine::ShowVersion:
        out << "vantelle-clean " << VANTELLE_VERSION << Qt::endl;
        return 0;
    case ParsedCommandLine::UsageError:
        err << "vantelle-clean: " << command.error << '\n' << usageText()
            << "Try 'vantelle-clean --help' for more.\n";
        return 2;
    case ParsedCommandLine::Run:
        break;
    }
    const CleanRequest &request = command.request;
    if (request.paths == QStringList{QStringLiteral("-")})
        return runPipe(request, err);
    if (request.dryRun)
        return runDryRun(request, out, err);
    return runClean(request, out, err);
}
