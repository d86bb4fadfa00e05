/*
 * Trims characters at the ends of path text and joins two paths with a slash, using the two local
 * trimming helpers on the ends that meet.
 */
#include "pathhelpers.h"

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

} // namespace

int trimChar(QString &text, QChar c)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == c)
        ++start;
    qsizetype end = text.size();
    // Stopping at start keeps text made only of c from being counted twice: "///" gives start 3,
    // end 3 and 3 removed.
    while (end > start && text.at(end - 1) == c)
        --end;
    const int removed = int(text.size() - (end - start));
    text = text.mid(start, end - start);
    return removed;
}

QString joinPath(const QString &a, const QString &b)
{
    // An empty b leaves a closing slash: "a" and "" give "a/".
    return trimmedAtEnd(a) + Slash + trimmedAtStart(b);
}
