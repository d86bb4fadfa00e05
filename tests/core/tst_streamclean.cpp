// Tests of cleaning without a file found by path: the JSON writer and the
// file report, a stream written from a plan through a sink, and an open file
// cleaned into another.
#include "filereport.h"
#include "model/bytesource.h"
#include "model/jsonwriter.h"
#include "streamclean.h"

#include "bytes.h"
#include "sampleimages.h"
#include "tempfolder.h"

#include "printing.h"

#include <cstring>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace vantelle;

namespace {

// Runs planning, cleaning and reporting on images held in memory and, outside Windows, on open
// descriptors. planStream fills a Plan from a source; fileReportJson turns the result into JSON,
// and writePlan sends the planned pieces from that same source to a sink, while cleanStream goes
// from source to sink in one call. Pieces kept from the input are read again when written, so the
// source has to stay alive and unchanged between the two steps. The tests break that with m_cutAt,
// and make the sink fail with m_full.
const std::uint8_t *bytesOf(const Bytes &bytes)
{
    return reinterpret_cast<const std::uint8_t *>(bytes.data());
}

// A source that holds nothing in memory (every byte is read, as from a
// caller's callback), and that can be cut short after planning (a file
// truncated meanwhile).
class ReadOnlySource : public ByteSource {
public:
    explicit ReadOnlySource(const Bytes &bytes) : m_bytes(bytes) {}
    // Reports the full length even after a cut, so a caller learns of the cut from a short read
    // and not from the size.
    std::uint64_t size() const override { return m_bytes.size(); }
    // Reaching the end is no error: got just falls short of size. With m_cutAt at 10, a read of 4
    // bytes at offset 8 gives got = 2, and one at offset 10 gives 0.
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        got = 0;
        const std::size_t end = m_cutAt < m_bytes.size() ? m_cutAt : m_bytes.size();
        // Has to come before the subtraction below, which would wrap to a huge length for an
        // offset past the end.
        if (offset >= end)
            return {};
        got = std::min<std::size_t>(size, end - std::size_t(offset));
        std::memcpy(buffer, m_bytes.data() + offset, got);
        return {};
    }
    // The largest size_t stands for no cut, as it is above the size of the data.
    std::size_t m_cutAt = std::size_t(-1);

private:
    // A reference, not a copy: the Bytes must outlive the source.
    const Bytes &m_bytes;
};

class StringSink : public ByteSink {
public:
    std::error_code write(const std::uint8_t *data, std::size_t size) override
    {
        // A full sink takes nothing, not even a part, so m_text stays as it was.
        if (m_full)
            return std::make_error_code(std::errc::no_space_on_device);
        m_text.append(reinterpret_cast<const char *>(data), size);
        return {};
    }
    std::string m_text;
    bool m_full = false;
};

} // namespace

TEST_CASE("JSON strings are valid and give back the bytes")
{
    const struct {
        const char *name;
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "a.jpg", "\"a.jpg\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("\n\t\r\x01\x1f\x7f", 6) + std::string(1, '\0'),
         "\"\\n\\t\\r\\u0001\\u001f\\u007f\\u0000\""},
        {"UTF-8 kept", "\xe4\xb8\xad\xf0\x9f\x93\xb7 \xc3\xa9", "\"\xe4\xb8\xad\xf0\x9f\x93\xb7 \xc3\xa9\""},
        {"stray bytes", "a\xff" "b\x80", "\"a\\udcffb\\udc80\""},
        {"overlong form", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"cut short at the end", "x\xe4\xb8", "\"x\\udce4\\udcb8\""},
    };
    for (const auto &c : cases) {
        INFO(c.name);
        CHECK(jsonString(c.text) == c.json);
    }
}

TEST_CASE("the JSON writer separates values at every depth")
{
    JsonWriter json;
    // The number is 2^64 - 1, which a signed or floating-point path would change. The empty object
    // and array side by side show that closing a container leaves its parent ready to write a
    // comma.
    json.beginObject().key("a").number(18446744073709551615ull).key("b").beginArray();
    json.beginObject().endObject().beginArray().endArray().string("x").boolean(false);
    json.endArray().key("c").beginObject().key("d").boolean(true).endObject().endObject();
    CHECK(json.text() == "{\"a\":18446744073709551615,\"b\":[{},[],\"x\",false],\"c\":{\"d\":true}}");
}

