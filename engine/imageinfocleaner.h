#ifndef VANTELLE_IMAGEINFOCLEANER_H
#define VANTELLE_IMAGEINFOCLEANER_H

#include <QString>

class XPath;

// Why a file was not cleaned.
enum class CleanError {
    None,
    NotFound,           // no file at the source path
    UnsupportedType,    // the name has none of the five image suffixes
    CannotRead,         // the source could not be read
    NotAnImage,         // the content is neither a JPEG nor a PNG stream
    TargetExists,       // the target exists and may not be replaced
    CannotCreateFolder, // the target's folder could not be made
    CannotWrite,        // the target could not be written
};

// Cleans one image file: chooses the filter by content, works out where the
// result goes, writes it through a temporary file that replaces the target
// only when complete, and carries the source's attributes and times over.
// Make a fresh object for every file.
class ImageInfoCleaner
{
public:
    // Cleans sourcePath as the options of settings say (new file below
    // NewPath, or over the source). 0 on success, -1 on failure.
    int cleanFile(const QString &sourcePath, const XPath *settings);
    // Cleans sourcePath into targetPath (usually the same path), keeping the
    // source's attributes and all three times. 0 on success, -1 on failure.
    int cleanFileInPlace(const QString &sourcePath, const QString &targetPath, bool overwrite);

    // The filter run itself: 0 or -1.
    int stripFile(const QString &source, const QString &target);
    // Where cleanFile writes the cleaned copy of source.
    static QString targetPathFor(const QString &source, const XPath *settings);

    // After a failure: why, and the system's message where there is one.
    CleanError error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    // After a success: input bytes minus output bytes.
    qint64 bytesRemoved() const { return m_bytesRemoved; }
    // The size of the source, once it was read.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    int fail(CleanError error, const QString &text = QString());

    bool overwrite = false;
    CleanError m_error = CleanError::None;
    QString m_errorText;
    qint64 m_bytesRemoved = 0;
    qint64 m_bytesRead = 0;
};

// True when the file name has one of the image suffixes jpg, jpeg, jpe, jfif
// and png, in any letter case.
bool hasImageSuffix(const QString &path);

#endif
