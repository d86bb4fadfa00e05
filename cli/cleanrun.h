#ifndef VANTELLE_CLEANRUN_H
#define VANTELLE_CLEANRUN_H

#include "commandline.h"

#include <QTextStream>

// Cleans what the request names, request.jobs files at a time, reporting
// each failure on err as "PATH: reason" and a summary on out. Returns the
// exit status: 0 when every file was cleaned, 1 when any failed.
int runClean(const CleanRequest &request, QTextStream &out, QTextStream &err);

// Writes nothing: lists, per file, what cleaning would remove.
int runDryRun(const CleanRequest &request, QTextStream &out, QTextStream &err);

// Standard input to standard output: one image, cleaned (or, with
// request.dryRun, the listing of what cleaning would remove).
int runPipe(const CleanRequest &request, QTextStream &err);

#endif
