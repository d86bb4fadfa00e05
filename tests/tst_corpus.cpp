// The cleaning core over every file of the shared corpus of real JPEG, PNG, WebP
// and GIF files
// (copied first; the corpus itself is never touched): what stays is the
// source's bytes in order (an Adobe segment may be written shorter), the
// pixels decode exactly as before, exiftool finds no metadata left, and
// damaged files are cleaned or refused with their reason, never
// half-written. With the choices to keep the orientation and the colour
// profile, the pixels are the same, the orientation and ICC profiles are
// kept and nothing else is; with the choices to keep the date taken and the
// credit, likewise for those fields.
#include "cleanjob.h"
#include "formattable.h"
#include "model/format.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

const QString CorpusDir = QStringLiteral(VANTELLE_CORPUS_DIR);

// True when out can be made from in by deleting bytes: every byte that stays
// is the source's, in order.
bool isSubsequence(const QByteArray &out, const QByteArray &in)
{
    qsizetype i = 0;
    for (qsizetype j = 0; j < out.size(); ++j) {
        while (i < in.size() && in.at(i) != out.at(j))
            ++i;
        if (i == in.size())
            return false;
        ++i;
    }
    return true;
}

// out without the length fields cleaning writes itself: those of Adobe
// segments written as long as their fixed fields.
QByteArray withoutWrittenLengths(QByteArray out)
{
    static const QByteArray written("\xFF\xEE\x00\x0E" "Adobe", 9);
    for (qsizetype at = out.indexOf(written); at >= 0; at = out.indexOf(written, at + 2))
        out.remove(at + 2, 2);
    return out;
}

// Decodes without applying the orientation tag, so that the pixels compare.
QImage decode(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// Compares the decoded samples only: QImage's own comparison also looks at
// the colour space, which goes with the removed ICC profile by design.
bool samePixels(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return false;
    const QImage a = before.convertToFormat(QImage::Format_RGBA64);
    const QImage b = after.convertToFormat(QImage::Format_RGBA64);
    const auto lineBytes = std::size_t(a.width()) * 8;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), lineBytes) != 0)
            return false;
    }
    return true;
}

// The samples of a file as an independent decoder gives them: libjpeg-turbo's
// djpeg, or netpbm's libpng-based pngtopam (with the alpha channel, no gamma
// applied; it does scale samples by sBIT).
// Empty when the decoder cannot decode the file.
QByteArray decodeWithTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QByteArray toolSamples(const QString &path, bool jpeg)
{
    return jpeg ? decodeWithTool(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), path})
                : decodeWithTool(QStringLiteral("pngtopam"), {QStringLiteral("-alphapam"), path});
}

// libwebp's dwebp for a still WebP (empty for an animation, which it does
// not decode); ImageMagick for every frame of a GIF, composed, with the
// colour space set so that its own application extension ("gamma=1"),
// which cleaning removes, does not convert the colours.
QByteArray webpSamples(const QString &path)
{
    return decodeWithTool(QStringLiteral("dwebp"), {QStringLiteral("-quiet"), QStringLiteral("-pam"), path,
                                                    QStringLiteral("-o"), QStringLiteral("-")});
}

QByteArray gifSamples(const QString &path)
{
    return decodeWithTool(QStringLiteral("convert"), {path, QStringLiteral("-set"), QStringLiteral("colorspace"),
                                                      QStringLiteral("sRGB"), QStringLiteral("-coalesce"),
                                                      QStringLiteral("rgba:-")});
}

bool isWebp(const QByteArray &in)
{
    return in.startsWith("RIFF") && in.mid(8, 4) == "WEBP";
}

bool isGif(const QByteArray &in)
{
    return in.startsWith("GIF87a") || in.startsWith("GIF89a");
}

// Metadata that must be gone, as exiftool's family-0 groups (File:Comment is
// a JPEG comment).
const QStringList ForbiddenGroups = {
    QStringLiteral("EXIF"), QStringLiteral("XMP"), QStringLiteral("IPTC"),
    QStringLiteral("ICC_Profile"), QStringLiteral("MakerNotes"), QStringLiteral("Photoshop"),
    QStringLiteral("JFIF"), QStringLiteral("MPF"), QStringLiteral("FlashPix"),
};

