// The image file search: walks a folder tree and collects the files whose
// name has an image suffix. Within a folder its image files come first, by
// name ignoring letter case, then each sub-folder in name order, depth
// first. Hidden entries and broken links are not listed; links are followed,
// and every folder (known by device and inode) is walked once per walk, so
// that links which loop or lead to the same folder twice cannot make the
// walk endless or long.
#ifndef VANTELLE_IMAGEWALK_H
#define VANTELLE_IMAGEWALK_H

#include "files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

struct FoundImage {
    std::filesystem::path path; // the searched folder as given, then the names below it
};

// A folder that could not be opened or listed, with the system's reason.
struct WalkFailure {
    std::filesystem::path path;
    std::error_code error;
};

class ImageWalk {
public:
    // depth N >= 1: the folder and N - 1 levels below it; 0: no limit.
    void setDepthLimit(int depth) { m_depth = depth; }
    // A folder that is never entered (an output folder inside the searched one).
    void excludeFolder(const std::filesystem::path &path);
    // Called with the count of entries seen so far; return false to stop.
    void setProgress(std::function<bool(std::uint64_t seen)> progress) { m_progress = std::move(progress); }

    // Walks folder (level 1) and appends what it finds. False when stopped early.
    bool walk(const std::filesystem::path &folder, std::vector<FoundImage> &found);
    // Folders below the searched one that could not be listed, so far.
    const std::vector<WalkFailure> &failures() const { return m_failures; }

private:
    bool walkFolder(const platform::Folder &folder, const std::filesystem::path &path, int level,
                    std::vector<FoundImage> &found);

    int m_depth = 0;
    std::set<platform::FileId> m_excluded;
    std::set<platform::FileId> m_visited; // every folder walked so far
    std::vector<WalkFailure> m_failures;
    std::function<bool(std::uint64_t)> m_progress;
    std::uint64_t m_seen = 0;
};

// Orders names as the walk lists them: ignoring letter case, then byte order.
bool walkOrderLess(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace vantelle

#endif
