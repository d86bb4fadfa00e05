// vantelle-clean, run as a program on real folder trees: what it cleans,
// where the copies go, how it reports failures, and its usage errors.
#include "testimages.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One finished run of a program. The status stays -1 when the process could not start, crashed or
// ran out of time, so it cannot pass for an exit code. out and err are rawOut and rawErr decoded
// as UTF-8, which puts U+FFFD in place of invalid bytes; compare the raw fields when exact bytes
// matter.
struct Run {
    int status = -1;
    QString out;
    QString err;
    QByteArray rawOut;
    QByteArray rawErr;
};

// Files by the bytes of their names, which QString cannot always hold: a
// name that is no UTF-8 would come back with U+FFFD in it.
bool writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    // The path goes to open() byte for byte, without the QString conversion that QFile would need.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, not just an error return.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close() stands first so that the descriptor is released even when the write failed; the
    // other way round, && would skip it.
    return ::close(fd) == 0 && written;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare the
// result with contents that are not empty.
QByteArray readBytes(const QByteArray &path)
{
    std::FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        return QByteArray();
    QByteArray bytes;
    char buffer[4096];
    // The loop ends when fread() returns 0, at the end of the file or on an error alike, so a read
    // error shows up as shorter contents.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(got));
    std::fclose(file);
    return bytes;
}

// Every file below dir as the bytes of its path relative to dir, sorted.
QList<QByteArray> bytesBelow(const QByteArray &dir)
{
    namespace fs = std::filesystem;
    QList<QByteArray> files;
    std::error_code error;
    // The error_code overloads make a missing dir give an empty list instead of an exception. The
    // iterator does not descend into linked folders by default, so a link back to a parent cannot
    // make the walk endless.
    for (fs::recursive_directory_iterator it(fs::path(dir.toStdString()), error), end; !error && it != end;
         it.increment(error)) {
        // lexically_relative() works on the text of the path alone and native() hands back its
        // bytes unchanged, so a name such as a\xff.jpg comes through intact.
        if (it->is_regular_file())
            files << QByteArray::fromStdString(it->path().lexically_relative(dir.toStdString()).native());
    }
    // The iterator promises no order; sorting lets the tests compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

// Holds a folder or file at mode 000 and gives it back its mode at the end,
// so that the temporary folder can be removed.
class Locked {
public:
    // The mode passed in is the one to give back at the end, not the one to set: the constructor
    // sets 0.
    explicit Locked(const QString &path, mode_t mode) : m_path(QFile::encodeName(path)), m_mode(mode)
    {
        m_locked = ::chmod(m_path.constData(), 0) == 0;
    }
    // Runs when the test function returns, also when a failed check returns early, and so before
    // cleanup() has to enter the folder.
    ~Locked() { ::chmod(m_path.constData(), m_mode); }
    // To be checked before a test relies on the lock, since chmod() can fail without any other
    // sign.
    bool locked() const { return m_locked; }

private:
    QByteArray m_path;
    mode_t m_mode;
    bool m_locked = false;
};

} // namespace

// Qt Test calls the private slots one after another; a slot named with _data fills the table of
// rows for the slot it is named after. Each test builds its files under root, starts the program
// there and checks exit status, printed text and the files left behind.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each row of one
    // that has data.
    void init();
    void cleanup();

    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void outputMirrorsTheSearchedTree();
    void namedFilesGoStraightIntoTheOutput();
    void existingCopiesNeedForce();
    void depthLimitsTheSearch_data();
    void depthLimitsTheSearch();
    void outputInsideASearchedFolderLeavesItsOriginals_data();
    void outputInsideASearchedFolderLeavesItsOriginals();
    void outputThatIsASearchedFolderIsAUsageError_data();
    void outputThatIsASearchedFolderIsAUsageError();
    void specialFilesAreCountedFailures_data();
    void specialFilesAreCountedFailures();
    void inPlaceKeepsTimesUnlessAskedNotTo();
    void failuresAreToldApart_data();
    void failuresAreToldApart();
    void awkwardNamesWork();

    void anyJobCountGivesTheSameResult();
    void dryRunListsWhatWouldGoAndWritesNothing();
    void whatFollowsThePictureIsListedAndGoes();
    void webpAndGifAreFoundListedAndCleaned();
    void keepChoicesAreListedAndApplied();
    void heifItemsAreListedAndRefusalsExplained();
    void pipeCleansStandardInput_data();
    void pipeCleansStandardInput();
    void noProgressLineWithoutATerminal();
    void mixedBatchIsCleanedOrReported();
    void fullTargetFolderLosesNothing();

    void printedNamesCannotControlTheTerminal_data();
    void printedNamesCannotControlTheTerminal();
    void reasonsAndOptionsAreEscapedToo();
    void namesThatAreNotUtf8AreCleanedAsThemselves();
    void unreadableEntriesAreCountedFailures();
    void pathsLongerThanTheSystemLimitAreNeverSkipped();
    void sameOutputIsDecidedBeforeCleaning_data();
    void sameOutputIsDecidedBeforeCleaning();

private:
    // Runs vantelle-clean in root with input as its standard input. A rawOutput that is not null
    // also receives the undecoded standard output.
    Run run(const QStringList &arguments, const QByteArray &input = QByteArray(),
            QByteArray *rawOutput = nullptr);
    Run runWithByteArguments(const QList<QByteArray> &arguments);
    Run runProgram(const QString &program, const QStringList &arguments, const QByteArray &input);
    void makeTree();

    // One temporary folder for the whole test object; the rows are kept apart by root below it.
    QTemporaryDir tmp;
    // The folder of the current row, set by init(). It is also the working directory of the
    // started programs, so a relative argument such as "pics" means root/pics.
    QString root;
};

// VANTELLE_CLEAN is a string literal with the program to start, defined outside this source.
Run TestCli::run(const QStringList &arguments, const QByteArray &input, QByteArray *rawOutput)
{
    const Run result = runProgram(QStringLiteral(VANTELLE_CLEAN), arguments, input);
    if (rawOutput)
        *rawOutput = result.rawOut;
    return result;
}

// Runs vantelle-clean through the shell, which makes each argument from
// octal escapes: QProcess passes arguments as UTF-8 only.
Run TestCli::runWithByteArguments(const QList<QByteArray> &arguments)
{
    // With sh -c, the argument after the script becomes $0, here the program's path. exec replaces
    // the shell with that program, so the exit status and output that runProgram() collects are
    // the program's own.
    QByteArray script = "exec \"$0\"";
    for (const QByteArray &argument : arguments) {
        // Each byte becomes a backslash and three octal digits: 'a' turns into \141 and the byte
        // 0xff into \377. No quote, space or percent sign of the argument reaches the shell as
        // itself, and the fixed width keeps a following digit out of the escape. Command
        // substitution drops newlines at the end, so an argument ending in one would lose it.
        script += " \"$(printf '";
        for (const char c : argument)
            script += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        script += "')\"";
    }
    // The script is plain ASCII by now, so the way through QString and UTF-8 changes nothing in
    // it.
    return runProgram(QStringLiteral("/bin/sh"), {"-c", QString::fromLatin1(script), QStringLiteral(VANTELLE_CLEAN)},
                      QByteArray());
}