// The corpus files whose structure is damaged so that cleaning would cut
// into the image: refused, with these reasons, and left as they were.
const QMap<QString, QString> DamagedFiles = {
    {QStringLiteral("bad/imagepng-x_unexpected_eof.png"), QStringLiteral("chunk type is not four letters")},
    {QStringLiteral("bad/jpegdec-missing-sof.jpg"), QStringLiteral("APP14 runs past the end of the file")},
    {QStringLiteral("bad/libpng-huge_iCCP_chunk.png"), QStringLiteral("iCCP chunk runs past the end of the file")},
    {QStringLiteral("bad/pillow-broken.png"), QStringLiteral("chunk type is not four letters")},
    {QStringLiteral("bad/exiv2-issue_1841_poc.webp"), QStringLiteral("chunk type is not four characters")},
    {QStringLiteral("bad/exiv2-issue_960.poc.webp"), QStringLiteral("chunk type is not four characters")},
    {QStringLiteral("bad/exiv2-issue_791_poc1.webp"), QStringLiteral("RIFF size ends inside a chunk header")},
    {QStringLiteral("bad/imagers-id_000000_orig_tbbn0g04.webp"), QStringLiteral("0000 chunk runs past the end of the file")},
    {QStringLiteral("bad/imagegif-issue-117-out-of-range.gif"), QStringLiteral("unknown block type 0xFF")},
    {QStringLiteral("bad/imagers-zero-loop-count.gif"), QStringLiteral("unknown block type 0x0A")},
    {QStringLiteral("bad/libvips-invalid_multiframe.gif"), QStringLiteral("unknown block type 0x0A")},
    {QStringLiteral("bad/pillow-test_extents_transparency.gif"), QStringLiteral("unknown block type 0x47")},
};

// The PNG tags that describe pixels; any other PNG tag is metadata.
const QStringList PixelPngTags = {
    QStringLiteral("ImageWidth"), QStringLiteral("ImageHeight"), QStringLiteral("BitDepth"),
    QStringLiteral("ColorType"), QStringLiteral("Compression"), QStringLiteral("Filter"),
    QStringLiteral("Interlace"), QStringLiteral("Palette"), QStringLiteral("Transparency"),
    QStringLiteral("AnimationFrames"), QStringLiteral("AnimationPlays"),
};

// exiftool's report (-j -G1 -a -n -b) of every file below the folders, by
// path relative to root.
QMap<QString, QJsonObject> exiftoolReports(const QString &root, const QStringList &folders, QStringList extra = {})
{
    QMap<QString, QJsonObject> reports;
    QStringList arguments = {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-a"), QStringLiteral("-n"),
                             QStringLiteral("-b"), QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-r")};
    for (const char *suffix : {"jpg", "jpeg", "jpe", "jfif", "png", "webp"})
        arguments << QStringLiteral("-ext") << QString::fromLatin1(suffix);
    arguments << extra;
    for (const QString &folder : folders)
        arguments << QDir(root).filePath(folder);
    QProcess process;
    process.start(QStringLiteral("exiftool"), arguments);
    if (!process.waitForFinished(600000))
        return reports;
    const QJsonArray array = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    for (const QJsonValue &value : array) {
        const QJsonObject report = value.toObject();
        reports.insert(QDir(root).relativeFilePath(report.value(QStringLiteral("SourceFile")).toString()), report);
    }
    return reports;
}

// The tags the minimal Exif holds, by exiftool's family-1 group.
const QMap<QString, QStringList> MinimalExifTags = {
    {QStringLiteral("IFD0"),
     {QStringLiteral("Orientation"), QStringLiteral("XResolution"), QStringLiteral("YResolution"),
      QStringLiteral("ResolutionUnit"), QStringLiteral("YCbCrPositioning")}},
    {QStringLiteral("ExifIFD"),
     {QStringLiteral("ExifVersion"), QStringLiteral("ComponentsConfiguration"), QStringLiteral("FlashpixVersion"),
      QStringLiteral("ColorSpace"), QStringLiteral("ExifImageWidth"), QStringLiteral("ExifImageHeight")}},
    {QStringLiteral("InteropIFD"), {QStringLiteral("InteropIndex"), QStringLiteral("InteropVersion")}},
};

// Family-1 groups that hold nothing of the source's metadata: the file's
// own structure, exiftool's derived values, and what the choices keep
// (the ICC profile's groups, the Adobe segment's fixed fields).
bool harmlessGroup(const QString &group)
{
    static const QStringList groups = {QStringLiteral("ExifTool"), QStringLiteral("System"), QStringLiteral("File"),
                                       QStringLiteral("Composite"), QStringLiteral("Adobe"), QStringLiteral("APP14")};
    return groups.contains(group) || group.startsWith(QLatin1String("ICC"));
}

// The PNG tags of the colour chunks the choice keeps.
const QStringList ColourPngTags = {
    QStringLiteral("Gamma"), QStringLiteral("SRGBRendering"), QStringLiteral("ProfileName"),
    QStringLiteral("WhitePointX"), QStringLiteral("WhitePointY"), QStringLiteral("RedX"), QStringLiteral("RedY"),
    QStringLiteral("GreenX"), QStringLiteral("GreenY"), QStringLiteral("BlueX"), QStringLiteral("BlueY"),
    QStringLiteral("ColorPrimaries"), QStringLiteral("TransferCharacteristics"), QStringLiteral("MatrixCoefficients"),
    QStringLiteral("VideoFullRangeFlag"), QStringLiteral("MaxContentLightLevel"),
    QStringLiteral("MaxFrameAverageLightLevel"), QStringLiteral("ICC_Profile"),
};

} // namespace

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileIsCleanedLosslessly();
    void exiftoolFindsNoMetadataLeft();
    void keepingOrientationAndColourKeepsThemAlone();
    void keepingDateAndCreditKeepsThemAlone();

