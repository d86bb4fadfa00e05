#ifndef VANTELLE_PROGRESSLINE_H
#define VANTELLE_PROGRESSLINE_H

#include <chrono>
#include <cstdint>
#include <filesystem>

// One status line on standard error, redrawn in place: files done of total,
// megabytes per second and the file at hand. It shows only when standard
// error is a terminal and the run has lasted about a second; never otherwise.
class ProgressLine {
public:
    explicit ProgressLine(std::uint64_t total);
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void update(std::uint64_t done, std::uint64_t bytes, const std::filesystem::path &current);
    // Removes the line, so that what is written next starts on a clean line.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    std::uint64_t m_total;
    bool m_terminal;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDraw;
};

#endif
