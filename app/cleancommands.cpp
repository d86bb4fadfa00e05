// The cleaning commands: the clean button over the listed files, and the
// files dropped onto the window.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "imageinfocleaner.h"
#include "messageboxes.h"
#include "nativepath.h"
#include "outputcollisions.h"
#include "pathhelpers.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
#include "xpath.h"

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
    XPath *settings = XPath::instance();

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
    std::vector<std::optional<std::size_t>> earlier(rows.size());
    if (settings->NewFile) {
        std::vector<std::filesystem::path> targets;
        targets.reserve(rows.size());
        std::error_code error;
        for (const std::filesystem::path &source : sources)
            targets.push_back(std::filesystem::absolute(ImageInfoCleaner::targetPathFor(source, settings), error));
        earlier = vantelle::earlierSameTargets(targets);
    }

    const QString cleanedText = tr("清理成功");
    const QString failedText = tr("清理失败");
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
        ImageInfoCleaner cleaner;
        if (earlier[i]) {
            row->setText(2, failedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
            row->setToolTip(2, ImageInfoCleaner::reasonText(vantelle::CleanError::SameOutput,
                                                            fromNativePath(sources[*earlier[i]])));
        } else if (cleaner.cleanFile(sources[i], settings) < 0) {
            row->setText(2, failedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
            row->setToolTip(2, cleaner.outcomeText());
        } else {
            row->setText(2, cleanedText);
            row->setToolTip(2, cleaner.outcomeText());
        }
    }
    commandRunning = false;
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
    const XPath *settings = XPath::instance();

    int handled = 0;
    int succeeded = 0;
    int failed = 0;
    {
        ProgressGate progress(this, tr("正在清理拖放的文件 %1 / %2"), qint64(paths.size()));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!progress.step(qint64(i)))
                break;
            std::error_code error;
            if (!std::filesystem::is_regular_file(paths[i], error))
                continue; // folders are not searched
            ImageInfoCleaner cleaner;
            if (cleaner.cleanFileInPlace(paths[i], settings) < 0)
                ++failed;
            else
                ++succeeded;
            ++handled;
        }
    }
    commandRunning = false;

    const QString report = tr("拖放文件[ %1 ]个。\n清理成功[ %2 ]个。\n清理失败[ %3 ]个。")
                               .arg(handled)
                               .arg(succeeded)
                               .arg(failed);
    showMessageBox(this, QMessageBox::Information, tr("提示"), report, {tr("确定")}, 0, -1);
}
