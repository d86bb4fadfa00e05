// `vantelle PATH...`: the command line read into paths, and the paths opened
// by the real window: one folder searched, files cleaned in place after the
// overwrite question, and a box for everything else.
#include "commandline.h"
#include "mainwindow.h"
#include "testimages.h"
#include "windowtestkit.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

// Lets the enum be a column type in the test data and be fetched again. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

using Paths = std::vector<std::filesystem::path>;

// The fixed part of the overwrite question; the tests put the line with the file count in front of
// it.
const QString Question = QStringLiteral("扩展信息删除后将直接覆盖原文件。你确认要这样吗？\n扩展信息删除后无法恢复。");

// Goes through encodeName() so that the path holds the same bytes Qt uses for the file on disk,
// also for Chinese names.
std::filesystem::path pathOf(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

// Tests the command line in two halves: parseCommandLine() on its own, then
// MainWindow::openPaths() with real files. Message boxes are answered by a BoxAnswerer, which also
// records what each box showed, so a test can compare the number, wording and order of the boxes
// and then the bytes left on disk.
class TestOpenPaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLineIsRead_data();
    void commandLineIsRead();
    void programPrintsHelpAndVersionWithoutADisplay();

    void folderIsSearched();
    void filesAreCleanedAfterTheQuestion_data();
    void filesAreCleanedAfterTheQuestion();
    void filesOfNoImageTypeAreNotAskedAbout();
    void questionIsCentredOnTheWindow();
    void nameThatIsNotTextReachesTheCleaner();
    void specialFilesAreCountedFailures();
    void otherPathsAreExplained_data();
    void otherPathsAreExplained();

private:
    // Opens paths in a fresh window, answering its boxes with answers.
    QList<BoxSeen> open(const Paths &paths, const QStringList &answers, MainWindow *w = nullptr);

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    // Absolute path of the test folder, used to build file names and the names expected in
    // messages.
    QString root;
};

// Lays out the same files for every test: two real pictures, a text file, a text file named like a
// picture, and a folder tree with a picture on each of two levels. The folders top and top/sub are
// not made here, so writeFile() has to create them.
void TestOpenPaths::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    // Read back after the switch and not taken from dir->path(): if the temporary folder is
    // reached through a link, the two can differ, and messages about relative names would then not
    // match.
    root = QDir::currentPath();
    QVERIFY(writeFile(root + "/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/照片 b.png", DirtyPng));
    QVERIFY(writeFile(root + "/notes.txt", "text"));
    QVERIFY(writeFile(root + "/fake.jpg", "not a picture"));
    QVERIFY(writeFile(root + "/top/c.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/top/sub/d.png", DirtyPng));
    QVERIFY(QDir().mkpath(root + "/other"));
}

void TestOpenPaths::cleanup()
{
    QDir::setCurrent(previousDir);
    dir.reset();
}

// The paths column stays empty for help, version and errors, even where the arguments include a
// file name.
void TestOpenPaths::commandLineIsRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QStringList>("paths");

    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList() << A::Open << QStringList();
    QTest::newRow("paths") << QStringList({"a.jpg", "照片 b.png", "/tmp"}) << A::Open
                           << QStringList({"a.jpg", "照片 b.png", "/tmp"});
    // A lone dash is taken as a file name, not as an option.
    QTest::newRow("dash_alone_is_a_path") << QStringList({"-"}) << A::Open << QStringList({"-"});
    QTest::newRow("help") << QStringList({"a.jpg", "--help"}) << A::Help << QStringList();
    QTest::newRow("short_help") << QStringList({"-h"}) << A::Help << QStringList();
    QTest::newRow("version") << QStringList({"--version", "a.jpg"}) << A::Version << QStringList();
    // The "--" itself is dropped, and what follows is a path even if it looks like an option.
    QTest::newRow("after_double_dash_all_paths") << QStringList({"--", "--help", "-x.jpg"}) << A::Open
                                                 << QStringList({"--help", "-x.jpg"});
    QTest::newRow("unknown_option") << QStringList({"a.jpg", "--bogus"}) << A::Error << QStringList();
}

