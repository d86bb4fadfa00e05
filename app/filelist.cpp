// The find command and the file list.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_tbFindFile_clicked()
{
}

void MainWindow::on_leFilterText_textChanged(const QString & /*newtext*/)
{
}