TEST_CASE("a file's report names its parts and its failure")
{
    const MemorySource source(bytesOf(DirtyPng), DirtyPng.size());
    Plan plan;
    const CleanResult result = planStream(source, PlanChoices(), plan);
    REQUIRE(result.ok());
    // The offset 33 is the 8-byte PNG signature plus the 25 bytes of the IHDR chunk. Passing the
    // plan makes the outcome "listed".
    CHECK(fileReportJson("a\xff.png", result, &plan)
          == "{\"path\":\"a\\udcff.png\",\"outcome\":\"listed\",\"format\":\"PNG\",\"bytes_read\":"
                 + std::to_string(DirtyPng.size())
                 + ",\"bytes_removed\":24,\"removed_count\":1,\"removed\":[{\"label\":\"tEXt\",\"offset\":33,"
                   "\"size\":24}]}");
    // A clean reports the result's parts: the same here.
    std::string listed = fileReportJson("a", result, &plan);
    // The 8 is the length of the word with both its quotes.
    listed.replace(listed.find("\"listed\""), 8, "\"cleaned\"");
    CHECK(fileReportJson("a", result) == listed);

    const Bytes text = lit("hello");
    const MemorySource notImage(bytesOf(text), text.size());
    Plan none;
    const CleanResult failed = planStream(notImage, PlanChoices(), none);
    CHECK(failed.error == CleanError::NotAnImage);
    CHECK(fileReportJson("t", failed, &none)
          == "{\"path\":\"t\",\"outcome\":\"failed\",\"error\":\"not_an_image\",\"reason\":\""
                 + failed.reason() + "\"}");
}

TEST_CASE("a stream is written from its plan, read where it is not held")
{
    for (const Bytes *input : {&DirtyJpeg, &DirtyPng}) {
        ReadOnlySource source(*input);
        StringSink sink;
        const CleanResult result = cleanStream(source, PlanChoices(), sink);
        CHECK(result.ok());
        CHECK(sink.m_text == (input == &DirtyJpeg ? CleanJpeg : CleanPng));
        CHECK(result.bytesRemoved == input->size() - sink.m_text.size());
    }

    // A source that shrinks after planning, a sink that fills up.
    ReadOnlySource source(DirtyJpeg);
    Plan plan;
    // Planned while the source is still whole; the cut comes later, between plan and writing.
    REQUIRE(planStream(source, PlanChoices(), plan).ok());
    StringSink full;
    full.m_full = true;
    const CleanResult unwritten = writePlan(source, plan, full);
    CHECK(unwritten.error == CleanError::CannotWrite);
    CHECK(unwritten.detail == std::make_error_code(std::errc::no_space_on_device).message());
    // The cut below needs a last piece that is copied from the source.
    REQUIRE(!plan.pieces.back().made());
    source.m_cutAt = std::size_t(plan.pieces.back().offset + 1); // inside the last range kept
    StringSink sink;
    CHECK(writePlan(source, plan, sink).error == CleanError::Changed);
}

#ifndef _WIN32
TEST_CASE("an open file is cleaned into another")
{
    TempFolder folder;
    REQUIRE(writeFile(folder / "in.jpg", DirtyJpeg));
    const int in = ::open((folder / "in.jpg").c_str(), O_RDONLY);
    const int out = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The extra parentheses are needed: doctest cannot take apart an expression with && in it.
    REQUIRE((in >= 0 && out >= 0));
    REQUIRE(::write(out, "head", 4) == 4); // written after what is there
    const CleanResult result = cleanHandle(in, out, PlanChoices());
    CHECK(result.ok());
    CHECK(result.bytesRead == DirtyJpeg.size());
    // The caller's position in the input is where it was, although the whole file was read.
    CHECK(::lseek(in, 0, SEEK_CUR) == 0);
    ::close(out);
    CHECK(readFile(folder / "out") == "head" + CleanJpeg);

    // Not a regular file; not an image.
    int pipe[2];
    REQUIRE(::pipe(pipe) == 0);
    // The pipe is empty and its write end is open here, so a blocking read from it would hang; it
    // has to be refused by its kind.
    CHECK(cleanHandle(pipe[0], pipe[1], PlanChoices()).error == CleanError::NotRegularFile);
    REQUIRE(writeFile(folder / "text.jpg", "text"));
    const int text = ::open((folder / "text.jpg").c_str(), O_RDONLY);
    CHECK(cleanHandle(text, pipe[1], PlanChoices()).error == CleanError::NotAnImage);
    CHECK(cleanHandle(-1, pipe[1], PlanChoices()).error == CleanError::CannotRead);
    for (const int fd : {in, text, pipe[0], pipe[1]})
        ::close(fd);
}
#endif
