#ifndef VANTELLE_PATHHELPERS_H
#define VANTELLE_PATHHELPERS_H

#include <QString>

// Path text helpers of the window. Both "/" and "\"
// count as separators; characters compare case-sensitively.

// Removes c from the start of text for as long as it begins with it, then
// likewise from the end. Returns how many characters were removed.
int trimChar(QString &text, QChar c);

// a, "/", b: a without its trailing separators, b without its leading ones.
QString joinPath(const QString &a, const QString &b);

#endif
