// vantelle-clean, run as a program on real folder trees: what it cleans,
// where the copies go, how it reports failures, and its usage errors.
#include "testimages.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void outputMirrorsTheSearchedTree();
    void namedFilesGoStraightIntoTheOutput();
    void existingCopiesNeedForce();
    void depthLimitsTheSearch_data();
    void depthLimitsTheSearch();
    void outputInsideTheSearchedFolderIsNotSearched();
    void inPlaceKeepsTimesUnlessAskedNotTo();
    void failuresAreToldApart_data();
    void failuresAreToldApart();
    void awkwardNamesWork();

    void anyJobCountGivesTheSameResult();
    void dryRunListsWhatWouldGoAndWritesNothing();
    void pipeCleansStandardInput_data();
    void pipeCleansStandardInput();
    void noProgressLineWithoutATerminal();
    void mixedBatchIsCleanedOrReported();
    void fullTargetFolderLosesNothing();

private:
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
            QByteArray *rawOutput = nullptr);
    void makeTree();

    QTemporaryDir tmp;
    QString root;
};

Run TestCli::run(const QStringList &arguments, const QByteArray &input, QByteArray *rawOutput)
{
    QProcess process;
    process.setWorkingDirectory(root);
    process.start(QStringLiteral(VANTELLE_CLEAN), arguments);
    process.write(input);
    process.closeWriteChannel();
    Run result;
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    if (rawOutput)
        *rawOutput = out;
    result.out = QString::fromUtf8(out);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestCli::init()
{
    QVERIFY(tmp.isValid());
    root = tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction())
        + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(root));
}

// pics/ with nested, hidden and awkward entries and a link back to itself.
void TestCli::makeTree()
{
    QVERIFY(writeFile(root + "/pics/a.JPG", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/2020/b.png", DirtyPng));
    QVERIFY(writeFile(root + "/pics/2020/trip/c.jpeg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/x.jpg/d.jfif", DirtyJpeg)); // a folder named like an image
    QVERIFY(writeFile(root + "/pics/.hidden/e.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/.f.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/notes.txt", "not an image"));
    QVERIFY(QFile::link(root + "/pics", root + "/pics/2020/loop"));
}

void TestCli::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("no_mode") << QStringList{"pics"};
    QTest::newRow("both_modes") << QStringList{"-i", "-o", "out", "pics"};
    QTest::newRow("no_path") << QStringList{"-i"};
    QTest::newRow("output_without_folder") << QStringList{"pics", "-o"};
    QTest::newRow("depth_zero") << QStringList{"-i", "-d", "0", "pics"};
    QTest::newRow("depth_not_a_number") << QStringList{"-i", "--depth", "two", "pics"};
    QTest::newRow("unknown_option") << QStringList{"-i", "--colour", "pics"};
    QTest::newRow("leading_dash_name_without_double_dash") << QStringList{"-i", "-a.jpg"};
}

void TestCli::usageErrorsTouchNothing()
{
    QFETCH(QStringList, arguments);
    makeTree();
    const QStringList before = filesBelow(root);
    const Run result = run(arguments);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains("usage: vantelle-clean"), qPrintable(result.err));
    QCOMPARE(filesBelow(root), before);
    QCOMPARE(readAll(root + "/pics/a.JPG"), DirtyJpeg);
}

