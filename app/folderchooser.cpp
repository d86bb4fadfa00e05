/*
 * Forwards to Qt's static dialog call, which blocks until the user answers.
 */
#include "folderchooser.h"

QString chooseFolderWithDialog(QWidget *parent, const QString &caption, const QString &startDir,
                               QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, startDir, options);
}
