// The cleaning commands: the clean button over the listed files.
#include "mainwindow.h"
#include "ui_mainwindow.h"

void MainWindow::on_tbDelExif_clicked()
{
}