// Starts a program in root, feeds it input and waits for its end. Both run() and
// runWithByteArguments() come through here, so they share the time limit and the meaning of
// status.
Run TestCli::runProgram(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.setWorkingDirectory(root);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the program end of file once the input is written. Without it, a
    // program that reads standard input to its end would wait until the time limit.
    process.closeWriteChannel();
    Run result;
    // False after 60 seconds, and also when the program could not be started. The result is then
    // returned as constructed, with status -1 and empty output, so that a comparison with an
    // expected status fails.
    if (!process.waitForFinished(60000))
        return result;
    // After a crash exitCode() means nothing, so -1 is stored in its place.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.rawOut = process.readAllStandardOutput();
    result.rawErr = process.readAllStandardError();
    result.out = QString::fromUtf8(result.rawOut);
    result.err = QString::fromUtf8(result.rawErr);
    return result;
}

void TestCli::init()
{
    QVERIFY(tmp.isValid());
    // The folder is named after the test function and its row, for example
    // depthLimitsTheSearchone_level. A test without rows has a null tag, which adds nothing. Files
    // of one row are therefore out of sight of the next.
    root = tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction())
        + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(root));
}

// QTemporaryDir cannot remove what some tests leave: names that are no
// UTF-8, paths longer than the system takes. rm walks through open folders.
void TestCli::cleanup()
{
    // The -- ends rm's options. The exit status is ignored, so a folder that stays behind does not
    // fail the test.
    QProcess::execute("rm", {"-rf", "--", root});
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
    // Following this link would lead back to pics/ without end, or at least add copies under
    // 2020/loop, which the exact file lists in the tests would show.
    QVERIFY(QFile::link(root + "/pics", root + "/pics/2020/loop"));
}

// Each row must end with status 2 and the usage text. Several rows hold a valid -i and an existing
// folder beside the mistake, so a program that started work before it had checked all arguments
// would be found out by the changed a.JPG.
void TestCli::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("no_mode") << QStringList{"pics"};
    QTest::newRow("both_modes") << QStringList{"-i", "-o", "out", "pics"};
    QTest::newRow("no_path") << QStringList{"-i"};
    QTest::newRow("output_without_folder") << QStringList{"pics", "-o"};
    // Depth counts from 1, which stands for the files directly in the folder, so 0 is refused.
    QTest::newRow("depth_zero") << QStringList{"-i", "-d", "0", "pics"};
    QTest::newRow("depth_not_a_number") << QStringList{"-i", "--depth", "two", "pics"};
    QTest::newRow("unknown_option") << QStringList{"-i", "--colour", "pics"};
    // Without -- before it, a name with a leading dash is read as options. awkwardNamesWork() has
    // the same kind of name accepted after --.
    QTest::newRow("leading_dash_name_without_double_dash") << QStringList{"-i", "-a.jpg"};
}

void TestCli::usageErrorsTouchNothing()
{
    QFETCH(QStringList, arguments);
    makeTree();
    // The listing catches files added or removed; the contents of a.JPG, compared at the end,
    // catch one cleaned in place, which leaves the listing as it was.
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
    // The exact list also proves what is left out: the hidden files, notes.txt and anything
    // reached through the loop link.
    QCOMPARE(filesBelow(root + "/out"),
             (QStringList{"2020/b.png", "2020/trip/c.jpeg", "a.JPG", "x.jpg/d.jfif"}));
    QCOMPARE(readAll(root + "/out/a.JPG"), CleanJpeg);
    QCOMPARE(readAll(root + "/out/2020/b.png"), CleanPng);
    QCOMPARE(readAll(root + "/pics/a.JPG"), DirtyJpeg); // sources untouched
    // Three of the four images are copies of DirtyJpeg (a.JPG, c.jpeg and d.jfif) and one is
    // DirtyPng, so the sum is three times the JPEG difference plus one PNG difference.
    const qint64 removed = 3 * (DirtyJpeg.size() - CleanJpeg.size()) + DirtyPng.size() - CleanPng.size();
    QCOMPARE(result.out, QStringLiteral("4 files: 4 cleaned, 0 failed, %1 bytes removed\n").arg(removed));
}

// A folder argument has its inner folders rebuilt in the output, while a file argument is copied
// under its last name alone: 2020/trip/c.jpeg becomes out/c.jpeg. One path is relative and one
// absolute, and both must give the same kind of result.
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
    // Different bytes in one of the four copies show whether a later run wrote over it; a second
    // clean copy would look the same as the first.
    QVERIFY(writeFile(root + "/out/a.JPG", "kept"));

    const Run again = run({"-o", "out", "pics"});
    QCOMPARE(again.status, 1);
    // One line for each of the four copies from the first run, since all of them are in the way.
    QCOMPARE(again.err.count("target exists"), 4);
    QVERIFY(again.out.startsWith("4 files: 0 cleaned, 4 failed, 0 bytes removed"));
    QCOMPARE(readAll(root + "/out/a.JPG"), QByteArray("kept"));

    const Run forced = run({"-o", "out", "--force", "-q", "pics"});
    QCOMPARE(forced.status, 0);
    QCOMPARE(forced.out, QString()); // quiet
    QCOMPARE(readAll(root + "/out/a.JPG"), CleanJpeg);
}

// Level 1 is pics/ itself and level 2 the folders directly in it. 2020/trip/c.jpeg lies on level 3
// and so is missing from both lists.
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

void TestCli::outputInsideASearchedFolderLeavesItsOriginals_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("without_force") << false;
    QTest::newRow("with_force") << true;
}

void TestCli::outputInsideASearchedFolderLeavesItsOriginals()
{
    // photos/2024 holds originals, one of the same name as photos/a.jpg:
    // made the output folder, it is not searched, and nothing in it is
    // written over, with or without --force.
    QFETCH(bool, force);
    QVERIFY(writeFile(root + "/photos/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/photos/c.jpg", DirtyJpeg));
    // PNG bytes under a .jpg name: if the copy of photos/a.jpg landed here, the contents would
    // turn into a JPEG and the comparison below would notice.
    QVERIFY(writeFile(root + "/photos/2024/a.jpg", DirtyPng));
    QVERIFY(writeFile(root + "/photos/2024/b.jpg", DirtyJpeg)); // with GPS
    QVERIFY(writeFile(root + "/photos/2024/trip/d.png", DirtyPng));
    QStringList arguments{"-o", "photos/2024", "photos"};
    if (force)
        arguments << "-f";

    // Three lines are for files that already lie in the output folder. The fourth is for
    // photos/a.jpg, whose copy would land on photos/2024/a.jpg. photos/c.jpg has no namesake there
    // and is the one file cleaned, which makes 5 files, 1 cleaned and 4 failed.
    const QString expected = root + "/photos/2024/a.jpg: inside the output folder; left as it is\n" + root
        + "/photos/2024/b.jpg: inside the output folder; left as it is\n" + root
        + "/photos/2024/trip/d.png: inside the output folder; left as it is\n" + root
        + "/photos/a.jpg: its copy would replace an original; left as it is: " + root + "/photos/2024/a.jpg\n";
    const Run result = run(arguments);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, expected);
    QVERIFY2(result.out.startsWith("5 files: 1 cleaned, 4 failed"), qPrintable(result.out));
    QCOMPARE(readAll(root + "/photos/2024/a.jpg"), DirtyPng);
    QCOMPARE(readAll(root + "/photos/2024/b.jpg"), DirtyJpeg);
    QCOMPARE(readAll(root + "/photos/2024/trip/d.png"), DirtyPng);
    QCOMPARE(readAll(root + "/photos/a.jpg"), DirtyJpeg);
    QCOMPARE(readAll(root + "/photos/2024/c.jpg"), CleanJpeg);

    // Run again, the copy made is an original too: nothing is written and
    // every file is reported.
    const Run again = run(arguments);
    QCOMPARE(again.status, 1);
    QVERIFY2(again.out.startsWith("6 files: 0 cleaned, 6 failed"), qPrintable(again.out));
    QVERIFY2(again.err.contains(root + "/photos/2024/c.jpg: inside the output folder; left as it is\n"),
             qPrintable(again.err));
    QCOMPARE(readAll(root + "/photos/2024/a.jpg"), DirtyPng);
    QCOMPARE(readAll(root + "/photos/2024/c.jpg"), CleanJpeg);

    // A file named directly whose copy would be itself is refused alike.
    const Run named = run({"-o", "photos/2024", "-f", "photos/2024/b.jpg"});
    QCOMPARE(named.status, 1);
    // A file named on the command line is printed as it was typed, here relative, while the target
    // it would have replaced is printed with its full path.
    QCOMPARE(named.err, "photos/2024/b.jpg: its copy would replace an original; left as it is: " + root
                            + "/photos/2024/b.jpg\n");
    QCOMPARE(readAll(root + "/photos/2024/b.jpg"), DirtyJpeg);

    // A searched folder inside the output folder: its files are originals
    // too, which another folder's copies must not replace.
    QVERIFY(writeFile(root + "/out/sub/x.jpg", DirtyPng));
    QVERIFY(writeFile(root + "/pics/sub/x.jpg", DirtyJpeg));
    // out/sub is searched, so its x.jpg is copied to out/x.jpg. The copy of pics/sub/x.jpg would
    // be out/sub/x.jpg, which is the original just read, and is refused even with -f. The PNG
    // bytes in out/sub tell the two sources apart: out/x.jpg must be CleanPng.
    const Run nested = run({"-o", "out", "-f", "-j", "1", "out/sub", "pics"});
    QCOMPARE(nested.status, 1);
    QCOMPARE(nested.err, root + "/pics/sub/x.jpg: its copy would replace an original; left as it is: " + root
                             + "/out/sub/x.jpg\n");
    QCOMPARE(readAll(root + "/out/sub/x.jpg"), DirtyPng);
    QCOMPARE(readAll(root + "/out/x.jpg"), CleanPng);
}

