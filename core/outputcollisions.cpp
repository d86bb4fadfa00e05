/*
 * Answers whether paths meet, in two ways. Text comparison goes through comparablePath, which
 * needs nothing on disk, so earlierSameTargets can judge targets not yet written. Identity
 * comparison opens folders and uses the ids the file system gives them. The functions share no
 * state.
 */
#include "outputcollisions.h"

#include <unordered_map>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace vantelle {

fs::path::string_type comparablePath(const fs::path &path)
{
    return platform::comparableName(path.lexically_normal());
}

bool isSameFolder(const fs::path &a, const fs::path &b)
{
    platform::Folder first;
    platform::Folder second;
    // open returns an error code, so "!" means it succeeded; a folder that cannot be opened equals
    // nothing, not even itself.
    return !first.open(a) && !second.open(b) && first.id() == second.id();
}

bool isInsideFolder(const fs::path &inner, const fs::path &outer)
{
    std::error_code error;
    // weakly_canonical accepts a tail that does not exist yet.
    const fs::path in = fs::weakly_canonical(fs::absolute(inner, error), error);
    if (error)
        return false;
    const fs::path out = fs::weakly_canonical(fs::absolute(outer, error), error);
    if (error)
        return false;
    auto i = in.begin();
    for (auto o = out.begin(); o != out.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        // Whole components are compared, so /ab is not inside /a.
        if (i == in.end() || comparablePath(*i) != comparablePath(*o))
            return false;
    }
    for (; i != in.end(); ++i) {
        if (!i->empty())
            return true;
    }
    return false;
}

void addEntryIds(const std::vector<fs::path> &files, std::set<platform::FileId> &ids)
{
    for (const fs::path &file : files) {
        const fs::path parent = file.parent_path();
        platform::Folder folder;
        platform::EntryState state;
        // A bare file name has an empty parent, meaning the current folder.
        if (!folder.open(parent.empty() ? fs::path(".") : parent) && !folder.stateOf(file.filename(), state)
            && state.exists)
            ids.insert(state.snapshot.id);
    }
}

std::vector<std::optional<std::size_t>> earlierSameTargets(const std::vector<fs::path> &targets)
{
    std::vector<std::optional<std::size_t>> earlier(targets.size());
    std::unordered_map<fs::path::string_type, std::size_t> first;
    first.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // emplace leaves an existing entry alone, so targets A, B, A, A give none, none, 0, 0.
        const auto [at, isFirst] = first.emplace(comparablePath(targets[i]), i);
        if (!isFirst)
            earlier[i] = at->second;
    }
    return earlier;
}

} // namespace vantelle
