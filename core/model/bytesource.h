// Where a planner reads the file it plans: an open file or a buffer. The
// planners read through a ByteWindow, which holds at most a bounded piece of
// the file at a time, so that planning a file of any size takes the same
// small memory.
#ifndef VANTELLE_BYTESOURCE_H
#define VANTELLE_BYTESOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // The bytes from offset when the source holds them in memory, and in
    // count how many follow there; nullptr (count 0) when it does not.
    virtual const std::uint8_t *held(std::uint64_t offset, std::size_t &count) const
    {
        (void)offset;
        count = 0;
        return nullptr;
    }
};

// Memory to read into, given back to a small pool when done and taken
// again by the next file: a buffer is allocated once for many files, never
// zero-filled, and not returned to the system per file.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer &) = delete;
    ReadBuffer &operator=(const ReadBuffer &) = delete;
    ~ReadBuffer();

    // Room for at least size bytes, contents undefined (the earlier ones
    // are lost); false when memory runs out.
    bool reserve(std::size_t size);
    std::uint8_t *data() const { return m_data.get(); }

private:
    void giveBack();

    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_capacity = 0;
};

// Bytes already in memory (a pipe's contents, a fuzzer's input, a test case).
class MemorySource : public ByteSource {
public:
    MemorySource(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size,
                         std::size_t &got) const override;
    const std::uint8_t *held(std::uint64_t offset, std::size_t &count) const override;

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

// A source whose first bytes are read once, in one read, and then served
// from memory: a small file read whole is planned without reading it again,
// however many times the planner looks.
class PrefixedSource : public ByteSource {
public:
    explicit PrefixedSource(const ByteSource &inner) : m_inner(inner) {}
    std::uint64_t size() const override { return m_inner.size(); }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size,
                         std::size_t &got) const override;
    const std::uint8_t *held(std::uint64_t offset, std::size_t &count) const override;

    // Reads the first min(size, size()) bytes into memory, unless as many are
    // held already (here or by the inner source). A source that ends early
    // holds what it gave.
    std::error_code load(std::size_t size);
    std::size_t loaded() const;

private:
    const ByteSource &m_inner;
    ReadBuffer m_buffer;
    std::size_t m_held = 0;
    bool m_direct = false; // the inner source holds every byte itself
};

// A moving view of a ByteSource: view(p, n) gives a pointer to at least n
// bytes from p (fewer only at the end of the source), reading ahead in
// blocks; bytes the source holds in memory are viewed where they are.
// Memory: one block, plus n when n is larger.
class ByteWindow {
public:
    static constexpr std::size_t DefaultBlockSize = 1 << 20;

    explicit ByteWindow(const ByteSource &source, std::size_t blockSize = DefaultBlockSize)
        : m_source(source), m_size(source.size()), m_blockSize(blockSize) {}
    ByteWindow(const ByteWindow &) = delete;
    ByteWindow &operator=(const ByteWindow &) = delete;
    std::uint64_t size() const { return m_size; }

    // Pointer to the bytes from p; available gets how many are there (at
    // least min(want, size - p) unless reading failed, see error()).
    const std::uint8_t *view(std::uint64_t p, std::size_t want, std::size_t &available);
    // Copies n bytes from p into out: the read error, or std::errc::io_error
    // for a source too short, when they cannot all be had.
    std::error_code copy(std::uint64_t p, std::size_t n, std::vector<std::uint8_t> &out);
    std::error_code error() const { return m_error; }

private:
    const ByteSource &m_source;
    std::uint64_t m_size; // a source's size is fixed: asked once, not at every view
    std::size_t m_blockSize;
    ReadBuffer m_buffer;
    std::size_t m_length = 0;  // bytes read into m_buffer
    std::uint64_t m_start = 0; // file offset of m_buffer[0]
    std::error_code m_error;
};

} // namespace vantelle

#endif
