/*
 * Passes a growing description of the output from one thread to another. Each settled() call
 * replaces the whole told list under m_mutex, and run() finds its place in that list from m_done
 * alone, then writes the next stretch with the lock released. A failed write or a lack of memory
 * ends the thread, and later tellings are ignored. The caller may read the written pieces, counts
 * and error only after stop() has joined the thread. agreeingPrefix() stands apart from the
 * threads and measures how far two lists describe the same output.
 */
#include "copybehind.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantelle {

namespace {

// Appends what was written to the list of pieces written: a range of the
// input joined to the last one when it follows it.
void append(std::vector<Piece> &pieces, Piece piece)
{
    // Only input ranges join: offset 0 size 100 followed by offset 100 size 50 becomes one range
    // of 150. Made pieces stay separate, since their bytes have no place in the input.
    if (!piece.made() && !pieces.empty() && !pieces.back().made()
        && pieces.back().offset + pieces.back().size == piece.offset) {
        pieces.back().size += piece.size;
        return;
    }
    pieces.push_back(std::move(piece));
}

} // namespace

CopyBehind::CopyBehind(AtomicFile &out, const platform::SourceFile &source, CopyBehindSteps steps)
    : m_out(out), m_source(source), m_steps(std::move(steps))
{
}

CopyBehind::~CopyBehind()
{
    stop();
}

void CopyBehind::settled(const std::vector<Piece> &pieces, std::uint64_t from, std::uint64_t to)
{
    std::vector<Piece> told = pieces; // copied here, on the planner's side, outside the lock
    std::uint64_t size = 0;
    for (const Piece &piece : told)
        size += piece.outputSize();
    if (to > from) {
        Piece run;
        run.offset = from;
        run.size = to - from;
        append(told, std::move(run));
        size += to - from;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // Also keeps a thread that could not be started from being tried again at each telling.
    if (m_stopping || m_ended)
        return;
    m_toldPieces = std::move(told);
    m_toldSize = size;
    // The new thread first takes m_mutex, held here, so it cannot look at the told list before it
    // is in place.
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            m_ended = true; // no thread to be had: the job copies it all after
            return;
        }
    }
    m_told.notify_one();
    if (m_steps.caughtUp) {
        m_copied.wait(lock, [this] { return m_ended || m_done >= m_toldSize; });
        const std::uint64_t done = m_done;
        lock.unlock();
        m_steps.caughtUp(done);
    }
}

void CopyBehind::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    try {
        for (;;) {
            // A telling no longer than what is written leaves the thread asleep.
            m_told.wait(lock, [this] { return m_stopping || m_toldSize > m_done; });
            if (m_stopping)
                break;
            // The told piece at the end of what is written: the rest of a
            // made one, or up to a chunk of an input range.
            Piece next;
            // With 100 made bytes, then input from offset 500, and m_done at 150, the walk passes
            // the made piece and stops with into = 50, so the copy starts at offset 550.
            std::uint64_t at = 0;
            for (const Piece &piece : m_toldPieces) {
                const std::uint64_t n = piece.outputSize();
                if (m_done < at + n) {
                    const std::uint64_t into = m_done - at;
                    if (piece.made()) {
                        next.bytes.assign(piece.bytes.begin() + std::ptrdiff_t(into), piece.bytes.end());
                        next.offset = piece.offset;
                        next.size = piece.size;
                    } else {
                        next.offset = piece.offset + into;
                        next.size = std::min(piece.size - into, m_steps.chunk);
                    }
                    break;
                }
                at += n;
            }
            const std::uint64_t n = next.outputSize();
            if (n == 0)
                break; // cannot be: the told output reaches past what is written
            // next is a copy of its own, because settled() may replace m_toldPieces during the
            // write.
            lock.unlock();
            const std::error_code error = next.made() ? m_out.write(next.bytes.data(), next.bytes.size())
                                                      : m_out.copyFrom(m_source, next.offset, next.size);
            if (!error)
                append(m_written, std::move(next));
            lock.lock();
            if (error) {
                m_error = error;
                break;
            }
            m_done += n;
            ++m_copies;
            m_copied.notify_all();
        }
    } catch (const std::bad_alloc &) {
        // Memory can run out with the lock held (building next) or released (append), and m_error
        // and m_ended are set under it.
        if (!lock.owns_lock())
            lock.lock();
        m_error = std::make_error_code(std::errc::not_enough_memory);
    }
    // Reached on every way out of the loop, so a planner waiting in settled() wakes even when the
    // copy failed.
    m_ended = true;
    m_copied.notify_all();
}

void CopyBehind::stop()
{
    {
        // Set under the mutex, or the thread could test the flag, miss the change and sleep
        // through the notify.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_told.notify_one();
    // False when no telling started a thread, or when stop() already ran before the destructor.
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t agreeingPrefix(const std::vector<Piece> &a, const std::vector<Piece> &b)
{
    std::uint64_t same = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    std::uint64_t intoA = 0; // output bytes of a[i] already compared
    std::uint64_t intoB = 0;
    while (i < a.size() && j < b.size()) {
        const Piece &x = a[i];
        const Piece &y = b[j];
        // Used up and empty pieces are stepped over first, so lists cut at different places still
        // compare and n below is at least 1.
        if (intoA == x.outputSize()) {
            ++i;
            intoA = 0;
            continue;
        }
        if (intoB == y.outputSize()) {
            ++j;
            intoB = 0;
            continue;
        }
        const std::uint64_t n = std::min(x.outputSize() - intoA, y.outputSize() - intoB);
        if (x.made() != y.made())
            break;
        if (x.made()) {
            const auto from = x.bytes.begin() + std::ptrdiff_t(intoA);
            const auto to = from + std::ptrdiff_t(n);
            const auto differ = std::mismatch(from, to, y.bytes.begin() + std::ptrdiff_t(intoB)).first;
            same += std::uint64_t(differ - from);
            if (differ != to)
                break;
        } else {
            // Input 0 to 100 against input 0 to 60 then 70 to 110: the first 60 bytes agree, then
            // offset 60 meets 70 and the result is 60.
            if (x.offset + intoA != y.offset + intoB)
                break;
            same += n;
        }
        intoA += n;
        intoB += n;
    }
    return same;
}

} // namespace vantelle
