// The clean button over the listed files: its output-folder check and
// overwrite question, what lands on disk (bytes, folders, permission bits,
// times), the status of each row, and a long clean stopped part way.
#include "mainwindow.h"
#include "progressgate.h"
#include "testimages.h"
#include "windowtestkit.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <memory>

namespace {

const QString Cleaned = QStringLiteral("清理成功");
const QString Failed = QStringLiteral("清理失败");
// The status tooltips of DirtyJpeg and DirtyPng cleaned.
const QString RemovedFromJpeg = QStringLiteral("已删除：APP0 JFIF 11 字节、APP1 Exif 22 字节、COM comment 17 字节、trailing data 15 字节");
const QString RemovedFromPng = QStringLiteral("已删除：tEXt 24 字节");
const QString Question = QStringLiteral("扩展信息删除后将直接覆盖原文件。你确认要这样吗？\n扩展信息删除后无法恢复。");

// The photos below "top": name (relative), dirty bytes, cleaned bytes (empty:
// the engine refuses the file).
struct Photo {
    const char *path;
    QByteArray dirty;
    QByteArray clean;
};
const QList<Photo> Photos = {
    {"a.jpg", DirtyJpeg, CleanJpeg},
    {"B.JPG", DirtyJpeg, CleanJpeg},
    {"fake.jpg", "not a picture", QByteArray()},
    {"2020/c.png", DirtyPng, CleanPng},
    {"2020/05/d.jpeg", DirtyJpeg, CleanJpeg},
    {"旅行/照片.jpg", DirtyJpeg, CleanJpeg},
};

// Mounts a small tmpfs (root only); false where that cannot be done.
bool mountTmpfs(const QString &options, const QString &point)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", point});
    return mount.waitForFinished() && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

} // namespace

class TestBatchClean : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blankOutputFolderIsRefused_data();
    void blankOutputFolderIsRefused();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void newFilesMirrorTheSubFolders();
    void copiesThatWouldMeetAreDecidedBeforeCleaning();
    void outputFolderInsideTheSearchedOneIsLeftAsItIs();
    void outputFolderHoldingTheSearchedOneLeavesItsSources();
    void specialFilesAreListedAndFailWithTheirReason();
    void outputFolderThatIsTheSearchedOneIsRefused_data();
    void outputFolderThatIsTheSearchedOneIsRefused();
    void keepOptionsDecideAttributesAndTimes_data();
    void keepOptionsDecideAttributesAndTimes();
    void pictureBoxesKeepOnlyTheirPart_data();
    void pictureBoxesKeepOnlyTheirPart();
    void onlyShownRowsAreCleaned();
    void failuresAreMarkedPerRow_data();
    void failuresAreMarkedPerRow();
    void fullOutputFolderLosesNothing();
    void emptyListStillAsksFirst();
    void longCleanCanBeStopped();
    void resultsAreShownWhileTheCleanRuns();
    void cancelStopsALongCleanPartWay();

private:
    // A window that has searched the tree; leNewPath given, new files on.
    std::unique_ptr<MainWindow> searchedWindow(const QString &newPath);
    std::unique_ptr<MainWindow> manyPhotosWindow(int count);
    QTreeWidgetItem *rowOf(MainWindow *w, const QString &relativePath);
    QString statusOf(MainWindow *w, const QString &relativePath);

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    QString top, out;
    QStringList mounted;
};

void TestBatchClean::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    top = QDir::currentPath() + QStringLiteral("/top");
    out = QDir::currentPath() + QStringLiteral("/out");
    for (const Photo &photo : Photos) {
        const QString path = top + QLatin1Char('/') + QString::fromUtf8(photo.path);
        QVERIFY(writeFile(path, photo.dirty));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(ageFile(path));
    }
}

void TestBatchClean::cleanup()
{
    ProgressGate::setTiming(1000, 100);
    for (const QString &point : mounted)
        QProcess::execute(QStringLiteral("umount"), {point});
    mounted.clear();
    QDir::setCurrent(previousDir);
    dir.reset();
}

std::unique_ptr<MainWindow> TestBatchClean::searchedWindow(const QString &newPath)
{
    auto w = std::make_unique<MainWindow>();
    child<QLineEdit>(w.get(), "lePath")->setText(top);
    child<QLineEdit>(w.get(), "leNewPath")->setText(newPath);
    QTest::mouseClick(child<QToolButton>(w.get(), "tbFindFile"), Qt::LeftButton);
    return w;
}

