#include "imagewalk.h"

#include "formattable.h"
#include "model/format.h"
#include "pathtext.h"

#include <algorithm>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace vantelle {

namespace {

// One UTF-8 sequence (or a lone byte that is none) from text at i, as a code
// point; invalid bytes become 0x110000 + byte so they sort after all text.
char32_t nextCodePoint(const std::string &text, std::size_t &i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b < 0x80 || extra == 0) {
        ++i;
        return b < 0x80 ? char32_t(b) : char32_t(0x110000 + b);
    }
    if (i + std::size_t(extra) >= text.size()) {
        ++i;
        return char32_t(0x110000 + b);
    }
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return char32_t(0x110000 + b);
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += std::size_t(extra) + 1;
    return c;
}

// Letter case folded for the scripts whose case is a fixed offset: ASCII,
// Latin-1, Greek, Cyrillic and full-width Latin. Other text compares as is.
char32_t foldCase(char32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 32;
    return c;
}

// Appends code point c as UTF-8, whose bytes compare in the order of the
// code points; the stand-ins for invalid bytes (0x110000 + byte) as F8 and
// the byte, after every valid sequence (no UTF-8 lead byte is above F4).
void appendOrdered(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF8));
        out.push_back(char(c - 0x110000));
    }
}

// A name as the walk orders it: its code points with letter case folded,
// compared first (a name that is the start of another comes first), then
// its bytes, so that names the same but for case still have a fixed order.
// The folded code points are kept as UTF-8 (appendOrdered): the same order,
// and a short name needs no memory of its own.
struct WalkOrderKey {
    std::string folded;
    std::string text;

    explicit WalkOrderKey(const fs::path &name) : text(pathText(name))
    {
        folded.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const auto b = static_cast<unsigned char>(text[i]);
            if (b < 0x80) {
                folded.push_back(char(b >= 'A' && b <= 'Z' ? b + 32 : b));
                ++i;
            } else {
                appendOrdered(folded, foldCase(nextCodePoint(text, i)));
            }
        }
    }

    bool operator<(const WalkOrderKey &other) const
    {
        const int byFolded = folded.compare(other.folded);
        return byFolded != 0 ? byFolded < 0 : text < other.text;
    }
};

// Sorts entries in the walk's order, each name's key made once rather than
// at every comparison.
void sortInWalkOrder(std::vector<platform::FolderEntry> &entries)
{
    std::vector<std::pair<WalkOrderKey, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keyed.emplace_back(WalkOrderKey(entries[i].name), i);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<platform::FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &[key, index] : keyed)
        sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

} // namespace

bool walkOrderLess(const fs::path &a, const fs::path &b)
{
    return WalkOrderKey(a) < WalkOrderKey(b);
}

void ImageWalk::excludeFolder(const fs::path &path)
{
    platform::Folder folder;
    if (!folder.open(path))
        m_excluded.insert(folder.id());
}

std::shared_ptr<const FileIdSet> ImageWalk::originalsPassedOver() const
{
    auto ids = std::make_shared<FileIdSet>();
    for (const PassedOver &entry : m_passedOver) {
        if (entry.reason == CleanError::InOutputFolder)
            ids->insert(entry.id);
    }
    if (ids->empty())
        return nullptr;
    return ids;
}

bool ImageWalk::walk(const fs::path &path, std::vector<FoundImage> &found)
{
    WalkListener listener;
    listener.found = [&found](FoundImage &&image) {
        found.push_back(std::move(image));
        return true;
    };
    listener.failed = [this](WalkFailure &&failure) { m_failures.push_back(std::move(failure)); };
    listener.passedOver = [this](PassedOver &&entry) { m_passedOver.push_back(std::move(entry)); };
    m_found = found.size(); // foundBefore counts the images of this list
    return walk(path, listener);
}

bool ImageWalk::walk(const fs::path &path, const WalkListener &listener)
{
    if (path.empty())
        return true;
    platform::Folder folder;
    if (const std::error_code error = folder.open(path)) {
        listener.failed({path, error});
        return true;
    }
    return walkFolder(folder, path, 1, listener, m_excluded.count(folder.id()) > 0);
}

// excluded: the folder is an excluded one or lies below one; its images are
// passed over.
bool ImageWalk::walkFolder(const platform::Folder &folder, const fs::path &path, int level,
                           const WalkListener &listener, bool excluded)
{
    if (m_depth > 0 && level > m_depth)
        return true;
    // A folder reached again through a link is not walked again: two links
    // per folder over a few levels would otherwise multiply the walk.
    if (m_visited.count(folder.id()))
        return true;

    std::vector<platform::FolderEntry> entries;
    if (const std::error_code error = folder.list(entries)) {
        listener.failed({path, error});
        return true;
    }
    // Files first, then folders, each by name ignoring case. Entries that
    // are neither (FIFOs, devices, broken links) sort among the files.
    std::vector<platform::FolderEntry> files;
    std::vector<platform::FolderEntry> folders;
    for (platform::FolderEntry &entry : entries) {
        if (entry.hidden)
            continue;
        if (entry.type == platform::EntryType::Folder)
            folders.push_back(std::move(entry));
        else
            files.push_back(std::move(entry));
    }
    sortInWalkOrder(files);
    sortInWalkOrder(folders);

    m_visited.insert(folder.id());
    bool goOn = true;
    for (const platform::FolderEntry &entry : files) {
        ++m_seen;
        if (m_progress && !m_progress(m_seen)) {
            goOn = false;
            break;
        }
        if (!hasImageSuffix(entry.name))
            continue;
        if (excluded) {
            // Its identity as the cleaning job will see it at a target: the
            // entry itself, a link not followed.
            platform::EntryState state;
            PassedOver passed{path / entry.name, CleanError::InOutputFolder, {}, m_found};
            if (!folder.stateOf(entry.name, state) && state.exists)
                passed.id = state.snapshot.id;
            listener.passedOver(std::move(passed));
        } else if (entry.type == platform::EntryType::File) {
            ++m_found;
            FoundImage image{path / entry.name, !entry.link, {}, false};
            platform::EntryState state;
            if (m_identities && !entry.link && !folder.stateOf(entry.name, state) && state.exists && !state.link
                && state.snapshot.regular) {
                image.id = state.snapshot.id;
                image.identified = true;
            }
            if (!listener.found(std::move(image))) {
                goOn = false;
                break;
            }
        } else if (entry.type == platform::EntryType::Other) {
            listener.passedOver({path / entry.name, CleanError::NotRegularFile, {}, m_found});
        } else {
            listener.passedOver(
                {path / entry.name, entry.link ? CleanError::BrokenLink : CleanError::CannotRead, {}, m_found});
        }
    }
    for (std::size_t i = 0; goOn && i < folders.size(); ++i) {
        const platform::FolderEntry &entry = folders[i];
        ++m_seen;
        if (m_progress && !m_progress(m_seen)) {
            goOn = false;
            break;
        }
        if (m_depth > 0 && level + 1 > m_depth)
            continue;
        if (m_visited.count(entry.id))
            continue;
        platform::Folder child;
        if (const std::error_code error = folder.openChild(entry.name, child)) {
            listener.failed({path / entry.name, error});
            continue;
        }
        goOn = walkFolder(child, path / entry.name, level + 1, listener, excluded || m_excluded.count(child.id()) > 0);
    }
    return goOn;
}

} // namespace vantelle
