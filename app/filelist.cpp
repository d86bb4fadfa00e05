// The find command and the file list: the walk of the search folder on a
// worker thread, one row per image file found, added from the event loop a
// slice at a time, and the name filter.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "freememory.h"
#include "nativepath.h"
#include "outputcollisions.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
#include "searchwalk.h"
#include "xpath.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// The longest the event loop waits for a slice of rows to go in, and how
// often it looks at the walk while it runs.
constexpr int FillSliceMs = 25;
constexpr int WalkPollMs = 5;
// Rows go in this many at a time: each is then looked up from the end of
// the list, so a batch costs the square of its size.
constexpr std::size_t FillBatch = 1024;
// Rows of the last search deleted per turn of the loop.
constexpr int DeleteBatch = 4096;
// How soon the progress dialog of a search shows at the latest.
constexpr int SearchShowsWithinMs = 300;
// After a cancel during the walk, how long the rows found up to then may
// take to go into the list.
constexpr qint64 ListAfterCancelMs = 80;

// Turns the list's sorting on without a sort: its rows are in order
// already, and a sort of a long list compares rows on the event loop for
// seconds. With no sort column, enabling sorting sorts nothing; the column
// is then set back with the header's signal blocked, which would sort.
void enableSortingAsSorted(QTreeWidget *list)
{
    QHeaderView *header = list->header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    {
        const QSignalBlocker blocker(header);
        header->setSortIndicator(-1, order);
    }
    list->setSortingEnabled(true);
    const QSignalBlocker blocker(header);
    header->setSortIndicator(column, order);
}

// Rows taken out of the list, deleted a batch at a time; what is left goes
// with the holder.
class RetiredRows
{
public:
    explicit RetiredRows(QList<QTreeWidgetItem *> rows)
        : rows(std::move(rows))
    {
    }
    ~RetiredRows() { deleteSome(rows.size()); }
    RetiredRows(const RetiredRows &) = delete;
    RetiredRows &operator=(const RetiredRows &) = delete;

    void deleteSome(qsizetype count)
    {
        const qsizetype keep = std::max<qsizetype>(0, rows.size() - count);
        for (qsizetype i = rows.size(); i-- > keep;)
            delete rows.at(i);
        rows.resize(keep);
    }

private:
    QList<QTreeWidgetItem *> rows;
};

bool matchesNameFilter(const QTreeWidgetItem *row, const QString &text)
{
    return row->text(1).contains(text, Qt::CaseSensitive) || row->text(2).contains(text, Qt::CaseSensitive);
}

} // namespace

void MainWindow::on_tbFindFile_clicked()
{
    if (commandRunning)
        return;
    commandRunning = true;

    syncSettings(true);
    const bool complete = searchFiles();
    enableSortingAsSorted(ui->twFileList);
    showSearchNote(!complete);
    // Once the command is over: the walk's memory is free by then, and the
    // list is usable a little sooner.
    QTimer::singleShot(0, this, [] { releaseFreeMemory(); });

    commandRunning = false;
}

