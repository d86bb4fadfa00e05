// HEIF and AVIF files cleaned by the file job, checked by independent
// tools: every corpus file that is cleaned, and files made here with
// heif-enc (HEIC with alpha and a thumbnail, 10-bit HEIC, AVIF with alpha
// and a thumbnail), each also with Exif, GPS and XMP added by exiftool.
// heif-convert decodes every top-level image (with its alpha, depth and
// other auxiliary images) to the same samples before and after, heif-info
// lists the same images with the same properties less the thumbnails and
// the metadata, exiftool finds no Exif, GPS or XMP and no warning the source
// did not have. Refused files are left byte for byte as they were.
#include "cleanjob.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString CorpusDir = QStringLiteral(VANTELLE_CORPUS_DIR);

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(300000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// heif-info's listing without what cleaning removes: the thumbnail lines,
// the metadata list of each image, and the colour profile line (an ICC
// profile goes; "prof" becomes "nclx" or "no").
QString imagesAndProperties(const QString &path)
{
    const Run info = run(QStringLiteral("heif-info"), {path});
    QStringList kept;
    bool inMetadata = false;
    for (const QString &line : QString::fromUtf8(info.out).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("metadata:")) {
            inMetadata = true;
            continue;
        }
        if (inMetadata && line.startsWith(QLatin1String("  ")))
            continue;
        inMetadata = false;
        if (!line.trimmed().startsWith(QLatin1String("thumbnail:"))
            && !line.trimmed().startsWith(QLatin1String("color profile:")))
            kept << line;
    }
    return QString::number(info.exitCode) + QLatin1Char('\n') + kept.join(QLatin1Char('\n'));
}

// The samples of every image heif-convert writes (top-level images and
// their auxiliary images), by file name. PNG (suffix "png"): RGB, through
// pngtopam, since heif-convert copies the Exif, XMP and ICC profile into
// its PNG files; the last line says when libpng refused to write a profile
// (some profiles in the corpus are ones libpng rejects). Y4M ("y4m"): the
// decoded planes as they are, before any conversion.
QString decodedSamples(const QString &path, const QString &folder, const QString &suffix)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const Run convert = run(QStringLiteral("heif-convert"),
                            {QStringLiteral("--with-aux"), QStringLiteral("--quiet"), path,
                             QDir(folder).filePath(QStringLiteral("image.") + suffix)});
    QStringList lines{QStringLiteral("heif-convert exit %1").arg(convert.exitCode)};
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QByteArray samples = readAll(QDir(folder).filePath(name));
        if (suffix == QLatin1String("png"))
            samples = run(QStringLiteral("pngtopam"), {QStringLiteral("-alphapam"), QDir(folder).filePath(name)}).out;
        lines << name + QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(samples, QCryptographicHash::Sha256).toHex());
    }
    if (convert.err.contains("libpng error") && convert.err.contains("profile"))
        lines << QStringLiteral("libpng refused the profile");
    return lines.join(QLatin1Char('\n'));
}

// The colour profile lines of heif-info that name an ICC profile.
QStringList iccProfiles(const QString &path)
{
    const Run info = run(QStringLiteral("heif-info"), {path});
    QStringList found;
    for (const QString &line : QString::fromUtf8(info.out).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("color profile: prof") || trimmed == QLatin1String("color profile: rICC"))
            found << trimmed;
    }
    return found;
}

