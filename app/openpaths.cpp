// The paths given on the command line (and through "Send to" on Windows):
// one folder to search, or files to clean in place.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "formattable.h"
#include "imageinfocleaner.h"
#include "messageboxes.h"
#include "model/format.h"
#include "nativepath.h"
#include "reasontext.h"

#include <QDir>

#include <system_error>

// Sorts the paths into missing ones, folders and files, then checks the lists in turn. Each check
// that fails tells the user and returns before anything is searched or written, so one bad path
// stops the whole request.
void MainWindow::openPaths(const std::vector<std::filesystem::path> &paths)
{
    if (paths.empty() || commandRunning)
        return;
    const auto inform = [this](const QString &text) {
        showMessageBox(this, QMessageBox::Information, tr("提示"), text, {tr("确定")}, 0, -1);
    };
    const auto shown = [](const std::filesystem::path &path) {
        return QDir::toNativeSeparators(fromNativePath(path));
    };

    QStringList missing;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path &path : paths) {
        std::error_code error;
        // Follows links: a link to a folder counts as a folder, a broken link as missing. The
        // error_code form reports failure without throwing.
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (!std::filesystem::exists(status))
            missing << shown(path);
        else if (std::filesystem::is_directory(status))
            folders.push_back(path);
        else
            files.push_back(path);
    }

    if (!missing.isEmpty()) {
        // A long list is cut: the box must fit on the screen.
        constexpr qsizetype Listed = 10;
        // With 13 missing paths the box shows the first ten and an eleventh line giving the total,
        // 13.
        QStringList listed = missing.mid(0, Listed);
        if (missing.size() > Listed)
            listed << tr("……等共 %1 个").arg(missing.size());
        inform(tr("以下路径不存在：\n%1").arg(listed.join(QLatin1Char('\n'))));
        return;
    }
    if (folders.size() > 1) {
        inform(tr("一次只能查找一个目录，请只给出一个目录。"));
        return;
    }
    // At most one folder is left here, so only the mixture remains to be refused.
    if (!folders.empty() && !files.empty()) {
        inform(tr("不能同时给出目录和文件：请只给出一个目录，或者只给出要清理的文件。"));
        return;
    }
    if (!folders.empty()) {
        ui->lePath->setText(fromNativePath(folders.front()));
        on_tbFindFile_clicked();
        return;
    }

    // Only a count of zero stops the command. One image among three files lets all three through,
    // and the question below then says 3.
    std::size_t images = 0;
    for (const std::filesystem::path &file : files) {
        if (vantelle::hasImageSuffix(file))
            ++images;
    }
    if (images == 0) {
        inform(tr("没有可以清理的图像或视频文件（%1）。").arg(ReasonText::orList(vantelle::fileKindNames())));
        return;
    }
    const QString count = tr("要清理的文件[ %1 ]个。").arg(files.size());
    if (!confirmOverwrite(count + QLatin1Char('\n') + overwriteQuestion()))
        return;
    cleanFilesInPlace(files);
}