QTreeWidgetItem *TestBatchClean::rowOf(MainWindow *w, const QString &relativePath)
{
    const QString path = top + QLatin1Char('/') + relativePath;
    auto *list = child<QTreeWidget>(w, "twFileList");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->text(0) + QLatin1Char('/') + row->text(1) == path)
            return row;
    }
    return nullptr;
}

QString TestBatchClean::statusOf(MainWindow *w, const QString &relativePath)
{
    QTreeWidgetItem *row = rowOf(w, relativePath);
    return row ? rowText(row).section(QLatin1Char('|'), 2) : QStringLiteral("(no row)");
}

void TestBatchClean::blankOutputFolderIsRefused_data()
{
    QTest::addColumn<QString>("newPath");
    QTest::newRow("empty") << "";
    QTest::newRow("spaces") << "   ";
}

void TestBatchClean::blankOutputFolderIsRefused()
{
    QFETCH(QString, newPath);
    const auto w = searchedWindow(newPath);
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    const QStringList before = rowTexts(list);

    BoxAnswerer boxes({QStringLiteral("确定")});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    QCOMPARE(boxes.seen.size(), 1);
    const BoxSeen &box = boxes.seen.first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.text, QStringLiteral("请选择存储新文件的目录。"));
    QCOMPARE(box.buttons, QStringList({QStringLiteral("确定")}));
    QCOMPARE(box.defaultButton, QStringLiteral("确定"));
    QVERIFY(!box.escapeButtonSet);
    // Nothing cleaned, no row touched, sorting as it was.
    QCOMPARE(rowTexts(list), before);
    QVERIFY(list->isSortingEnabled());
    for (const Photo &photo : Photos)
        QCOMPARE(readAll(top + QLatin1Char('/') + QString::fromUtf8(photo.path)), photo.dirty);
}

void TestBatchClean::overwriteQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("yes") << "是";
    QTest::newRow("no") << "否";
}

