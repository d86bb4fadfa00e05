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

namespace {

const QString CleanedText = QStringLiteral("清理成功");
const QString FailedText = QStringLiteral("清理失败");

} // namespace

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
            showMessageBox(this, QMessageBox::Information, QStringLiteral("提示"),
                           QStringLiteral("请选择存储新文件的目录。"),
                           {QStringLiteral("确定")}, 0, -1);
            return;
        }
    } else {
        const int answer = showMessageBox(
            this, QMessageBox::Question, QStringLiteral("确认"),
            QStringLiteral("扩展信息删除后将直接覆盖原文件。你确认要这样吗？\n扩展信息删除后无法恢复。"),
            {QStringLiteral("是"), QStringLiteral("否")}, 0, -1);
        if (answer != 0)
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

    ProgressGate progress(this, QStringLiteral("正在清理图像文件 %1 / %2"), qint64(rows.size()));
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
        if (earlier[i] || cleaner.cleanFile(sources[i], settings) < 0) {
            row->setText(2, FailedText);
            row->setForeground(2, QBrush(Qt::red, Qt::SolidPattern));
        } else {
            row->setText(2, CleanedText);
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
    commandRunning = true;
    // The orientation and colour profile boxes count for dropped files too.
    syncSettings(true);
    const XPath *settings = XPath::instance();

    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    int handled = 0;
    int succeeded = 0;
    int failed = 0;
    {
        ProgressGate progress(this, QStringLiteral("正在清理拖放的文件 %1 / %2"), urls.size());
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (!progress.step(i))
                break;
            const QUrl &url = urls.at(i);
            if (!url.isLocalFile())
                continue;
            const std::filesystem::path path = nativePathOfUrl(url);
            std::error_code error;
            if (!std::filesystem::is_regular_file(path, error))
                continue; // folders are not searched
            ImageInfoCleaner cleaner;
            if (cleaner.cleanFileInPlace(path, settings) < 0)
                ++failed;
            else
                ++succeeded;
            ++handled;
        }
    }
    commandRunning = false;

    const QString report = QStringLiteral("拖放文件[ %1 ]个。\n清理成功[ %2 ]个。\n清理失败[ %3 ]个。")
                               .arg(handled)
                               .arg(succeeded)
                               .arg(failed);
    showMessageBox(this, QMessageBox::Information, QStringLiteral("提示"), report,
                   {QStringLiteral("确定")}, 0, -1);
    event->acceptProposedAction();
}
