#ifndef VANTELLE_NATIVEPATH_H
#define VANTELLE_NATIVEPATH_H

#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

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

// The local file a file: URL names. On POSIX the bytes of the name come
// from the URL's percent-encoding as they are, so a name that is not valid
// UTF-8 is still that very name.
inline std::filesystem::path nativePathOfUrl(const QUrl &url)
{
#ifdef Q_OS_WIN
    return toNativePath(url.toLocalFile());
#else
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return std::filesystem::path(bytes.toStdString());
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
