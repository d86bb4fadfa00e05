// The cleaning commands: the clean button over the listed files, and the
// files dropped onto the window.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "backgroundrun.h"
#include "cleanjob.h"
#include "cleanrun.h"
#include "cleansettings.h"
#include "imageinfocleaner.h"
#include "messageboxes.h"
#include "nativepath.h"
#include "outputcollisions.h"
#include "pathhelpers.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
#include "reasontext.h"
#include "xpath.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

void MainWindow::on_tbDelExif_clicked()
{
    if (commandRunning)
        return;

    syncSettings(true);
    if (ui->cbNewFile->checkState() == Qt::Checked) {
        // Only spaces make the folder blank; the engine gets NewPath as it is.
        QString newPath = ui->leNewPath->text();
        trimChar(newPath, QLatin1Char(' '));
        if (newPath.isEmpty()) {
            showMessageBox(this, QMessageBox::Information, tr("提示"), tr("请选择存储新文件的目录。"),
                           {tr("确定")}, 0, -1);
            return;
        }
        // The same folder however spelled or linked to: each copy would
        // replace its own original.
        const XPath *chosen = settings;
        if (vantelle::isSameFolder(toNativePath(chosen->NewPath), toNativePath(chosen->TopPath))) {
            showMessageBox(this, QMessageBox::Information, tr("提示"),
                           tr("存储新文件的目录就是查找的目录，新文件会覆盖原文件。请另选一个目录。"), {tr("确定")}, 0,
                           -1);
            return;
        }
        // An output folder inside the searched one that the search did not
        // leave out (chosen since): the list may hold originals there that
        // copies would replace.
        if (chosen->NewPath != searchedOutput
            && vantelle::isInsideFolder(toNativePath(chosen->NewPath), toNativePath(chosen->TopPath))) {
            showMessageBox(this, QMessageBox::Information, tr("提示"),
                           tr("存储新文件的目录在查找的目录之内，查找之后才选定。请重新查找后再清理。"), {tr("确定")}, 0,
                           -1);
            return;
        }
    } else {
        if (!confirmOverwrite(overwriteQuestion()))
            return;
    }

    // A new status must not move its row; the next search sorts again.
    ui->twFileList->setSortingEnabled(false);

    std::vector<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(ui->twFileList, QTreeWidgetItemIterator::NotHidden); *it; ++it)
        rows.push_back(*it);

    commandRunning = true;

    // The path of each row as the search found it: the columns show a
    // readable form, which for a name that is not valid text is not the
    // name itself.
    std::vector<std::filesystem::path> sources;
    sources.reserve(rows.size());
    for (QTreeWidgetItem *row : rows) {
        const auto *item = dynamic_cast<QFileTreeItem *>(row);
        sources.push_back(item && !item->foundPath.empty() ? item->foundPath
                                                           : toNativePath(joinPath(row->text(0), row->text(1))));
    }
    // The run decides, in the list's order, which of two rows whose copies
    // would have one name keeps it, and gathers the originals inside the
    // output folder that no copy may replace before it writes anything.
    vantelle::CleanOptions options = cleanOptionsOf(*settings);
    // Those the search passed over are never written over, whatever the
    // overwrite box says.
    options.originals = settings->NewFile ? originalsPassedOver : nullptr;
    vantelle::RunInput input;
    input.files.reserve(sources.size());
    // The run's entries in order, and the row each is shown on. A path
    // listed twice is one entry of the run: its other rows get its result.
    std::vector<QTreeWidgetItem *> rowOfEntry;
    rowOfEntry.reserve(rows.size());
    std::vector<std::pair<std::size_t, QTreeWidgetItem *>> sameFileRows;
    {
        std::unordered_map<std::filesystem::path::string_type, std::size_t> entryOfPath;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto [found, isNew] = entryOfPath.emplace(vantelle::comparablePath(sources[i]), rowOfEntry.size());
            if (!isNew) {
                sameFileRows.emplace_back(found->second, rows[i]);
                continue;
            }
            rowOfEntry.push_back(rows[i]);
            input.files.push_back({sources[i], sources[i], options.searchRoot});
        }
    }
    std::vector<std::filesystem::path>().swap(sources);

    const QString cleanedText = tr("清理成功");
    const QString failedText = tr("清理失败");
    int cleaned = 0;
    int failed = 0;
    const auto showResult = [&](QTreeWidgetItem *row, const vantelle::CleanResult &result) {
        // The row is shown already; saying so again leaves the list with a
        // layout to redo when it is next painted, and while one is pending
        // the list does not work out each changed row's place and height,
        // which on a long list takes longer the further down the row is.
        row->setHidden(false);
        if (result.ok()) {
            ++cleaned;
            row->setText(2, cleanedText);
        } else {
            ++failed;
            row->setText(2, failedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
        }
        row->setToolTip(2, ImageInfoCleaner::outcomeText(result));
    };
    std::vector<bool> reported(rowOfEntry.size());
    {
        ProgressGate progress(this, tr("正在清理文件 %1 / %2"), qint64(rowOfEntry.size()));
        vantelle::CleanRun run(std::move(input), options, 0);
        // A cancel lets the files in hand finish; the rows not reached keep
        // their status.
        runInBackground(run, progress, this, [&](const vantelle::RunReport &report) {
            if (report.index >= rowOfEntry.size())
                return;
            reported[report.index] = true;
            showResult(rowOfEntry[report.index], report.result);
        });
    }
    for (const auto &[entry, row] : sameFileRows) {
        if (!reported[entry])
            continue;
        QTreeWidgetItem *first = rowOfEntry[entry];
        row->setHidden(false);
        row->setText(2, first->text(2));
        row->setForeground(2, first->foreground(2));
        row->setToolTip(2, first->toolTip(2));
        first->text(2) == cleanedText ? ++cleaned : ++failed;
    }
    commandRunning = false;

    // What the search passed over is not in the list: the clean reports it,
    // each a failure with its reason, so that nothing is passed over silently.
    if (!passedOverFiles.empty()) {
        QStringList lines;
        for (const vantelle::PassedOver &entry : passedOverFiles)
            lines << fromNativePath(entry.path) + tr("：") + ReasonText::failure(entry.reason, QString());
        const QString report = tr("清理成功[ %1 ]个。\n清理失败[ %2 ]个，其中 %3 个位于新文件目录中，没有列出：\n%4")
                                   .arg(cleaned)
                                   .arg(failed + int(passedOverFiles.size()))
                                   .arg(passedOverFiles.size())
                                   .arg(shortList(lines));
        showMessageBox(this, QMessageBox::Information, tr("提示"), report, {tr("确定")}, 0, -1);
    }
}