void TestBatchClean::overwriteQuestion()
{
    QFETCH(QString, answer);
    const auto w = searchedWindow(QString());
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    child<QCheckBox>(w.get(), "cbNewFile")->click();
    const QStringList before = rowTexts(list);

    // Nothing is written before the answer.
    bool untouchedWhileAsked = false;
    BoxAnswerer boxes({answer}, [&] {
        untouchedWhileAsked = readAll(top + "/a.jpg") == DirtyJpeg;
    });
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    QCOMPARE(boxes.seen.size(), 1);
    const BoxSeen &box = boxes.seen.first();
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.title, QStringLiteral("确认"));
    QCOMPARE(box.text, Question);
    QCOMPARE(box.buttons, QStringList({QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(box.defaultButton, QStringLiteral("是"));
    QVERIFY(!box.escapeButtonSet);
    QVERIFY(untouchedWhileAsked);

    if (answer == QStringLiteral("否")) {
        QCOMPARE(rowTexts(list), before);
        QVERIFY(list->isSortingEnabled());
        for (const Photo &photo : Photos)
            QCOMPARE(readAll(top + QLatin1Char('/') + QString::fromUtf8(photo.path)), photo.dirty);
        return;
    }

    // Every file written over itself, keeping its permission bits and times
    // (all three keep options are on).
    for (const Photo &photo : Photos) {
        const QString name = QString::fromUtf8(photo.path);
        const QString path = top + QLatin1Char('/') + name;
        QCOMPARE(readAll(path), photo.clean.isEmpty() ? photo.dirty : photo.clean);
        QCOMPARE(statusOf(w.get(), name), photo.clean.isEmpty() ? Failed + " (red)" : Cleaned);
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
        QVERIFY2(hasAgedWriteTime(path), qPrintable(name));
    }
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!list->isSortingEnabled());
}

void TestBatchClean::newFilesMirrorTheSubFolders()
{
    const auto w = searchedWindow(out);
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    BoxAnswerer boxes({});
    auto *clean = child<QToolButton>(w.get(), "tbDelExif");
    QTest::mouseClick(clean, Qt::LeftButton);
    QVERIFY(boxes.seen.isEmpty()); // no question when the sources stay

    for (const Photo &photo : Photos) {
        const QString name = QString::fromUtf8(photo.path);
        QCOMPARE(readAll(top + QLatin1Char('/') + name), photo.dirty);
        QCOMPARE(QFileInfo::exists(out + QLatin1Char('/') + name), !photo.clean.isEmpty());
        if (!photo.clean.isEmpty())
            QCOMPARE(readAll(out + QLatin1Char('/') + name), photo.clean);
        QCOMPARE(statusOf(w.get(), name), photo.clean.isEmpty() ? Failed + " (red)" : Cleaned);
    }

    // Again, without leave to replace: every copy is there already, so every
    // row fails and the copies stay as they are.
    QVERIFY(writeFile(out + "/a.jpg", "first run"));
    QTest::mouseClick(clean, Qt::LeftButton);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(rowText(list->topLevelItem(i)).section(QLatin1Char('|'), 2), Failed + " (red)");
    QCOMPARE(readAll(out + "/a.jpg"), QByteArray("first run"));

    // With leave to replace they succeed; a row once red stays red.
    child<QCheckBox>(w.get(), "cbOverwrite")->click();
    QTest::mouseClick(clean, Qt::LeftButton);
    QCOMPARE(readAll(out + "/a.jpg"), CleanJpeg);
    QCOMPARE(statusOf(w.get(), "a.jpg"), Cleaned + " (red)");
    QCOMPARE(statusOf(w.get(), "fake.jpg"), Failed + " (red)");
    QVERIFY(boxes.seen.isEmpty());
}

void TestBatchClean::copiesThatWouldMeetAreDecidedBeforeCleaning()
{
    // Searched, then the search folder changed: the rows no longer lie below
    // it, so both copies would be out/IMG_0001.jpg. With leave to replace the
    // second used to replace the first, both reported as cleaned.
    QVERIFY(writeFile(top + "/cam1/IMG_0001.jpg", DirtyJpeg));
    QVERIFY(writeFile(top + "/cam2/IMG_0001.jpg", DirtyPng));
    const auto w = searchedWindow(out);
    child<QLineEdit>(w.get(), "lePath")->setText(top + "/elsewhere");
    child<QCheckBox>(w.get(), "cbOverwrite")->click();
    BoxAnswerer boxes({});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    // The first of the two in the list keeps the name; the other fails and
    // is left as it was.
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    const bool cam1First = list->indexOfTopLevelItem(rowOf(w.get(), "cam1/IMG_0001.jpg"))
        < list->indexOfTopLevelItem(rowOf(w.get(), "cam2/IMG_0001.jpg"));
    const QString first = cam1First ? "cam1/IMG_0001.jpg" : "cam2/IMG_0001.jpg";
    const QString second = cam1First ? "cam2/IMG_0001.jpg" : "cam1/IMG_0001.jpg";
    QCOMPARE(statusOf(w.get(), first), Cleaned);
    QCOMPARE(statusOf(w.get(), second), Failed + " (red)");
    QCOMPARE(rowOf(w.get(), second)->toolTip(2),
             QStringLiteral("与另一个文件的输出文件相同：") + top + "/" + first);
    QCOMPARE(readAll(out + "/IMG_0001.jpg"), cam1First ? CleanJpeg : CleanPng);
    QCOMPARE(readAll(top + "/" + second), cam1First ? DirtyPng : DirtyJpeg);
}

void TestBatchClean::keepOptionsDecideAttributesAndTimes_data()
{
    QTest::addColumn<bool>("keepAttributes");
    QTest::addColumn<bool>("keepWriteTime");
    QTest::newRow("both") << true << true;
    QTest::newRow("attributes_only") << true << false;
    QTest::newRow("write_time_only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestBatchClean::keepOptionsDecideAttributesAndTimes()
{
    QFETCH(bool, keepAttributes);
    QFETCH(bool, keepWriteTime);

    const auto w = searchedWindow(out);
    if (!keepAttributes)
        child<QCheckBox>(w.get(), "cbReserveAttribute")->click();
    if (!keepWriteTime)
        child<QCheckBox>(w.get(), "cbReserveWriteTime")->click();
    ::umask(022);
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    const QString target = out + "/2020/05/d.jpeg";
    QCOMPARE(readAll(target), CleanJpeg);
    QCOMPARE(statOf(target).st_mode & 07777, keepAttributes ? mode_t(0640) : mode_t(0644));
    QCOMPARE(hasAgedWriteTime(target), keepWriteTime);
}

void TestBatchClean::pictureBoxesKeepOnlyTheirPart_data()
{
    QTest::addColumn<QString>("box"); // the one box checked; empty for none
    QTest::newRow("none") << QString();
    QTest::newRow("orientation") << "cbReserveOrientation";
    QTest::newRow("colour_profile") << "cbReserveColorProfile";
}

void TestBatchClean::pictureBoxesKeepOnlyTheirPart()
{
    QFETCH(QString, box);
    if (box == QLatin1String("cbReserveOrientation") && !coreKeepsOrientation())
        QSKIP("the cleaning core does not write the Exif orientation yet");

    // The turned photo with GPS data, and an ICC profile besides.
    const QByteArray icc = segment('\xE2', QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(40, '\x42'));
    const QByteArray photo = TurnedJpeg.chopped(TurnedJpegImage.size()) + icc + TurnedJpegImage;
    QVERIFY(writeFile(top + "/turned.jpg", photo));
    const auto w = searchedWindow(out);
    for (const char *name : {"cbReserveOrientation", "cbReserveColorProfile"}) {
        auto *check = child<QCheckBox>(w.get(), name);
        QVERIFY(!check->isChecked());
        if (box == QLatin1String(name))
            check->click();
    }
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    QCOMPARE(statusOf(w.get(), "turned.jpg"), Cleaned);
    const QByteArray cleaned = readAll(out + "/turned.jpg");
    if (box.isEmpty()) {
        QCOMPARE(cleaned, TurnedJpegCleaned); // no APP1, no APP2
    } else if (box == QLatin1String("cbReserveColorProfile")) {
        QCOMPARE(cleaned, QByteArray("\xFF\xD8", 2) + icc + TurnedJpegImage);
    } else {
        // One minimal Exif with the orientation; the GPS data and the
        // profile are gone, and the picture follows unchanged.
        const ExifSeen exif = exifOf(cleaned);
        QCOMPARE(exif.segments, 1);
        QCOMPARE(exif.orientation, 6);
        QVERIFY(!exif.gpsPointer);
        QVERIFY(!cleaned.contains(TurnedJpegGps.right(24)));
        QVERIFY(!cleaned.contains(TurnedJpegGps.left(14)));
        QVERIFY(!cleaned.contains("ICC_PROFILE"));
        QVERIFY(cleaned.startsWith(QByteArray("\xFF\xD8\xFF\xE1", 4)));
        QVERIFY(cleaned.endsWith(TurnedJpegImage));
    }
}

void TestBatchClean::onlyShownRowsAreCleaned()
{
    const auto w = searchedWindow(out);
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    auto *filter = child<QLineEdit>(w.get(), "leFilterText");
    QTest::keyClicks(filter, QStringLiteral(".jp"));
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    // Shown: a.jpg, fake.jpg, d.jpeg, 照片.jpg; hidden: B.JPG, c.png.
    QCOMPARE(statusOf(w.get(), "a.jpg"), Cleaned);
    QCOMPARE(statusOf(w.get(), "fake.jpg"), Failed + " (red)");
    QCOMPARE(statusOf(w.get(), "2020/05/d.jpeg"), Cleaned);
    QCOMPARE(statusOf(w.get(), "旅行/照片.jpg"), Cleaned);
    QVERIFY(rowOf(w.get(), "B.JPG")->isHidden());
    QCOMPARE(statusOf(w.get(), "B.JPG"), QString());
    QCOMPARE(statusOf(w.get(), "2020/c.png"), QString());
    QVERIFY(!QFileInfo::exists(out + "/B.JPG"));
    QVERIFY(!QFileInfo::exists(out + "/2020/c.png"));

    // The filter is not applied again by the clean; clearing it shows the
    // rows left out with no status.
    filter->clear();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QVERIFY(!list->topLevelItem(i)->isHidden());

    // The statuses can be filtered: the whole success text, or part of the
    // failure text.
    filter->setText(Cleaned);
    QStringList shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!list->topLevelItem(i)->isHidden())
            shown << list->topLevelItem(i)->text(1);
    }
    shown.sort();
    QCOMPARE(shown, QStringList({"a.jpg", "d.jpeg", "照片.jpg"}));
    filter->setText(QStringLiteral("失败"));
    shown.clear();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!list->topLevelItem(i)->isHidden())
            shown << list->topLevelItem(i)->text(1);
    }
    QCOMPARE(shown, QStringList({"fake.jpg"}));
    filter->clear();

    // Sorting stays off after a clean: a header click moves no row.
    QVERIFY(!list->isSortingEnabled());
    const QStringList order = rowTexts(list);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect section(list->header()->sectionViewportPosition(1), 0, list->header()->sectionSize(1),
                        list->header()->height());
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, section.center());
    QCOMPARE(rowTexts(list), order);

    // A new search brings the header back and drops every status.
    QTest::mouseClick(child<QToolButton>(w.get(), "tbFindFile"), Qt::LeftButton);
    QVERIFY(list->isSortingEnabled());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(rowText(list->topLevelItem(i)).section(QLatin1Char('|'), 2), QString());
}

