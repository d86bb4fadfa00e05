// The engine over every file of the shared corpus of real JPEG and PNG files
// (copied first; the corpus itself is never touched): what stays is the
// source's bytes in order (an Adobe segment may be written shorter), the
// pixels decode exactly as before, exiftool finds no metadata left, and
// damaged files are cleaned or refused with their reason, never
// half-written.
#include "imageinfocleaner.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
};

// The PNG tags that describe pixels; any other PNG tag is metadata.
const QStringList PixelPngTags = {
    QStringLiteral("ImageWidth"), QStringLiteral("ImageHeight"), QStringLiteral("BitDepth"),
    QStringLiteral("ColorType"), QStringLiteral("Compression"), QStringLiteral("Filter"),
    QStringLiteral("Interlace"), QStringLiteral("Palette"), QStringLiteral("Transparency"),
    QStringLiteral("AnimationFrames"), QStringLiteral("AnimationPlays"),
};

} // namespace

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileIsCleanedLosslessly();
    void exiftoolFindsNoMetadataLeft();

private:
    QTemporaryDir work;
    QStringList files; // relative to the corpus root
};

void TestCorpus::initTestCase()
{
    if (!QFileInfo(CorpusDir).isDir())
        QSKIP("the shared corpus is not beside the source tree");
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
        const bool isStream = in.startsWith("\xFF\xD8") || in.startsWith("\x89PNG\r\n\x1A\n");

        ImageInfoCleaner cleaner;
        const int result = cleaner.cleanFileInPlace(copy, copy, true);
        const QByteArray out = readAll(copy);

        if (!hasImageSuffix(relative) || !isStream) {
            // Not an image Vantelle cleans: refused, and the file is as it was.
            if (result != -1 || out != in)
                faults << relative + QStringLiteral(": not refused, or changed");
            ++refused;
            continue;
        }
        if (DamagedFiles.contains(relative)) {
            if (result != -1 || cleaner.error() != CleanError::Damaged
                || cleaner.errorText() != DamagedFiles.value(relative) || out != in)
                faults << relative + QStringLiteral(": not refused as damaged (") + DamagedFiles.value(relative)
                        + QStringLiteral("), or changed; got: ") + cleaner.errorText();
            ++refused;
            continue;
        }
        if (result != 0) {
            faults << relative + QStringLiteral(": failed: ") + cleaner.errorText();
            continue;
        }
        ++cleaned;
        if (!isSubsequence(withoutWrittenLengths(out), in))
            faults << relative + QStringLiteral(": output holds bytes not taken in order from the source");
        if (cleaner.bytesRemoved() != in.size() - out.size())
            faults << relative + QStringLiteral(": wrong count of removed bytes");

        const bool jpeg = in.startsWith("\xFF\xD8");
        const bool hasSbit = in.contains("sBIT");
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
    // Only the files that were cleaned: the five image suffixes (other
    // suffixes such as .mpo are left alone by design).
    QStringList arguments = {QStringLiteral("-j"), QStringLiteral("-G0"), QStringLiteral("-a"),
                             QStringLiteral("-u"), QStringLiteral("-q"), QStringLiteral("-q"),
                             QStringLiteral("-r")};
    for (const char *suffix : {"jpg", "jpeg", "jpe", "jfif", "png"})
        arguments << QStringLiteral("-ext") << QString::fromLatin1(suffix);
    arguments << work.filePath(QStringLiteral("jpeg")) << work.filePath(QStringLiteral("png"));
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
                || it.key() == QLatin1String("File:Comment")
                || (group == QLatin1String("PNG") && !PixelPngTags.contains(tag));
            if (leaked)
                leaks << file + QStringLiteral(" ") + it.key();
        }
    }
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.mid(0, 40).join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestCorpus)
#include "tst_corpus.moc"