void TestOpenPaths::commandLineIsRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QStringList, paths);

    Paths given;
    for (const QString &argument : arguments)
        given.push_back(pathOf(argument));
    const CommandLine line = parseCommandLine(given);
    QCOMPARE(line.action, action);
    QStringList got;
    for (const std::filesystem::path &path : line.paths)
        got << QFile::decodeName(QByteArray::fromStdString(path.native()));
    QCOMPARE(got, paths);
    // The error text must be filled exactly when the action is Error, so both directions are
    // checked at once.
    QCOMPARE(line.error.isEmpty(), action != CommandLine::Action::Error);
    if (action == CommandLine::Action::Error)
        QVERIFY2(line.error.contains(QStringLiteral("--bogus")), qPrintable(line.error));
}

// Runs the real program as a separate process, because what matters is that it answers before it
// needs a screen.
void TestOpenPaths::programPrintsHelpAndVersionWithoutADisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the program is told of no platform plugin and no display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Returns the exit code, or -1 if the program did not start, took longer than 30 seconds or
    // crashed. The output is stored only after a normal exit.
    const auto run = [&environment](const QStringList &arguments, QByteArray *out) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VANTELLE_APP), arguments);
        if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
            return -1;
        *out = program.readAllStandardOutput();
        return program.exitCode();
    };
    QByteArray out;
    QCOMPARE(run({"--version"}, &out), 0);
    QCOMPARE(out, QByteArray("vantelle " VANTELLE_VERSION "\n"));
    QCOMPARE(run({"a.jpg", "-h"}, &out), 0);
    QVERIFY2(out.startsWith(QStringLiteral("用法：vantelle").toUtf8()), out.constData());
}

// Without a window from the caller it makes and shows its own, which is gone on return. A test
// that wants to look at the window afterwards passes one in.
QList<BoxSeen> TestOpenPaths::open(const Paths &paths, const QStringList &answers, MainWindow *w)
{
    std::unique_ptr<MainWindow> own;
    if (!w) {
        own = std::make_unique<MainWindow>();
        w = own.get();
        w->show();
    }
    // Must exist before openPaths() is called: a modal box would otherwise wait for a user and the
    // call would not return.
    BoxAnswerer boxes(answers);
    w->openPaths(paths);
    return boxes.seen;
}

// d.png lies one level deeper than c.jpg, so finding both shows that the search goes into
// subfolders while the depth limit is off.
void TestOpenPaths::folderIsSearched()
{
    MainWindow w;
    w.show();
    const QList<BoxSeen> boxes = open({pathOf(root + "/top")}, {}, &w);
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(child<QLineEdit>(&w, "lePath")->text(), root + "/top");
    auto *list = child<QTreeWidget>(&w, "twFileList");
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(1);
    // Sorted so that the check does not depend on the order of the rows in the list.
    names.sort();
    QCOMPARE(names, QStringList({"c.jpg", "d.png"}));
    QCOMPARE(readAll(root + "/top/c.jpg"), DirtyJpeg); // searched, not cleaned
}

void TestOpenPaths::filesAreCleanedAfterTheQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("yes") << "是";
    QTest::newRow("no") << "否";
}

