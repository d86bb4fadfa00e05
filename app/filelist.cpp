// The find command and the file list: the walk of the search folder, one
// row per image file found, and the name filter.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "imagewalk.h"
#include "nativepath.h"
#include "outputcollisions.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
#include "xpath.h"

#include <QHeaderView>

#include <algorithm>
#include <vector>

namespace {

// True when filePath is dir, "/" and a name without separators, so that
// QFileInfo(filePath).path() would give dir again.
bool liesDirectlyIn(const QString &filePath, const QString &dir)
{
    return !dir.isEmpty() && filePath.size() > dir.size() + 1 && filePath.startsWith(dir)
        && filePath.at(dir.size()) == QLatin1Char('/')
        && filePath.indexOf(QLatin1Char('/'), dir.size() + 1) < 0;
}

// The order in which the list, sorted by `column` in `order`, will show the
// files: a stable sort of the found order by the column's text, compared as
// the list compares display texts. Returns indexes into files.
std::vector<qsizetype> displayOrder(const QList<QFileInfo> &files, int column, Qt::SortOrder order)
{
    // Runs of files with the same key; a folder's files lie side by side in
    // the found order, so a folder is one run. Sorting the runs stably sorts
    // the files stably.
    struct Run {
        QString key;
        qsizetype begin, end;
    };
    std::vector<Run> runs;
    if (column == 0) {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QFileInfo &file = files.at(i);
            if (!runs.empty() && liesDirectlyIn(file.filePath(), runs.back().key))
                runs.back().end = i + 1;
            else
                runs.push_back({file.path(), i, i + 1});
        }
    } else if (column == 1) {
        runs.reserve(std::size_t(files.size()));
        for (qsizetype i = 0; i < files.size(); ++i)
            runs.push_back({files.at(i).fileName(), i, i + 1});
    } else {
        runs.push_back({QString(), 0, files.size()}); // the status column is empty in new rows
    }

    const auto less = [](const Run &a, const Run &b) {
        return a.key.compare(b.key, Qt::CaseSensitive) < 0;
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(runs.begin(), runs.end(), less);
    else
        std::stable_sort(runs.begin(), runs.end(), [&less](const Run &a, const Run &b) { return less(b, a); });

    std::vector<qsizetype> result;
    result.reserve(std::size_t(files.size()));
    for (const Run &run : runs) {
        for (qsizetype i = run.begin; i < run.end; ++i)
            result.push_back(i);
    }
    return result;
}

} // namespace

void MainWindow::on_tbFindFile_clicked()
{
    if (commandRunning)
        return;
    commandRunning = true;

    syncSettings(true);
    ProgressGate progress(this, tr("正在查找图像文件……\n已查看目录和文件 %1 个"), 0);
    searchProgress = &progress;
    searchFiles();
    searchProgress = nullptr;
    applyNameFilter(ui->leFilterText->text());
    ui->twFileList->setSortingEnabled(true);

    commandRunning = false;
}

void MainWindow::searchFiles()
{
    // Rows go in unsorted and are sorted once when the search is over: a
    // sorted insert of each row would make a long list fill slower and slower.
    ui->twFileList->setSortingEnabled(false);
    ui->twFileList->clear();
    foundFiles.clear();
    foundPaths.clear();
    passedOverFiles.clear();
    originalsPassedOver.reset();
    searchedOutput.clear();

    scanDirectory(settings->TopPath, 1, settings);

    // The rows go in already in the order that the sort at the end gives
    // them, which it then leaves as they are: the list finds a row that has
    // not moved directly, and one that has moved only by a search through
    // all rows, which would make the filter and the clean slow on long lists.
    const QHeaderView *header = ui->twFileList->header();
    const std::vector<qsizetype> order =
        displayOrder(foundFiles, header->sortIndicatorSection(), header->sortIndicatorOrder());

    // A cancelled walk still lists what it found up to then, without
    // showing progress again; a cancel while the list fills stops there.
    ProgressGate *fillProgress = searchProgress && !searchProgress->cancelled() ? searchProgress : nullptr;
    if (fillProgress)
        fillProgress->setStage(tr("正在列出找到的图像文件 %1 / %2"), foundFiles.size());
    rowFolder.clear();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (fillProgress && !fillProgress->step(qint64(i)))
            break;
        addFileItem(foundFiles.at(order[i]), foundPaths.at(std::size_t(order[i])));
    }
    rowFolder.clear();
    foundFiles.clear();
    foundPaths.clear();
}

