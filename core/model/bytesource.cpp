/*
 * Hands planners pointers to the bytes of a file or memory buffer, copying only when the source
 * does not already hold them. ByteWindow first asks its source for held bytes, then falls back to
 * reading a block into its own ReadBuffer. PrefixedSource wraps another source and serves its
 * start from memory once load() has run; before that, reads pass through to the inner source.
 * ReadBuffers take their memory from one process-wide pool and return it there. A pointer from a
 * window must not be used after its next view, which may refill the buffer.
 */
#include "model/bytesource.h"

#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace vantelle {

namespace {

// The buffers given back, for the next file's reads: a few, none larger
// than a few blocks (a file that needed an outsized view does not keep its
// memory). One pool for the process, behind a lock taken once per buffer:
// a pool per thread would be freed at the thread's exit, which MinGW's
// thread-local storage does not do safely.
struct BufferPool {
    static constexpr std::size_t MaxBuffers = 8;
    // That is 4 MiB, so eight kept buffers hold at most 32 MiB.
    static constexpr std::size_t MaxKeptSize = 4 * ByteWindow::DefaultBlockSize;
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
    };
    std::mutex lock;
    std::vector<Buffer> buffers;
};

// Never destroyed: a buffer may be given back while the process exits.
BufferPool &sharedPool()
{
    static BufferPool *pool = new BufferPool;
    return *pool;
}

} // namespace

ReadBuffer::~ReadBuffer()
{
    giveBack();
}

// Offers the memory to the pool and frees it when it is too large or the pool is full. Either way
// the object ends up empty and can reserve again.
void ReadBuffer::giveBack()
{
    if (!m_data)
        return;
    if (m_capacity <= BufferPool::MaxKeptSize) {
        BufferPool &pool = sharedPool();
        const std::lock_guard<std::mutex> hold(pool.lock);
        if (pool.buffers.size() < BufferPool::MaxBuffers) {
            // The destructor comes through here, and an exception leaving it would end the
            // process. If the list cannot grow, the buffer is simply freed.
            try {
                pool.buffers.push_back({std::move(m_data), m_capacity});
            } catch (const std::bad_alloc &) {
            }
        }
    }
    m_data.reset();
    m_capacity = 0;
}

