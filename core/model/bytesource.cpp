#include "model/bytesource.h"

#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantelle {

std::error_code MemorySource::read(std::uint64_t offset, void *buffer, std::size_t size,
                                   std::size_t &got) const
{
    got = 0;
    if (offset >= m_size)
        return {};
    got = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    std::memcpy(buffer, m_data + offset, got);
    return {};
}

std::error_code FileSource::read(std::uint64_t offset, void *buffer, std::size_t size,
                                 std::size_t &got) const
{
    got = 0;
    if (offset >= m_size)
        return {};
    size = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    auto *out = static_cast<std::uint8_t *>(buffer);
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

const std::uint8_t *ByteWindow::view(std::uint64_t p, std::size_t want, std::size_t &available)
{
    available = 0;
    const std::uint64_t size = m_source.size();
    if (m_error || p >= size)
        return nullptr;
    const std::uint64_t end = m_start + m_buffer.size();
    const std::size_t needed = std::size_t(std::min<std::uint64_t>(want, size - p));
    if (p < m_start || p + needed > end) {
        // Refill from p: one block, or what was asked for when that is more.
        const std::size_t length =
            std::size_t(std::min<std::uint64_t>(std::max(m_blockSize, want), size - p));
        try {
            m_buffer.resize(length);
        } catch (const std::bad_alloc &) {
            m_error = std::make_error_code(std::errc::not_enough_memory);
            return nullptr;
        }
        std::size_t got = 0;
        m_error = m_source.read(p, m_buffer.data(), length, got);
        m_buffer.resize(m_error ? 0 : got);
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
    available = m_buffer.size() - at;
    return m_buffer.data() + at;
}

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
