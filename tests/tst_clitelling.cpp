// vantelle-clean --dry-run --verbose, run as a program: what each file
// gives away, checked against exiftool as an independent reader on the
// corpus and on a photo exiftool writes every telling field into.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run clean(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    return runProgram(QStringLiteral(VANTELLE_CLEAN), arguments, input);
}

// The -nv listing as file -> its lines after the name ("  APP1 Exif ...",
// "  GPS position: ..."), the file's name as printed.
QMap<QString, QStringList> listings(const QByteArray &out)
{
    QMap<QString, QStringList> files;
    QString current;
    for (const QByteArray &line : out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.isEmpty())
            continue;
        if (!text.startsWith(QLatin1String("  "))) {
            current = text;
            files[current];
        } else if (!current.isEmpty()) {
            files[current] << text;
        }
    }
    return files;
}

// "  Camera model: X" -> X; a null string when the field is not listed.
QString field(const QStringList &lines, const QString &name)
{
    const QString prefix = QStringLiteral("  ") + name + QStringLiteral(": ");
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}

// "48.858300 N, 2.294500 E" as signed degrees; a side not known ("N or
// S", "E or W") is taken as positive.
bool position(const QString &text, double &latitude, double &longitude)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d+\\.\\d{6}) ([NS]|N or S), (\\d+\\.\\d{6}) ([EW]|E or W)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    latitude = m.captured(1).toDouble() * (m.captured(2) == QLatin1String("S") ? -1 : 1);
    longitude = m.captured(3).toDouble() * (m.captured(4) == QLatin1String("W") ? -1 : 1);
    return true;
}

// exiftool's report of the Exif fields compared, numbers as numbers (-n).
QJsonArray exiftoolReport(const QStringList &paths)
{
    QStringList arguments = {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-q"),
                             QStringLiteral("-r"), QStringLiteral("-ext"), QStringLiteral("jpg"),
                             QStringLiteral("-ext"), QStringLiteral("jpeg"), QStringLiteral("-ext"),
                             QStringLiteral("png"), QStringLiteral("-ext"), QStringLiteral("webp"),
                             QStringLiteral("-ext"), QStringLiteral("heic"), QStringLiteral("-ext"),
                             QStringLiteral("heif"), QStringLiteral("-ext"), QStringLiteral("hif"),
                             QStringLiteral("-ext"), QStringLiteral("avif"), QStringLiteral("-EXIF:GPSLatitude"),
                             QStringLiteral("-EXIF:GPSLatitudeRef"), QStringLiteral("-EXIF:GPSLongitude"),
                             QStringLiteral("-EXIF:GPSLongitudeRef"), QStringLiteral("-EXIF:DateTimeOriginal"),
                             QStringLiteral("-EXIF:ModifyDate"), QStringLiteral("-EXIF:Make"),
                             QStringLiteral("-EXIF:Model")};
    const Run run = runProgram(QStringLiteral("exiftool"), arguments + paths);
    return QJsonDocument::fromJson(run.out).array();
}

QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : value.isDouble() ? QString::number(value.toDouble()) : QString();
}

// "2023:06:14 18:22:05" as the listing shows it: "2023-06-14 18:22:05".
QString dateShown(QString date)
{
    if (date.size() >= 10 && date.at(4) == QLatin1Char(':') && date.at(7) == QLatin1Char(':')) {
        date[4] = QLatin1Char('-');
        date[7] = QLatin1Char('-');
    }
    return date;
}

} // namespace

class TestCliTelling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void corpusFieldsMatchExiftool();
    void madePhotoShowsEveryField();
    void verboseOnlyAddsLines();
    void downloadNotesShownNotKept();

private:
    QTemporaryDir tmp;
};