void TestBatchClean::outputFolderInsideTheSearchedOneIsLeftAsItIs()
{
    // top/2020 holds originals, a.jpg among them under the name top/a.jpg's
    // copy would take. As the output folder it is neither listed nor written
    // over, even with leave to replace; the clean reports its files.
    QVERIFY(writeFile(top + "/2020/a.jpg", DirtyPng));
    const auto w = searchedWindow(top + "/2020");
    child<QCheckBox>(w.get(), "cbOverwrite")->click();
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QVERIFY2(!list->topLevelItem(i)->text(0).startsWith(top + "/2020"), qPrintable(rowText(list->topLevelItem(i))));
    QCOMPARE(list->topLevelItemCount(), 4); // a.jpg, B.JPG, fake.jpg, 旅行/照片.jpg

    {
        BoxAnswerer boxes({QStringLiteral("确定")});
        QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
        QCOMPARE(statusOf(w.get(), "a.jpg"), Failed + " (red)");
        QCOMPARE(rowOf(w.get(), "a.jpg")->toolTip(2),
                 QStringLiteral("新文件会覆盖一个原文件，原文件未作修改：") + top + "/2020/a.jpg");
        QCOMPARE(statusOf(w.get(), "B.JPG"), Cleaned);
        QCOMPARE(readAll(top + "/2020/a.jpg"), DirtyPng);
        QCOMPARE(readAll(top + "/2020/c.png"), DirtyPng);
        QCOMPARE(readAll(top + "/2020/05/d.jpeg"), DirtyJpeg);
        QCOMPARE(readAll(top + "/2020/B.JPG"), CleanJpeg);

        QCOMPARE(boxes.seen.size(), 1);
        const QString inOutput = QStringLiteral("：位于新文件目录中，未作修改。");
        QCOMPARE(boxes.seen.at(0).text, QStringLiteral("清理成功[ 2 ]个。\n清理失败[ 5 ]个，其中 3 个位于新文件目录中，没有列出：\n")
                                            + top + "/2020/a.jpg" + inOutput + "\n" + top + "/2020/c.png" + inOutput
                                            + "\n" + top + "/2020/05/d.jpeg" + inOutput);
    }

    // Searched again, the copies made are originals of the output folder too.
    QTest::mouseClick(child<QToolButton>(w.get(), "tbFindFile"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), 4);
    {
        BoxAnswerer again({QStringLiteral("确定")});
        QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
        QCOMPARE(statusOf(w.get(), "B.JPG"), Failed + " (red)");
        QCOMPARE(again.seen.size(), 1);
        QVERIFY2(again.seen.at(0).text.startsWith(QStringLiteral("清理成功[ 0 ]个。\n清理失败[ 9 ]个，其中 5 个")),
                 qPrintable(again.seen.at(0).text));
        QCOMPARE(readAll(top + "/2020/a.jpg"), DirtyPng);
    }

    // Another folder inside the searched one, chosen after the search: its
    // files are listed, so the clean asks for a new search and writes nothing.
    child<QLineEdit>(w.get(), "leNewPath")->setText(top + "/旅行");
    const QStringList before = filesBelow(top);
    BoxAnswerer stale({QStringLiteral("确定")});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QCOMPARE(stale.seen.size(), 1);
    QCOMPARE(stale.seen.at(0).text,
             QStringLiteral("存储新文件的目录在查找的目录之内，查找之后才选定。请重新查找后再清理。"));
    QCOMPARE(filesBelow(top), before);
}

