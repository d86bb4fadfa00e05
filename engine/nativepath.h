#ifndef VANTELLE_NATIVEPATH_H
#define VANTELLE_NATIVEPATH_H

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>
#include <string>

// A Qt path as the core takes it: wide characters on Windows, the file-name
// encoding (UTF-8) elsewhere.
inline std::filesystem::path toNativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// And back, for showing and for Qt's own file functions.
inline QString fromNativePath(const std::filesystem::path &path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

#endif