void TestCliTelling::initTestCase()
{
    QVERIFY(tmp.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        QFAIL("exiftool is needed (libimage-exiftool-perl)");
}

// Every corpus file with a plain Exif (JPEG APP1, PNG eXIf, WebP EXIF, the
// HEIF Exif item) shows the GPS position to 1e-5 degrees, the date taken,
// make and model as exiftool reads them. Exif only in a compressed PNG text
// chunk is out of reach (no zlib); a HEIF file that is refused lists nothing.
void TestCliTelling::corpusFieldsMatchExiftool()
{
    const QString corpus = QStringLiteral(VANTELLE_CORPUS_DIR);
    const QStringList folders = {corpus + QStringLiteral("/jpeg"), corpus + QStringLiteral("/png"),
                                 corpus + QStringLiteral("/webp"), corpus + QStringLiteral("/heif")};
    const Run run = clean(QStringList{QStringLiteral("-nvq")} + folders);
    QVERIFY(run.status == 0 || run.status == 1);
    const QString refusals = QString::fromUtf8(run.err);
    const QMap<QString, QStringList> files = listings(run.out);
    int positions = 0;
    int compared = 0;
    for (const QJsonValue &entry : exiftoolReport(folders)) {
        const QJsonObject report = entry.toObject();
        const QString path = QFileInfo(report.value(QStringLiteral("SourceFile")).toString()).absoluteFilePath();
        if (!files.contains(path)) {
            // Only a refused HEIF file may be missing from the listing.
            QVERIFY2(refusals.contains(path + QStringLiteral(": not cleaned: ")), qPrintable(path));
            continue;
        }
        const QStringList lines = files.value(path);
        const bool plainExif = std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QLatin1String("  APP1 Exif ")) || line.startsWith(QLatin1String("  eXIf "))
                || line.startsWith(QLatin1String("  EXIF ")) || line.startsWith(QLatin1String("  item Exif "));
        });
        if (!plainExif)
            continue;
        ++compared;
        const QByteArray where = path.toUtf8();
        const QString make = textOf(report.value(QStringLiteral("Make")));
        const QString model = textOf(report.value(QStringLiteral("Model")));
        QString taken = textOf(report.value(QStringLiteral("DateTimeOriginal")));
        if (taken.isEmpty())
            taken = textOf(report.value(QStringLiteral("ModifyDate")));
        QVERIFY2(field(lines, QStringLiteral("Camera make")) == (make.isEmpty() ? QString() : make), where);
        QVERIFY2(field(lines, QStringLiteral("Camera model")) == (model.isEmpty() ? QString() : model), where);
        QVERIFY2(field(lines, QStringLiteral("Date taken")) == (taken.isEmpty() ? QString() : dateShown(taken)), where);

        const QJsonValue latitude = report.value(QStringLiteral("GPSLatitude"));
        const QJsonValue longitude = report.value(QStringLiteral("GPSLongitude"));
        double shownLatitude = 0;
        double shownLongitude = 0;
        const bool shown = position(field(lines, QStringLiteral("GPS position")), shownLatitude, shownLongitude);
        if (!latitude.isDouble() || !longitude.isDouble()) {
            QVERIFY2(!shown, where);
            continue;
        }
        ++positions;
        const QString north = report.value(QStringLiteral("GPSLatitudeRef")).toString();
        const QString east = report.value(QStringLiteral("GPSLongitudeRef")).toString();
        const double sign = north == QLatin1String("S") ? -1 : 1;
        const double eastSign = east == QLatin1String("W") ? -1 : 1;
        QVERIFY2(shown, where);
        // Without its reference, exiftool gives the bare degrees, and the
        // listing says the side is not known.
        QVERIFY2(field(lines, QStringLiteral("GPS position")).contains(QLatin1String(" N or S,")) == north.isEmpty(), where);
        QVERIFY2(field(lines, QStringLiteral("GPS position")).endsWith(QLatin1String(" E or W")) == east.isEmpty(), where);
        QVERIFY2(qAbs(shownLatitude - sign * latitude.toDouble()) < 1e-5, where);
        QVERIFY2(qAbs(shownLongitude - eastSign * longitude.toDouble()) < 1e-5, where);
    }
    // The corpus holds phones and cameras with positions; none may slip by unseen.
    QVERIFY(compared > 0);
    QVERIFY(positions > 0);
}