void TestBatchClean::outputFolderHoldingTheSearchedOneLeavesItsSources()
{
    // The output folder holds the searched one: top/top/a.jpg's copy would
    // be top/a.jpg, itself a listed source, which stays as it is.
    QVERIFY(writeFile(top + "/top/a.jpg", DirtyPng));
    const auto w = searchedWindow(QDir::currentPath());
    child<QCheckBox>(w.get(), "cbOverwrite")->click();
    BoxAnswerer boxes({QStringLiteral("确定")});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(statusOf(w.get(), "top/a.jpg"), Failed + " (red)");
    QCOMPARE(rowOf(w.get(), "top/a.jpg")->toolTip(2),
             QStringLiteral("新文件会覆盖一个原文件，原文件未作修改：") + QDir::currentPath() + "/top/a.jpg");
    QCOMPARE(readAll(top + "/a.jpg"), DirtyJpeg);
    QCOMPARE(readAll(top + "/top/a.jpg"), DirtyPng);
    QCOMPARE(readAll(QDir::currentPath() + "/a.jpg"), CleanJpeg);
}

void TestBatchClean::specialFilesAreListedAndFailWithTheirReason()
{
    // Named like photos, found by the search: each a row that the clean
    // marks failed with its reason, never opened.
    QCOMPARE(::mkfifo(QFile::encodeName(top + "/fifo.jpg").constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), top + "/device.jpg"));
    QVERIFY(QFile::link(top + "/nowhere.jpg", top + "/dangling.jpg"));
    const auto w = searchedWindow(out);
    QCOMPARE(child<QTreeWidget>(w.get(), "twFileList")->topLevelItemCount(), Photos.size() + 3);
    BoxAnswerer boxes({});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QVERIFY(boxes.seen.isEmpty());
    const QStringList names = {"fifo.jpg", "device.jpg", "dangling.jpg"};
    const QStringList reasons = {"不是普通文件。", "不是普通文件。", "链接指向的文件不存在。"};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(statusOf(w.get(), names[i]), Failed + " (red)");
        QCOMPARE(rowOf(w.get(), names[i])->toolTip(2), reasons[i]);
        QVERIFY(!QFileInfo::exists(out + "/" + names[i]));
    }
    QCOMPARE(statusOf(w.get(), "a.jpg"), Cleaned);
}