// exiftool's warnings of -validate, one per line.
QStringList validationWarnings(const QString &path)
{
    const Run validate = run(QStringLiteral("exiftool"),
                             {QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a"),
                              QStringLiteral("-s3"), path});
    QStringList warnings = QString::fromUtf8(validate.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    warnings.removeAll(QStringLiteral("OK"));
    warnings.removeIf([](const QString &line) { return line.endsWith(QLatin1String("Warning")) || line.endsWith(QLatin1String("Warnings")); });
    return warnings;
}

// Every tag exiftool finds that is metadata: Exif (and maker notes), GPS,
// XMP, IPTC, the ICC profile.
QStringList metadataTags(const QString &path)
{
    const Run tags = run(QStringLiteral("exiftool"),
                         {QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G0:1"), QStringLiteral("-u"), path});
    QStringList found;
    const QJsonArray reports = QJsonDocument::fromJson(tags.out).array();
    for (const QJsonValue &value : reports) {
        const QJsonObject report = value.toObject();
        for (auto it = report.begin(); it != report.end(); ++it) {
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            const bool metadata = group.startsWith(QLatin1String("EXIF")) || group.startsWith(QLatin1String("XMP"))
                || group.startsWith(QLatin1String("IPTC")) || group.startsWith(QLatin1String("MakerNotes"))
                || group.startsWith(QLatin1String("ICC_Profile"))
                || it.key().contains(QLatin1String("GPS"));
            if (metadata)
                found << it.key();
        }
    }
    return found;
}

// The corpus files refused, and why (the same table as the core's test).
const QMap<QString, QString> RefusedFiles = {
    {QStringLiteral("heif/libavif-draw_points_idat_metasize0.avif"), QStringLiteral("not cleaned: meta box without a 32-bit size")},
    {QStringLiteral("heif/libheif-lightning_mini.heif"), QStringLiteral("not cleaned: no meta box")},
    {QStringLiteral("heif/linku-star-8bpc-with-alpha.avifs"), QStringLiteral("damaged: auxl reference names an unknown item")},
    {QStringLiteral("bad/libheif-uaf_heif_context.h_117_1.heic"), QStringLiteral("damaged: auxl reference names an unknown item")},
    {QStringLiteral("bad/pillowheif-truncated.heic"), QStringLiteral("damaged: mdat box runs past the end of the file")},
    {QStringLiteral("bad/libheif-github_44.heic"), QStringLiteral("not cleaned: meta box version 32")},
};

} // namespace

class TestHeifTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanedFilesShowTheSameImages_data();
    void cleanedFilesShowTheSameImages();
    void refusedFilesStayAsTheyWere();

private:
    QTemporaryDir work;
    QStringList files; // relative to work
};

void TestHeifTools::initTestCase()
{
    for (const char *tool : {"heif-convert", "heif-info", "exiftool", "pngtopam", "convert"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh test)").arg(QLatin1String(tool))));
    }
    QVERIFY(work.isValid());
    // The files heif-enc made when the test was built (tests/make-heif-files.sh),
    // copied.
    const QString madeOnce = QStringLiteral(VANTELLE_HEIF_FILES);
    QVERIFY2(QFileInfo::exists(madeOnce + QStringLiteral(".stamp")),
             qPrintable(QStringLiteral("no files made in %1: build the target heif_files").arg(madeOnce)));
    const QString made = work.filePath(QStringLiteral("made"));
    QVERIFY(QDir().mkpath(made));
    for (const char *name : {"alpha-thumbnail.heic", "ten-bit.heic", "alpha-thumbnail.avif"}) {
        for (const QString &file : {QString::fromLatin1(name), QStringLiteral("tagged-") + QLatin1String(name)}) {
            QVERIFY2(QFile::copy(QDir(madeOnce).filePath(file), QDir(made).filePath(file)), qPrintable(file));
            QFile::setPermissions(QDir(made).filePath(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            files << QStringLiteral("made/") + file;
        }
    }

    // The corpus files, copied.
    QDirIterator it(QDir(CorpusDir).filePath(QStringLiteral("heif")), QDir::Files);
    while (it.hasNext()) {
        const QString relative = QDir(CorpusDir).relativeFilePath(it.next());
        const QString copy = work.filePath(relative);
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(QDir(CorpusDir).filePath(relative), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!RefusedFiles.contains(relative))
            files << relative;
    }
    files.sort();
    QVERIFY(files.size() >= 35);
}

void TestHeifTools::cleanedFilesShowTheSameImages_data()
{
    QTest::addColumn<QString>("relative");
    for (const QString &relative : files)
        QTest::newRow(qPrintable(relative)) << relative;
}

// One row per file: a large photo takes heif-convert seconds to decode.
void TestHeifTools::cleanedFilesShowTheSameImages()
{
    QFETCH(QString, relative);
    const QString path = work.filePath(relative);
    const QString decoded = work.filePath(QStringLiteral("decoded"));
    const QString before = imagesAndProperties(path);
    const QString samples = decodedSamples(path, decoded, QStringLiteral("png"));
    // When libpng refuses the profile, the decoded planes are compared instead.
    const bool pngRefused = samples.endsWith(QLatin1String("libpng refused the profile"));
    const QString planes = pngRefused ? decodedSamples(path, decoded, QStringLiteral("y4m")) : QString();
    const QStringList warnings = validationWarnings(path);
    const bool hadMetadata = !metadataTags(path).isEmpty();

    const vantelle::CleanResult result = vantelle::clean(path.toStdString(), vantelle::CleanOptions());
    QVERIFY2(result.ok(), result.reason().c_str());
    QCOMPARE(imagesAndProperties(path), before);
    QCOMPARE(iccProfiles(path), QStringList());
    const QString after = decodedSamples(path, decoded, QStringLiteral("png"));
    if (pngRefused) {
        QCOMPARE(decodedSamples(path, decoded, QStringLiteral("y4m")), planes);
        // Without its profile the picture is written.
        QVERIFY2(after.startsWith(QLatin1String("heif-convert exit 0")) && after.contains(QLatin1String(".png "))
                     && !after.contains(QLatin1String("libpng")),
                 qPrintable(after));
    } else {
        QCOMPARE(after, samples);
    }
    for (const QString &warning : validationWarnings(path))
        QVERIFY2(warnings.contains(warning), qPrintable(QStringLiteral("exiftool -validate: ") + warning));
    QCOMPARE(metadataTags(path), QStringList());
    // The tagged files must have had something to remove, or they test nothing.
    if (relative.startsWith(QLatin1String("made/tagged-")))
        QVERIFY(hadMetadata);
}

void TestHeifTools::refusedFilesStayAsTheyWere()
{
    QTemporaryDir refused;
    int folder = 0;
    for (auto it = RefusedFiles.begin(); it != RefusedFiles.end(); ++it) {
        // Each alone in its folder, so that any file written beside it shows.
        const QString copy = refused.filePath(QString::number(++folder) + QLatin1Char('/') + QFileInfo(it.key()).fileName());
        QDir().mkpath(QFileInfo(copy).path());
        QVERIFY(QFile::copy(QDir(CorpusDir).filePath(it.key()), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray in = readAll(copy);
        const vantelle::CleanResult result = vantelle::clean(copy.toStdString(), vantelle::CleanOptions());
        QVERIFY2(!result.ok(), qPrintable(it.key()));
        QCOMPARE(QString::fromStdString(result.reason()), it.value());
        QVERIFY2(readAll(copy) == in, qPrintable(it.key() + QStringLiteral(" changed")));
        QCOMPARE(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy).fileName()});
    }
}

QTEST_MAIN(TestHeifTools)
#include "tst_heiftools.moc"
