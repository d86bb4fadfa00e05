#include "progressline.h"

#include "console.h"
#include "terminaltext.h"

#include <cstdio>
#include <string>

namespace {

// At most count characters of UTF-8 text, cut between characters (a byte
// that is no UTF-8 counts as one). Cut before escaping, so that no escape
// is cut in two.
std::string leftChars(const std::string &text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return text.substr(0, at);
}

} // namespace

ProgressLine::ProgressLine() : m_terminal(console::canRedrawLine()) {}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::update(std::uint64_t done, std::uint64_t found, std::uint64_t bytes,
                          const std::filesystem::path &current)
{
    using std::chrono::milliseconds;
    // From the first second on, and at most ten times a second.
    const Clock::time_point now = Clock::now();
    if (!m_terminal || now - m_start < milliseconds(1000)
        || (m_shown && now - m_lastDraw < milliseconds(100) && done < found))
        return;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    char figures[96];
    std::snprintf(figures, sizeof figures, "%llu/%llu files, %.1f MB/s  ",
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(found),
                  double(bytes) / 1e6 / seconds);
    // "\r" back to the start, the text, then erase what the last one left.
    console::write(console::Stream::Err,
                   "\r" + std::string(figures) + terminalSafe(leftChars(console::textOf(current.filename()), 60)) + "\033[K");
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    console::write(console::Stream::Err, "\r\033[K");
    m_shown = false;
}