void TestBatchClean::outputFolderThatIsTheSearchedOneIsRefused_data()
{
    QTest::addColumn<QString>("newPath"); // relative to the temporary folder
    QTest::newRow("same_text") << "top";
    QTest::newRow("spelled_otherwise") << "top/./";
    QTest::newRow("through_a_link") << "alias";
}

void TestBatchClean::outputFolderThatIsTheSearchedOneIsRefused()
{
    QFETCH(QString, newPath);
    QVERIFY(QFile::link(top, QDir::currentPath() + "/alias"));
    const auto w = searchedWindow(QDir::currentPath() + "/" + newPath);
    child<QCheckBox>(w.get(), "cbOverwrite")->click();
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    QCOMPARE(list->topLevelItemCount(), Photos.size()); // searched as usual
    const QStringList before = rowTexts(list);

    BoxAnswerer boxes({QStringLiteral("确定")});
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).icon, QMessageBox::Information);
    QCOMPARE(boxes.seen.at(0).text, QStringLiteral("存储新文件的目录就是查找的目录，新文件会覆盖原文件。请另选一个目录。"));
    QCOMPARE(rowTexts(list), before);
    for (const Photo &photo : Photos)
        QCOMPARE(readAll(top + QLatin1Char('/') + QString::fromUtf8(photo.path)), photo.dirty);
}

void TestBatchClean::failuresAreMarkedPerRow_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QStringList>("failing"); // rows that fail besides fake.jpg
    QTest::addColumn<QString>("reason");      // their status tooltip (a pattern)

    QTest::newRow("source_vanished") << "remove a.jpg" << QStringList({"a.jpg"}) << "^文件不存在。$";
    QTest::newRow("source_replaced_by_folder") << "folder B.JPG" << QStringList({"B.JPG"}) << "^不是普通文件。$";
    QTest::newRow("output_is_a_file") << "out is a file"
                                      << QStringList({"a.jpg", "B.JPG", "2020/c.png", "2020/05/d.jpeg", "旅行/照片.jpg"})
                                      << "^无法创建目录：/";
    QTest::newRow("read_only_output") << "out is read-only"
                                      << QStringList({"a.jpg", "B.JPG", "2020/c.png", "2020/05/d.jpeg", "旅行/照片.jpg"})
                                      << "^(无法创建目录：/|无法写入文件：Read-only file system|无法写入文件：Permission denied)";
}

