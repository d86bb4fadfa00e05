// Copying a large file's output while it is still being planned: the
// planner tells (PlanWatch) how the output begins, and a second thread
// copies that much into the new file, in kernel copies of a few MiB, while
// the planner reads on. What was told is only a guess: once the plan is
// done the job keeps the copied bytes only where the plan says the same
// (agreeingPrefix), and writes the rest itself.
#ifndef VANTELLE_COPYBEHIND_H
#define VANTELLE_COPYBEHIND_H

#include "model/plan.h"
#include "platform/atomicfile.h"
#include "platform/files.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantelle {

struct CopyBehindSteps {
    // Files up to this size are planned first and copied after: a second
    // thread gains nothing on them.
    std::uint64_t minSize = std::uint64_t(2) << 20;
    // Kept data read between two tellings.
    std::uint64_t step = std::uint64_t(1) << 20;
    // The most one copy takes.
    std::uint64_t chunk = std::uint64_t(4) << 20;
    // For tests: after each telling the planner waits until the copy has
    // caught up with it, then calls this with the bytes written so far; the
    // order of reads and copies is then the same on every run.
    std::function<void(std::uint64_t written)> caughtUp;
    // For tests: how many of the bytes copied behind the scan the job kept
    // once the plan was done (the rest it wrote again).
    std::function<void(std::uint64_t written, std::uint64_t kept)> kept;
};

class CopyBehind final : public PlanWatch {
public:
    // Writes into out from source; both must outlive the copy (stop()).
    CopyBehind(AtomicFile &out, const platform::SourceFile &source, CopyBehindSteps steps);
    ~CopyBehind() override;
    CopyBehind(const CopyBehind &) = delete;
    CopyBehind &operator=(const CopyBehind &) = delete;

    std::uint64_t step() const override { return m_steps.step; }
    // Starts the copying thread the first time.
    void settled(const std::vector<Piece> &pieces, std::uint64_t from, std::uint64_t to) override;

    // Waits for the copy in hand and ends the thread; out is the caller's
    // again. Then: what was written (in pieces) and the first failure.
    void stop();
    const std::vector<Piece> &written() const { return m_written; }
    std::uint64_t writtenSize() const { return m_done; }
    std::error_code error() const { return m_error; }
    // How many copies the thread made.
    std::uint64_t copies() const { return m_copies; }

private:
    void run();

    AtomicFile &m_out;
    const platform::SourceFile &m_source;
    const CopyBehindSteps m_steps;

    std::mutex m_mutex;
    std::condition_variable m_told;   // the thread waits for more, or to stop
    std::condition_variable m_copied; // a test's planner waits for the thread
    std::vector<Piece> m_toldPieces; // the output as last told
    std::uint64_t m_toldSize = 0;
    bool m_stopping = false;
    bool m_ended = false; // the thread stopped by itself (a failure)
    std::thread m_thread;

    // The thread's own while it runs; the caller's after stop().
    std::vector<Piece> m_written;
    std::uint64_t m_done = 0;
    std::uint64_t m_copies = 0;
    std::error_code m_error;
};

// How many output bytes, from the start, the two lists of pieces make the
// same way: the same input bytes or the same made bytes at each place.
std::uint64_t agreeingPrefix(const std::vector<Piece> &a, const std::vector<Piece> &b);

} // namespace vantelle

#endif