// Some rows name the same folder by different spellings or through the link alias, so comparing
// the arguments as text would not be enough to pass them. In second_of_two the clash is in the
// later folder, and nothing from elsewhere may have been copied by then.
void TestCli::outputThatIsASearchedFolderIsAUsageError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("same_name") << QStringList{"-o", "photos", "photos"};
    QTest::newRow("with_force") << QStringList{"-o", "photos", "-f", "photos"};
    QTest::newRow("spelled_otherwise") << QStringList{"-o", "photos/", "./photos/../photos"};
    QTest::newRow("current_folder") << QStringList{"-o", ".", "./"};
    QTest::newRow("through_a_link") << QStringList{"-o", "alias", "photos"};
    QTest::newRow("second_of_two") << QStringList{"-o", "alias", "elsewhere", "photos"};
    QTest::newRow("dry_run") << QStringList{"-n", "-o", "photos", "photos"};
}

void TestCli::outputThatIsASearchedFolderIsAUsageError()
{
    QFETCH(QStringList, arguments);
    QVERIFY(writeFile(root + "/photos/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/elsewhere/b.jpg", DirtyJpeg));
    QVERIFY(QFile::link(root + "/photos", root + "/alias"));
    const QStringList before = filesBelow(root);
    const Run result = run(arguments);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.err.contains("is the searched folder"), qPrintable(result.err));
    QVERIFY2(result.err.contains("usage: vantelle-clean"), qPrintable(result.err));
    // Not even the summary line is printed, as no file was worked on.
    QCOMPARE(result.out, QString());
    QCOMPARE(filesBelow(root), before);
    QCOMPARE(readAll(root + "/photos/a.jpg"), DirtyJpeg);
}

void TestCli::specialFilesAreCountedFailures_data()
{
    QTest::addColumn<bool>("named"); // named on the command line, or found in pics/
    QTest::newRow("found") << false;
    QTest::newRow("named") << true;
}

