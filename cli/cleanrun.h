#ifndef VANTELLE_CLEANRUN_H
#define VANTELLE_CLEANRUN_H

#include "commandline.h"

#include <QTextStream>

// Cleans what the request names, reporting each failure on err as
// "PATH: reason" and a summary on out. Returns the exit status: 0 when every
// file was cleaned, 1 when any failed.
int runClean(const CleanRequest &request, QTextStream &out, QTextStream &err);

#endif
