#ifndef VANTELLE_PATHHELPERS_H
#define VANTELLE_PATHHELPERS_H

#include <QString>

// Path text helpers shared by the engine and the window. Both "/" and "\"
// count as separators; characters compare case-sensitively.

// Removes c from the start of text for as long as it begins with it, then
// likewise from the end. Returns how many characters were removed.
int trimChar(QString &text, QChar c);

// a, "/", b: a without its trailing separators, b without its leading ones.
QString joinPath(const QString &a, const QString &b);
// a, "/", b, "/", c: b trimmed of separators at both ends.
QString joinPath(const QString &a, const QString &b, const QString &c);

// Everything before the last separator; empty when there is none or it is
// the first character.
QString dirPart(const QString &path);
// The last component, separators at both ends ignored.
QString fileNamePart(const QString &path);
// The text after the last "." of the whole path; empty when there is none
// or it is the first character.
QString suffixPart(const QString &path);

#endif
