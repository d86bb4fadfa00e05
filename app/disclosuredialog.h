// The read-only list of what one file gives away, opened from the file
// list's context menu (查看扩展信息…).
#ifndef VANTELLE_DISCLOSUREDIALOG_H
#define VANTELLE_DISCLOSUREDIALOG_H

#include "cleanoptions.h"

#include <QDialog>

#include <filesystem>

class DisclosureDialog : public QDialog
{
    Q_OBJECT

public:
    // Reads the file now, as a clean with options would plan it; shown is
    // its name as the list shows it.
    DisclosureDialog(const std::filesystem::path &file, const QString &shown, const vantelle::CleanOptions &options,
                     QWidget *parent = nullptr);
};

#endif
