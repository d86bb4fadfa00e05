// Why a file was not cleaned, in the window's language: every CleanError and
// every reason the core gives for refusing a file (RefusalKind) has a text
// of its own here, so that no English words of the core reach the window.
#ifndef VANTELLE_REASONTEXT_H
#define VANTELLE_REASONTEXT_H

#include "model/cleanerror.h"
#include "model/refusal.h"

#include <QCoreApplication>
#include <QString>

#include <string>
#include <vector>

namespace vantelle {
struct CleanResult;
}

class ReasonText
{
    Q_DECLARE_TR_FUNCTIONS(ReasonText)

public:
    // The failure's words, with detail (a system message, a folder, or the
    // refusal's own words) appended when there is one: "无法写入文件：%1".
    static QString failure(vantelle::CleanError error, const QString &detail);
    // The refusal's words, its subject (a marker, a box type, a count) put in.
    static QString refusal(const vantelle::Refusal &why);
    // Why result failed, all in the window's words but for the system's
    // messages and paths; empty when it did not fail.
    static QString of(const vantelle::CleanResult &result);
    // The refusal's words with %1 where its subject goes (empty for None).
    static QString refusalPattern(vantelle::RefusalKind kind);
    // The format table's words as a list in the user's words:
    // "JPEG、PNG 或 GIF" ("JPEG, PNG or GIF"), ".png 和 .gif".
    static QString orList(const std::vector<std::string> &items);
    static QString andList(const std::vector<std::string> &items);
};

#endif
