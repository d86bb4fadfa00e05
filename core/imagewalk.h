// The image file search: walks a folder tree and collects the files whose
// name has an image suffix. Within a folder its image files come first, by
// name ignoring letter case, then each sub-folder in name order, depth
// first. Hidden entries are not listed; links are followed, and every folder
// (known by device and inode) is walked once per walk, so that links which
// loop or lead to the same folder twice cannot make the walk endless or long.
// What is named like an image but is not cleaned is passed over with its
// reason, never silently: a FIFO, socket or device, a broken link, and every
// image file inside an excluded folder (the output folder).
#ifndef VANTELLE_IMAGEWALK_H
#define VANTELLE_IMAGEWALK_H

#include "model/cleanerror.h"
#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vantelle {

struct FoundImage {
    std::filesystem::path path; // the searched folder as given, then the names below it
    bool listedAsFile = false;  // listed as a regular file itself, not a link to one
    // Which file it is, when asked for (ImageWalk::setIdentities) and the
    // entry is no link; otherwise unknown.
    platform::FileId id;
    bool identified = false;
};

// An entry named like an image that the walk does not hand on, and why:
// NotRegularFile (a FIFO, socket or device), BrokenLink, CannotRead (its type
// could not be found), or InOutputFolder (an original inside an excluded
// folder, which a cleaned copy must never replace).
struct PassedOver {
    std::filesystem::path path;
    CleanError reason = CleanError::NotRegularFile;
    platform::FileId id; // InOutputFolder: the entry itself (a link not followed)
    // Where it comes in the walk: after this many found images, so that a
    // list of both can keep the walk's order.
    std::size_t foundBefore = 0;
};

// The identities of files a run must never write over (CleanOptions::originals).
using FileIdSet = std::set<platform::FileId>;

// A folder that could not be opened or listed, with the system's reason.
struct WalkFailure {
    std::filesystem::path path;
    std::error_code error;
};

// What a walk hands on as it meets it, for a caller that keeps no list.
struct WalkListener {
    std::function<bool(FoundImage &&image)> found; // false: stop the walk
    std::function<void(WalkFailure &&failure)> failed;
    std::function<void(PassedOver &&entry)> passedOver;
};

class ImageWalk {
public:
    // depth N >= 1: the folder and N - 1 levels below it; 0: no limit.
    void setDepthLimit(int depth) { m_depth = depth; }
    // Whether each image found comes with its identity, looked up in the
    // folder the walk has open (one look per file).
    void setIdentities(bool identities) { m_identities = identities; }
    // A folder whose images are never found (an output folder inside the
    // searched one): each is passed over as InOutputFolder instead.
    void excludeFolder(const std::filesystem::path &path);
    // Called with the count of entries seen so far; return false to stop.
    void setProgress(std::function<bool(std::uint64_t seen)> progress) { m_progress = std::move(progress); }

    // Walks folder (level 1) and appends what it finds. False when stopped early.
    bool walk(const std::filesystem::path &folder, std::vector<FoundImage> &found);
    // The same, handing each image, failure and entry passed over to
    // listener as met; failures() and passedOver() are left as they are.
    bool walk(const std::filesystem::path &folder, const WalkListener &listener);
    // Folders below the searched one that could not be listed, so far.
    const std::vector<WalkFailure> &failures() const { return m_failures; }
    // Entries passed over so far, in walk order.
    const std::vector<PassedOver> &passedOver() const { return m_passedOver; }
    // The identities of the InOutputFolder entries so far; null when none.
    std::shared_ptr<const FileIdSet> originalsPassedOver() const;

private:
    bool walkFolder(const platform::Folder &folder, const std::filesystem::path &path, int level,
                    const WalkListener &listener, bool excluded);

    int m_depth = 0;
    bool m_identities = false;
    std::set<platform::FileId> m_excluded;
    std::set<platform::FileId> m_visited; // every folder walked so far
    std::vector<WalkFailure> m_failures;
    std::vector<PassedOver> m_passedOver;
    std::function<bool(std::uint64_t)> m_progress;
    std::uint64_t m_seen = 0;
    std::size_t m_found = 0; // images handed on so far
};

// Orders names as the walk lists them: ignoring letter case, then byte order.
bool walkOrderLess(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace vantelle

#endif