void TestCli::specialFilesAreCountedFailures()
{
    // Named like images, each a failure with its reason, in place or copied.
    QFETCH(bool, named);
    // The entries stand in alphabetical order, which is also the order expected from the search,
    // so one table serves both rows.
    struct Special {
        const char *name;
        const char *reason;
    };
    const Special specials[] = {
        {"dangling.jpg", "broken link"},
        {"device.jpg", "not a regular file"}, // a link to /dev/null
        {"fifo.jpg", "not a regular file"},
        {"socket.jpg", "not a regular file"},
    };
    const QString pics = root + "/pics";
    QVERIFY(writeFile(pics + "/photo.jpg", DirtyJpeg));
    QVERIFY(QFile::link(pics + "/nowhere.jpg", pics + "/dangling.jpg"));
    QVERIFY(QFile::link("/dev/null", pics + "/device.jpg"));
    // Opening a FIFO for reading waits until somebody writes to it. A program that opened this one
    // without looking at its type first would hang until the time limit in runProgram().
    QCOMPARE(::mkfifo(QFile::encodeName(pics + "/fifo.jpg").constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(pics + "/socket.jpg");
    // sun_path is a short fixed array. The strict comparison keeps a byte for the terminating
    // zero, which address{} has already set, so a temporary folder with a very long path fails
    // here instead of overrunning the array.
    QVERIFY(socketPath.size() < qsizetype(sizeof address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind() is what creates the socket file in pics/.
    QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);

    QStringList paths;
    QString expected;
    if (named) {
        // Files named on the command line are reported as typed, such as pics/fifo.jpg; those
        // found by a search, in the other branch, are reported with their full path.
        for (const Special &special : specials) {
            paths << "pics/" + QString::fromLatin1(special.name);
            expected += "pics/" + QString::fromLatin1(special.name) + ": " + special.reason + "\n";
        }
        paths << "pics/photo.jpg";
    } else {
        paths << "pics";
        for (const Special &special : specials)
            expected += pics + "/" + special.name + ": " + special.reason + "\n";
    }
    // The copying run comes first because it leaves the sources as they are; the run in place then
    // still finds a dirty photo.jpg. Both must print the same failures.
    for (const QStringList &mode : {QStringList{"-o", "out"}, QStringList{"-i"}}) {
        const Run result = run(mode + QStringList{"-j", "1"} + paths); // failures in the order named
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, expected);
        QVERIFY2(result.out.startsWith("5 files: 1 cleaned, 4 failed"), qPrintable(result.out));
    }
    QCOMPARE(filesBelow(root + "/out"), QStringList{"photo.jpg"});
    QCOMPARE(readAll(pics + "/photo.jpg"), CleanJpeg);
    // The links must still be links: cleaning in place must not have put a regular file where one
    // stood.
    QVERIFY(QFileInfo(pics + "/dangling.jpg").isSymLink());
    QVERIFY(QFileInfo(pics + "/device.jpg").isSymLink());
    ::close(sock);
}

void TestCli::inPlaceKeepsTimesUnlessAskedNotTo()
{
    makeTree();
    const QString kept = root + "/pics/a.JPG";
    const QString touched = root + "/pics/2020/b.png";
    // Both files get the same old time, 1500000000 seconds after the epoch, which is in 2017. A
    // file rewritten now gets a later time unless the program sets the old one again, so the two
    // runs can be told apart.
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
    QTest::newRow("not_a_stream") << QStringList{"-i", "text.png"} << "text.png: not a JPEG, PNG, WebP, GIF or HEIF stream";
    // notes.txt is a regular file, so no folder can be made below it.
    QTest::newRow("cannot_create_folder") << QStringList{"-o", "pics/notes.txt/out", "pics/a.JPG"}
                                          << "pics/a.JPG: cannot create folder";
    // The test body makes a folder at blocked/a.JPG. The -f gets past the check for an existing
    // target, so the run reaches the write itself and fails there. The expected text stops after
    // the colon because the system's reason follows.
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
    // One failure gives one line, with no second message for the same cause.
    QCOMPARE(result.err.count('\n'), 1);
    QCOMPARE(result.out, QStringLiteral("1 file: 0 cleaned, 1 failed, 0 bytes removed\n"));
    QCOMPARE(readAll(root + "/text.png"), QByteArray("hello"));
    QCOMPARE(readAll(root + "/pics/a.JPG"), DirtyJpeg);
}

void TestCli::awkwardNamesWork()
{
    // A leading dash, double spaces with one before the dot, text outside ASCII, and a name of 204
    // bytes, which is near the 255 that common Linux filesystems allow.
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
        // The remainder is 3 for i = 3, 13, 23, 33, 43 and 53, so 6 of the 60 JPEGs are broken.
        // With 60 good PNGs that makes 120 files, 114 cleaned and 6 failed.
        QVERIFY(writeFile(dir + QStringLiteral("p%1.jpg").arg(i), i % 10 == 3 ? QByteArray("broken") : DirtyJpeg));
        QVERIFY(writeFile(dir + QStringLiteral("q%1.png").arg(i), DirtyPng));
    }
    const Run one = run({"-j", "1", "-o", "out1", "pics"});
    const Run four = run({"--jobs", "4", "-o", "out4", "pics"});
    QCOMPARE(one.status, 1);
    QCOMPARE(four.status, one.status);
    // Standard output must be identical for both job counts, byte totals included.
    QCOMPARE(four.out, one.out);
    QVERIFY(one.out.startsWith("120 files: 114 cleaned, 6 failed"));
    // Here the failure lines are compared as sorted lists, so the order in which several workers
    // report them does not matter; only the set of lines must agree.
    QStringList failuresOne = one.err.split('\n', Qt::SkipEmptyParts);
    QStringList failuresFour = four.err.split('\n', Qt::SkipEmptyParts);
    failuresOne.sort();
    failuresFour.sort();
    QCOMPARE(failuresFour, failuresOne);
    QCOMPARE(filesBelow(root + "/out4"), filesBelow(root + "/out1"));
    // Equal file lists were checked just before, so going through out1 covers out4 as well.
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
    // c.png holds text, so even a run that writes nothing ends with status 1.
    QCOMPARE(result.status, 1);
    QCOMPARE(filesBelow(root), before);
    QCOMPARE(readAll(root + "/pics/a.jpg"), DirtyJpeg);
    const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
    // Finds the first listed line with the given start. simplified() removes the indentation and
    // squeezes column padding to single spaces, so the tests do not depend on the layout. When no
    // line matches, the empty string makes the comparison fail.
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
    // The total covers the two good files alone; c.png counts among the 3 files but adds no bytes.
    QVERIFY2(result.out.endsWith(QStringLiteral("3 files: 2 to clean, 1 failed, %1 bytes to remove\n").arg(total)),
             qPrintable(result.out));
    QVERIFY(result.err.contains("c.png: not a JPEG, PNG, WebP, GIF or HEIF stream"));

    // The listing is what cleaning then removes.
    const Run cleaned = run({"-o", "out", "pics"});
    QVERIFY(cleaned.out.contains(QStringLiteral("%1 bytes removed").arg(total)));
}

// A WebP with EXIF, XMP and a private chunk and a GIF with a comment, an XMP
// extension and data after the trailer, found in a folder by their
// suffixes (any case), listed by their chunk and block names and cleaned.
// Behind an edited picture: its unedited original and a motion photo's
// video. Each is listed as what it is, with its size, and both go.
void TestCli::whatFollowsThePictureIsListedAndGoes()
{
    // Cutting off the last 15 bytes lets the appended original end where its own picture ends, so
    // its listed size is exactly original.size() and the video follows directly.
    const QByteArray original = DirtyJpeg.left(DirtyJpeg.size() - 15); // without its own trailing text
    // Two MP4 boxes, each starting with its own length in big-endian bytes: 0x18 is 24 for ftyp,
    // and 0x0E is 14 for mdat (4 for the length, 4 for the type, 6 for "frames"). The lengths are
    // given to QByteArray because the data holds zero bytes. The literal is split after \x18 since
    // the f of ftyp is a hex digit and would be read into the escape.
    const QByteArray video = QByteArray("\0\0\0\x18" "ftypisom\0\0\0\0isommp41", 24) + QByteArray("\0\0\0\x0E" "mdat" "frames", 14);
    QVERIFY(writeFile(root + "/pics/shot.jpg", CleanJpeg + original + video));
    const Run listed = run({"-n", "pics/shot.jpg"});
    QCOMPARE(listed.status, 0);
    QStringList lines;
    for (const QString &line : listed.out.split('\n', Qt::SkipEmptyParts))
        lines << line.simplified();
    QCOMPARE(lines.mid(1, 3), (QStringList{QStringLiteral("appended JPEG image %1 bytes").arg(original.size()),
                                           QStringLiteral("appended MP4 video %1 bytes").arg(video.size()),
                                           QStringLiteral("total %1 bytes in 2 parts").arg(original.size() + video.size())}));
    QCOMPARE(run({"-q", "-i", "pics/shot.jpg"}).status, 0);
    QCOMPARE(readAll(root + "/pics/shot.jpg"), CleanJpeg);
}

void TestCli::webpAndGifAreFoundListedAndCleaned()
{
    // RIFF stores sizes with the low byte first: 10 becomes 0A 00 00 00.
    const auto le32 = [](quint32 v) {
        return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF) + char((v >> 16) & 0xFF) + char(v >> 24);
    };
    // The stored size is that of the payload alone, but an odd payload is followed by a zero byte
    // to keep chunks on even offsets. "alpha" is 5 bytes, so its chunk takes 8 + 5 + 1 = 14.
    const auto chunk = [&](const QByteArray &type, const QByteArray &payload) {
        return type + le32(quint32(payload.size())) + payload + (payload.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    // The outer size counts the four letters WEBP and the chunks, but not the RIFF header's own 8
    // bytes.
    const auto riff = [&](const QByteArray &chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WEBP" + chunks; };
    const QByteArray alpha = chunk("ALPH", "alpha");
    // The payload is no real bitstream; the test needs the program to carry it over unread.
    const QByteArray vp8 = chunk("VP8 ", "frame data");
    const QByteArray exif = chunk("EXIF", QByteArray("MM\0*GPS 52N 13E", 15));
    const QByteArray xmp = chunk("XMP ", "<x:xmpmeta>Alice</x:xmpmeta>");
    // The first payload byte holds the feature flags: 0x1C is 0x10 for alpha, 0x08 for EXIF and
    // 0x04 for XMP.
    const QByteArray vp8x = chunk("VP8X", QByteArray("\x1C\0\0\0\0\0\0\0\0\0", 10)); // alpha, EXIF, XMP
    QVERIFY(writeFile(root + "/anim/a.WebP", riff(vp8x + alpha + vp8 + exif + xmp + chunk("PRIV", "id"))));
    // The 6-byte signature, 7 bytes of screen description for a 1 by 1 picture, and a colour table
    // of two entries, 6 bytes, which the 0x80 announces: 19 in all.
    const QByteArray screen = QByteArray("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF", 19);
    // Ten bytes of image descriptor, the LZW code size 2, a data block of 2 bytes and the zero
    // that ends the blocks.
    const QByteArray image = QByteArray("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x4C\x01\0", 15);
    // Two bytes introduce the extension, 05 is the length of "Alice" and a zero ends it, 9 bytes
    // together. The name stands in a literal of its own because its A would otherwise be taken as
    // part of \x05.
    const QByteArray comment = QByteArray("\x21\xFE\x05") + "Alice" + QByteArray(1, '\0');
    // 0x0B is 11, the length of "XMP DataXMP"; then comes one block of 3 bytes and the closing
    // zero.
    const QByteArray gifXmp = QByteArray("\x21\xFF\x0B") + "XMP DataXMP" + QByteArray("\x03") + "<x>" + QByteArray(1, '\0');
    // The semicolon is the GIF trailer. The 8 bytes after it are what the listing calls trailing
    // data.
    QVERIFY(writeFile(root + "/anim/b.GIF", screen + comment + gifXmp + image + ";" + "appended"));

    const Run listing = run({"--dry-run", "anim"});
    QCOMPARE(listing.status, 0);
    QStringList lines;
    for (const QString &line : listing.out.split('\n'))
        lines << line.simplified();
    // The listed sizes are those of whole chunks and blocks, headers and padding included: PRIV
    // has a payload of 2 bytes and is listed with 10.
    for (const QString &line : {QStringLiteral("EXIF %1 bytes").arg(exif.size()), QStringLiteral("XMP %1 bytes").arg(xmp.size()),
                                QStringLiteral("PRIV 10 bytes"), QStringLiteral("comment %1 bytes").arg(comment.size()),
                                QStringLiteral("application XMP DataXMP %1 bytes").arg(gifXmp.size()),
                                QStringLiteral("trailing data 8 bytes")})
        QVERIFY2(lines.contains(line), qPrintable(line + " not in:\n" + listing.out));

    QCOMPARE(run({"-o", "out", "anim"}).status, 0);
    QByteArray cleanVp8x = vp8x;
    // Byte 8 is the flags byte, right after the chunk's type and size. With EXIF and XMP gone
    // their flags must be cleared too, or the header would announce chunks that are not there.
    cleanVp8x[8] = '\x10'; // alpha alone
    QCOMPARE(readAll(root + "/out/a.WebP"), riff(cleanVp8x + alpha + vp8));
    QCOMPARE(readAll(root + "/out/b.GIF"), screen + image + ";");
}

// Corpus photos: items listed by what they are, an image sequence refused
// with its reason and left as it was.
void TestCli::heifItemsAreListedAndRefusalsExplained()
{
    const QString corpus = QStringLiteral(VANTELLE_CORPUS_DIR "/heif/");
    QVERIFY(QDir().mkpath(root + "/pics"));
    // The copies get short names, one with its suffix in capitals, so the search has to match
    // suffixes without regard to case.
    QVERIFY(QFile::copy(corpus + "exiv2-Stonehenge.heic", root + "/pics/Stonehenge.HEIC"));
    QVERIFY(QFile::copy(corpus + "libheif-colors-with-alpha-thumbnail.heic", root + "/pics/thumb.heic"));
    QVERIFY(QFile::copy(corpus + "libheif-seq_seed.heif", root + "/pics/sequence.heif"));
    // Kept from before any run, as the refused file must be byte for byte the same at the end.
    const QByteArray sequence = readAll(root + "/pics/sequence.heif");

    const Run listing = run({"--dry-run", "pics"});
    QCOMPARE(listing.status, 1);
    const QStringList lines = listing.out.split('\n', Qt::SkipEmptyParts);
    // The expected lines come from the two files that can be cleaned; the check does not say which
    // line belongs to which file, nor in what order they come. Each must match a whole line once
    // the padding is squeezed, so "item Exif 75 bytes" cannot be satisfied by a longer entry.
    for (const char *expected : {"hdlr name 1 bytes", "item Exif 75 bytes", "item XMP 55 bytes",
                                 "item Exif 1082 bytes", "item XMP 3150 bytes", "item thumbnail 287 bytes"}) {
        const bool found = std::any_of(lines.begin(), lines.end(),
                                       [expected](const QString &l) { return l.simplified() == QLatin1String(expected); });
        QVERIFY2(found, qPrintable(QStringLiteral("no line \"%1\" in:\n").arg(QLatin1String(expected)) + listing.out));
    }
    QVERIFY(listing.err.contains("sequence.heif: not cleaned: image sequence (moov box)"));

    const Run cleaned = run({"-i", "pics"});
    QCOMPARE(cleaned.status, 1);
    QVERIFY2(cleaned.out.startsWith("3 files: 2 cleaned, 1 failed"), qPrintable(cleaned.out + cleaned.err));
    QCOMPARE(readAll(root + "/pics/sequence.heif"), sequence);
    // The word must be gone from the whole file, so neither the data nor an entry naming such an
    // item may remain.
    QVERIFY(!readAll(root + "/pics/Stonehenge.HEIC").contains("Exif"));
}

void TestCli::keepChoicesAreListedAndApplied()
{
    // Exif (little-endian) with orientation 6 beside a GPS note, and an ICC
    // profile in one APP2 segment.
    const QByteArray exif = segment('\xE1', QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0"
                                                       "\x06\0\0\0\0\0\0\0GPS 52N 13E", 40));
    // The two bytes 01 01 after the identifier say part 1 of 1, so the profile is complete in this
    // segment.
    const QByteArray icc = segment('\xE2', QByteArray("ICC_PROFILE\0\x01\x01", 14) + "profile bytes");
    const QByteArray turned = QByteArray("\xFF\xD8") + exif + icc + ImageCore + QByteArray("\xFF\xD9");
    QVERIFY(writeFile(root + "/pics/turned.jpg", turned));

    const Run listing = run({"--dry-run", "--keep-orientation", "--keep-color", "pics/turned.jpg"});
    QCOMPARE(listing.status, 0);
    const QStringList lines = listing.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(1).simplified(), QStringLiteral("APP1 Exif %1 bytes").arg(exif.size()));
    QVERIFY2(lines.value(2).simplified().startsWith("written: Exif orientation 6 "), qPrintable(listing.out));
    QCOMPARE(lines.value(3).simplified(), QStringLiteral("kept: APP2 ICC_PROFILE %1 bytes").arg(icc.size()));
    QCOMPARE(lines.value(4).simplified(), QStringLiteral("total %1 bytes in 1 part").arg(exif.size()));

    // Cleaned with both choices: a new Exif right after SOI, the profile as
    // it was, and no GPS note. Without them, as always.
    QCOMPARE(run({"--keep-orientation", "--keep-color", "-o", "both", "pics/turned.jpg"}).status, 0);
    const QByteArray both = readAll(root + "/both/turned.jpg");
    QVERIFY(both.startsWith(QByteArray("\xFF\xD8\xFF\xE1", 4)));
    // Offset 6 skips SOI, the APP1 marker and the segment length, two bytes each. The new Exif is
    // big-endian (MM) where the source was little-endian (II), which shows that it was built
    // afresh and not cut down from the old one.
    QVERIFY(both.mid(6, 8) == QByteArray("Exif\0\0MM", 8));
    QVERIFY(both.contains(icc) && both.endsWith(ImageCore + QByteArray("\xFF\xD9")));
    QVERIFY(!both.contains("GPS"));
    QCOMPARE(run({"--keep-color", "-o", "colour", "pics/turned.jpg"}).status, 0);
    QCOMPARE(readAll(root + "/colour/turned.jpg"), QByteArray("\xFF\xD8") + icc + ImageCore + QByteArray("\xFF\xD9"));
    QCOMPARE(run({"-o", "neither", "pics/turned.jpg"}).status, 0);
    QCOMPARE(readAll(root + "/neither/turned.jpg"), QByteArray("\xFF\xD8") + ImageCore + QByteArray("\xFF\xD9"));
    // The pipe follows the same choices; cleaning the result again changes nothing.
    QCOMPARE(run({"--keep-orientation", "--keep-color", "-"}, turned).rawOut, both);
    // Cleaning the earlier result must reproduce it exactly, so the written Exif has to be of a
    // form the program writes again unchanged.
    QCOMPARE(run({"--keep-orientation", "--keep-color", "-"}, both).rawOut, both);

    const QString help = run({"--help"}).out;
    QVERIFY(help.contains("--keep-orientation") && help.contains("--keep-color"));
}

// Each row gives the input, the exit status and the exact bytes expected on standard output. On an
// error that output must be empty, so a later program in the pipe gets no part of a picture.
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
    // A message must appear on failure and none on success.
    QCOMPARE(result.err.isEmpty(), status == 0);
    // No file may appear in the working directory; in this mode the result goes to standard output
    // alone.
    QVERIFY(filesBelow(root).isEmpty());
}

