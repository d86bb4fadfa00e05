#ifndef VANTELLE_MAINWINDOW_H
#define VANTELLE_MAINWINDOW_H

#include "folderchooser.h"
#include "imagewalk.h"

#include <QFileInfo>
#include <QList>
#include <QMainWindow>

#include <filesystem>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class XPath;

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

    // The paths given on the command line: one folder is searched as the
    // find button searches it; files are cleaned in place as dropped files
    // are, after the question the clean button asks before overwriting.
    // Anything else (a path that does not exist, several folders, a folder
    // and files, no image at all) is explained in a box.
    void openPaths(const std::vector<std::filesystem::path> &paths);

    // How the two folder buttons ask for a folder: the platform's chooser,
    // or whatever a test puts in its place.
    FolderChooser chooseFolder = chooseFolderWithDialog;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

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
    void on_lePath_returnPressed();
    // The file list's context menu: 查看扩展信息… (filerowmenu.cpp).
    void showFileRowMenu(const QPoint &pos);

private:
    void applyLimitDepthRule(bool limited);
    void applyNewFileRule(bool newFile);
    void applyTopHint(bool onTop);

    // The cleaning commands (cleancommands.cpp).
    static QString overwriteQuestion();
    bool confirmOverwrite(const QString &question);
    // Cleans each regular file of paths over itself (folders are skipped)
    // and reports the counts in a box.
    void cleanFilesInPlace(const std::vector<std::filesystem::path> &paths);
    // The lines of a list for a message box, cut after the first few.
    static QString shortList(const QStringList &lines);

    QMenu *aboutMenu = nullptr;
    Ui::MainWindow *ui = nullptr;

    // What the last search passed over because it lay inside the output
    // folder: not listed, never written over, and reported with the clean.
    std::vector<vantelle::PassedOver> passedOverFiles;
    std::shared_ptr<const vantelle::FileIdSet> originalsPassedOver;
    // The output folder the last search left out, as the settings named it;
    // empty when it left none out.
    QString searchedOutput;

    // The search (filelist.cpp). False when it was cancelled and the list
    // is not complete.
    bool searchFiles();
    void applyNameFilter(const QString &text);
    // Says under the list that the last search was cancelled (or no more).
    void showSearchNote(bool partial);
    QLabel *searchNote = nullptr; // made at the first cancelled search

    // A search or clean is running. Events are processed meanwhile (its
    // progress dialog, the search's own loop), so nothing else may then
    // start a command that changes the list.
    bool commandRunning = false;

    // The settings record: loaded and saved by the window (mainwindow.cpp),
    // read by the commands through this pointer and nowhere else.
    XPath *settings = nullptr;
};

#endif
