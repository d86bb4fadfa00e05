// Where a planner reads the file it plans: an open file or a buffer. The
// planners read through a ByteWindow, which holds at most a bounded piece of
// the file at a time, so that planning a file of any size takes the same
// small memory.
#ifndef VANTELLE_BYTESOURCE_H
#define VANTELLE_BYTESOURCE_H

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace platform {
class SourceFile;
}

namespace vantelle {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to size bytes at offset; got < size only at the end.
    virtual std::error_code read(std::uint64_t offset, void *buffer, std::size_t size,
                                 std::size_t &got) const = 0;
};

// Bytes already in memory (a pipe's contents, a fuzzer's input, a test case).
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size,
                         std::size_t &got) const override;

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

// An open file of a known size (taken when it was opened: a file that grows
// meanwhile is planned as it was).
class FileSource : public ByteSource {
public:
    FileSource(const platform::SourceFile &file, std::uint64_t size) : m_file(file), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size,
                         std::size_t &got) const override;

private:
    const platform::SourceFile &m_file;
    std::uint64_t m_size;
};

// A moving view of a ByteSource: view(p, n) gives a pointer to at least n
// bytes from p (fewer only at the end of the source), reading ahead in
// blocks. Memory: one block, plus n when n is larger.
class ByteWindow {
public:
    static constexpr std::size_t DefaultBlockSize = 1 << 20;

    explicit ByteWindow(const ByteSource &source, std::size_t blockSize = DefaultBlockSize)
        : m_source(source), m_blockSize(blockSize) {}
    std::uint64_t size() const { return m_source.size(); }

    // Pointer to the bytes from p; available gets how many are there (at
    // least min(want, size - p) unless reading failed, see error()).
    const std::uint8_t *view(std::uint64_t p, std::size_t want, std::size_t &available);
    // Copies n bytes from p into out: the read error, or std::errc::io_error
    // for a source too short, when they cannot all be had.
    std::error_code copy(std::uint64_t p, std::size_t n, std::vector<std::uint8_t> &out);
    std::error_code error() const { return m_error; }

private:
    const ByteSource &m_source;
    std::size_t m_blockSize;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0; // file offset of m_buffer[0]
    std::error_code m_error;
};

} // namespace vantelle

#endif