QString MainWindow::shortList(const QStringList &lines)
{
    // A long list is cut: the box must fit on the screen.
    constexpr qsizetype Listed = 10;
    QStringList listed = lines.mid(0, Listed);
    if (lines.size() > Listed)
        listed << tr("……等共 %1 个").arg(lines.size());
    return listed.join(QLatin1Char('\n'));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (commandRunning) {
        event->ignore();
        return;
    }
    std::vector<std::filesystem::path> paths;
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.push_back(nativePathOfUrl(url));
    }
    cleanFilesInPlace(paths);
    event->acceptProposedAction();
}

QString MainWindow::overwriteQuestion()
{
    return tr("扩展信息删除后将直接覆盖原文件。你确认要这样吗？\n扩展信息删除后无法恢复。");
}

bool MainWindow::confirmOverwrite(const QString &question)
{
    return showMessageBox(this, QMessageBox::Question, tr("确认"), question, {tr("是"), tr("否")}, 0, -1) == 0;
}

void MainWindow::cleanFilesInPlace(const std::vector<std::filesystem::path> &paths)
{
    if (commandRunning)
        return;
    commandRunning = true;
    // The orientation and colour profile boxes count for these files too.
    syncSettings(true);
    const vantelle::CleanOptions options = cleanOptionsOf(*settings, CleanTarget::InPlace);

    // Folders are not searched; a name with nothing there at all (gone
    // since the drag began) is passed over. Anything else is the core's to
    // refuse, with its reason: a FIFO, a device, a broken link are failures,
    // not silently skipped.
    // A file dropped twice is one entry of the run; each of its names
    // counts with the entry's result, as if cleaned again.
    vantelle::RunInput input;
    std::unordered_map<std::size_t, std::vector<std::filesystem::path>> otherNames;
    {
        std::unordered_map<std::filesystem::path::string_type, std::size_t> entryOfPath;
        for (const std::filesystem::path &path : paths) {
            std::error_code error;
            if (std::filesystem::is_directory(path, error)
                || !std::filesystem::exists(std::filesystem::symlink_status(path, error)))
                continue;
            const auto [found, isNew] = entryOfPath.emplace(vantelle::comparablePath(path), input.files.size());
            if (isNew)
                input.files.push_back({path, path, std::filesystem::path()});
            else
                otherNames[found->second].push_back(path);
        }
    }

    int handled = 0;
    int succeeded = 0;
    int failed = 0;
    std::vector<std::pair<std::size_t, QString>> failures; // entry, "path：reason"
    {
        ProgressGate progress(this, tr("正在清理拖放的文件 %1 / %2"), qint64(input.files.size()));
        vantelle::CleanRun run(std::move(input), options, 0);
        const auto count = [&](std::size_t entry, const std::filesystem::path &name,
                               const vantelle::CleanResult &result) {
            ++handled;
            if (result.ok()) {
                ++succeeded;
                return;
            }
            ++failed;
            failures.emplace_back(entry, QDir::toNativeSeparators(fromNativePath(name)) + tr("：")
                                             + ImageInfoCleaner::outcomeText(result));
        };
        runInBackground(run, progress, this, [&](const vantelle::RunReport &report) {
            count(report.index, report.item.shown, report.result);
            const auto others = otherNames.find(report.index);
            if (others != otherNames.end()) {
                for (const std::filesystem::path &name : others->second)
                    count(report.index, name, report.result);
            }
        });
    }
    commandRunning = false;

    QString report = tr("拖放文件[ %1 ]个。\n清理成功[ %2 ]个。\n清理失败[ %3 ]个。")
                               .arg(handled)
                               .arg(succeeded)
                               .arg(failed);
    if (!failures.empty()) {
        // In the order dropped, whichever file finished first.
        std::stable_sort(failures.begin(), failures.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList lines;
        for (const auto &failure : failures)
            lines << failure.second;
        report += QLatin1Char('\n') + shortList(lines);
    }
    showMessageBox(this, QMessageBox::Information, tr("提示"), report, {tr("确定")}, 0, -1);
}
