// The file list's context menu: what a row's file gives away, in a dialog.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cleansettings.h"
#include "disclosuredialog.h"
#include "qfiletreeitem.h"

#include <QMenu>

void MainWindow::showFileRowMenu(const QPoint &pos)
{
    auto *row = dynamic_cast<QFileTreeItem *>(ui->twFileList->itemAt(pos));
    if (row == nullptr || row->foundPath.empty())
        return;
    // Shown without a loop of its own, so that nothing waits on it.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuFileRow"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *show = menu->addAction(tr("查看扩展信息…"));
    show->setObjectName(QStringLiteral("actShowDisclosure"));
    const std::filesystem::path file = row->foundPath;
    const QString shown = row->text(1);
    connect(show, &QAction::triggered, this, [this, file, shown] {
        auto *dialog = new DisclosureDialog(file, shown, cleanOptionsOf(*settings), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    menu->popup(ui->twFileList->viewport()->mapToGlobal(pos));
}
