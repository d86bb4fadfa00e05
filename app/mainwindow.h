#ifndef VANTELLE_MAINWINDOW_H
#define VANTELLE_MAINWINDOW_H

#include <QFileInfo>
#include <QList>
#include <QMainWindow>

class QMenu;

namespace Ui {
class MainWindow;
}

// The program's one window: the search directory and filter, the file list,
// the cleaning options and commands, and drop-to-clean.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // fromUi true: every control into the settings record (paths normalised);
    // false: the record into the controls (the caller blocks their signals).
    void syncSettings(bool fromUi);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_tbDelExif_clicked();
    void on_aboutMe_triggered();
    void on_tbSelPath_clicked();
    void on_tbFindFile_clicked();
    void on_leFilterText_textChanged(const QString &newtext);
    void on_cbLimitDepth_stateChanged(int iState);
    void on_sbPathDepth_valueChanged(int index);
    void on_cbNewFile_stateChanged(int iState);
    void on_cbTopHint_stateChanged(int iState);
    void on_tbSelNewPath_clicked();

private:
    void applyLimitDepthRule(bool limited);
    void applyNewFileRule(bool newFile);
    void applyTopHint(bool onTop);

    QMenu *aboutMenu = nullptr;
    QList<QFileInfo> foundFiles;
    Ui::MainWindow *ui = nullptr;
};

#endif
