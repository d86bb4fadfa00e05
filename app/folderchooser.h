#ifndef VANTELLE_FOLDERCHOOSER_H
#define VANTELLE_FOLDERCHOOSER_H

#include <QFileDialog>
#include <QString>

#include <functional>

// Asks the user for a folder: parent, caption, starting folder, options.
// Returns the chosen folder, or the empty string when the user cancels.
using FolderChooser = std::function<QString(QWidget *, const QString &, const QString &,
                                            QFileDialog::Options)>;

// The platform's folder chooser (QFileDialog::getExistingDirectory).
QString chooseFolderWithDialog(QWidget *parent, const QString &caption, const QString &startDir,
                               QFileDialog::Options options);

#endif
