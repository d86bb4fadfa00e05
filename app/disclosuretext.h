// What a listed file gives away, in the window's words: the one-line
// summary of the file cell's tooltip and the rows of the dialog. Read from
// the file by the core (disclosure.h) when first asked for.
#ifndef VANTELLE_DISCLOSURETEXT_H
#define VANTELLE_DISCLOSURETEXT_H

#include "cleanoptions.h"
#include "model/disclosure.h"
#include "model/plan.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>

#include <filesystem>

// One file's disclosure as read, or why it could not be read.
struct FileDisclosure {
    bool ok = false;
    QString failure; // the core's reason, when not ok
    vantelle::Disclosure disclosure;
    vantelle::Plan plan;
};

class DisclosureText
{
    Q_DECLARE_TR_FUNCTIONS(DisclosureText)

public:
    // Reads the file as a clean with options would plan it (their keep
    // choices count).
    static FileDisclosure read(const std::filesystem::path &file, const vantelle::CleanOptions &options);

    // "位置 48.8583 N, 2.2945 E · 拍摄于 2023-06-14 18:22 · Phone Model-X ·
    // 下载自 photos.example.com · 另有 4 项，共 12.3 KB"
    static QString summary(const FileDisclosure &file);

    // The dialog's rows: a field's name and its value; then each part that
    // cleaning removes.
    static QList<QPair<QString, QString>> rows(const FileDisclosure &file);

    static QString fieldName(vantelle::Telling what);
};

#endif