bool ReadBuffer::reserve(std::size_t size)
{
    if (m_data && m_capacity >= size)
        return true;
    // Must come before the lock below: giveBack() takes the same mutex, which is not recursive.
    giveBack();
    {
        // The smallest given-back buffer that is large enough.
        BufferPool &pool = sharedPool();
        const std::lock_guard<std::mutex> hold(pool.lock);
        std::vector<BufferPool::Buffer> &buffers = pool.buffers;
        auto best = buffers.end();
        for (auto it = buffers.begin(); it != buffers.end(); ++it) {
            // Best fit: with 1 MiB and 4 MiB buffers kept, a request for 500 KB takes the 1 MiB
            // one and leaves the larger for a bigger view.
            if (it->capacity >= size && (best == buffers.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != buffers.end()) {
            m_data = std::move(best->data);
            m_capacity = best->capacity;
            buffers.erase(best);
            return true;
        }
    }
    // Not value-initialised: the bytes are read over before they are looked at.
    m_data.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
    // A request for 0 bytes still gets a one-byte allocation, so that success always means a
    // non-null pointer.
    m_capacity = m_data ? size : 0;
    return m_data != nullptr;
}

std::error_code MemorySource::read(std::uint64_t offset, void *buffer, std::size_t size,
                                   std::size_t &got) const
{
    got = 0;
    // Reading at or past the end is no error, just got = 0. The check also keeps the subtraction
    // below from wrapping.
    if (offset >= m_size)
        return {};
    // With 10 bytes in all, a read of 4 at offset 8 gets 2. The minimum is taken in 64 bits and
    // never exceeds size, so the cast loses nothing.
    got = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    std::memcpy(buffer, m_data + offset, got);
    return {};
}

const std::uint8_t *MemorySource::held(std::uint64_t offset, std::size_t &count) const
{
    count = 0;
    if (m_data == nullptr || offset >= m_size)
        return nullptr;
    count = std::size_t(m_size - offset);
    return m_data + offset;
}

std::error_code FileSource::read(std::uint64_t offset, void *buffer, std::size_t size,
                                 std::size_t &got) const
{
    got = 0;
    if (offset >= m_size)
        return {};
    size = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    auto *out = static_cast<std::uint8_t *>(buffer);
    // One readAt may deliver less than asked, so it is repeated until the request is filled. On an
    // error, got keeps the count of bytes already delivered.
    while (got < size) {
        std::size_t n = 0;
        if (const std::error_code error = m_file.readAt(offset + got, out + got, size - got, n))
            return error;
        if (n == 0)
            break; // the file is shorter than it was: the caller finds out
        got += n;
    }
    return {};
}

std::error_code PrefixedSource::load(std::size_t size)
{
    const std::size_t wanted = std::size_t(std::min<std::uint64_t>(size, m_inner.size()));
    std::size_t count = 0;
    // An inner source that holds everything from offset 0 needs no second copy; from then on every
    // call is forwarded to it.
    if (m_inner.held(0, count) != nullptr && count >= m_inner.size()) {
        m_direct = true;
        return {};
    }
    if (m_held >= wanted)
        return {};
    if (!m_buffer.reserve(wanted))
        return std::make_error_code(std::errc::not_enough_memory);
    // The old prefix is gone once reserve() succeeds, so nothing counts as held until the read
    // does. After a failed read, later reads go to the inner source.
    m_held = 0;
    std::size_t got = 0;
    const std::error_code error = m_inner.read(0, m_buffer.data(), wanted, got);
    if (!error)
        m_held = got;
    return error;
}

std::size_t PrefixedSource::loaded() const
{
    return m_direct ? std::size_t(m_inner.size()) : m_held;
}

const std::uint8_t *PrefixedSource::held(std::uint64_t offset, std::size_t &count) const
{
    if (m_direct)
        return m_inner.held(offset, count);
    count = 0;
    if (offset >= m_held)
        return nullptr;
    count = std::size_t(m_held - offset);
    return m_buffer.data() + offset;
}

std::error_code PrefixedSource::read(std::uint64_t offset, void *buffer, std::size_t size,
                                     std::size_t &got) const
{
    if (m_direct)
        return m_inner.read(offset, buffer, size, got);
    got = 0;
    const std::uint64_t total = m_inner.size();
    if (offset >= total)
        return {};
    size = std::size_t(std::min<std::uint64_t>(size, total - offset));
    auto *out = static_cast<std::uint8_t *>(buffer);
    if (offset < m_held) {
        // The request may straddle the end of the prefix: with 100 bytes held, 50 bytes at offset
        // 80 take 20 from memory and the other 30 from the inner source at offset 100.
        got = std::min(size, std::size_t(m_held - offset));
        std::memcpy(out, m_buffer.data() + offset, got);
    }
    if (got == size)
        return {};
    std::size_t more = 0;
    const std::error_code error = m_inner.read(offset + got, out + got, size - got, more);
    got += more;
    return error;
}

const std::uint8_t *ByteWindow::view(std::uint64_t p, std::size_t want, std::size_t &available)
{
    available = 0;
    const std::uint64_t size = m_size;
    // An error sticks: after one failure every later view returns nullptr, so a caller may make
    // several views and check error() once.
    if (m_error || p >= size)
        return nullptr;
    const std::size_t needed = std::size_t(std::min<std::uint64_t>(want, size - p));
    std::size_t count = 0;
    // Held bytes are used only if they cover the whole need. With a 100-byte prefix, 20 bytes at
    // 90 find just 10 held, so they are read into the window's buffer to be contiguous.
    if (const std::uint8_t *bytes = m_source.held(p, count); bytes != nullptr && count >= needed) {
        available = count;
        return bytes;
    }
    const std::uint64_t end = m_start + m_length;
    // The window is reused only when it covers the full range. If it holds bytes 0 to 99, a view
    // of 10 at 95 refills from 95, reading the overlap again.
    if (p < m_start || p + needed > end) {
        // Refill from p: one block, or what was asked for when that is more.
        const std::size_t length =
            std::size_t(std::min<std::uint64_t>(std::max(m_blockSize, want), size - p));
        m_length = 0;
        if (!m_buffer.reserve(length)) {
            m_error = std::make_error_code(std::errc::not_enough_memory);
            return nullptr;
        }
        std::size_t got = 0;
        m_error = m_source.read(p, m_buffer.data(), length, got);
        m_length = m_error ? 0 : got;
        m_start = p;
        if (m_error)
            return nullptr;
        if (got < needed) {
            // The source ended early: it shrank while being read.
            m_error = std::make_error_code(std::errc::io_error);
            return nullptr;
        }
    }
    const std::size_t at = std::size_t(p - m_start);
    // Everything left in the window is reported, often more than was asked for.
    available = m_length - at;
    return m_buffer.data() + at;
}

// Near the end view() may give fewer than n bytes: in a 10-byte source, 4 bytes at 8 find only 2,
// which is io_error here. On failure out is left untouched, and this shortage does not set the
// window's lasting error.
std::error_code ByteWindow::copy(std::uint64_t p, std::size_t n, std::vector<std::uint8_t> &out)
{
    std::size_t available = 0;
    const std::uint8_t *bytes = view(p, n, available);
    if (m_error)
        return m_error;
    if (!bytes || available < n)
        return std::make_error_code(std::errc::io_error);
    out.assign(bytes, bytes + n);
    return {};
}

} // namespace vantelle