private:
    QTemporaryDir work;
    QStringList files; // relative to the corpus root
};

void TestCorpus::initTestCase()
{
    if (!QFileInfo(CorpusDir).isDir())
        QFAIL(qPrintable(QStringLiteral("no corpus at ") + CorpusDir));
    QDirIterator it(CorpusDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(CorpusDir).relativeFilePath(path);
        if (relative.contains(QLatin1Char('/')))
            files << relative;
    }
    files.sort();
    QVERIFY(files.size() > 250);

    // Clean copies in place, as a drop onto the window does.
    for (const QString &relative : files) {
        const QString copy = work.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(QDir(CorpusDir).filePath(relative), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void TestCorpus::everyFileIsCleanedLosslessly()
{
    // Every file is looked at and every fault reported, not just the first.
    QStringList faults;
    int cleaned = 0;
    int refused = 0;
    for (const QString &relative : files) {
        const QString source = QDir(CorpusDir).filePath(relative);
        const QString copy = work.filePath(relative);
        const QByteArray in = readAll(source);
        const bool isStream = in.startsWith("\xFF\xD8") || in.startsWith("\x89PNG\r\n\x1A\n") || isWebp(in) || isGif(in);
        const QByteArray probe = in.left(qsizetype(vantelle::FormatProbeSize));
        if (vantelle::detectFormat(reinterpret_cast<const std::uint8_t *>(probe.constData()), std::size_t(probe.size()))
            == vantelle::Format::Heif)
            continue; // tst_heiftools checks them with heif-convert, heif-info and exiftool

        const vantelle::CleanResult result = vantelle::clean(QFile::encodeName(copy).toStdString(), {});
        const QByteArray out = readAll(copy);
        const QString detail = QString::fromStdString(result.detail);

        if (!vantelle::hasImageSuffix(QFile::encodeName(relative).toStdString()) || !isStream) {
            // Not an image Vantelle cleans: refused, and the file is as it was.
            if (result.ok() || out != in)
                faults << relative + QStringLiteral(": not refused, or changed");
            ++refused;
            continue;
        }
        if (DamagedFiles.contains(relative)) {
            if (result.error != vantelle::CleanError::Damaged || detail != DamagedFiles.value(relative) || out != in)
                faults << relative + QStringLiteral(": not refused as damaged (") + DamagedFiles.value(relative)
                        + QStringLiteral("), or changed; got: ") + detail;
            ++refused;
            continue;
        }
        if (!result.ok()) {
            faults << relative + QStringLiteral(": failed: ") + QString::fromStdString(result.reason());
            continue;
        }
        ++cleaned;
        // WebP's RIFF size and VP8X flags are written anew: the rest is the source's.
        if (isWebp(in) && out.size() >= 12) {
            if (!isSubsequence(out.mid(12), in.mid(12)) && !(out.mid(12, 4) == "VP8X" && isSubsequence(out.mid(21), in.mid(12))))
                faults << relative + QStringLiteral(": output holds bytes not taken in order from the source");
            const QByteArray samples = webpSamples(source);
            if (!samples.isEmpty() && webpSamples(copy) != samples)
                faults << relative + QStringLiteral(": decodes differently with dwebp");
            ++cleaned;
            continue;
        }
        if (!isSubsequence(withoutWrittenLengths(out), in))
            faults << relative + QStringLiteral(": output holds bytes not taken in order from the source");
        if (qint64(result.bytesRemoved) != in.size() - out.size())
            faults << relative + QStringLiteral(": wrong count of removed bytes");

        const bool jpeg = in.startsWith("\xFF\xD8");
        const bool hasSbit = in.contains("sBIT");
        if (isGif(in)) {
            // A damaged file that ImageMagick cannot decode is compared by its bytes alone.
            const QByteArray samples = gifSamples(source);
            if ((samples.isEmpty() && relative.startsWith(QLatin1String("gif/")))
                || (!samples.isEmpty() && gifSamples(copy) != samples))
                faults << relative + QStringLiteral(": decodes differently with ImageMagick");
            continue;
        }
        const QImage before = decode(source);
        if (!before.isNull()) {
            const QImage after = decode(copy);
            if (after.isNull())
                faults << relative + QStringLiteral(": no longer decodes");
            // Qt's PNG reader leaves the transparent pixels of some 16-bit
            // images undefined (they change from one decode of the same file
            // to the next), so PNG pixels are compared through pngtopam;
            // pngtopam scales samples by sBIT, which cleaning removes, so a
            // file with sBIT is compared through Qt.
            else if ((jpeg || hasSbit) && !samePixels(before, after))
                faults << relative + QStringLiteral(": pixels differ");
        }
        if (!jpeg && !hasSbit) {
            const QByteArray samples = toolSamples(source, false);
            if (!samples.isEmpty() && toolSamples(copy, false) != samples)
                faults << relative + QStringLiteral(": decodes differently with pngtopam");
        }
        if (jpeg) {
            const QByteArray samples = toolSamples(source, true);
            if (!samples.isEmpty() && toolSamples(copy, true) != samples)
                faults << relative + QStringLiteral(": decodes differently with djpeg");
        }
    }
    qInfo("%d files cleaned, %d refused", cleaned, refused);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestCorpus::exiftoolFindsNoMetadataLeft()
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QFAIL("exiftool is not installed (Debian package libimage-exiftool-perl)");

    QProcess process;
    // Only the files that were cleaned: the seven image suffixes (other
    // suffixes such as .mpo are left alone by design).
    QStringList arguments = {QStringLiteral("-j"), QStringLiteral("-G0"), QStringLiteral("-a"),
                             QStringLiteral("-u"), QStringLiteral("-q"), QStringLiteral("-q"),
                             QStringLiteral("-r")};
    for (const char *suffix : {"jpg", "jpeg", "jpe", "jfif", "png", "webp", "gif"})
        arguments << QStringLiteral("-ext") << QString::fromLatin1(suffix);
    for (const char *folder : {"jpeg", "png", "webp", "gif"})
        arguments << work.filePath(QString::fromLatin1(folder));
    process.start(exiftool, arguments);
    QVERIFY(process.waitForFinished(300000));
    const QJsonArray reports = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    QVERIFY(reports.size() > 250);

    QStringList leaks;
    for (const QJsonValue &value : reports) {
        const QJsonObject report = value.toObject();
        const QString file = QDir(work.path()).relativeFilePath(report.value(QStringLiteral("SourceFile")).toString());
        for (auto it = report.begin(); it != report.end(); ++it) {
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            const QString tag = it.key().section(QLatin1Char(':'), 1);
            const bool leaked = ForbiddenGroups.contains(group)
                || tag == QLatin1String("Comment")
                || (group == QLatin1String("PNG") && !PixelPngTags.contains(tag));
            if (leaked)
                leaks << file + QStringLiteral(" ") + it.key();
        }
    }
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.mid(0, 40).join(QLatin1Char('\n'))));
}

void TestCorpus::keepingOrientationAndColourKeepsThemAlone()
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        QFAIL("exiftool is not installed (Debian package libimage-exiftool-perl)");
    if (QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty())
        QFAIL("identify is not installed (Debian package imagemagick)");
    if (QStandardPaths::findExecutable(QStringLiteral("pngcheck")).isEmpty())
        QFAIL("pngcheck is not installed");

    // One pass with both choices on, over fresh copies of the good files.
    QTemporaryDir keep;
    vantelle::CleanOptions options;
    options.choices.keepOrientation = true;
    options.choices.keepColour = true;
    QStringList faults;
    QStringList kept;
    for (const QString &relative : files) {
        if (!(relative.startsWith(QLatin1String("jpeg/")) || relative.startsWith(QLatin1String("png/")))
            || !vantelle::hasImageSuffix(QFile::encodeName(relative).toStdString()))
            continue;
        const QString copy = keep.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(QDir(CorpusDir).filePath(relative), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const vantelle::CleanResult result = vantelle::clean(copy.toStdString(), options);
        if (!result.ok()) {
            faults << relative + QStringLiteral(": failed with the choices on");
            continue;
        }
        kept << relative;
        // The same pixels as cleaned without the choices (the first test
        // left the copies in work cleaned).
        const bool jpeg = relative.startsWith(QLatin1String("jpeg/"));
        const QByteArray samples = toolSamples(work.filePath(relative), jpeg);
        if (toolSamples(copy, jpeg) != samples)
            faults << relative + QStringLiteral(": decodes differently with the choices on");
    }
    QVERIFY(kept.size() > 250);

    const QStringList folders = {QStringLiteral("jpeg"), QStringLiteral("png")};
    const QStringList colourTags = {QStringLiteral("-ICC_Profile"), QStringLiteral("-Orientation"),
                                    QStringLiteral("-ColorSpace"), QStringLiteral("-InteropIndex")};
    const QMap<QString, QJsonObject> before = exiftoolReports(CorpusDir, folders, colourTags);
    const QMap<QString, QJsonObject> after =
        exiftoolReports(keep.path(), folders, {QStringLiteral("-All"), QStringLiteral("-ICC_Profile")});
    const QMap<QString, QJsonObject> validated = exiftoolReports(
        keep.path(), folders, {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-error")});
    int turned = 0;
    int profiles = 0;
    for (const QString &relative : kept) {
        const QJsonObject source = before.value(relative);
        const QJsonObject cleaned = after.value(relative);
        if (cleaned.isEmpty()) {
            faults << relative + QStringLiteral(": exiftool cannot read it");
            continue;
        }
        const int orientation = source.value(QStringLiteral("IFD0:Orientation")).toInt();
        const bool adobe = source.value(QStringLiteral("ExifIFD:ColorSpace")).toInt() == 0xFFFF
            && source.value(QStringLiteral("InteropIFD:InteropIndex")).toString() == QLatin1String("R03");
        const QJsonValue profile = source.value(QStringLiteral("ICC_Profile:ICC_Profile"));
        const bool wroteExif = (orientation >= 2 && orientation <= 8)
            || (adobe && profile.isUndefined() && relative.startsWith(QLatin1String("jpeg/")));
        if (orientation >= 2 && orientation <= 8) {
            ++turned;
            if (cleaned.value(QStringLiteral("IFD0:Orientation")).toInt() != orientation)
                faults << relative + QStringLiteral(": orientation %1 not kept").arg(orientation);
            QProcess identify;
            identify.start(QStringLiteral("identify"),
                           {QStringLiteral("-format"), QStringLiteral("%[orientation]"), keep.filePath(relative)});
            identify.waitForFinished(60000);
            const QByteArray named = identify.readAllStandardOutput();
            // ImageMagick 6 reads the orientation of JPEG files only.
            static const char *const Names[] = {"", "TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                                "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
            if (relative.startsWith(QLatin1String("jpeg/")) && named != Names[orientation])
                faults << relative + QStringLiteral(": identify finds orientation ") + QString::fromUtf8(named);
            // Qt turns the picture as the source said: the same displayed size.
            QImageReader before(QDir(CorpusDir).filePath(relative));
            QImageReader after(keep.filePath(relative));
            before.setAutoTransform(true);
            after.setAutoTransform(true);
            const QSize shown = before.read().size();
            if (after.read().size() != shown)
                faults << relative + QStringLiteral(": Qt shows it at another size than the source");
            if (relative.startsWith(QLatin1String("png/"))) {
                QProcess check;
                check.start(QStringLiteral("pngcheck"), {QStringLiteral("-q"), keep.filePath(relative)});
                if (!check.waitForFinished(60000) || check.exitCode() != 0)
                    faults << relative + QStringLiteral(": pngcheck: ") + QString::fromUtf8(check.readAllStandardOutput());
            }
        } else if (cleaned.contains(QStringLiteral("IFD0:Orientation"))) {
            faults << relative + QStringLiteral(": an orientation was written");
        }
        if (!profile.isUndefined()) {
            ++profiles;
            if (cleaned.value(QStringLiteral("ICC_Profile:ICC_Profile")) != profile)
                faults << relative + QStringLiteral(": ICC profile not kept byte for byte");
        }
        if (wroteExif) {
            const QJsonObject warnings = validated.value(relative);
            if (warnings.value(QStringLiteral("ExifTool:Validate")).toString() != QLatin1String("0 0 0")) // errors, warnings, minor ones (-n)
                faults << relative + QStringLiteral(": exiftool -validate: ")
                        + warnings.value(QStringLiteral("ExifTool:Validate")).toString();
            for (auto it = warnings.begin(); it != warnings.end(); ++it) {
                if (it.key().endsWith(QLatin1String(":Warning")) || it.key().endsWith(QLatin1String(":Error")))
                    faults << relative + QStringLiteral(": exiftool -validate: ") + it.value().toString();
            }
        }
        for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            const QString tag = it.key().section(QLatin1Char(':'), 1);
            if (it.key() == QLatin1String("SourceFile") || harmlessGroup(group))
                continue;
            const bool allowed = MinimalExifTags.value(group).contains(tag)
                || ((group == QLatin1String("PNG") || group.startsWith(QLatin1String("PNG-")))
                    && (PixelPngTags.contains(tag) || ColourPngTags.contains(tag)));
            if (!allowed)
                faults << relative + QStringLiteral(" kept ") + it.key();
        }
    }
    qInfo("%d files cleaned with the choices on, %d with an orientation, %d with an ICC profile", int(kept.size()),
          turned, profiles);
    QVERIFY(turned > 0 && profiles > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 60).join(QLatin1Char('\n'))));
}

// The tags the date and credit choices add, by exiftool's family-1 group.
const QMap<QString, QStringList> DateAndCreditTags = {
    {QStringLiteral("IFD0"), {QStringLiteral("Artist"), QStringLiteral("Copyright")}},
    {QStringLiteral("ExifIFD"),
     {QStringLiteral("DateTimeOriginal"), QStringLiteral("OffsetTimeOriginal"), QStringLiteral("SubSecTimeOriginal")}},
    {QStringLiteral("XMP-x"), {QStringLiteral("XMPToolkit")}},
    {QStringLiteral("XMP-dc"), {QStringLiteral("Creator"), QStringLiteral("Rights")}},
    {QStringLiteral("XMP-xmpRights"),
     {QStringLiteral("Marked"), QStringLiteral("WebStatement"), QStringLiteral("Certificate"),
      QStringLiteral("UsageTerms"), QStringLiteral("Owner")}},
};

void TestCorpus::keepingDateAndCreditKeepsThemAlone()
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        QFAIL("exiftool is not installed (Debian package libimage-exiftool-perl)");

    // One pass with both choices on, over fresh copies of the good files.
    QTemporaryDir keep;
    vantelle::CleanOptions options;
    options.choices.keepDate = true;
    options.choices.keepCredit = true;
    QStringList faults;
    QStringList kept;
    const QStringList folders = {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")};
    for (const QString &relative : files) {
        if (!folders.contains(relative.section(QLatin1Char('/'), 0, 0))
            || !vantelle::hasImageSuffix(QFile::encodeName(relative).toStdString()))
            continue;
        const QString copy = keep.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(QDir(CorpusDir).filePath(relative), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!vantelle::clean(copy.toStdString(), options).ok()) {
            faults << relative + QStringLiteral(": failed with the choices on");
            continue;
        }
        kept << relative;
        // The same pixels as cleaned without the choices (the first test
        // left the copies in work cleaned).
        const QByteArray samples = relative.startsWith(QLatin1String("webp/"))
            ? webpSamples(work.filePath(relative))
            : toolSamples(work.filePath(relative), relative.startsWith(QLatin1String("jpeg/")));
        const QByteArray samplesKept = relative.startsWith(QLatin1String("webp/"))
            ? webpSamples(copy)
            : toolSamples(copy, relative.startsWith(QLatin1String("jpeg/")));
        if (samplesKept != samples)
            faults << relative + QStringLiteral(": decodes differently with the choices on");
        // Cleaning the cleaned file with the same choices changes nothing.
        const QByteArray once = readAll(copy);
        if (!vantelle::clean(copy.toStdString(), options).ok() || readAll(copy) != once)
            faults << relative + QStringLiteral(": a second clean changed it");
    }
    QVERIFY(kept.size() > 250);

    const QStringList fields = {QStringLiteral("-ExifIFD:DateTimeOriginal"), QStringLiteral("-IFD0:Artist"),
                                QStringLiteral("-IFD0:Copyright"), QStringLiteral("-XMP-dc:Creator"),
                                QStringLiteral("-XMP-dc:Rights")};
    const QMap<QString, QJsonObject> before = exiftoolReports(CorpusDir, folders, fields);
    const QMap<QString, QJsonObject> after = exiftoolReports(keep.path(), folders, {QStringLiteral("-All")});
    const QMap<QString, QJsonObject> validated = exiftoolReports(
        keep.path(), folders, {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-error")});
    const QMap<QString, QJsonObject> validatedSource = exiftoolReports(
        work.path(), folders, {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-error")});
    QMap<QString, int> found;
    for (const QString &relative : kept) {
        const QJsonObject source = before.value(relative);
        const QJsonObject cleaned = after.value(relative);
        if (cleaned.isEmpty()) {
            faults << relative + QStringLiteral(": exiftool cannot read it");
            continue;
        }
        // What the source's Exif and XMP said is said again, the same.
        bool wrote = false;
        for (const QString &field : fields) {
            const QString key = field.mid(1);
            const QJsonValue value = source.value(key);
            // Blank and control-laden text is not carried; nor is an Exif
            // that only a PNG text chunk holds (ImageMagick's raw profile).
            if (value.isUndefined() || value.toString().trimmed().isEmpty()
                || value.toString().contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")))
                || (relative == QLatin1String("png/libavif-paris_icc_exif_xmp.png") && key.startsWith(QLatin1String("ExifIFD"))))
                continue;
            wrote = true;
            ++found[key];
            if (cleaned.value(key) != value)
                faults << relative + QStringLiteral(": %1 not kept as it was").arg(key);
        }
        for (auto it = cleaned.begin(); it != cleaned.end(); ++it) {
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            const QString tag = it.key().section(QLatin1Char(':'), 1);
            if (it.key() == QLatin1String("SourceFile") || harmlessGroup(group) || group == QLatin1String("RIFF"))
                continue;
            const bool allowed = MinimalExifTags.value(group).contains(tag) || DateAndCreditTags.value(group).contains(tag)
                || ((group == QLatin1String("PNG") || group.startsWith(QLatin1String("PNG-"))) && PixelPngTags.contains(tag));
            if (!allowed)
                faults << relative + QStringLiteral(" kept ") + it.key();
        }
        // The new Exif and XMP add no warning to what exiftool says of the
        // file cleaned without them.
        if (wrote) {
            QJsonObject warnings = validated.value(relative);
            QJsonObject plain = validatedSource.value(relative);
            for (QJsonObject *report : {&warnings, &plain}) {
                report->remove(QStringLiteral("SourceFile"));
                for (const QString &key : report->keys()) {
                    if (key.startsWith(QLatin1String("System:")) || key.startsWith(QLatin1String("File:")))
                        report->remove(key);
                }
            }
            if (warnings != plain)
                faults << relative + QStringLiteral(": exiftool -validate: ")
                        + QString::fromUtf8(QJsonDocument(warnings).toJson(QJsonDocument::Compact));
        }
    }
    qInfo("%d files cleaned with the date and credit kept; %d dates, %d artists, %d copyrights, %d XMP creators,"
          " %d XMP rights", int(kept.size()), found.value(QStringLiteral("ExifIFD:DateTimeOriginal")),
          found.value(QStringLiteral("IFD0:Artist")), found.value(QStringLiteral("IFD0:Copyright")),
          found.value(QStringLiteral("XMP-dc:Creator")), found.value(QStringLiteral("XMP-dc:Rights")));
    QVERIFY(found.value(QStringLiteral("ExifIFD:DateTimeOriginal")) > 0 && found.value(QStringLiteral("IFD0:Artist")) > 0
            && found.value(QStringLiteral("XMP-dc:Creator")) > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 60).join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestCorpus)
#include "tst_corpus.moc"
