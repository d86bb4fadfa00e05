#include "imageinfocleaner.h"

#include "cleanjob.h"
#include "format.h"
#include "nativepath.h"
#include "xpath.h"

#include <QFileInfo>

namespace {

// What the user chose to keep of the picture's own metadata; dropped files
// follow the same choices.
vantelle::PlanChoices choicesOf(const XPath *settings)
{
    vantelle::PlanChoices choices;
    choices.keepOrientation = settings->ReserveOrientation;
    choices.keepColour = settings->ReserveColorProfile;
    return choices;
}

vantelle::CleanOptions optionsOf(const XPath *settings)
{
    vantelle::CleanOptions options;
    options.choices = choicesOf(settings);
    if (settings->NewFile) {
        options.outputRoot = toNativePath(settings->NewPath);
        options.searchRoot = toNativePath(settings->TopPath);
        options.replaceExisting = settings->Overwrite;
    }
    options.keepAttributes = settings->ReserveAttribute;
    options.keepWriteTime = settings->ReserveWriteTime;
    options.keepCreationTime = settings->ReserveCreationTime;
    return options;
}

} // namespace

bool hasImageSuffix(const QString &path)
{
    return vantelle::hasImageSuffix(toNativePath(path));
}

int ImageInfoCleaner::cleanFile(const QString &sourcePath, const XPath *settings)
{
    return cleanFile(toNativePath(sourcePath), settings);
}

int ImageInfoCleaner::cleanFile(const std::filesystem::path &source, const XPath *settings)
{
    overwrite = settings->NewFile ? settings->Overwrite : true;
    return take(vantelle::clean(source, optionsOf(settings)));
}

int ImageInfoCleaner::cleanFileInPlace(const QString &sourcePath, const QString &targetPath,
                                       bool overwrite)
{
    this->overwrite = overwrite;
    vantelle::CleanOptions options; // every attribute and time kept
    const QFileInfo source(sourcePath);
    const QFileInfo target(targetPath);
    if (sourcePath != targetPath && source != target) {
        // Elsewhere: into the target's folder, under the source's name.
        options.outputRoot = toNativePath(target.path());
        options.replaceExisting = overwrite;
    }
    return take(vantelle::clean(toNativePath(sourcePath), options));
}

int ImageInfoCleaner::cleanFileInPlace(const std::filesystem::path &source, const XPath *settings)
{
    overwrite = true;
    vantelle::CleanOptions options; // every attribute and time kept
    options.choices = choicesOf(settings);
    return take(vantelle::clean(source, options));
}

int ImageInfoCleaner::take(const vantelle::CleanResult &result)
{
    m_error = result.error;
    m_errorText = QString::fromStdString(result.detail);
    m_bytesRead = qint64(result.bytesRead);
    m_bytesRemoved = result.ok() ? qint64(result.bytesRemoved) : 0;
    return result.ok() ? 0 : -1;
}

QString ImageInfoCleaner::targetPathFor(const QString &source, const XPath *settings)
{
    if (!settings->NewFile)
        return source;
    return fromNativePath(targetPathFor(toNativePath(source), settings));
}

std::filesystem::path ImageInfoCleaner::targetPathFor(const std::filesystem::path &source,
                                                      const XPath *settings)
{
    return vantelle::targetPathFor(source, optionsOf(settings));
}
