#include "cleanjob.h"

#include "copybehind.h"

#include "disclosing.h"
#include "formattable.h"
#include "model/bytesource.h"
#include "model/format.h"
#include "leftovers.h"
#include "pathtext.h"
#include "planning.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vantelle {

namespace {

// Where a cleaned copy goes: the output folder as the user gave it, the
// sub-folders below it (never followed through a link), the file's name.
struct TargetPlace {
    fs::path root;
    std::vector<fs::path> folders;
    fs::path name;
};

// Whether a component of a path names something: not an empty one (from
// doubled or trailing separators), not ".".
bool names(const fs::path &part)
{
    const fs::path::string_type &text = part.native();
    return !text.empty() && !(text.size() == 1 && text[0] == '.');
}

TargetPlace targetPlaceFor(const fs::path &source, const fs::path &searchRoot, const CleanOptions &options)
{
    TargetPlace place{options.outputRoot, {}, options.targetName.empty() ? source.filename() : options.targetName};
    if (!searchRoot.empty()) {
        // A file below the searched folder keeps its sub-folder path: the
        // components of its folder (all of source's but the last, as
        // parent_path() leaves them) after those of searchRoot. Walked in
        // place, none copied but the ones kept: this is asked for every file
        // of a run, more than once.
        auto dir = source.begin();
        auto dirEnd = source.end();
        if (source.has_relative_path())
            --dirEnd;
        const auto nextOfDir = [&dir, &dirEnd] {
            while (dir != dirEnd && !names(*dir))
                ++dir;
        };
        bool below = true;
        bool anyTop = false;
        for (const fs::path &part : searchRoot) {
            if (!names(part))
                continue;
            anyTop = true;
            nextOfDir();
            if (dir == dirEnd || dir->compare(part) != 0) {
                below = false;
                break;
            }
            ++dir;
        }
        nextOfDir();
        // The current folder searched ("." or "./") has no components: every
        // path without a root is below it.
        if (below && (anyTop || !source.has_root_path()) && dir != dirEnd) {
            for (; dir != dirEnd; ++dir) {
                if (names(*dir))
                    place.folders.push_back(*dir);
            }
        }
    }
    return place;
}

fs::path folderPathOf(const TargetPlace &place)
{
    fs::path folder = place.root;
    for (const fs::path &part : place.folders)
        folder /= part;
    return folder;
}

// The folder kept at path, or the one opened there now (then kept, when
// there is a place to keep it).
std::shared_ptr<const platform::Folder> keptOrOpened(KeptFolders::Kept *kept, const fs::path &path,
                                                     std::error_code &error)
{
    error.clear();
    if (kept && kept->folder && kept->path.native() == path.native())
        return kept->folder;
    auto folder = std::make_shared<platform::Folder>();
    if ((error = folder->open(path)))
        return nullptr;
    if (kept) {
        kept->path = path;
        kept->folder = folder;
    }
    return folder;
}

bool isMissing(const std::error_code &error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bool isLink(const std::error_code &error)
{
    return error == std::errc::too_many_symbolic_link_levels;
}

// A path with a trailing separator names its last component all the same.
fs::path withoutTrailingSeparator(fs::path path)
{
    while (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

} // namespace

void CleanResult::notePlan(const Plan &plan)
{
    format = plan.format;
    // What the source loses; a new Exif the choices write does not count against it.
    bytesRemoved = plan.removedSize();
    removedPartCount = plan.removedCount();
    const std::size_t reported = std::min(plan.removed.size(), ReportedParts);
    removedParts.assign(plan.removed.begin(), plan.removed.begin() + std::ptrdiff_t(reported));
    const std::size_t kept = std::min(plan.kept.size(), ReportedParts);
    keptParts.assign(plan.kept.begin(), plan.kept.begin() + std::ptrdiff_t(kept));
}

fs::path targetPathFor(const fs::path &source, const CleanOptions &options)
{
    return targetPathFor(source, options.searchRoot, options);
}

fs::path targetPathFor(const fs::path &source, const fs::path &searchRoot, const CleanOptions &options)
{
    if (options.outputRoot.empty())
        return source;
    const TargetPlace place = targetPlaceFor(source, searchRoot, options);
    return folderPathOf(place) / place.name;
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
    CleanJob job;
    return job.inspect(source, options, plan);
}

CleanResult inspect(const fs::path &source, const CleanOptions &options, Plan &plan, Disclosure &disclosure)
{
    CleanJob job;
    return job.inspect(source, options, plan, &disclosure);
}

CleanResult CleanJob::fail(CleanError error, std::string detail)
{
    m_out.cancel();
    m_source.close(); // ends the watch: a writer waiting on it goes on
    m_result.error = error;
    m_result.detail = std::move(detail);
    return m_result;
}

CleanResult CleanJob::failWith(const std::error_code &error)
{
    if (error.category() == cleanErrorCategory())
        return fail(static_cast<CleanError>(error.value()));
    return fail(CleanError::CannotRead, error.message());
}

// Opens the source, then plans it: the checks that cleaning and the dry run
// share, in one order. A source that is a link is followed here, once; from
// then on the job works on the file it found and on the folder holding it.
bool CleanJob::openSource(const FoundFile &source, bool watchWriters, KeptFolders *folders)
{
    // A path the search listed as a file is used as it is, without a copy.
    fs::path linkTarget;
    bool throughLink = false;
    if (!source.listedAsFile) {
        if (const std::error_code error = platform::resolveLinks(withoutTrailingSeparator(source.path), linkTarget)) {
            fail(isLink(error) ? CleanError::BrokenLink : CleanError::CannotRead, error.message());
            return false;
        }
        linkTarget = withoutTrailingSeparator(linkTarget);
        // A link that leads to nothing is a broken link, as the search calls it.
        throughLink = linkTarget != withoutTrailingSeparator(source.path);
    }
    const fs::path &resolved = source.listedAsFile ? source.path : linkTarget;
    m_sourceName = resolved.filename();
    // The folder of the last file is the usual one in a search: told by the
    // text before the file name, which the path ends with.
    const fs::path::string_type &whole = resolved.native();
    const std::size_t prefixLength = whole.size() - m_sourceName.native().size();
    std::error_code error;
    if (folders && folders->m_source.folder && !m_sourceName.empty()
        && folders->m_sourcePrefix.size() == prefixLength
        && whole.compare(0, prefixLength, folders->m_sourcePrefix) == 0) {
        m_sourceFolder = folders->m_source.folder;
    } else {
        const fs::path parent = resolved.parent_path();
        m_sourceFolder = keptOrOpened(folders ? &folders->m_source : nullptr,
                                      parent.empty() ? fs::path(".") : parent, error);
        if (error) {
            if (isMissing(error))
                fail(throughLink ? CleanError::BrokenLink : CleanError::NotFound);
            else
                fail(CleanError::CannotRead, error.message());
            return false;
        }
        if (folders) {
            if (m_sourceName.empty())
                folders->m_sourcePrefix.clear();
            else
                folders->m_sourcePrefix.assign(whole, 0, prefixLength);
        }
    }
    // A FIFO, socket or device is refused unopened: opening some devices
    // does something already.
    platform::EntryState state;
    if (!source.listedAsFile && !m_sourceFolder->stateOf(m_sourceName, state) && state.exists && !state.link
        && !state.folder && !state.snapshot.regular) {
        fail(CleanError::NotRegularFile);
        return false;
    }
    if ((error = m_source.openIn(*m_sourceFolder, m_sourceName))) {
        if (isLink(error))
            fail(CleanError::Changed); // it became a link after it was resolved
        else if (isMissing(error) && throughLink)
            fail(CleanError::BrokenLink);
        else
            fail(isMissing(error) ? CleanError::NotFound : CleanError::CannotRead, error.message());
        return false;
    }
    // What it is, its attributes and its times, in one look before it is
    // read (reading moves its access time).
    if ((error = m_source.examine(m_before))) {
        fail(CleanError::CannotRead, error.message());
        return false;
    }
    if (!m_before.snapshot.regular) {
        fail(CleanError::NotRegularFile);
        return false;
    }
    if (!hasImageSuffix(source.path)) {
        fail(CleanError::UnsupportedType, imageSuffixText());
        return false;
    }
    // A file another program is writing would be read cut short, its later
    // bytes lost with the old file: no clean while a writer has it open, or
    // opens it before the swap (checked again by the commit).
    if (watchWriters && m_source.watchWriters() == platform::WriterWatch::Writing) {
        fail(CleanError::BeingWritten);
        return false;
    }
    m_result.bytesRead = m_before.snapshot.size;
    return true;
}

bool CleanJob::openAndPlan(const FoundFile &source, const PlanChoices &choices, Plan &plan, bool watchWriters,
                           KeptFolders *folders)
{
    return openSource(source, watchWriters, folders) && planOpened(choices, plan, nullptr);
}

// Plans the open source; a copy running behind the planner is stopped
// before anything fails.
bool CleanJob::planOpened(const PlanChoices &choices, Plan &plan, CopyBehind *behind)
{
    const FileSource bytes(m_source, m_before.snapshot.size);
    plan.watch = behind;
    const std::error_code planned = makePlan(bytes, choices, plan, formatOfSuffix(m_sourceName));
    plan.watch = nullptr;
    if (behind != nullptr)
        behind->stop();
    if (planned) {
        if (planned.category() == cleanErrorCategory()) {
            fail(static_cast<CleanError>(planned.value()), failedPlanDetail(planned, plan));
            m_result.refusal = plan.refusal;
        } else {
            failWith(planned);
        }
        return false;
    }
    m_result.notePlan(plan);
    return true;
}

CleanResult CleanJob::inspect(const fs::path &source, const CleanOptions &options, Plan &plan,
                              Disclosure *disclosure)
{
    return inspect(FoundFile{source, options.searchRoot}, options, plan, disclosure, nullptr);
}

CleanResult CleanJob::inspect(const FoundFile &source, const CleanOptions &options, Plan &plan,
                              Disclosure *disclosure, KeptFolders *folders)
{
    m_result = CleanResult();
    m_result.target = targetPathFor(source.path, source.searchRoot, options);
    // The result is handed over, not copied: an inspecting job ends here.
    if (!openAndPlan(source, options.choices, plan, false, folders) || disclosure == nullptr)
        return std::move(m_result);
    try {
        if (const std::error_code error = disclose(FileSource(m_source, m_before.snapshot.size), plan, *disclosure))
            return failWith(error);
        // Where the file came from, as noted beside it; notes that cannot
        // be read are not shown, the file is listed all the same.
        std::vector<platform::ProvenanceValue> notes;
        (void)platform::readProvenance(m_source, notes);
        disclosure->addProvenance(notes);
    } catch (const std::bad_alloc &) {
        fail(CleanError::CannotRead, std::make_error_code(std::errc::not_enough_memory).message());
    }
    return std::move(m_result);
}

// Opens the folder the cleaned copy goes into: the output folder as given
// (made when missing), then each sub-folder below it, made when missing and
// never followed through a link. The folders kept from the last job stand
// for the same paths.
// With make false nothing is made: a folder missing is a failure
// (CannotCreateFolder), and so is a sub-folder not opened already.
CleanJob::Failure CleanJob::openOutputFolder(const FoundFile &source, const CleanOptions &options,
                                             KeptFolders *folders, bool make)
{
    const TargetPlace place = targetPlaceFor(source.path, source.searchRoot, options);
    m_targetName = place.name;
    const fs::path path = folderPathOf(place);
    if (folders && folders->m_output.folder && folders->m_output.path.native() == path.native()) {
        m_outputFolder = folders->m_output.folder;
        return {};
    }
    if (!make && !place.folders.empty())
        return {CleanError::CannotCreateFolder, pathText(path)};
    KeptFolders::Kept *keptRoot = folders ? &folders->m_outputRoot : nullptr;
    std::error_code error;
    std::shared_ptr<const platform::Folder> folder = keptOrOpened(keptRoot, place.root, error);
    if (!folder) {
        if (!make || platform::makeFolders(place.root) || !(folder = keptOrOpened(keptRoot, place.root, error)))
            return {CleanError::CannotCreateFolder, pathText(place.root)};
    }
    fs::path reached = place.root;
    for (const fs::path &part : place.folders) {
        reached /= part;
        auto child = std::make_shared<platform::Folder>();
        if ((error = folder->openOrMakeChild(part, *child)))
            return {isLink(error) ? CleanError::IsLink : CleanError::CannotCreateFolder, pathText(reached)};
        folder = std::move(child);
    }
    if (folders)
        folders->m_output = {path, folder};
    m_outputFolder = std::move(folder);
    return {};
}

// Opens the new file beside the target, after the checks of what is there;
// with make false no folder is made. A failure is told, not recorded: the
// caller fails with it or, before planning, leaves it for later.
CleanJob::Failure CleanJob::openTarget(const FoundFile &source, const CleanOptions &options, KeptFolders *folders,
                                       bool make)
{
    // Where the cleaned file goes: beside the source, or below the output folder.
    const bool inPlace = options.outputRoot.empty();
    if (inPlace)
        m_targetName = m_sourceName;
    else if (Failure failure = openOutputFolder(source, options, folders, make))
        return failure;
    const platform::Folder &folder = inPlace ? *m_sourceFolder : *m_outputFolder;
    const fs::path &name = m_targetName;
    removeLeftoverTemporaries(folder);

    // What is at the target now: nothing, another file, or the source
    // itself. A copy that replaces nothing does not look: the commit names
    // it only where nothing is, and tells what it found there (commit()).
    const bool replace = inPlace || options.replaceExisting;
    platform::EntryState there;
    if (replace) {
        if (const std::error_code error = folder.stateOf(name, there))
            return {CleanError::CannotWrite, error.message()};
    } else {
        m_originals = options.originals;
    }
    if (there.link)
        return {CleanError::IsLink, pathText(m_result.target)};
    if (there.folder)
        return {CleanError::CannotWrite, std::make_error_code(std::errc::is_a_directory).message()};
    const platform::FileSnapshot &before = m_before.snapshot;
    // A copy never replaces its own source, nor an original the search
    // passed over, whatever replaceExisting says.
    if (!inPlace && there.exists
        && (there.snapshot.id == before.id || (options.originals && options.originals->count(there.snapshot.id))))
        return {CleanError::WouldReplaceOriginal, pathText(m_result.target)};
    const bool sameFile = there.exists && there.snapshot.id == before.id;
    // In place the name must still be the file that was read: another file
    // that took the name meanwhile is not replaced, nor is a removed one
    // made again.
    if (inPlace && !sameFile)
        return {CleanError::Changed, {}};
    // Renaming over a file with other names would leave the old contents,
    // metadata and all, under those names.
    if (sameFile && before.links > 1)
        return {CleanError::HardLinked, {}};
    // A file that may not be written is left alone: the new contents would
    // otherwise replace it through the rename.
    if (there.exists) {
        if (const std::error_code error = folder.checkWritable(name))
            return {CleanError::CannotWrite, error.message()};
    }

    m_target = {&folder, replace, sameFile};
    Failure opened;
    opened.write = m_out.open(folder, name, replace);
    return opened;
}

CleanResult CleanJob::prepare(const fs::path &source, const CleanOptions &options)
{
    return prepare(FoundFile{source, options.searchRoot}, options, nullptr);
}

CleanResult CleanJob::prepare(const FoundFile &source, const CleanOptions &options, KeptFolders *folders)
{
    m_result = CleanResult();
    m_out.cancel();
    m_durable = false;
    m_outputFolder.reset();
    m_originals.reset();
    m_target = Target();
    m_result.target = targetPathFor(source.path, source.searchRoot, options);

    Plan plan;
    std::optional<CopyBehind> behind;
    bool targetOpen = false;
    try {
        if (!openSource(source, true, folders))
            return m_result;
        // A large JPEG whose target can be opened now is copied behind its
        // scan (copybehind.h). Nothing is made for it: a folder missing,
        // or any other failure, leaves it to the checks after the plan,
        // which fail in their usual order.
        if (options.copyBehindScan && platform::copiesInKernel() && m_before.snapshot.size > m_copySteps.minSize
            && formatOfSuffix(m_sourceName) == Format::Jpeg) {
            targetOpen = !openTarget(source, options, folders, false);
            if (targetOpen)
                behind.emplace(m_out, m_source, m_copySteps);
            else
                m_out.cancel();
        }
        if (!planOpened(options.choices, plan, behind ? &*behind : nullptr))
            return m_result;
    } catch (const std::bad_alloc &) {
        if (behind)
            behind->stop();
        return fail(CleanError::CannotRead, std::make_error_code(std::errc::not_enough_memory).message());
    }
    if (!targetOpen) {
        const Failure failure = openTarget(source, options, folders, true);
        if (failure.write)
            return failWrite(failure.write);
        if (failure)
            return fail(failure.error, failure.detail);
    }

    // What the copy behind the scan wrote stays where the plan says the
    // same; anything else is written again from the start.
    std::uint64_t written = 0;
    if (behind) {
        if (const std::error_code error = behind->error())
            return error == std::errc::io_error ? fail(CleanError::Changed) : failWrite(error);
        const std::uint64_t copied = behind->writtenSize();
        written = copied;
        if (written > 0 && agreeingPrefix(behind->written(), plan.pieces) < written) {
            if (const std::error_code error = m_out.open(*m_target.folder, m_targetName, m_target.replace))
                return failWrite(error);
            written = 0;
        }
        if (m_copySteps.kept)
            m_copySteps.kept(copied, written);
        behind.reset();
    }
    for (const Piece &piece : plan.pieces) {
        const std::uint64_t size = piece.outputSize();
        if (written >= size) {
            written -= size;
            continue;
        }
        const std::error_code error = piece.made()
            ? m_out.write(piece.bytes.data() + written, piece.bytes.size() - std::size_t(written))
            : m_out.copyFrom(m_source, piece.offset + written, piece.size - written);
        written = 0;
        if (error == std::errc::io_error)
            return fail(CleanError::Changed); // the source ended early
        if (error)
            return failWrite(error);
    }

    const platform::FileSnapshot &before = m_before.snapshot;
    const bool sameFile = m_target.sameFile;
    // The source must be what was planned, start to end.
    platform::FileSnapshot after;
    if (m_source.snapshot(after) || after != before)
        return fail(CleanError::Changed);

    if (options.keepAttributes) {
        if (m_before.attributes)
            m_out.setAttributes(*m_before.attributes);
        if (const std::error_code error = m_out.copyExtendedAttributesFrom(m_source))
            return failWrite(error);
    }
    if (options.keepWriteTime || options.keepCreationTime) {
        fileattr::FileTimes times;
        times.access = m_before.times.access;
        if (options.keepWriteTime)
            times.write = m_before.times.write;
        if (options.keepCreationTime)
            times.creation = m_before.times.creation;
        m_out.setTimes(times);
    }
    if (sameFile)
        m_out.requireTarget(before);
    // Open until the commit: the watch for writers lasts as long.
    m_out.guardSource(m_source);
    m_durable = sameFile && options.durable;
    m_device = before.id.device;
    return m_result;
}

CleanResult CleanJob::failWrite(const std::error_code &why)
{
    if (m_out.sourceWritten())
        return fail(CleanError::BeingWritten);
    if (why == std::errc::file_exists)
        return fail(CleanError::TargetExists);
    if (why == std::errc::resource_unavailable_try_again)
        return fail(CleanError::Changed);
    if (isLink(why))
        return fail(CleanError::IsLink, pathText(m_result.target));
    return fail(CleanError::CannotWrite, why.message());
}

CleanResult CleanJob::flush()
{
    if (!m_result.ok())
        return m_result;
    if (const std::error_code error = m_out.flush())
        return failWrite(error);
    return m_result;
}

// A copy that found its name taken: whether what is there is the source
// itself or an original the search passed over, which no copy may replace.
bool CleanJob::isOriginalAtTarget() const
{
    platform::EntryState there;
    if (!m_outputFolder || m_outputFolder->stateOf(m_targetName, there) || !there.exists || there.link)
        return false;
    return there.snapshot.id == m_before.snapshot.id || (m_originals && m_originals->count(there.snapshot.id));
}

CleanResult CleanJob::commit()
{
    if (!m_result.ok())
        return m_result;
    if (const std::error_code error = m_out.commit(m_durable)) {
        if (error == std::errc::file_exists && isOriginalAtTarget())
            return fail(CleanError::WouldReplaceOriginal, pathText(m_result.target));
        return failWrite(error);
    }
    m_source.close();
    return m_result;
}

bool CleanJob::writerArrived() const
{
    return m_result.ok() && m_source.writerArrived();
}

CleanResult CleanJob::cancel(CleanError error)
{
    return fail(error);
}

} // namespace vantelle