void MainWindow::scanDirectory(QString dir, int level, XPath *settings)
{
    if (dir.isEmpty())
        return;
    vantelle::ImageWalk walk;
    // The walk counts dir as level 1; the limit counts from the searched folder.
    if (settings->LimitDepth && settings->PathDepth > 0)
        walk.setDepthLimit(std::max(0, settings->PathDepth - (level - 1)));
    if (settings->LimitDepth && settings->PathDepth > 0 && level > settings->PathDepth)
        return;
    if (ProgressGate *progress = searchProgress)
        walk.setProgress([progress](std::uint64_t seen) { return progress->step(qint64(seen)); });
    std::vector<vantelle::FoundImage> found;
    const std::filesystem::path top = toNativePath(dir);
    // New files going below the searched folder: that folder is not searched,
    // its images are passed over (and never written over). The searched
    // folder itself as the output is refused by the clean, so it is searched.
    if (settings->NewFile && !settings->NewPath.isEmpty()) {
        const std::filesystem::path output = toNativePath(settings->NewPath);
        if (!vantelle::isSameFolder(output, top)) {
            walk.excludeFolder(output);
            searchedOutput = settings->NewPath;
        }
    }
    std::vector<vantelle::FoundImage> images;
    walk.walk(top, images);
    // FIFOs, devices and broken links named like images are listed where
    // the walk met them: the clean marks each failed, with its reason.
    found.reserve(images.size());
    std::size_t next = 0;
    for (const vantelle::PassedOver &entry : walk.passedOver()) {
        if (entry.reason == vantelle::CleanError::InOutputFolder) {
            passedOverFiles.push_back(entry);
            continue;
        }
        for (; next < entry.foundBefore && next < images.size(); ++next)
            found.push_back(std::move(images[next]));
        found.push_back({entry.path});
    }
    for (; next < images.size(); ++next)
        found.push_back(std::move(images[next]));
    originalsPassedOver = walk.originalsPassedOver();

    // The searched folder's own files keep the folder as it was typed; the
    // files below it show absolute folders.
    QString typed = dir;
    while (typed.size() > 1 && typed.endsWith(QLatin1Char('/')) && !typed.endsWith(QLatin1String(":/")))
        typed.chop(1);
    const std::filesystem::path topFolder = top.has_filename() ? top : top.parent_path();
    foundFiles.reserve(foundFiles.size() + qsizetype(found.size()));
    foundPaths.reserve(foundPaths.size() + found.size());
    std::error_code error;
    for (const vantelle::FoundImage &image : found) {
        foundPaths.push_back(image.path);
        const QString name = fromNativePath(image.path.filename());
        if (image.path.parent_path() == topFolder) {
            foundFiles.append(QFileInfo(typed.endsWith(QLatin1Char('/')) ? typed + name
                                                                         : typed + QLatin1Char('/') + name));
        } else {
            const std::filesystem::path absolute = std::filesystem::absolute(image.path, error);
            foundFiles.append(QFileInfo(fromNativePath(absolute.lexically_normal())));
        }
    }
}

void MainWindow::addFileItem(const QFileInfo &file)
{
    addFileItem(file, toNativePath(file.filePath()));
}

void MainWindow::addFileItem(const QFileInfo &file, const std::filesystem::path &foundPath)
{
    // Rows of one folder share the text of its path.
    if (!liesDirectlyIn(file.filePath(), rowFolder))
        rowFolder = file.path();
    auto *row = new QFileTreeItem(nullptr);
    row->setText(0, rowFolder);
    row->setText(1, file.fileName());
    row->foundPath = foundPath;
    row->settings = settings;
    ui->twFileList->addTopLevelItem(row);
    // The list remembers where it last found a row; looked up now, while it
    // is the last one, the row is found at once by the filter and the clean.
    row->setHidden(false);
}

void MainWindow::applyNameFilter(const QString &text)
{
    QTreeWidget *list = ui->twFileList;
    const int count = list->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        const bool matches = row->text(1).contains(text, Qt::CaseSensitive)
            || row->text(2).contains(text, Qt::CaseSensitive);
        if (matches) {
            for (QTreeWidgetItem *item = row; item; item = item->parent())
                item->setHidden(false);
        } else {
            row->setHidden(true);
        }
    }
}

void MainWindow::on_leFilterText_textChanged(const QString &newtext)
{
    applyNameFilter(newtext);
}
