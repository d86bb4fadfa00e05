/*
 * Walks a folder tree by recursion and appends image files to the caller's list. The settings, the
 * running count and the set of folders on the current branch are shared by all levels.
 */
#include "imagefinder.h"

#include "imageinfocleaner.h"

#include <QDir>

void ImageFinder::setDepthLimit(bool limit, int levels)
{
    limitDepth = limit;
    depth = levels;
}

void ImageFinder::excludeFolder(const QString &path)
{
    // The canonical path is empty for a folder that does not exist, so it must exist before it is
    // excluded.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        excluded.insert(canonical);
}

void ImageFinder::setProgress(std::function<bool(qint64)> callback)
{
    progress = std::move(callback);
}

bool ImageFinder::scan(const QString &dir, int level, QList<QFileInfo> &found)
{
    if (dir.isEmpty())
        return true;
    // With depth 2, levels 1 and 2 are listed and level 3 returns here; true, because skipping a
    // folder does not stop the walk.
    if (limitDepth && depth > 0 && level > depth)
        return true;

    // A folder already on the current branch (reached again through a link)
    // would make the walk endless.
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || walking.contains(canonical) || excluded.contains(canonical))
        return true;
    walking.insert(canonical);

    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase | QDir::DirsLast);
    bool goOn = true;
    for (const QFileInfo &entry : entries) {
        ++seen;
        if (progress && !progress(seen)) {
            goOn = false;
            break;
        }
        if (entry.isFile()) {
            if (hasImageSuffix(entry.fileName()))
                found.append(entry);
        } else if (entry.isDir()) {
            if (!scan(entry.absoluteFilePath(), level + 1, found)) {
                goOn = false;
                break;
            }
        }
    }
    // Without this, a folder reached again by another branch would be skipped as if it were a
    // loop.
    walking.remove(canonical);
    return goOn;
}
