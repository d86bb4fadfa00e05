/*
 * Cuts and joins path text without touching the file system. The public functions build on three
 * private trimmers and lastSeparator(), which treat the two separator characters separately.
 * Arguments come in by const reference or by value and results are new strings; trimChar() alone
 * edits its caller's text.
 */
#include "pathhelpers.h"

#include <algorithm>

namespace {

const QChar Slash = QLatin1Char('/');
const QChar Backslash = QLatin1Char('\\');

QString trimmedAtEnd(QString text)
{
    while (text.endsWith(Backslash))
        text.chop(1);
    while (text.endsWith(Slash))
        text.chop(1);
    return text;
}

QString trimmedAtStart(QString text)
{
    int n = 0;
    while (n < text.size() && text.at(n) == Backslash)
        ++n;
    text.remove(0, n);
    n = 0;
    while (n < text.size() && text.at(n) == Slash)
        ++n;
    text.remove(0, n);
    return text;
}

QString trimmedAtBothEnds(QString text)
{
    trimChar(text, Backslash);
    trimChar(text, Slash);
    return text;
}

// lastIndexOf() gives -1 for a missing character, so the larger result is the rightmost separator
// of either kind, or -1 when there is none.
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(Slash), path.lastIndexOf(Backslash));
}

} // namespace

int trimChar(QString &text, QChar c)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == c)
        ++start;
    // Stopping at start keeps the range valid when text is nothing but c: "///" ends with start
    // and end both 3, leaves an empty string and returns 3.
    qsizetype end = text.size();
    while (end > start && text.at(end - 1) == c)
        --end;
    const int removed = int(text.size() - (end - start));
    text = text.mid(start, end - start);
    return removed;
}

QString joinPath(const QString &a, const QString &b)
{
    return trimmedAtEnd(a) + Slash + trimmedAtStart(b);
}

QString joinPath(const QString &a, const QString &b, const QString &c)
{
    return trimmedAtEnd(a) + Slash + trimmedAtBothEnds(b) + Slash + trimmedAtStart(c);
}

QString dirPart(const QString &path)
{
    const qsizetype i = lastSeparator(path);
    return i >= 1 ? path.left(i) : QString();
}

QString fileNamePart(const QString &path)
{
    const QString trimmed = trimmedAtBothEnds(path);
    const qsizetype i = lastSeparator(trimmed);
    return i >= 1 ? trimmed.mid(i + 1) : trimmed;
}

// "archive.tar.gz" gives "gz"; ".profile" gives nothing, its dot being at index 0.
QString suffixPart(const QString &path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('.'));
    return i >= 1 ? path.mid(i + 1) : QString();
}