// The walk runs on its own thread while this loop keeps the window alive:
// it shows the progress, then takes the rows in slices of FillSliceMs.
// Returns false when the user cancelled and the list is not complete.
bool MainWindow::searchFiles()
{
    QTreeWidget *list = ui->twFileList;
    list->setSortingEnabled(false);
    // Every row is one line of text: the list need not measure each one.
    list->setUniformRowHeights(true);
    // The rows of the last search leave the list at once and are deleted
    // a batch at a time while the walk runs: deleting 100,000 rows in one
    // go holds the window for a noticeable while.
    RetiredRows oldRows(list->invisibleRootItem()->takeChildren());
    list->clear();
    passedOverFiles.clear();
    originalsPassedOver.reset();
    searchedOutput.clear();
    showSearchNote(false);

    SearchRequest request;
    request.typed = settings->TopPath;
    request.top = toNativePath(settings->TopPath);
    if (settings->LimitDepth && settings->PathDepth > 0)
        request.depthLimit = settings->PathDepth;
    // New files going below the searched folder: that folder is not searched,
    // its images are passed over (and never written over). The searched
    // folder itself as the output is refused by the clean, so it is searched.
    if (!request.typed.isEmpty() && settings->NewFile && !settings->NewPath.isEmpty()) {
        const std::filesystem::path output = toNativePath(settings->NewPath);
        if (!vantelle::isSameFolder(output, request.top)) {
            request.excluded = output;
            searchedOutput = settings->NewPath;
        }
    }
    request.sortColumn = list->header()->sortIndicatorSection();
    request.sortOrder = list->header()->sortIndicatorOrder();
    if (request.typed.isEmpty())
        return true;

    ProgressGate progress(this, tr("正在查找图像和视频文件……\n已查看目录和文件 %1 个"), 0);
    progress.showWithin(SearchShowsWithinMs);
    // Shown at every count: the walk waits at each entry until its count
    // has been on screen for a turn of the loop.
    SearchWalk walk(std::move(request), ProgressGate::showsEveryStep());

    enum class Stage { Walking, Ordering, Filling, Over };
    Stage stage = Stage::Walking;
    bool cancelled = false;
    QElapsedTimer sinceCancel;
    std::vector<FoundRow> rows;
    std::size_t next = 0;
    std::uint64_t shownSeen = 0;
    bool countToRelease = false;
    const QString filter = ui->leFilterText->text();

    QEventLoop loop;
    QTimer ticker;
    const auto finish = [&] {
        stage = Stage::Over;
        ticker.stop();
        loop.quit();
    };
    progress.setOnCancel([&] {
        cancelled = true;
        sinceCancel.start();
        walk.stopWalk();
        walk.releaseCount();
        if (stage == Stage::Filling)
            finish(); // the rows listed so far stay
    });

    const auto takeOutcome = [&] {
        SearchOutcome outcome = walk.takeOutcome();
        rows = std::move(outcome.rows);
        passedOverFiles = std::move(outcome.passedOver);
        originalsPassedOver = std::move(outcome.originalsPassedOver);
        stage = Stage::Filling;
        ticker.setInterval(0);
        if (!cancelled && !rows.empty()) {
            progress.setStage(tr("正在列出找到的文件 %1 / %2"), qint64(rows.size()));
            progress.update(0);
        }
    };

    const auto fillSlice = [&] {
        QElapsedTimer slice;
        slice.start();
        QList<QTreeWidgetItem *> added;
        while (next < rows.size() && slice.elapsed() < FillSliceMs) {
            const std::size_t end = std::min(rows.size(), next + FillBatch);
            added.clear();
            for (; next < end; ++next) {
                FoundRow &found = rows[next];
                auto *row = new QFileTreeItem(nullptr);
                row->setText(0, found.folder);
                row->setText(1, found.name);
                row->foundPath = std::move(found.path);
                row->settings = settings;
                found = FoundRow();
                added.append(row);
            }
            list->addTopLevelItems(added);
            // Looked up now, near the end of the list where the lookup
            // starts, the rows are found at once later by the filter and
            // the clean: the list remembers where it last found each one.
            for (QTreeWidgetItem *row : added)
                row->setHidden(!filter.isEmpty() && !matchesNameFilter(row, filter));
        }
        if (next == rows.size() || (cancelled && sinceCancel.elapsed() >= ListAfterCancelMs)) {
            finish();
            return;
        }
        if (!cancelled)
            progress.update(qint64(next));
    };

    const auto tick = [&] {
        oldRows.deleteSome(DeleteBatch);
        switch (stage) {
        case Stage::Walking:
        case Stage::Ordering:
            if (walk.done()) {
                takeOutcome();
                return;
            }
            if (cancelled) {
                if (sinceCancel.elapsed() >= ListAfterCancelMs) {
                    walk.abandon();
                    finish();
                }
                return;
            }
            if (walk.ordering() && stage == Stage::Walking) {
                stage = Stage::Ordering;
                progress.setStage(tr("正在排序找到的 %1 个文件……"), 0);
                shownSeen = walk.found();
            }
            if (stage == Stage::Walking) {
                // Let the walk go on from the count shown a turn ago.
                if (countToRelease) {
                    walk.releaseCount();
                    countToRelease = false;
                }
                const std::uint64_t seen = walk.seen();
                if (seen != shownSeen) {
                    shownSeen = seen;
                    countToRelease = true;
                }
            }
            progress.update(qint64(shownSeen));
            return;
        case Stage::Filling:
            fillSlice();
            return;
        case Stage::Over:
            return;
        }
    };
    QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
    ticker.start(ProgressGate::showsEveryStep() ? 0 : WalkPollMs);
    tick();
    if (stage != Stage::Over)
        loop.exec();
    if (stage != Stage::Over) {
        // The application is quitting: whatever runs is dropped.
        walk.abandon();
        cancelled = true;
    }
    return !cancelled;
}

void MainWindow::showSearchNote(bool partial)
{
    if (!partial) {
        if (searchNote)
            searchNote->hide();
        return;
    }
    if (!searchNote) {
        searchNote = new QLabel(tr("查找已取消，列表不完整。"), this);
        searchNote->setObjectName(QStringLiteral("lbSearchNote"));
        searchNote->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        ui->horizontalLayout_5->addWidget(searchNote);
    }
    searchNote->show();
}

void MainWindow::applyNameFilter(const QString &text)
{
    QTreeWidget *list = ui->twFileList;
    const int count = list->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (matchesNameFilter(row, text)) {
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
