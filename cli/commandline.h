#ifndef VANTELLE_COMMANDLINE_H
#define VANTELLE_COMMANDLINE_H

#include <QString>
#include <QStringList>

// What vantelle-clean was asked to do.
struct CleanRequest {
    bool inPlace = false;
    QString outputDir;      // with --output
    bool force = false;
    int depth = 0;          // 0: no limit
    bool keepAttributes = true;
    bool keepWriteTime = true;
    bool keepCreationTime = true;
    bool quiet = false;
    bool dryRun = false;
    int jobs = 0;           // 0: one per processor
    QStringList paths;      // "-" alone: standard input to standard output
};

// The outcome of reading the command line.
struct ParsedCommandLine {
    enum Action { Run, ShowHelp, ShowVersion, UsageError } action = UsageError;
    CleanRequest request;
    QString error;          // for UsageError
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);

// The short usage text, and the full help.
QString usageText();
QString helpText();

#endif
