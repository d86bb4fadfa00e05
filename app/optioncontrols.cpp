// The option controls: which control enables or sets which, and the
// stay-on-top switch. The constructor applies the same rules at start.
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
}

void MainWindow::on_sbPathDepth_valueChanged(int /*index*/)
{
}

void MainWindow::on_tbSelPath_clicked()
{
}

void MainWindow::on_tbSelNewPath_clicked()
{
}
