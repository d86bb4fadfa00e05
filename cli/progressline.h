#ifndef VANTELLE_PROGRESSLINE_H
#define VANTELLE_PROGRESSLINE_H

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// One status line on a terminal, redrawn in place: files done of total,
// bytes per second and the file at hand. It shows only when the stream is a
// terminal and the run has lasted about a second; it never shows otherwise.
class ProgressLine
{
public:
    ProgressLine(std::FILE *stream, qint64 total);
    ~ProgressLine();

    void update(qint64 done, qint64 bytes, const QString &current);
    // Removes the line, so that what follows starts on a clean line.
    void clear();

private:
    std::FILE *stream;
    qint64 total;
    bool terminal;
    bool shown = false;
    qint64 lastDraw = 0;
    QElapsedTimer clock;
};

#endif