void TestBatchClean::failuresAreMarkedPerRow()
{
    QFETCH(QString, spoil);
    QFETCH(QStringList, failing);
    QFETCH(QString, reason);

    const auto w = searchedWindow(out);
    // Between the search and the clean the disk changes.
    if (spoil == QLatin1String("remove a.jpg")) {
        QVERIFY(QFile::remove(top + "/a.jpg"));
    } else if (spoil == QLatin1String("folder B.JPG")) {
        QVERIFY(QFile::remove(top + "/B.JPG"));
        QVERIFY(QDir().mkpath(top + "/B.JPG"));
    } else if (spoil == QLatin1String("out is a file")) {
        QVERIFY(writeFile(out, "a file"));
    } else {
        QVERIFY(QDir().mkpath(out));
        if (!mountTmpfs(QStringLiteral("ro,size=64k"), out)) {
            if (isRoot())
                QSKIP("cannot mount a read-only filesystem here");
            QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            mounted << out;
        }
    }
    failing << QStringLiteral("fake.jpg");

    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    for (const Photo &photo : Photos) {
        const QString name = QString::fromUtf8(photo.path);
        const bool fails = failing.contains(name);
        QCOMPARE(statusOf(w.get(), name), fails ? Failed + " (red)" : Cleaned);
        // The status cell's tooltip says why, or what went.
        const QString tip = rowOf(w.get(), name)->toolTip(2);
        if (name == QLatin1String("fake.jpg"))
            QCOMPARE(tip, QStringLiteral("文件内容不是 JPEG、PNG、WebP、GIF、HEIF 图像或 MP4/MOV 视频。"));
        else if (fails)
            QVERIFY2(tip.contains(QRegularExpression(reason)), qPrintable(tip));
        else
            QCOMPARE(tip, photo.clean == CleanJpeg ? RemovedFromJpeg : RemovedFromPng);
        const QString source = top + QLatin1Char('/') + name;
        if (QFileInfo(source).isFile())
            QCOMPARE(readAll(source), photo.dirty); // sources are never damaged
        if (!fails)
            QCOMPARE(readAll(out + QLatin1Char('/') + name), photo.clean);
    }
    if (spoil == QLatin1String("out is a file"))
        QCOMPARE(readAll(out), QByteArray("a file"));
}

void TestBatchClean::fullOutputFolderLosesNothing()
{
    QVERIFY(QDir().mkpath(out));
    if (!mountTmpfs(QStringLiteral("size=64k"), out))
        QSKIP("cannot mount a small filesystem here (needs root)");
    mounted << out;
    // Twelve photos of 20 KB each with nothing to remove: the folder fills
    // up part way through.
    const QByteArray big = QByteArray("\xFF\xD8") + QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10)
        + QByteArray(20000, '\x11') + QByteArray("\xFF\xD9");
    for (int i = 0; i < 12; ++i)
        QVERIFY(writeFile(top + QStringLiteral("/big/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), big));

    const auto w = searchedWindow(out);
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);

    int cleaned = 0, failed = 0;
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("big/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        const QString status = statusOf(w.get(), name);
        QCOMPARE(readAll(top + QLatin1Char('/') + name), big);
        if (status == Cleaned) {
            ++cleaned;
            QCOMPARE(readAll(out + QLatin1Char('/') + name), big); // whole, or
        } else {
            QCOMPARE(status, Failed + " (red)");
            ++failed;
            QVERIFY(!QFileInfo::exists(out + QLatin1Char('/') + name)); // not there at all
        }
    }
    QVERIFY(cleaned > 0);
    QVERIFY(failed > 0);
    // No half-written or temporary file is left behind.
    QDir bigOut(out + "/big");
    QCOMPARE(int(bigOut.entryList(QDir::Files | QDir::Hidden).size()), cleaned);
}

void TestBatchClean::emptyListStillAsksFirst()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QCheckBox>(&w, "cbNewFile")->click();
    BoxAnswerer boxes({QStringLiteral("是")});
    QTest::mouseClick(child<QToolButton>(&w, "tbDelExif"), Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().title, QStringLiteral("确认"));
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!list->isSortingEnabled());
}

