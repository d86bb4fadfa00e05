#include "leftovers.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace vantelle {

namespace {
// A live temporary file is seconds old; one an hour old is a dead run's.
constexpr std::int64_t LeftoverAgeSeconds = 3600;
} // namespace

bool isLeftoverTemporaryName(const std::filesystem::path &name)
{
    const auto text = name.native();
    constexpr std::size_t HexDigits = 16;
    const std::size_t suffix = 5; // ".vtmp"
    if (text.size() < 1 + 1 + 1 + HexDigits + suffix || text[0] != '.')
        return false;
    const std::size_t end = text.size() - suffix;
    const auto tail = text.substr(end);
    if (!(tail[0] == '.' && tail[1] == 'v' && tail[2] == 't' && tail[3] == 'm' && tail[4] == 'p'))
        return false;
    const std::size_t dot = end - HexDigits - 1;
    if (text[dot] != '.')
        return false;
    for (std::size_t i = dot + 1; i < end; ++i) {
        const auto c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return dot > 1;
}

int removeLeftoverTemporaries(const platform::Folder &folder)
{
    // Known by inode and path: a folder removed and made anew may get the
    // inode of one looked through before.
    static std::mutex lock;
    static std::set<std::pair<platform::FileId, std::filesystem::path::string_type>> done;
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!done.insert({folder.id(), folder.path().native()}).second)
            return 0;
    }
    std::vector<platform::FolderEntry> entries;
    if (folder.list(entries))
        return 0;
    int removed = 0;
    for (const platform::FolderEntry &entry : entries) {
        if (entry.type == platform::EntryType::File && !entry.link && isLeftoverTemporaryName(entry.name)
            && folder.removeLeftover(entry.name, LeftoverAgeSeconds))
            ++removed;
    }
    return removed;
}

} // namespace vantelle