void TestOpenPaths::filesAreCleanedAfterTheQuestion()
{
    QFETCH(QString, answer);
    const bool yes = answer == QStringLiteral("是");
    // A relative name, a Chinese name, a file that is no picture, one whose
    // content is none: each is handled as a dropped file would be.
    const QList<BoxSeen> boxes = open({pathOf("a.jpg"), pathOf(root + "/照片 b.png"), pathOf(root + "/notes.txt"),
                                       pathOf(root + "/fake.jpg")},
                                      {answer, QStringLiteral("确定")});
    // After "no" there is nothing to report, so the question is the only box and the second answer
    // stays unused.
    QCOMPARE(boxes.size(), yes ? 2 : 1);
    const BoxSeen &question = boxes.at(0);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.title, QStringLiteral("确认"));
    // The count covers all four files given, including the two that will fail.
    QCOMPARE(question.text, QStringLiteral("要清理的文件[ 4 ]个。\n") + Question);
    QCOMPARE(question.buttons, QStringList({"是", "否"}));
    QCOMPARE(question.defaultButton, QStringLiteral("是"));
    if (yes) {
        const BoxSeen &result = boxes.at(1);
        QCOMPARE(result.icon, QMessageBox::Information);
        QCOMPARE(result.title, QStringLiteral("提示"));
        QCOMPARE(result.text,
                 report(4, 2, 2,
                        {root + QStringLiteral("/notes.txt：不支持的文件类型（只清理 .jpg、.jpeg、.jpe、.jfif、.png、.webp、.gif、"
                                               ".heic、.heif、.hif、.avif、.heics、.heifs、.avifs、.mp4、.m4v、.mov、.qt、.3gp 和 .3g2 文件）。"),
                         root + QStringLiteral("/fake.jpg：文件内容不是 JPEG、PNG、WebP、GIF、HEIF 图像或 MP4/MOV 视频。")}));
        QCOMPARE(result.buttons, QStringList({"确定"}));
    }
    QCOMPARE(readAll(root + "/a.jpg"), yes ? CleanJpeg : DirtyJpeg);
    QCOMPARE(readAll(root + "/照片 b.png"), yes ? CleanPng : DirtyPng);
    QCOMPARE(readAll(root + "/notes.txt"), QByteArray("text"));
    QCOMPARE(readAll(root + "/fake.jpg"), QByteArray("not a picture"));
}

void TestOpenPaths::filesOfNoImageTypeAreNotAskedAbout()
{
    // No question when no name is an image's: the message names the kinds of file.
    const QList<BoxSeen> boxes = open({pathOf(root + "/notes.txt")}, {QStringLiteral("确定")});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Information);
    QCOMPARE(boxes.at(0).text, QStringLiteral("没有可以清理的图像或视频文件（JPEG、PNG、WebP、GIF、HEIC、AVIF、MP4、MOV、3GP 或 M4V）。"));
    QCOMPARE(readAll(root + "/notes.txt"), QByteArray("text"));
}

void TestOpenPaths::specialFilesAreCountedFailures()
{
    // A FIFO and a link to a device, named like photos: each asked about,
    // then a failure with its reason, never opened; the photo is cleaned.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/fifo.jpg").constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), root + "/device.jpg"));
    const QList<BoxSeen> boxes =
        open({pathOf(root + "/fifo.jpg"), pathOf(root + "/device.jpg"), pathOf(root + "/a.jpg")}, {"是", "确定"});
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).text, QStringLiteral("要清理的文件[ 3 ]个。\n") + Question);
    QCOMPARE(boxes.at(1).text, report(3, 1, 2,
                                      {root + QStringLiteral("/fifo.jpg：不是普通文件。"),
                                       root + QStringLiteral("/device.jpg：不是普通文件。")}));
    QCOMPARE(readAll(root + "/a.jpg"), CleanJpeg);
    // The link must still be a link and not have been replaced by an ordinary file.
    QVERIFY(QFileInfo(root + "/device.jpg").isSymLink());
}

void TestOpenPaths::questionIsCentredOnTheWindow()
{
    MainWindow w;
    // Without a frame this puts the window's centre at (522, 390).
    w.setGeometry(173, 141, 700, 500);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPoint boxCentre;
    // The position is taken while the box is open, because activeModalWidget() no longer returns
    // it once it has been answered.
    BoxAnswerer boxes({QStringLiteral("否")}, [&boxCentre] {
        boxCentre = QApplication::activeModalWidget()->frameGeometry().center();
    });
    w.openPaths({pathOf("a.jpg")});
    QCOMPARE(boxes.seen.size(), 1);
    const QPoint off = boxCentre - w.frameGeometry().center();
    // Adds the horizontal and vertical distances: 2 and 2 pixels pass, 3 and 2 do not. The
    // tolerance leaves room for rounding.
    QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1, %2 off").arg(off.x()).arg(off.y())));
    QCOMPARE(readAll(root + "/a.jpg"), DirtyJpeg);
}

