#include "progressline.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

ProgressLine::ProgressLine(std::FILE *stream, qint64 total)
    : stream(stream)
    , total(total)
    , terminal(isatty(fileno(stream)) != 0)
{
    clock.start();
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::update(qint64 done, qint64 bytes, const QString &current)
{
    // From the first second on, and at most ten times a second.
    const qint64 now = clock.elapsed();
    if (!terminal || now < 1000 || (shown && now - lastDraw < 100 && done < total))
        return;
    lastDraw = now;
    const double seconds = clock.elapsed() / 1000.0;
    const QString line = QStringLiteral("%1/%2 files, %3 MB/s  %4")
                             .arg(done).arg(total)
                             .arg(bytes / 1e6 / seconds, 0, 'f', 1)
                             .arg(QFileInfo(current).fileName().left(60));
    // "\r" back to the start, the text, then erase what the last one left.
    std::fprintf(stream, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(stream);
    shown = true;
}

void ProgressLine::clear()
{
    if (!shown)
        return;
    std::fprintf(stream, "\r\033[K");
    std::fflush(stream);
    shown = false;
}
