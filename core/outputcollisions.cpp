#include "outputcollisions.h"

#include <unordered_map>

#include "files.h"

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
    return !first.open(a) && !second.open(b) && first.id() == second.id();
}

std::vector<std::optional<std::size_t>> earlierSameTargets(const std::vector<fs::path> &targets)
{
    std::vector<std::optional<std::size_t>> earlier(targets.size());
    std::unordered_map<fs::path::string_type, std::size_t> first;
    first.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto [at, isFirst] = first.emplace(comparablePath(targets[i]), i);
        if (!isFirst)
            earlier[i] = at->second;
    }
    return earlier;
}

} // namespace vantelle