// Here both outputs are pipes read by QProcess. A progress line would reach standard error or use
// a carriage return, and 300 files give it plenty of occasions to appear.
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

    // Seven entries in pics and the missing name make 8. good.jpg, the PNG and link.jpg are
    // cleaned; dangling.jpg, cut short.jpg, empty.jpg, text.png and -missing.jpg fail. The -- is
    // needed for the last name, which begins with a dash.
    const Run result = run({"-i", "--", "pics", "-missing.jpg"});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.out.startsWith("8 files: 3 cleaned, 5 failed"), qPrintable(result.out + result.err));
    QCOMPARE(result.err.count('\n'), 5);
    QVERIFY(result.err.contains("dangling.jpg: broken link"));
    // A segment that runs past the end: cleaning would cut into the image.
    QVERIFY(result.err.contains("cut short.jpg: damaged"));
    QVERIFY(result.err.contains("empty.jpg: not a JPEG, PNG, WebP, GIF or HEIF stream"));
    QVERIFY(result.err.contains("text.png: not a JPEG, PNG, WebP, GIF or HEIF stream"));
    QVERIFY(result.err.contains("-missing.jpg: not found"));
    QCOMPARE(readAll(root + "/pics/good.jpg"), CleanJpeg);
    QCOMPARE(readAll(root + "/pics/-dash 照片.png"), CleanPng);
    // Cleaning through the link must leave it a link, not turn it into a second file.
    QVERIFY(QFileInfo(root + "/pics/link.jpg").isSymLink());
    QCOMPARE(readAll(root + "/pics/text.png"), QByteArray("not a picture"));
    QCOMPARE(readAll(root + "/pics/cut short.jpg"), DirtyJpeg.left(40));
    // Nothing half-written or left over.
    QCOMPARE(filesBelow(root + "/pics").size(), 6);
}