void TestBatchClean::longCleanCanBeStopped()
{
    const auto w = searchedWindow(out);
    w->show();
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    const int rows = list->topLevelItemCount();
    QCOMPARE(rows, int(Photos.size()));

    // Short work shows no progress.
    {
        ProgressWatcher watcher;
        QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
        QCOMPARE(watcher.shown, 0);
    }
    QTest::mouseClick(child<QToolButton>(w.get(), "tbFindFile"), Qt::LeftButton);
    QVERIFY(QDir(out).removeRecursively());

    // Here every clean is long; it is stopped as soon as its dialog shows.
    // The files in hand when Cancel comes are finished and shown (with so
    // few, often all of them: cancelStopsALongCleanPartWay stops a long one).
    ProgressGate::setTiming(0, 0);
    ProgressCanceller cancel([](QProgressDialog *) { return true; });
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QVERIFY(cancel.cancelled);
    QVERIFY(cancel.modal);
    QCOMPARE(cancel.maximum, rows);
    QVERIFY2(cancel.label.contains(QStringLiteral("%1 / %2").arg(cancel.value).arg(rows)), qPrintable(cancel.label));

    // Each row is done, its copy whole, or as it was, with no copy.
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        const QString name = QDir(top).relativeFilePath(row->text(0) + QLatin1Char('/') + row->text(1));
        QCOMPARE(QFileInfo::exists(out + QLatin1Char('/') + name), row->text(2) == Cleaned);
    }
    QVERIFY(!QApplication::activeModalWidget());
}

// Many small photos below "many", the list searched with new files below out.
std::unique_ptr<MainWindow> TestBatchClean::manyPhotosWindow(int count)
{
    for (int i = 0; i < count; ++i)
        [&] { QVERIFY(writeFile(top + QStringLiteral("/many/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')), DirtyJpeg)); }();
    auto w = searchedWindow(out);
    w->show();
    return w;
}

// The results come to their rows while the clean runs, the event loop
// turning between them, not all at its end.
void TestBatchClean::resultsAreShownWhileTheCleanRuns()
{
    const auto w = manyPhotosWindow(1000);
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    const int rows = list->topLevelItemCount();
    int turns = 0;
    QTimer turn;
    connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
    turn.start(0);
    QSet<int> turnsWithResults;
    int results = 0;
    connect(list->model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
        if (from.column() <= 2 && to.column() >= 2 && !from.data().toString().isEmpty()) {
            ++results;
            turnsWithResults << turns;
        }
    });
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QVERIFY(results >= rows);
    QVERIFY2(turnsWithResults.size() > 1, qPrintable(QString::number(turnsWithResults.size())));
    for (int i = 0; i < rows; ++i)
        QCOMPARE(list->topLevelItem(i)->text(2).isEmpty(), false);
}

// Cancel during a long clean stops it part way: the files in hand finish,
// no file starts after, and each row tells which happened to its file.
void TestBatchClean::cancelStopsALongCleanPartWay()
{
    const auto w = manyPhotosWindow(2000);
    auto *list = child<QTreeWidget>(w.get(), "twFileList");
    const int rows = list->topLevelItemCount();
    ProgressGate::setTiming(0, 0);
    ProgressCanceller cancel([](QProgressDialog *dialog) { return dialog->value() >= 1; });
    QTest::mouseClick(child<QToolButton>(w.get(), "tbDelExif"), Qt::LeftButton);
    QVERIFY(cancel.cancelled);

    int done = 0;
    for (int i = 0; i < rows; ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        const QString name = QDir(top).relativeFilePath(row->text(0) + QLatin1Char('/') + row->text(1));
        if (!name.startsWith(QLatin1String("many/")))
            continue;
        const QString copy = out + QLatin1Char('/') + name;
        QCOMPARE(readAll(top + QLatin1Char('/') + name), DirtyJpeg);
        if (row->text(2).isEmpty()) {
            QVERIFY2(!QFileInfo::exists(copy), qPrintable(name));
        } else {
            QCOMPARE(row->text(2), Cleaned);
            QCOMPARE(readAll(copy), CleanJpeg);
            ++done;
        }
    }
    QVERIFY2(done >= 1 && done < 2000, qPrintable(QStringLiteral("%1 of 2000").arg(done)));
    // No half-written or temporary file is left behind.
    QCOMPARE(int(QDir(out + "/many").entryList(QDir::Files | QDir::Hidden).size()),
             int(QDir(out + "/many").entryList(QDir::Files).size()));
}

QTEST_MAIN(TestBatchClean)
#include "tst_batchclean.moc"