void TestCli::outputMirrorsTheSearchedTree()
{
    makeTree();
    const Run result = run({"--output", "out", "pics"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QString());
    QCOMPARE(filesBelow(root + "/out"),
             (QStringList{"2020/b.png", "2020/trip/c.jpeg", "a.JPG", "x.jpg/d.jfif"}));
    QCOMPARE(readAll(root + "/out/a.JPG"), CleanJpeg);
    QCOMPARE(readAll(root + "/out/2020/b.png"), CleanPng);
    QCOMPARE(readAll(root + "/pics/a.JPG"), DirtyJpeg); // sources untouched
    const qint64 removed = 3 * (DirtyJpeg.size() - CleanJpeg.size()) + DirtyPng.size() - CleanPng.size();
    QCOMPARE(result.out, QStringLiteral("4 files: 4 cleaned, 0 failed, %1 bytes removed\n").arg(removed));
}

void TestCli::namedFilesGoStraightIntoTheOutput()
{
    makeTree();
    const Run result = run({"-o", "out", "pics/2020/trip/c.jpeg", root + "/pics/2020/b.png"});
    QCOMPARE(result.status, 0);
    QCOMPARE(filesBelow(root + "/out"), (QStringList{"b.png", "c.jpeg"}));
}

void TestCli::existingCopiesNeedForce()
{
    makeTree();
    QCOMPARE(run({"-o", "out", "pics"}).status, 0);
    QVERIFY(writeFile(root + "/out/a.JPG", "kept"));

    const Run again = run({"-o", "out", "pics"});
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err.count("target exists"), 4);
    QVERIFY(again.out.startsWith("4 files: 0 cleaned, 4 failed, 0 bytes removed"));
    QCOMPARE(readAll(root + "/out/a.JPG"), QByteArray("kept"));

    const Run forced = run({"-o", "out", "--force", "-q", "pics"});
    QCOMPARE(forced.status, 0);
    QCOMPARE(forced.out, QString()); // quiet
    QCOMPARE(readAll(root + "/out/a.JPG"), CleanJpeg);
}

void TestCli::depthLimitsTheSearch_data()
{
    QTest::addColumn<QString>("depth");
    QTest::addColumn<QStringList>("copies");
    QTest::newRow("one_level") << "1" << QStringList{"a.JPG"};
    QTest::newRow("two_levels") << "2" << QStringList{"2020/b.png", "a.JPG", "x.jpg/d.jfif"};
}

void TestCli::depthLimitsTheSearch()
{
    QFETCH(QString, depth);
    QFETCH(QStringList, copies);
    makeTree();
    QCOMPARE(run({"-o", "out", "-d", depth, "pics"}).status, 0);
    QCOMPARE(filesBelow(root + "/out"), copies);
}

void TestCli::outputInsideTheSearchedFolderIsNotSearched()
{
    makeTree();
    QCOMPARE(run({"-o", "pics/clean", "pics"}).status, 0);
    const Run again = run({"-o", "pics/clean", "-f", "pics"});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.startsWith("4 files: 4 cleaned"), qPrintable(again.out));
    QCOMPARE(filesBelow(root + "/pics/clean").size(), 4);
}

void TestCli::inPlaceKeepsTimesUnlessAskedNotTo()
{
    makeTree();
    const QString kept = root + "/pics/a.JPG";
    const QString touched = root + "/pics/2020/b.png";
    for (const QString &path : {kept, touched}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
    }

    QCOMPARE(run({"-i", "pics/a.JPG"}).status, 0);
    QCOMPARE(run({"-i", "--no-keep-mtime", "pics/2020/b.png"}).status, 0);
    QCOMPARE(readAll(kept), CleanJpeg);
    QCOMPARE(readAll(touched), CleanPng);
    QCOMPARE(QFileInfo(kept).lastModified().toSecsSinceEpoch(), 1500000000);
    QVERIFY(QFileInfo(touched).lastModified().toSecsSinceEpoch() > 1500000000);
}

void TestCli::failuresAreToldApart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    QTest::newRow("not_found") << QStringList{"-i", "gone.jpg"} << "gone.jpg: not found";
    QTest::newRow("unsupported_type") << QStringList{"-i", "pics/notes.txt"}
                                      << "pics/notes.txt: unsupported type";
    QTest::newRow("not_a_stream") << QStringList{"-i", "text.png"} << "text.png: not a JPEG or PNG stream";
    QTest::newRow("cannot_create_folder") << QStringList{"-o", "pics/notes.txt/out", "pics/a.JPG"}
                                          << "pics/a.JPG: cannot create folder";
    QTest::newRow("cannot_write") << QStringList{"-o", "blocked", "-f", "pics/a.JPG"}
                                  << "pics/a.JPG: cannot write: ";
}

void TestCli::failuresAreToldApart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    makeTree();
    QVERIFY(writeFile(root + "/text.png", "hello"));
    QVERIFY(QDir().mkpath(root + "/blocked/a.JPG")); // a folder where the copy should go

    const Run result = run(arguments);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.startsWith(line), qPrintable(result.err));
    QCOMPARE(result.err.count('\n'), 1);
    QCOMPARE(result.out, QStringLiteral("1 file: 0 cleaned, 1 failed, 0 bytes removed\n"));
    QCOMPARE(readAll(root + "/text.png"), QByteArray("hello"));
    QCOMPARE(readAll(root + "/pics/a.JPG"), DirtyJpeg);
}