// exiftool writes GPS, serial numbers, lens, owner, artist, XMP creator
// and IPTC by-line into a corpus photo; -nv shows each, and an artist with
// an escape sequence and a byte that is no UTF-8 shows escaped.
void TestCliTelling::madePhotoShowsEveryField()
{
    const QString photo = tmp.filePath(QStringLiteral("made.jpg"));
    QVERIFY(QFile::copy(QStringLiteral(VANTELLE_CORPUS_DIR "/jpeg/exifsamples-Canon_40D.jpg"), photo));
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);
    const QString artist = QStringLiteral("Jane \x1b[31mRoe");
    const Run written = runProgram(QStringLiteral("exiftool"),
        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-GPSLatitude=48.8583"),
         QStringLiteral("-GPSLatitudeRef=S"), QStringLiteral("-GPSLongitude=2.2945"),
         QStringLiteral("-GPSLongitudeRef=W"), QStringLiteral("-GPSAltitude=12.5"), QStringLiteral("-GPSAltitudeRef#=1"),
         QStringLiteral("-GPSDateStamp=2023:06:14"), QStringLiteral("-GPSTimeStamp=16:22:05"),
         QStringLiteral("-SerialNumber=SN-4711"), QStringLiteral("-LensModel=EF-S 17-85"),
         QStringLiteral("-LensSerialNumber=L-0815"), QStringLiteral("-OwnerName=Jane Roe"),
         QStringLiteral("-Artist=") + artist, QStringLiteral("-Copyright=(c) Jane Roe"),
         QStringLiteral("-XMP-dc:Creator=Jane XMP"), QStringLiteral("-IPTC:By-line=Jane IPTC"),
         QStringLiteral("-IPTC:City=Paris"), QStringLiteral("-IPTC:Country-PrimaryLocationName=France"),
         QStringLiteral("-IPTC:Keywords=cat"), QStringLiteral("-IPTC:Keywords+=sofa"),
         QStringLiteral("-XMP-xmp:CreatorTool=Phone Tool"), photo});
    QCOMPARE(written.status, 0);

    const Run run = clean({QStringLiteral("-nv"), photo});
    QCOMPARE(run.status, 0);
    QVERIFY(!run.out.contains('\x1b'));
    const QStringList lines = listings(run.out).value(photo);
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("GPS position"), QStringLiteral("48.858300 S, 2.294500 W")},
        {QStringLiteral("GPS altitude"), QStringLiteral("12.5 m below sea level")},
        {QStringLiteral("GPS time"), QStringLiteral("2023-06-14 16:22:05 UTC")},
        {QStringLiteral("Date taken"), QStringLiteral("2008-05-30 15:56:01")},
        {QStringLiteral("Camera make"), QStringLiteral("Canon")},
        {QStringLiteral("Camera model"), QStringLiteral("Canon EOS 40D")},
        {QStringLiteral("Camera serial"), QStringLiteral("SN-4711")},
        {QStringLiteral("Lens model"), QStringLiteral("EF-S 17-85")},
        {QStringLiteral("Lens serial"), QStringLiteral("L-0815")},
        {QStringLiteral("Owner"), QStringLiteral("Jane Roe")},
        {QStringLiteral("Artist"), QStringLiteral("Jane \\x1b[31mRoe")},
        {QStringLiteral("Creator"), QStringLiteral("Jane XMP")},
        {QStringLiteral("By-line"), QStringLiteral("Jane IPTC")},
        {QStringLiteral("Copyright"), QStringLiteral("(c) Jane Roe")},
        {QStringLiteral("City"), QStringLiteral("Paris")},
        {QStringLiteral("Country"), QStringLiteral("France")},
        {QStringLiteral("Keywords"), QStringLiteral("cat; sofa")},
        {QStringLiteral("Creator tool"), QStringLiteral("Phone Tool")},
    };
    for (const auto &pair : expected)
        QCOMPARE(field(lines, pair.first), pair.second);

    // Without its references, the position is still shown, its side not known.
    const QString noRefs = tmp.filePath(QStringLiteral("norefs.jpg"));
    QVERIFY(QFile::copy(photo, noRefs));
    QCOMPARE(runProgram(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                     QStringLiteral("-GPSLatitudeRef="), QStringLiteral("-GPSLongitudeRef="),
                                                     noRefs}).status,
             0);
    QCOMPARE(field(listings(clean({QStringLiteral("-nv"), noRefs}).out).value(noRefs), QStringLiteral("GPS position")),
             QStringLiteral("48.858300 N or S, 2.294500 E or W"));

    // A cleaned copy tells nothing more.
    const QString out = tmp.filePath(QStringLiteral("out"));
    QCOMPARE(clean({QStringLiteral("-q"), QStringLiteral("-o"), out, photo}).status, 0);
    const Run after = clean({QStringLiteral("-nvq"), out + QStringLiteral("/made.jpg")});
    QCOMPARE(after.status, 0);
    QCOMPARE(listings(after.out).value(out + QStringLiteral("/made.jpg")),
             QStringList{QStringLiteral("  total                                  0 bytes in 0 parts")});
}

