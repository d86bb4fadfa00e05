// The cleaning commands: the clean button over the listed files, and the
// files dropped onto the window.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cleanjob.h"
#include "cleansettings.h"
#include "imageinfocleaner.h"
#include "messageboxes.h"
#include "nativepath.h"
#include "outputcollisions.h"
#include "pathhelpers.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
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

#include <optional>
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
    // Two rows whose copies would have one name: the first keeps it, the
    // others fail, decided before anything is written.
    vantelle::CleanOptions options = cleanOptionsOf(*settings);
    std::vector<std::optional<std::size_t>> earlier(rows.size());
    if (settings->NewFile) {
        std::vector<std::filesystem::path> targets;
        targets.reserve(rows.size());
        std::error_code error;
        for (const std::filesystem::path &source : sources)
            targets.push_back(std::filesystem::absolute(vantelle::targetPathFor(source, options), error));
        earlier = vantelle::earlierSameTargets(targets);
    }

    const QString cleanedText = tr("清理成功");
    const QString failedText = tr("清理失败");
    // The originals found inside the output folder are never written over,
    // whatever the overwrite box says; nor, when the searched folder lies
    // inside the output folder, any listed source.
    std::shared_ptr<const vantelle::FileIdSet> originals = settings->NewFile ? originalsPassedOver : nullptr;
    if (settings->NewFile && vantelle::isInsideFolder(toNativePath(settings->TopPath), toNativePath(settings->NewPath))) {
        auto all = std::make_shared<vantelle::FileIdSet>();
        if (originals)
            *all = *originals;
        vantelle::addEntryIds(sources, *all);
        originals = std::move(all);
    }
    options.originals = std::move(originals);
    int cleaned = 0;
    int failed = 0;
    ProgressGate progress(this, tr("正在清理图像文件 %1 / %2"), qint64(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A cancel stops before the next file; the rows not reached keep
        // their status.
        if (!progress.step(qint64(i)))
            break;
        QTreeWidgetItem *row = rows[i];
        // The row is shown already; saying so again leaves the list with a
        // layout to redo when it is next painted, and while one is pending
        // the list does not work out each changed row's place and height,
        // which on a long list takes longer the further down the row is.
        row->setHidden(false);
        if (earlier[i]) {
            ++failed;
            row->setText(2, failedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
            row->setToolTip(2, ImageInfoCleaner::reasonText(vantelle::CleanError::SameOutput,
                                                            fromNativePath(sources[*earlier[i]])));
        } else if (const vantelle::CleanResult result = vantelle::clean(sources[i], options); !result.ok()) {
            ++failed;
            row->setText(2, failedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
            row->setToolTip(2, ImageInfoCleaner::outcomeText(result));
        } else {
            ++cleaned;
            row->setText(2, cleanedText);
            row->setToolTip(2, ImageInfoCleaner::outcomeText(result));
        }
    }
    commandRunning = false;

    // What the search passed over is not in the list: the clean reports it,
    // each a failure with its reason, so that nothing is passed over silently.
    if (!passedOverFiles.empty()) {
        QStringList lines;
        for (const vantelle::PassedOver &entry : passedOverFiles)
            lines << fromNativePath(entry.path) + tr("：") + ImageInfoCleaner::reasonText(entry.reason, QString());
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

    int handled = 0;
    int succeeded = 0;
    int failed = 0;
    QStringList failures; // "path：reason"
    {
        ProgressGate progress(this, tr("正在清理拖放的文件 %1 / %2"), qint64(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!progress.step(qint64(i)))
                break;
            // Folders are not searched; a name with nothing there at all
            // (gone since the drag began) is passed over.
            std::error_code error;
            if (std::filesystem::is_directory(paths[i], error)
                || !std::filesystem::exists(std::filesystem::symlink_status(paths[i], error)))
                continue;
            // Anything else is the core's to refuse, with its reason: a FIFO,
            // a device, a broken link are failures, not silently skipped.
            const vantelle::CleanResult result = vantelle::clean(paths[i], options);
            if (!result.ok()) {
                ++failed;
                failures << QDir::toNativeSeparators(fromNativePath(paths[i])) + tr("：")
                        + ImageInfoCleaner::outcomeText(result);
            } else {
                ++succeeded;
            }
            ++handled;
        }
    }
    commandRunning = false;

    QString report = tr("拖放文件[ %1 ]个。\n清理成功[ %2 ]个。\n清理失败[ %3 ]个。")
                               .arg(handled)
                               .arg(succeeded)
                               .arg(failed);
    if (!failures.isEmpty())
        report += QLatin1Char('\n') + shortList(failures);
    showMessageBox(this, QMessageBox::Information, tr("提示"), report, {tr("确定")}, 0, -1);
}
