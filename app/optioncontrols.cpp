// The option controls: which control enables or sets which, the stay-on-top
// switch, the controls that search again (Enter in the search folder too),
// and the two folder choosers. The constructor applies the same rules at
// start.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::applyLimitDepthRule(bool limited)
{
    ui->sbPathDepth->setEnabled(limited);
}

void MainWindow::applyNewFileRule(bool newFile)
{
    ui->leNewPath->setEnabled(newFile);
    ui->tbSelNewPath->setEnabled(newFile);
    // Writing over the sources always overwrites, so the box shows that and
    // cannot be changed; a new output choice starts from "do not replace".
    ui->cbOverwrite->setChecked(!newFile);
    ui->cbOverwrite->setEnabled(newFile);
}

void MainWindow::applyTopHint(bool onTop)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    setWindowFlags(flags);
    // New flags hide a visible top-level window; show it again at once.
    show();
}

void MainWindow::on_cbNewFile_stateChanged(int iState)
{
    applyNewFileRule(iState == Qt::Checked);
}

void MainWindow::on_cbTopHint_stateChanged(int iState)
{
    applyTopHint(iState == Qt::Checked);
}

void MainWindow::on_cbLimitDepth_stateChanged(int iState)
{
    applyLimitDepthRule(iState == Qt::Checked);
    on_tbFindFile_clicked();
}

// Every change of value searches again, each arrow step and each keystroke.
void MainWindow::on_sbPathDepth_valueChanged(int /*index*/)
{
    on_tbFindFile_clicked();
}

void MainWindow::on_tbSelPath_clicked()
{
    const QString path = chooseFolder(this, tr("请选择要查找的目录"), ui->lePath->text(),
                                      QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    ui->lePath->setText(path);
    on_tbFindFile_clicked();
}

// Enter in the search folder field searches, as the find button does.
void MainWindow::on_lePath_returnPressed()
{
    on_tbFindFile_clicked();
}

void MainWindow::on_tbSelNewPath_clicked()
{
    const QString path = chooseFolder(this, tr("请选择存储新文件的目录"),
                                      ui->leNewPath->text(), QFileDialog::ShowDirsOnly);
    if (path.isEmpty())
        return;
    ui->leNewPath->setText(path);
}