void TestCli::awkwardNamesWork()
{
    const QStringList names = {"-leading dash.jpg", "with  spaces .png", "照片 旅行.jpeg",
                               QString(200, QLatin1Char('n')) + ".jpg"};
    for (const QString &name : names)
        QVERIFY(writeFile(root + "/" + name, name.endsWith("png") ? DirtyPng : DirtyJpeg));

    const Run result = run(QStringList{"-i", "--"} + names);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith("4 files: 4 cleaned"), qPrintable(result.out + result.err));
    for (const QString &name : names)
        QCOMPARE(readAll(root + "/" + name), name.endsWith("png") ? CleanPng : CleanJpeg);
}

void TestCli::anyJobCountGivesTheSameResult()
{
    // Enough files that the workers interleave, some of which fail.
    for (int i = 0; i < 60; ++i) {
        const QString dir = root + QStringLiteral("/pics/d%1/").arg(i % 7);
        QVERIFY(writeFile(dir + QStringLiteral("p%1.jpg").arg(i), i % 10 == 3 ? QByteArray("broken") : DirtyJpeg));
        QVERIFY(writeFile(dir + QStringLiteral("q%1.png").arg(i), DirtyPng));
    }
    const Run one = run({"-j", "1", "-o", "out1", "pics"});
    const Run four = run({"--jobs", "4", "-o", "out4", "pics"});
    QCOMPARE(one.status, 1);
    QCOMPARE(four.status, one.status);
    QCOMPARE(four.out, one.out);
    QVERIFY(one.out.startsWith("120 files: 114 cleaned, 6 failed"));
    QStringList failuresOne = one.err.split('\n', Qt::SkipEmptyParts);
    QStringList failuresFour = four.err.split('\n', Qt::SkipEmptyParts);
    failuresOne.sort();
    failuresFour.sort();
    QCOMPARE(failuresFour, failuresOne);
    QCOMPARE(filesBelow(root + "/out4"), filesBelow(root + "/out1"));
    for (const QString &file : filesBelow(root + "/out1"))
        QCOMPARE(readAll(root + "/out4/" + file), readAll(root + "/out1/" + file));
}

void TestCli::dryRunListsWhatWouldGoAndWritesNothing()
{
    QVERIFY(writeFile(root + "/pics/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/b.png", DirtyPng));
    QVERIFY(writeFile(root + "/pics/c.png", "text"));
    const QStringList before = filesBelow(root);

    const Run result = run({"--dry-run", "pics"});
    QCOMPARE(result.status, 1);
    QCOMPARE(filesBelow(root), before);
    QCOMPARE(readAll(root + "/pics/a.jpg"), DirtyJpeg);
    const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
    auto line = [&lines](const QString &start) {
        for (const QString &l : lines) {
            if (l.simplified().startsWith(start))
                return l.simplified();
        }
        return QString();
    };
    QCOMPARE(line("APP0"), QStringLiteral("APP0 JFIF 11 bytes"));
    QCOMPARE(line("APP1"), QStringLiteral("APP1 Exif 22 bytes"));
    QCOMPARE(line("COM"), QStringLiteral("COM comment 17 bytes"));
    QCOMPARE(line("trailing"), QStringLiteral("trailing data 15 bytes"));
    QCOMPARE(line("tEXt"), QStringLiteral("tEXt 24 bytes"));
    const qint64 total = DirtyJpeg.size() - CleanJpeg.size() + DirtyPng.size() - CleanPng.size();
    QVERIFY2(result.out.endsWith(QStringLiteral("3 files: 2 to clean, 1 failed, %1 bytes to remove\n").arg(total)),
             qPrintable(result.out));
    QVERIFY(result.err.contains("c.png: not a JPEG or PNG stream"));

    // The listing is what cleaning then removes.
    const Run cleaned = run({"-o", "out", "pics"});
    QVERIFY(cleaned.out.contains(QStringLiteral("%1 bytes removed").arg(total)));
}

