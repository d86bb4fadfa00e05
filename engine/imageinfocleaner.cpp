/*
 * Turns the user's settings into options for the core's clean() and its result into translated
 * text. Both cleaning methods hand the result to take, which stores it in the object, and
 * outcomeText reads it from there, so a clean has to come first. targetPathFor builds its options
 * with the same function as cleanFile, so both follow the same output settings.
 */
#include "imageinfocleaner.h"

#include "cleanjob.h"
#include "nativepath.h"
#include "reasontext.h"
#include "xpath.h"

#include <QStringList>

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
    // The output folder, search folder and overwrite choice count only when a new file is wanted;
    // otherwise the defaults of CleanOptions stand.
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

int ImageInfoCleaner::cleanFile(const std::filesystem::path &source, const XPath *settings,
                                std::shared_ptr<const std::set<platform::FileId>> originals)
{
    vantelle::CleanOptions options = optionsOf(settings);
    options.originals = std::move(originals);
    return take(vantelle::clean(source, options));
}

int ImageInfoCleaner::cleanFileInPlace(const std::filesystem::path &source, const XPath *settings)
{
    vantelle::CleanOptions options; // every attribute and time kept
    options.choices = choicesOf(settings);
    return take(vantelle::clean(source, options));
}

int ImageInfoCleaner::take(const vantelle::CleanResult &result)
{
    m_error = result.error;
    m_errorText = QString::fromStdString(result.detail);
    m_refusal = result.refusal;
    m_bytesRemoved = result.ok() ? qint64(result.bytesRemoved) : 0;
    // Emptied on failure too, so that parts of an earlier file never show up under this one.
    m_removedParts.clear();
    m_removedPartCount = result.ok() ? result.removedPartCount : 0;
    if (result.ok()) {
        for (const vantelle::RemovedPart &part : result.removedParts)
            m_removedParts.push_back(QString::fromStdString(part.label) + QLatin1Char(' ') + sizeText(part.size));
    }
    return result.ok() ? 0 : -1;
}

QString ImageInfoCleaner::outcomeText() const
{
    // A refusal, when there is one, takes the place of the detail text.
    if (m_error != CleanError::None)
        return reasonText(m_error, m_refusal ? ReasonText::refusal(m_refusal) : m_errorText);
    if (m_removedPartCount == 0)
        return tr("未发现扩展信息，文件内容未变。");
    // A short list: a hostile file can have thousands of parts.
    constexpr std::size_t Shown = 8;
    QStringList shown;
    for (std::size_t i = 0; i < m_removedParts.size() && i < Shown; ++i)
        shown << m_removedParts[i];
    const QString list = shown.join(tr("、"));
    // The total may exceed the names listed: 3 parts, all listed, give the plain list, while 20
    // parts with 8 listed give those names, the total of 20 and the bytes saved.
    if (m_removedPartCount <= quint64(shown.size()))
        return tr("已删除：%1").arg(list);
    return tr("已删除：%1 等共 %2 项，%3").arg(list).arg(m_removedPartCount).arg(sizeText(quint64(m_bytesRemoved)));
}

QString ImageInfoCleaner::reasonText(CleanError error, const QString &detail)
{
    return ReasonText::failure(error, detail);
}

QString ImageInfoCleaner::sizeText(quint64 bytes)
{
    if (bytes < 1024)
        return tr("%1 字节").arg(bytes);
    // Rounded to tenths, so 1048575 bytes read "1.0 MB", not "1024.0 KB".
    const double kilobytes = double(bytes) / 1024.0;
    // One decimal would turn 1023.95 into 1024.0, so the unit changes there: 1048524 bytes read
    // "1023.9 KB" and 1048525 read "1.0 MB".
    if (kilobytes < 1023.95)
        return tr("%1 KB").arg(kilobytes, 0, 'f', 1);
    return tr("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

std::filesystem::path ImageInfoCleaner::targetPathFor(const std::filesystem::path &source,
                                                      const XPath *settings)
{
    return vantelle::targetPathFor(source, optionsOf(settings));
}