void TestCli::fullTargetFolderLosesNothing()
{
    // A small filesystem of its own that fills up part way through.
    const QString full = root + "/full";
    QVERIFY(QDir().mkpath(full));
    // The filesystem holds 256 KiB, 262,144 bytes, and a picture takes a little over 60,000, so at
    // most four of the eight copies fit and some writes must fail.
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", full}) != 0)
        QSKIP("cannot mount a small filesystem here (needs root)");
    // A JPEG with nothing to remove: its copy is the same bytes.
    const QByteArray big = QByteArray("\xFF\xD8") + segment('\xDB', QByteArray(65, '\x01'))
        + segment('\xDA', QByteArray("\x01\x01\x00\x00\x3F\x00", 6)) + QByteArray(60000, '\x11')
        + QByteArray("\xFF\xD9");
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeFile(root + QStringLiteral("/pics/p%1.jpg").arg(i), big));

    const Run result = run({"-o", "full", "-j", "3", "pics"});
    // The copies are read while the filesystem is still mounted, since they vanish with it. The
    // loop just collects the bad ones; a check that failed here would return before umount and
    // leave the mount for cleanup() to run into.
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
    // Each failure must carry the system's reason for a full disk, not some later error that
    // followed from it.
    for (const QString &failure : failures)
        QVERIFY2(failure.contains("cannot write: No space left on device"), qPrintable(failure));
    // Every file is either whole in the output or reported; no temporary file stays.
    QCOMPARE(written.size() + failures.size(), 8);
    QVERIFY(result.out.startsWith(QStringLiteral("8 files: %1 cleaned, %2 failed")
                                      .arg(written.size()).arg(failures.size())));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(readAll(root + QStringLiteral("/pics/p%1.jpg").arg(i)), big);
}

void TestCli::printedNamesCannotControlTheTerminal_data()
{
    // A name as bytes, and how it prints.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    // Control characters print as \e, \n and \t, and the others as \x with two hex digits.
    QTest::newRow("escape_sequence") << QByteArray("a\x1b[31mred\x1b]0;title\x07") << QByteArray("a\\e[31mred\\e]0;title\\x07");
    QTest::newRow("newline_and_tab") << QByteArray("two\nlines\tx") << QByteArray("two\\nlines\\tx");
    QTest::newRow("carriage_return_and_delete") << QByteArray("cr\rdel\x7f") << QByteArray("cr\\x0ddel\\x7f");
    // C2 9B is valid UTF-8 for U+009B, which some terminals take as the start of a control
    // sequence, so both its bytes are escaped. The literal is split because the 3 would be read as
    // another hex digit.
    QTest::newRow("c1_control") << QByteArray("csi\xc2\x9b" "31m") << QByteArray("csi\\xc2\\x9b31m");
    QTest::newRow("byte_that_is_no_utf8") << QByteArray("a\xff" "b") << QByteArray("a\\xffb");
    // E7 85 begins a three-byte character that z does not complete: the two bytes are escaped and
    // z prints as itself.
    QTest::newRow("sequence_cut_short") << QByteArray("\xe7\x85z") << QByteArray("\\xe7\\x85z");
    // C0 AF is a two-byte spelling of '/', which UTF-8 forbids. ED A0 80 in the next row would be
    // U+D800, half of a surrogate pair, and F4 90 80 80 after it U+110000, one past the last code
    // point.
    QTest::newRow("overlong_slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
    QTest::newRow("above_unicode") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
    // C2 A0 is the no-break space, the first character after the C1 controls, so it marks the edge
    // of what is escaped.
    QTest::newRow("valid_text_as_itself") << QByteArray("照片 Ärger \xc2\xa0🙂") << QByteArray("照片 Ärger \xc2\xa0🙂");
    QTest::newRow("backslash_as_itself") << QByteArray("a\\b\\") << QByteArray("a\\b\\");
    // A backslash is doubled where the text after it would make it look like one of the printed
    // escapes: before n, t, e or x, before another backslash, and before a byte that is itself
    // escaped. Elsewhere it stays single, as in the row above.
    QTest::newRow("backslash_before_escape_letters") << QByteArray("\\n\\t\\e\\x") << QByteArray("\\\\n\\\\t\\\\e\\\\x");
    QTest::newRow("text_that_looks_escaped") << QByteArray("\\xff") << QByteArray("\\\\xff");
    // The name is a, two backslashes, b. The first stands before a backslash and is doubled, the
    // second stands before b and is not, so three are printed.
    QTest::newRow("backslashes") << QByteArray("a\\\\b") << QByteArray("a\\\\\\b");
    QTest::newRow("backslash_before_a_control") << QByteArray("a\\\x1b") << QByteArray("a\\\\\\e");
}

void TestCli::printedNamesCannotControlTheTerminal()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    const QByteArray folder = QFile::encodeName(root) + "/f/";
    QVERIFY(QDir().mkpath(root + "/f"));
    // The same awkward name is used twice: the JPEG is listed on standard output and the false PNG
    // is reported on standard error, so one run tests both.
    QVERIFY(writeBytes(folder + name + ".jpg", DirtyJpeg));
    QVERIFY(writeBytes(folder + name + ".png", "not an image"));

    const Run result = run({"-n", "f"});
    QCOMPARE(result.status, 1);
    // This takes the output up to its first line end. A newline printed raw from the name would
    // cut the line short and fail the comparison.
    QCOMPARE(result.rawOut.left(result.rawOut.indexOf('\n') + 1), folder + shown + ".jpg\n");
    QCOMPARE(result.rawErr, folder + shown + ".png: not a JPEG, PNG, WebP, GIF or HEIF stream\n");
    // Nothing but text and line ends reaches the terminal.
    for (const QByteArray &raw : {result.rawOut, result.rawErr}) {
        // Decoding replaces invalid bytes, so the round trip gives the same bytes for valid UTF-8
        // alone.
        QCOMPARE(QString::fromUtf8(raw).toUtf8(), raw);
        // The cast matters where char is signed, as bytes from 0x80 up would be negative and fail
        // the test against 0x20. A C1 control passes this loop as two high bytes; the comparisons
        // above are what catch it.
        for (const char c : raw)
            QVERIFY2(c == '\n' || (uchar(c) >= 0x20 && uchar(c) != 0x7f), raw.toPercentEncoding().constData());
    }
}