void TestCli::pipeCleansStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("jpeg") << DirtyJpeg << 0 << CleanJpeg;
    QTest::newRow("png") << DirtyPng << 0 << CleanPng;
    QTest::newRow("text_is_an_error") << QByteArray("hello") << 1 << QByteArray();
    QTest::newRow("empty_input_is_an_error") << QByteArray() << 1 << QByteArray();
}

void TestCli::pipeCleansStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QByteArray raw;
    const Run result = run({"-"}, input, &raw);
    QCOMPARE(result.status, status);
    QCOMPARE(raw, output);
    QCOMPARE(result.err.isEmpty(), status == 0);
    QVERIFY(filesBelow(root).isEmpty());
}

void TestCli::noProgressLineWithoutATerminal()
{
    for (int i = 0; i < 300; ++i)
        QVERIFY(writeFile(root + QStringLiteral("/pics/p%1.jpg").arg(i), DirtyJpeg));
    const Run result = run({"-o", "out", "-j", "2", "pics"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QString());
    QVERIFY(!result.out.contains('\r'));
}

void TestCli::mixedBatchIsCleanedOrReported()
{
    QVERIFY(writeFile(root + "/pics/good.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/-dash 照片.png", DirtyPng));
    QVERIFY(writeFile(root + "/pics/cut short.jpg", DirtyJpeg.left(40)));
    QVERIFY(writeFile(root + "/pics/empty.jpg", QByteArray()));
    QVERIFY(writeFile(root + "/pics/text.png", "not a picture"));
    QVERIFY(QFile::link(root + "/pics/good.jpg", root + "/pics/link.jpg"));
    QVERIFY(QFile::link(root + "/nowhere.jpg", root + "/pics/dangling.jpg"));

    const Run result = run({"-i", "--", "pics", "-missing.jpg"});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.startsWith("7 files: 4 cleaned, 3 failed"), qPrintable(result.out + result.err));
    QCOMPARE(result.err.count('\n'), 3);
    QVERIFY(result.err.contains("empty.jpg: not a JPEG or PNG stream"));
    QVERIFY(result.err.contains("text.png: not a JPEG or PNG stream"));
    QVERIFY(result.err.contains("-missing.jpg: not found"));
    QCOMPARE(readAll(root + "/pics/good.jpg"), CleanJpeg);
    QCOMPARE(readAll(root + "/pics/-dash 照片.png"), CleanPng);
    QVERIFY(QFileInfo(root + "/pics/link.jpg").isSymLink());
    QCOMPARE(readAll(root + "/pics/text.png"), QByteArray("not a picture"));
    // Nothing half-written or left over.
    QCOMPARE(filesBelow(root + "/pics").size(), 6);
}

void TestCli::fullTargetFolderLosesNothing()
{
    // A small filesystem of its own that fills up part way through.
    const QString full = root + "/full";
    QVERIFY(QDir().mkpath(full));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", full}) != 0)
        QSKIP("cannot mount a small filesystem here (needs root)");
    const QByteArray big = QByteArray("\xFF\xD8") + QByteArray(60000, '\x11') + QByteArray("\xFF\xD9");
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeFile(root + QStringLiteral("/pics/p%1.jpg").arg(i), big));

    const Run result = run({"-o", "full", "-j", "3", "pics"});
    const QStringList written = filesBelow(full);
    QStringList incomplete;
    for (const QString &file : written) {
        if (readAll(full + "/" + file) != big)
            incomplete << file;
    }
    QProcess::execute("umount", {full});
    QVERIFY2(incomplete.isEmpty(), qPrintable(incomplete.join(", ")));

    QCOMPARE(result.status, 1);
    const QStringList failures = result.err.split('\n', Qt::SkipEmptyParts);
    QVERIFY(!failures.isEmpty());
    for (const QString &failure : failures)
        QVERIFY2(failure.contains("cannot write: No space left on device"), qPrintable(failure));
    // Every file is either whole in the output or reported; no temporary file stays.
    QCOMPARE(written.size() + failures.size(), 8);
    QVERIFY(result.out.startsWith(QStringLiteral("8 files: %1 cleaned, %2 failed")
                                      .arg(written.size()).arg(failures.size())));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(readAll(root + QStringLiteral("/pics/p%1.jpg").arg(i)), big);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