void TestOpenPaths::nameThatIsNotTextReachesTheCleaner()
{
    // Latin-1 "é" is no UTF-8: decoded to text it would name another file.
    const std::string name = root.toStdString() + "/caf\xE9.jpg";
    // The file is opened through fopen() because a QString cannot carry the raw byte in its name.
    // AutoCloseHandle makes close() also close that C handle.
    QFile file;
    QVERIFY(file.open(::fopen(name.c_str(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(file.write(DirtyJpeg), DirtyJpeg.size());
    file.close();
    // The path is built from the bytes directly; pathOf() takes a QString and would lose the name.
    const QList<BoxSeen> boxes = open({std::filesystem::path(name)}, {"是", "确定"});
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1).text, report(1, 1, 0));
    std::FILE *cleaned = ::fopen(name.c_str(), "rb");
    QVERIFY(cleaned);
    QByteArray bytes(4096, '\0');
    // A single read cut to the number of bytes received, so the cleaned picture has to fit into
    // the 4096 bytes.
    bytes.resize(qsizetype(std::fread(bytes.data(), 1, std::size_t(bytes.size()), cleaned)));
    std::fclose(cleaned);
    ::unlink(name.c_str()); // Qt's clean-up cannot name it
    QCOMPARE(bytes, CleanJpeg);
}

// Each row is refused as a whole with one message, even where some of its paths could have been
// handled.
void TestOpenPaths::otherPathsAreExplained_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("text");

    // Only the missing paths are listed, in the order and form given; a.jpg exists and is left
    // out.
    QTest::newRow("missing") << QStringList({"a.jpg", "gone.jpg", "top/none"})
                             << QStringLiteral("以下路径不存在：\ngone.jpg\ntop/none");
    // The link itself exists but its target does not, and that counts as missing.
    QTest::newRow("broken_link") << QStringList({"dangling.jpg"}) << QStringLiteral("以下路径不存在：\ndangling.jpg");
    QTest::newRow("two_folders") << QStringList({"top", "other"})
                                 << QStringLiteral("一次只能查找一个目录，请只给出一个目录。");
    QTest::newRow("folder_and_file") << QStringList({"top", "a.jpg"})
                                     << QStringLiteral("不能同时给出目录和文件：请只给出一个目录，或者只给出要清理的文件。");
    QTest::newRow("no_image") << QStringList({"notes.txt"})
                              << QStringLiteral("没有可以清理的图像或视频文件（JPEG、PNG、WebP、GIF、HEIC、AVIF、MP4、MOV、3GP 或 M4V）。");
}

void TestOpenPaths::otherPathsAreExplained()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, text);
    // Made for every row, though only "broken_link" uses it; nowhere.jpg is never created.
    QVERIFY(QFile::link(root + "/nowhere.jpg", root + "/dangling.jpg"));

    MainWindow w;
    w.show();
    Paths given;
    for (const QString &path : paths)
        given.push_back(pathOf(path));
    const QList<BoxSeen> boxes = open(given, {QStringLiteral("确定")}, &w);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Information);
    QCOMPARE(boxes.at(0).title, QStringLiteral("提示"));
    QCOMPARE(boxes.at(0).text, text);
    QCOMPARE(boxes.at(0).buttons, QStringList({"确定"}));
    // Nothing searched, nothing cleaned.
    QCOMPARE(child<QLineEdit>(&w, "lePath")->text(), QString());
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->topLevelItemCount(), 0);
    QCOMPARE(readAll(root + "/a.jpg"), DirtyJpeg);
}

QTEST_MAIN(TestOpenPaths)
#include "tst_openpaths.moc"
