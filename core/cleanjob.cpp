#include "cleanjob.h"

#include "bytesource.h"
#include "format.h"
#include "pathtext.h"

#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vantelle {

namespace {

// The components of a path that name something: no empty ones (from
// doubled or trailing separators) and no ".".
std::vector<fs::path> components(const fs::path &path)
{
    std::vector<fs::path> parts;
    for (const fs::path &part : path) {
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return parts;
}

std::string messageOf(const std::error_code &error)
{
    return error.message();
}

bool isMissing(const std::error_code &error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// What the source was before it was read: reading moves its access time.
struct SourceState {
    platform::FileSnapshot before;
    std::optional<std::uint32_t> attributes;
    fileattr::FileTimes times;
};

// Opens the source and plans it: the checks that cleaning and the dry run
// share, in one order. Fills result.error on failure.
bool openAndPlan(const fs::path &source, platform::SourceFile &in, SourceState &state,
                 const PlanChoices &choices, Plan &plan, CleanResult &result)
{
    platform::FileSnapshot &before = state.before;
    if (const std::error_code error = in.open(source)) {
        result.error = isMissing(error) ? CleanError::NotFound : CleanError::CannotRead;
        result.detail = messageOf(error);
        return false;
    }
    if (const std::error_code error = in.snapshot(before)) {
        result.error = CleanError::CannotRead;
        result.detail = messageOf(error);
        return false;
    }
    if (!before.regular) {
        result.error = CleanError::NotRegularFile;
        return false;
    }
    if (!hasImageSuffix(source)) {
        result.error = CleanError::UnsupportedType;
        return false;
    }
    state.attributes = in.attributes();
    state.times = in.times();
    result.bytesRead = before.size;
    const FileSource bytes(in, before.size);
    if (const std::error_code error = makePlan(bytes, choices, plan)) {
        if (error == CleanError::NotAnImage) {
            result.error = CleanError::NotAnImage;
        } else {
            result.error = CleanError::CannotRead;
            result.detail = messageOf(error);
        }
        return false;
    }
    return true;
}

} // namespace

fs::path targetPathFor(const fs::path &source, const CleanOptions &options)
{
    if (options.outputRoot.empty())
        return source;
    const fs::path name = source.filename();
    if (!options.searchRoot.empty()) {
        // A file below the searched folder keeps its sub-folder path.
        const std::vector<fs::path> top = components(options.searchRoot);
        const std::vector<fs::path> dir = components(source.parent_path());
        // The current folder searched ("." or "./") has no components: every
        // path without a root is below it.
        if ((!top.empty() || !source.has_root_path()) && dir.size() > top.size()
            && std::equal(top.begin(), top.end(), dir.begin())) {
            fs::path target = options.outputRoot;
            for (std::size_t i = top.size(); i < dir.size(); ++i)
                target /= dir[i];
            return target / name;
        }
    }
    return options.outputRoot / name;
}

CleanResult clean(const fs::path &source, const CleanOptions &options)
{
    CleanJob job;
    const CleanResult prepared = job.prepare(source, options);
    if (!prepared.ok())
        return prepared;
    return job.commit();
}

CleanResult inspect(const fs::path &source, const CleanOptions &options, Plan &plan)
{
    CleanResult result;
    result.target = targetPathFor(source, options);
    platform::SourceFile in;
    SourceState state;
    openAndPlan(source, in, state, options.choices, plan, result);
    if (result.ok())
        result.bytesRemoved = plan.inputSize - plan.outputSize();
    return result;
}

CleanResult CleanJob::fail(CleanError error, std::string detail)
{
    m_out.cancel();
    m_result.error = error;
    m_result.detail = std::move(detail);
    return m_result;
}

CleanResult CleanJob::prepare(const fs::path &source, const CleanOptions &options)
{
    m_options = options;
    m_result = CleanResult();
    m_out.cancel();
    m_durable = false;
    const fs::path target = targetPathFor(source, options);
    m_result.target = target;

    platform::SourceFile in;
    SourceState state;
    Plan plan;
    if (!openAndPlan(source, in, state, options.choices, plan, m_result))
        return m_result;
    const platform::FileSnapshot &before = state.before;

    // The target's folder: there already for a file cleaned in place.
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (platform::makeFolders(folder))
            return fail(CleanError::CannotCreateFolder, pathText(folder));
    }

    // What is at the target now: nothing, another file, or the source itself.
    const bool inPlace = options.outputRoot.empty();
    const bool replace = inPlace || options.replaceExisting;
    platform::SourceFile existing;
    platform::FileSnapshot there;
    const bool targetExists = !existing.open(target) && !existing.snapshot(there);
    existing.close();
    if (targetExists && !replace)
        return fail(CleanError::TargetExists);
    const bool sameFile = targetExists && there.id == before.id;
    // A file that may not be written is left alone: the new contents would
    // otherwise replace it through the rename.
    if (targetExists && !platform::isWritable(target))
        return fail(CleanError::CannotWrite, std::make_error_code(std::errc::permission_denied).message());

    if (!m_out.open(target, replace)) {
        const std::error_code why = m_out.error();
        if (why == std::errc::file_exists)
            return fail(CleanError::TargetExists);
        return fail(CleanError::CannotWrite, messageOf(why));
    }
    for (const Piece &piece : plan.pieces) {
        const bool written = piece.made() ? m_out.write(piece.bytes.data(), piece.bytes.size())
                                          : m_out.copyFrom(in, piece.offset, piece.size);
        if (!written) {
            if (m_out.error() == std::errc::io_error)
                return fail(CleanError::Changed); // the source ended early
            return fail(CleanError::CannotWrite, messageOf(m_out.error()));
        }
    }

    // The source must be what was planned, start to end.
    platform::FileSnapshot after;
    if (in.snapshot(after) || after != before)
        return fail(CleanError::Changed);

    if (options.keepAttributes && state.attributes)
        m_out.setAttributes(*state.attributes);
    if (options.keepWriteTime || options.keepCreationTime) {
        const fileattr::FileTimes &was = state.times;
        fileattr::FileTimes times;
        times.access = was.access;
        if (options.keepWriteTime)
            times.write = was.write;
        if (options.keepCreationTime)
            times.creation = was.creation;
        m_out.setTimes(times);
    }
    if (sameFile)
        m_out.requireTarget(before);
    m_durable = sameFile && options.durable;
    m_device = before.id.device;
    m_result.bytesRemoved = before.size - plan.outputSize();
    return m_result;
}

CleanResult CleanJob::flush()
{
    if (m_result.ok() && !m_out.flush())
        return fail(CleanError::CannotWrite, messageOf(m_out.error()));
    return m_result;
}

CleanResult CleanJob::commit()
{
    if (!m_result.ok())
        return m_result;
    if (!m_out.commit(m_durable)) {
        const std::error_code why = m_out.error();
        if (why == std::errc::file_exists)
            return fail(CleanError::TargetExists);
        if (why == std::errc::resource_unavailable_try_again)
            return fail(CleanError::Changed);
        return fail(CleanError::CannotWrite, messageOf(why));
    }
    return m_result;
}

} // namespace vantelle
