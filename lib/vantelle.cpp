// The C interface over the core: each call maps its arguments onto the
// core's calls (the file job, the stream cleaner, the report) and the
// outcome back onto a vantelle_status. No C++ exception leaves a call.
#define VANTELLE_BUILDING
#include "vantelle.h"

#include "cleanjob.h"
#include "filereport.h"
#include "model/bytesource.h"
#include "streamclean.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

// Holds what a caller chose, behind the handle the C calls pass around. vantelle_options_set
// writes it through fieldOf, and the cleaning and inspecting calls only read it, through
// optionsOf, which also accepts a null handle. The keep choices go on to the planner, while
// replace is read by vantelle_clean_file alone.
struct vantelle_options {
    vantelle::PlanChoices choices;
    bool replace = false;
};

namespace {

namespace fs = std::filesystem;
using vantelle::CleanError;
using vantelle::CleanResult;

// Shared by every call that gets null options; const, so one call cannot change what the next one
// sees.
const vantelle_options DefaultOptions;

// Returns a reference, not a copy, so the caller's options must stay alive until the call that
// uses them returns.
const vantelle_options &optionsOf(const vantelle_options *options)
{
    return options ? *options : DefaultOptions;
}

// The field an option sets; null for one this version does not know.
bool *fieldOf(vantelle_options &options, vantelle_option option)
{
    // Both vantelle_options_set and vantelle_options_get go through this one table, so an option
    // added here can be set and read alike.
    switch (option) {
    case VANTELLE_OPT_KEEP_ORIENTATION: return &options.choices.keepOrientation;
    case VANTELLE_OPT_KEEP_COLOUR: return &options.choices.keepColour;
    case VANTELLE_OPT_KEEP_HDR: return &options.choices.keepHdr;
    case VANTELLE_OPT_KEEP_DATE: return &options.choices.keepDate;
    case VANTELLE_OPT_KEEP_CREDIT: return &options.choices.keepCredit;
    case VANTELLE_OPT_REPLACE: return &options.replace;
    case VANTELLE_OPT_KEEP_MOTION: return &options.choices.keepMotion;
    }
    // A C caller can pass any integer as an option. One without a case ends here, and set then
    // answers VANTELLE_E_BAD_ARGUMENT and get answers -1.
    return nullptr;
}

// A copy of text in memory the caller frees with vantelle_free; null when
// memory runs out.
char *copyOut(const std::string &text)
{
    // The extra byte holds the terminator. It also means empty text still asks for one byte, so a
    // null result means only that memory ran out.
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// CannotRead covers both a failed read and a lack of memory. The two are told apart by the
// refusal's kind or by the detail being word for word the standard message for not_enough_memory,
// so a detail with anything added to it would count as a read error.
bool isOutOfMemory(const CleanResult &result)
{
    return result.error == CleanError::CannotRead
        && (result.refusal.kind == vantelle::RefusalKind::OutOfMemory
            || result.detail == std::make_error_code(std::errc::not_enough_memory).message());
}

vantelle_status statusOf(const CleanResult &result)
{
    // Must come before the switch, which would turn the same CannotRead into VANTELLE_E_READ.
    if (isOutOfMemory(result))
        return VANTELLE_E_NO_MEMORY;
    // Several core errors share one status: HardLinked and SameOutput, for example, both become
    // VANTELLE_E_REFUSED. The finer cause reaches the caller only through the message text.
    switch (result.error) {
    case CleanError::None: return VANTELLE_OK;
    case CleanError::NotAnImage: return VANTELLE_E_NOT_IMAGE;
    case CleanError::UnsupportedType:
    case CleanError::Unsupported: return VANTELLE_E_UNSUPPORTED;
    case CleanError::Damaged: return VANTELLE_E_DAMAGED;
    case CleanError::CannotRead: return VANTELLE_E_READ;
    case CleanError::CannotWrite:
    case CleanError::CannotCreateFolder: return VANTELLE_E_WRITE;
    case CleanError::NotFound:
    case CleanError::BrokenLink: return VANTELLE_E_NOT_FOUND;
    case CleanError::TargetExists: return VANTELLE_E_TARGET_EXISTS;
    case CleanError::Changed:
    case CleanError::BeingWritten: return VANTELLE_E_CHANGED;
    case CleanError::NotRegularFile:
    case CleanError::IsLink:
    case CleanError::HardLinked:
    case CleanError::SameOutput:
    case CleanError::InOutputFolder:
    case CleanError::WouldReplaceOriginal: return VANTELLE_E_REFUSED;
    }
    return VANTELLE_E_INTERNAL;
}

// Hands the message out and returns the status of a failure; a message
// lost for want of memory leaves the status.
vantelle_status fail(vantelle_status status, const char *reason, char **message)
{
    if (message) {
        // Plain malloc and memcpy cannot throw, which matters because guarded calls this from its
        // catch handlers, where a second exception would escape into the C caller.
        const std::size_t size = std::strlen(reason) + 1;
        *message = static_cast<char *>(std::malloc(size));
        if (*message)
            std::memcpy(*message, reason, size);
    }
    return status;
}

vantelle_status fail(vantelle_status status, const std::string &reason, char **message)
{
    return fail(status, reason.c_str(), message);
}

// On success the message is not touched, so it stays the null that guarded stored.
vantelle_status finish(const CleanResult &result, char **message)
{
    if (result.ok())
        return VANTELLE_OK;
    return fail(statusOf(result), result.reason(), message);
}

// Runs a call's body with the out-parameters cleared first and every
// exception turned into a status.
template <typename Body>
vantelle_status guarded(char **message, Body body)
{
    // Callers may pass an uninitialised pointer; after this they can hand it to vantelle_free
    // whatever the outcome, since freeing null does nothing.
    if (message)
        *message = nullptr;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        // The literal picks the const char * overload of fail, so no std::string has to be
        // allocated just after an allocation failed.
        return fail(VANTELLE_E_NO_MEMORY, "out of memory", message);
    } catch (...) {
        return fail(VANTELLE_E_INTERNAL, "internal error", message);
    }
}

// Building the text may throw, so this is called only from inside a body that guarded runs.
vantelle_status badArgument(const char *what, char **message)
{
    return fail(VANTELLE_E_BAD_ARGUMENT, std::string("bad argument: ") + what, message);
}

// A caller's read callback as a source the planners read through their
// bounded window.
class CallbackSource : public vantelle::ByteSource {
public:
    // Keeps the bare function and context pointers, so both must stay valid as long as the source
    // is read. The size is the caller's word; a stream that ends earlier shows up as a short read.
    CallbackSource(vantelle_read_fn read, void *context, std::uint64_t size)
        : m_read(read), m_context(context), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::error_code read(std::uint64_t offset, void *buffer, std::size_t size, std::size_t &got) const override
    {
        got = 0;
        // A read at or past the end succeeds with got at 0. The test also keeps the subtraction
        // below from wrapping around.
        if (offset >= m_size)
            return {};
        // Cuts the request to what is left: with a size of 100, a request for 64 bytes at offset
        // 90 becomes 10. The minimum is never above the old size, so the cast back loses nothing.
        size = std::size_t(std::min<std::uint64_t>(size, m_size - offset));
        auto *out = static_cast<std::uint8_t *>(buffer);
        // A callback may give less than asked, as a socket or pipe does. If 10 bytes are wanted
        // and it gives 4, the next call asks for 6 at an offset 4 further on.
        while (got < size) {
            const long long n = m_read(m_context, offset + got, out + got, size - got);
            // Has to be tested before the cast to unsigned below, where -1 would become a huge
            // count and pass for an end of data instead of an error.
            if (n < 0)
                return std::make_error_code(std::errc::io_error);
            if (n == 0 || static_cast<unsigned long long>(n) > size - got)
                break; // the end, or an answer past what was asked: the caller finds it short
            got += std::size_t(n);
        }
        return {};
    }

private:
    vantelle_read_fn m_read;
    void *m_context;
    std::uint64_t m_size;
};

class CallbackSink : public vantelle::ByteSink {
public:
    CallbackSink(vantelle_write_fn write, void *context) : m_write(write), m_context(context) {}
    std::error_code write(const std::uint8_t *data, std::size_t size) override
    {
        // The callback reports success with 0, and any other answer becomes an I/O error. Empty
        // blocks succeed without reaching it.
        if (size == 0 || m_write(m_context, data, size) == 0)
            return {};
        return std::make_error_code(std::errc::io_error);
    }

private:
    vantelle_write_fn m_write;
    void *m_context;
};

// Into one malloc'ed buffer of the planned output's size.
class BufferSink : public vantelle::ByteSink {
public:
    // Does not own the buffer: vantelle_clean_buffer allocates it and either frees it or hands it
    // to the caller.
    BufferSink(std::uint8_t *data, std::size_t capacity) : m_data(data), m_capacity(capacity) {}
    std::error_code write(const std::uint8_t *data, std::size_t size) override
    {
        // Compares with the room left instead of adding, so a large size cannot overflow. With a
        // capacity of 100 and 90 used, a write of 11 is refused whole and copies nothing.
        if (size > m_capacity - m_used)
            return std::make_error_code(std::errc::no_buffer_space);
        std::memcpy(m_data + m_used, data, size);
        m_used += size;
        return {};
    }
    std::size_t used() const { return m_used; }

private:
    std::uint8_t *m_data;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

// A failed result gets a report too, so the caller can receive JSON together with a status other
// than VANTELLE_OK. The plan and disclosure are passed on only when the result is ok.
vantelle_status inspectResult(const CleanResult &result, const std::string &path, const vantelle::Plan &plan,
                              const vantelle::Disclosure &disclosure, char **json, char **message)
{
    const std::string report = vantelle::fileReportJson(path, result, result.ok() ? &plan : nullptr,
                                                        result.ok() ? &disclosure : nullptr);
    *json = copyOut(report);
    if (!*json)
        return fail(VANTELLE_E_NO_MEMORY, "out of memory", message);
    return finish(result, message);
}

} // namespace

extern "C" {

const char *vantelle_version(void)
{
    return VANTELLE_VERSION;
}

const char *vantelle_strerror(vantelle_status status)
{
    switch (status) {
    case VANTELLE_OK: return "ok";
    case VANTELLE_E_NOT_IMAGE: return "not an image";
    case VANTELLE_E_UNSUPPORTED: return "unsupported";
    case VANTELLE_E_DAMAGED: return "damaged";
    case VANTELLE_E_READ: return "cannot read";
    case VANTELLE_E_WRITE: return "cannot write";
    case VANTELLE_E_TOO_LARGE: return "too large";
    case VANTELLE_E_NO_MEMORY: return "out of memory";
    case VANTELLE_E_BAD_ARGUMENT: return "bad argument";
    case VANTELLE_E_NOT_FOUND: return "not found";
    case VANTELLE_E_TARGET_EXISTS: return "target exists";
    case VANTELLE_E_CHANGED: return "changed while being cleaned";
    case VANTELLE_E_REFUSED: return "left as it is";
    case VANTELLE_E_INTERNAL: return "internal error";
    }
    return "unknown status";
}

// Matches the malloc behind messages, reports and cleaned buffers. Options come from new instead
// and must go to vantelle_options_free.
void vantelle_free(void *memory)
{
    std::free(memory);
}

vantelle_options *vantelle_options_new(void)
{
    // The nothrow form returns null when memory runs out, as this call runs outside guarded.
    return new (std::nothrow) vantelle_options();
}

void vantelle_options_free(vantelle_options *options)
{
    delete options;
}

// Any nonzero value switches the option on: after setting 2, vantelle_options_get returns 1.
vantelle_status vantelle_options_set(vantelle_options *options, vantelle_option option, int value)
{
    if (!options)
        return VANTELLE_E_BAD_ARGUMENT;
    bool *field = fieldOf(*options, option);
    if (!field)
        return VANTELLE_E_BAD_ARGUMENT;
    *field = value != 0;
    return VANTELLE_OK;
}

int vantelle_options_get(const vantelle_options *options, vantelle_option option)
{
    if (!options)
        return -1;
    // fieldOf needs options it may change, so a copy is looked up and the caller's const object
    // stays untouched. The answer -1 keeps an unknown option apart from one that is off.
    vantelle_options copy = *options;
    const bool *field = fieldOf(copy, option);
    return field ? int(*field) : -1;
}

vantelle_status vantelle_clean_file(const vantelle_options *options, const char *input, const char *output,
                                    char **message)
{
    return guarded(message, [&]() {
        if (!input || !*input)
            return badArgument("no input path", message);
        const vantelle_options &chosen = optionsOf(options);
        vantelle::CleanOptions clean;
        clean.choices = chosen.choices;
        clean.replaceExisting = chosen.replace;
        const fs::path source(input);
        // A null or empty output, or one spelled exactly like the input, leaves the target fields
        // at their defaults. Only the text is compared, so "a.jpg" and "./a.jpg" count as
        // different here.
        if (output && *output && std::strcmp(output, input) != 0) {
            const fs::path target(output);
            // Catches a path such as "out/", which ends in a separator and so has an empty file
            // name.
            if (!target.has_filename())
                return badArgument("the output path names no file", message);
            // "out/b.jpg" gives the folder "out" and the name "b.jpg". A bare "b.jpg" has an empty
            // parent, so the current folder stands in.
            clean.outputRoot = target.has_parent_path() ? target.parent_path() : fs::path(".");
            clean.targetName = target.filename();
        }
        return finish(vantelle::clean(source, clean), message);
    });
}

vantelle_status vantelle_clean_fd(const vantelle_options *options, int input_fd, int output_fd, char **message)
{
    return guarded(message, [&]() {
        if (input_fd < 0 || output_fd < 0)
            return badArgument("a negative file descriptor", message);
        return finish(vantelle::cleanHandle(input_fd, output_fd, optionsOf(options).choices), message);
    });
}

vantelle_status vantelle_clean_buffer(const vantelle_options *options, const void *data, size_t size,
                                      void **output, size_t *output_size, char **message)
{
    // guarded clears only the message, so the results are cleared here, each on its own, even if
    // the other pointer is null and the call is about to be refused.
    if (output)
        *output = nullptr;
    if (output_size)
        *output_size = 0;
    return guarded(message, [&]() {
        // Null data is accepted when size is 0 and goes to the planner as an empty input.
        if ((!data && size > 0) || !output || !output_size)
            return badArgument("a NULL buffer or result pointer", message);
        const vantelle::MemorySource source(static_cast<const std::uint8_t *>(data), size);
        vantelle::Plan plan;
        const CleanResult planned = vantelle::planStream(source, optionsOf(options).choices, plan);
        if (!planned.ok())
            return finish(planned, message);
        const std::uint64_t length = plan.outputSize();
        // Leaves room for the one byte added below, which would otherwise wrap the allocation size
        // to 0.
        if (length > std::numeric_limits<std::size_t>::max() - 1)
            return fail(VANTELLE_E_TOO_LARGE, "the cleaned image does not fit in memory", message);
        // With the extra byte a planned length of 0 still asks for 1; malloc(0) may return null,
        // which would be taken for a lack of memory.
        auto *bytes = static_cast<std::uint8_t *>(std::malloc(std::size_t(length) + 1));
        if (!bytes)
            return fail(VANTELLE_E_NO_MEMORY, "out of memory", message);
        BufferSink sink(bytes, std::size_t(length));
        const CleanResult written = vantelle::writePlan(source, plan, sink);
        // A write that reports success but falls short of the plan also fails, since the end of
        // the buffer would hold uninitialised bytes.
        if (!written.ok() || sink.used() != length) {
            // Freed before the message is built, so an exception while building it cannot leak the
            // buffer.
            std::free(bytes);
            return written.ok() ? fail(VANTELLE_E_INTERNAL, "internal error: output size", message)
                                : finish(written, message);
        }
        *output = bytes;
        *output_size = std::size_t(length);
        return VANTELLE_OK;
    });
}

vantelle_status vantelle_clean_stream(const vantelle_options *options, vantelle_read_fn read, void *read_context,
                                      unsigned long long input_size, vantelle_write_fn write, void *write_context,
                                      char **message)
{
    return guarded(message, [&]() {
        if (!read || !write)
            return badArgument("a NULL callback", message);
        const CallbackSource source(read, read_context, input_size);
        // Passes each block straight on and holds nothing back, so a failure after the first write
        // leaves the caller with part of an output.
        CallbackSink sink(write, write_context);
        return finish(vantelle::cleanStream(source, optionsOf(options).choices, sink), message);
    });
}

vantelle_status vantelle_inspect_file(const vantelle_options *options, const char *path, char **json,
                                      char **message)
{
    if (json)
        *json = nullptr;
    return guarded(message, [&]() {
        if (!path || !*path || !json)
            return badArgument("a NULL path or result pointer", message);
        // Only the keep choices are copied; replace has no bearing here.
        vantelle::CleanOptions clean;
        clean.choices = optionsOf(options).choices;
        vantelle::Plan plan;
        vantelle::Disclosure disclosure;
        const CleanResult result = vantelle::inspect(fs::path(path), clean, plan, disclosure);
        return inspectResult(result, path, plan, disclosure, json, message);
    });
}

vantelle_status vantelle_inspect_buffer(const vantelle_options *options, const void *data, size_t size,
                                        char **json, char **message)
{
    if (json)
        *json = nullptr;
    return guarded(message, [&]() {
        if ((!data && size > 0) || !json)
            return badArgument("a NULL buffer or result pointer", message);
        const vantelle::MemorySource source(static_cast<const std::uint8_t *>(data), size);
        vantelle::Plan plan;
        vantelle::Disclosure disclosure;
        // The same planning as vantelle_clean_buffer, but with a disclosure to fill in and no
        // output written.
        const CleanResult result = vantelle::planStream(source, optionsOf(options).choices, plan, &disclosure);
        // Bytes in memory have no path, so the report gets an empty one.
        return inspectResult(result, std::string(), plan, disclosure, json, message);
    });
}

} // extern "C"