void TestCli::reasonsAndOptionsAreEscapedToo()
{
    QVERIFY(writeFile(root + "/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/file", "a file where a folder should be"));
    // A reason that holds a path: the folder that could not be made.
    const Run folder = run({"-o", "file/\x1b[2J", "a.jpg"});
    QCOMPARE(folder.status, 1);
    QVERIFY2(folder.rawErr.startsWith("a.jpg: cannot create folder "), folder.rawErr.constData());
    QVERIFY2(folder.rawErr.endsWith("/file/\\e[2J\n"), folder.rawErr.constData());

    // The argument comes back inside the usage message, so it needs the same escaping as file
    // names.
    const Run option = run({"-i", "--\x1b]0;owned\x07", "a.jpg"});
    QCOMPARE(option.status, 2);
    QVERIFY2(option.rawErr.startsWith("vantelle-clean: unknown option '--\\e]0;owned\\x07'\n"), option.rawErr.constData());
    QCOMPARE(readAll(root + "/a.jpg"), DirtyJpeg);
}

void TestCli::namesThatAreNotUtf8AreCleanedAsThemselves()
{
    // A folder and files whose names are bytes that no UTF-8 decoder keeps.
    const QByteArray top = QFile::encodeName(root);
    QVERIFY(QDir().mkpath(root + "/pics"));
    // The folder is made with the system call because QDir takes a QString, which cannot hold the
    // byte 0xfe.
    QVERIFY(::mkdir(top + "/pics/sub\xfe", 0755) == 0);
    QVERIFY(writeBytes(top + "/pics/a\xff.jpg", DirtyJpeg));
    QVERIFY(writeBytes(top + "/pics/sub\xfe/c\xff.png", DirtyPng));
    QVERIFY(writeBytes(top + "/named\xff.jpg", DirtyJpeg));

    // The arguments here are plain ASCII, so run() will do: the odd names are met during the
    // search. The file named directly further down needs runWithByteArguments().
    const Run copied = run({"-o", "out", "pics"});
    QCOMPARE(copied.status, 0);
    QVERIFY2(copied.out.startsWith("2 files: 2 cleaned, 0 failed"), copied.rawOut + copied.rawErr);
    QCOMPARE(copied.rawErr, QByteArray());
    QCOMPARE(bytesBelow(top + "/out"), (QList<QByteArray>{"a\xff.jpg", "sub\xfe/c\xff.png"}));
    QCOMPARE(readBytes(top + "/out/a\xff.jpg"), CleanJpeg);
    QCOMPARE(readBytes(top + "/out/sub\xfe/c\xff.png"), CleanPng);

    const Run inPlace = run({"-i", "pics"});
    QCOMPARE(inPlace.status, 0);
    QVERIFY(inPlace.out.startsWith("2 files: 2 cleaned, 0 failed"));
    QCOMPARE(readBytes(top + "/pics/a\xff.jpg"), CleanJpeg);
    QCOMPARE(readBytes(top + "/pics/sub\xfe/c\xff.png"), CleanPng);

    // Named on the command line, as bytes, copied and then cleaned in place.
    const Run namedCopy = runWithByteArguments({"-o", "named-out", "--", "named\xff.jpg"});
    QCOMPARE(namedCopy.status, 0);
    QVERIFY2(namedCopy.out.startsWith("1 file: 1 cleaned, 0 failed"), namedCopy.rawOut + namedCopy.rawErr);
    QCOMPARE(bytesBelow(top + "/named-out"), (QList<QByteArray>{"named\xff.jpg"}));
    QCOMPARE(readBytes(top + "/named-out/named\xff.jpg"), CleanJpeg);
    const Run named = runWithByteArguments({"-i", "--", "named\xff.jpg"});
    QCOMPARE(named.status, 0);
    QVERIFY(named.out.startsWith("1 file: 1 cleaned, 0 failed"));
    QCOMPARE(readBytes(top + "/named\xff.jpg"), CleanJpeg);

    // Nothing was written under a name with U+FFFD in place of the byte.
    const QList<QByteArray> all = bytesBelow(top);
    // Three originals (two in pics and the named one) and the copies of each, in out and
    // named-out. A file written under a changed name would be a seventh.
    QCOMPARE(all.size(), 6);
    for (const QByteArray &path : all)
        QVERIFY2(!path.contains("\xef\xbf\xbd"), path.constData());
}

void TestCli::unreadableEntriesAreCountedFailures()
{
    if (::geteuid() == 0)
        QSKIP("running as root, which reads folders and files of mode 000 all the same");
    QVERIFY(writeFile(root + "/pics/ok.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/secret.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/pics/shut/inside.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/closed/inside.jpg", DirtyJpeg));
    // Held until the function returns, so both runs below meet the same locked file and folders.
    const Locked file(root + "/pics/secret.jpg", 0644);
    const Locked below(root + "/pics/shut", 0755);
    const Locked named(root + "/closed", 0755);
    QVERIFY(file.locked() && below.locked() && named.locked());

    const QString deny = QString::fromUtf8(std::strerror(EACCES));
    // The two folders come first, as they fail during the search, and secret.jpg last, as it fails
    // when it is opened. Each folder counts as one failure whatever it holds, so with ok.jpg the
    // total is 4 files.
    const QStringList failures = {root + "/pics/shut: cannot read: " + deny,
                                  root + "/closed: cannot read: " + deny,
                                  root + "/pics/secret.jpg: cannot read: " + deny};
    const Run listed = run({"-n", "pics", "closed"});
    QCOMPARE(listed.status, 1);
    QCOMPARE(listed.err.split('\n', Qt::SkipEmptyParts), failures);
    QVERIFY2(listed.out.endsWith("4 files: 1 to clean, 3 failed, "
                                 + QString::number(DirtyJpeg.size() - CleanJpeg.size()) + " bytes to remove\n"),
             qPrintable(listed.out));

    const Run cleaned = run({"-o", "out", "pics", "closed"});
    QCOMPARE(cleaned.status, 1);
    QCOMPARE(cleaned.err.split('\n', Qt::SkipEmptyParts), failures);
    QVERIFY2(cleaned.out.startsWith("4 files: 1 cleaned, 3 failed"), qPrintable(cleaned.out));
    QCOMPARE(filesBelow(root + "/out"), QStringList{"ok.jpg"});
}

