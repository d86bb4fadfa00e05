#ifndef VANTELLE_PROGRESSLINE_H
#define VANTELLE_PROGRESSLINE_H

#include <chrono>
#include <cstdint>
#include <filesystem>

// One status line on standard error, redrawn in place: files done of those
// found so far, megabytes per second and the file last done. It shows only when standard
// error is a terminal and the run has lasted about a second; never otherwise.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void update(std::uint64_t done, std::uint64_t found, std::uint64_t bytes, const std::filesystem::path &current);
    // Removes the line, so that what is written next starts on a clean line.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    bool m_terminal;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDraw;
};

#endif
