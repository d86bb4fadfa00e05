#ifndef VANTELLE_NATIVEPATH_H
#define VANTELLE_NATIVEPATH_H

#include <QDir>
#include <QString>

#include <filesystem>
#include <string>

// A Qt path as the platform layer takes it: wide characters on Windows, the
// file-name encoding (UTF-8) elsewhere.
inline std::filesystem::path toNativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

#endif