void TestCli::pathsLongerThanTheSystemLimitAreNeverSkipped()
{
    // deep/ddd…/ddd…/…/deep.jpg, more than 4,096 bytes, made one folder at a
    // time relative to the last, as no single path may be that long.
    QVERIFY(writeFile(root + "/deep/short.jpg", DirtyJpeg));
    const QByteArray part(200, 'd');
    QByteArray longPath = QFile::encodeName(root) + "/deep";
    int folder = ::open(longPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    // Each step adds 201 bytes, a slash and 200 letters, until the path has at least 4,200. Just
    // the descriptor of the innermost folder is kept: the child is opened relative to its parent
    // before the parent is closed.
    while (longPath.size() < 4200) {
        QVERIFY(::mkdirat(folder, part.constData(), 0755) == 0);
        const int child = ::openat(folder, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = child;
        QVERIFY(folder >= 0);
        longPath += "/" + part;
    }
    longPath += "/deep.jpg";
    // Reads deep.jpg relative to its folder, since its whole path is too long for open(). The
    // lambda copies the descriptor, so it must be made after the loop has reached the last folder
    // and used before that is closed. It reads once, up to 4,096 bytes, and returns nothing on
    // failure.
    const auto deepFile = [folder]() {
        const int fd = ::openat(folder, "deep.jpg", O_RDONLY | O_CLOEXEC);
        QByteArray bytes(4096, '\0');
        const ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), size_t(bytes.size())) : -1;
        if (fd >= 0)
            ::close(fd);
        return bytes.left(got < 0 ? 0 : qsizetype(got));
    };
    {
        const int fd = ::openat(folder, "deep.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, DirtyJpeg.constData(), size_t(DirtyJpeg.size())), ssize_t(DirtyJpeg.size()));
        ::close(fd);
    }

    // Listed, copied, cleaned in place: each time the deep file is either
    // done or reported under its whole path, and counted.
    const QStringList runs[] = {{"-n", "deep"}, {"-o", "out", "deep"}, {"-i", "deep"}};
    for (const QStringList &arguments : runs) {
        const Run result = run(arguments);
        const QByteArray failure = longPath + ": ";
        // Both outcomes are accepted, but nothing in between: either one error line that begins
        // with the whole path, or no error at all, and for the dry run also the path in the
        // listing.
        const bool reported = result.rawErr.startsWith(failure) && result.rawErr.count('\n') == 1;
        const bool done = result.rawErr.isEmpty()
            && (arguments[0] == "-n" ? result.rawOut.contains(longPath + "\n") : true);
        QVERIFY2(reported || done, qPrintable(arguments.join(' ') + ": " + result.rawErr.right(200)));
        // "2 files: 1" fits both "1 cleaned" and "1 to clean", so the same check serves the dry
        // run and the others. It searches within the output because a dry run prints its listing
        // before the summary.
        QVERIFY2(result.out.contains(reported ? "2 files: 1" : "2 files: 2"), qPrintable(result.out.right(200)));
        QVERIFY2(result.out.contains(reported ? "1 failed" : "0 failed"), qPrintable(result.out.right(200)));
        QCOMPARE(result.status, reported ? 1 : 0);
        if (arguments[0] == "-i")
            QCOMPARE(deepFile(), reported ? DirtyJpeg : CleanJpeg);
    }
    ::close(folder);
    QCOMPARE(readAll(root + "/deep/short.jpg"), CleanJpeg);
    QCOMPARE(readAll(root + "/out/short.jpg"), CleanJpeg);
}

// With and without --force the same files must win; the option replaces older copies but does not
// let one source replace another's.
void TestCli::sameOutputIsDecidedBeforeCleaning_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("without_force") << false;
    QTest::newRow("with_force") << true;
}

void TestCli::sameOutputIsDecidedBeforeCleaning()
{
    QFETCH(bool, force);
    // cam1 and cam2 share twenty names; cam2's copies would replace cam1's.
    // A PNG under cam2's names tells whose copy is in the output.
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeFile(root + "/cam1" + name, DirtyJpeg));
        QVERIFY(writeFile(root + "/cam2" + name, DirtyPng));
    }
    // cam2's one name of its own is still copied, so the other refusals are for single files and
    // not for the folder.
    QVERIFY(writeFile(root + "/cam2/IMG_9999.jpg", DirtyPng));
    // Named directly, this file is copied under its last name and so meets cam1's IMG_0001.jpg as
    // well.
    QVERIFY(writeFile(root + "/cam3/IMG_0001.jpg", DirtyPng));
    QString expected;
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        // The first source in the order of the arguments keeps the name, and each later one is
        // reported against it.
        expected += root + "/cam2" + name + ": same output as " + root + "/cam1" + name + "\n";
    }
    expected += "cam3/IMG_0001.jpg: same output as " + root + "/cam1/IMG_0001.jpg\n";

    QString firstOut;
    for (const QString jobs : {"1", "4"}) {
        const QString out = "out" + jobs;
        // An older copy is in the way of the first picture. With --force it must be replaced by
        // cam1's version, and the number of files in the output stays 21.
        if (force)
            QVERIFY(writeFile(root + "/" + out + "/IMG_0001.jpg", "an old copy"));
        QStringList arguments{"-o", out, "-j", jobs, "cam1", "cam2", "cam3/IMG_0001.jpg"};
        if (force)
            arguments << "--force";
        const Run result = run(arguments);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, expected); // in the order of the arguments and the walk
        // 20 + 21 + 1 files are found. cam1's 20 and IMG_9999.jpg are cleaned; cam2's other 20 and
        // the one from cam3 fail.
        QVERIFY2(result.out.startsWith("42 files: 21 cleaned, 21 failed"), qPrintable(result.out));
        // The first job count sets the text and the second must print the same.
        if (firstOut.isEmpty())
            firstOut = result.out;
        QCOMPARE(result.out, firstOut);
        for (int i = 1; i <= 20; ++i)
            QCOMPARE(readAll(root + "/" + out + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))), CleanJpeg);
        QCOMPARE(readAll(root + "/" + out + "/IMG_9999.jpg"), CleanPng);
        QCOMPARE(filesBelow(root + "/" + out).size(), 21);
    }

    // A dry run with an output folder tells the same beforehand.
    const Run listed = run({"-n", "-o", "out-n", "cam1", "cam2", "cam3/IMG_0001.jpg"});
    QCOMPARE(listed.status, 1);
    QCOMPARE(listed.err, expected);
    QVERIFY2(listed.out.contains("42 files: 21 to clean, 21 failed"), qPrintable(listed.out.right(200)));
    // The dry run works out the clashes from the paths it would write, without creating the output
    // folder.
    QVERIFY(!QFileInfo::exists(root + "/out-n"));
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file
// included after it is needed because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
