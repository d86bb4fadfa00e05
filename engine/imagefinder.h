#ifndef VANTELLE_IMAGEFINDER_H
#define VANTELLE_IMAGEFINDER_H

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The image file search: walks a folder tree and collects the files whose
// suffix is jpg, jpeg, jpe, jfif or png (any letter case). Within a folder
// its image files come first, by name ignoring case, then each sub-folder in
// name order, depth first. Hidden entries and broken links are not listed;
// links are followed, but a link that leads back into a folder already being
// walked is not entered again, so the walk always ends.
class ImageFinder
{
public:
    // limitDepth with depth N >= 1: the folder and N - 1 levels below it;
    // otherwise no limit.
    void setDepthLimit(bool limitDepth, int depth);
    // Folders (by canonical path) that are never entered, e.g. an output
    // folder inside the searched one.
    void excludeFolder(const QString &path);
    // Called with the count of folders and files seen so far; return false
    // to stop the walk.
    void setProgress(std::function<bool(qint64 seen)> progress);

    // Walks dir, whose level is `level` (the searched folder is 1), and
    // appends what it finds to found. Returns false when stopped early.
    bool scan(const QString &dir, int level, QList<QFileInfo> &found);

private:
    bool limitDepth = false;
    int depth = 0;
    QSet<QString> excluded;
    QSet<QString> walking; // canonical paths of the folders on the current branch
    std::function<bool(qint64)> progress;
    qint64 seen = 0;
};

#endif