// Without -v the listing is as it was; -v only adds the field lines after
// each file's total, also for standard input; and it needs --dry-run.
void TestCliTelling::verboseOnlyAddsLines()
{
    const QString photo = QStringLiteral(VANTELLE_CORPUS_DIR "/jpeg/exiftool-Google.jpg");
    const Run plain = clean({QStringLiteral("-n"), photo});
    const Run verbose = clean({QStringLiteral("--dry-run"), QStringLiteral("--verbose"), photo});
    QCOMPARE(plain.status, 0);
    QCOMPARE(verbose.status, 0);
    const QList<QByteArray> plainLines = plain.out.split('\n');
    const QList<QByteArray> verboseLines = verbose.out.split('\n');
    const qsizetype total = plainLines.size() - 2; // the file's total line, before the summary and the end
    QVERIFY(plainLines.at(total - 1).startsWith("  total "));
    QCOMPARE(verboseLines.mid(0, total), plainLines.mid(0, total));
    QCOMPARE(verboseLines.mid(verboseLines.size() - 2), plainLines.mid(plainLines.size() - 2));
    QVERIFY(verboseLines.at(total).startsWith("  GPS position: 40.400069 N, 3.714647 W"));

    QFile file(photo);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Run piped = clean({QStringLiteral("-nv"), QStringLiteral("-")}, file.readAll());
    QCOMPARE(piped.status, 0);
    QVERIFY(piped.out.contains("\n  Camera model: Pixel 8 Pro\n"));

    const Run misused = clean({QStringLiteral("-v"), QStringLiteral("-i"), photo});
    QCOMPARE(misused.status, 2);
    QVERIFY(misused.err.contains("--verbose goes with --dry-run"));
}

// A photo a browser saved: -nv shows where it came from, escaped, and a
// cleaned copy keeps the user's own attribute but none of those notes.
void TestCliTelling::downloadNotesShownNotKept()
{
#if defined(__linux__)
    const QString photo = tmp.filePath(QStringLiteral("saved.jpg"));
    QVERIFY(QFile::copy(QStringLiteral(VANTELLE_CORPUS_DIR "/jpeg/exifsamples-Canon_40D.jpg"), photo));
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray path = QFile::encodeName(photo);
    const auto set = [&path](const char *name, const QByteArray &value) {
        return ::setxattr(path.constData(), name, value.constData(), std::size_t(value.size()), 0) == 0;
    };
    if (!set("user.xdg.comment", "mine"))
        QSKIP("this filesystem keeps no user extended attributes");
    QVERIFY(set("user.xdg.origin.url", "https://photos.example.com/\x1b[2Jp/IMG_0042.jpg"));
    QVERIFY(set("user.xdg.referrer.url", "https://www.example.org/album?id=7"));
    QVERIFY(set("user.xdg.publisher", "wget"));

    const Run run = clean({QStringLiteral("-nv"), photo});
    QCOMPARE(run.status, 0);
    QVERIFY(!run.out.contains('\x1b'));
    const QStringList lines = listings(run.out).value(photo);
    QCOMPARE(field(lines, QStringLiteral("Downloaded from")), QStringLiteral("https://photos.example.com/\\x1b[2Jp/IMG_0042.jpg"));
    QCOMPARE(field(lines, QStringLiteral("Linked from")), QStringLiteral("https://www.example.org/album?id=7"));
    QCOMPARE(field(lines, QStringLiteral("Origin note \"user.xdg.publisher\"")), QStringLiteral("wget"));

    const QString out = tmp.filePath(QStringLiteral("saved-out"));
    QCOMPARE(clean({QStringLiteral("-q"), QStringLiteral("-o"), out, photo}).status, 0);
    const QByteArray copy = QFile::encodeName(out + QStringLiteral("/saved.jpg"));
    char names[4096] = {};
    const ssize_t length = ::listxattr(copy.constData(), names, sizeof names);
    QCOMPARE(QByteArray(names, int(qMax<ssize_t>(length, 0))), QByteArray("user.xdg.comment", 17));
#else
    QSKIP("extended attributes are read on Linux");
#endif
}

QTEST_GUILESS_MAIN(TestCliTelling)
#include "tst_clitelling.moc"
