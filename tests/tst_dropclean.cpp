// Files dropped onto the window: which URLs are cleaned, the report box with
// its counts, what happens on disk, and that the list and the options take
// no part but for the boxes that keep the picture's orientation and colour.
#include "mainwindow.h"
#include "progressgate.h"
#include "testimages.h"
#include "windowtestkit.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>

#include <cerrno>
#include <cstring>
#include <memory>
#include <tuple>

namespace {

const QString NotAnImage = QStringLiteral("：文件内容不是 JPEG、PNG、WebP、GIF、HEIF 图像或 MP4/MOV 视频。");
const QString NotAnImageName = QStringLiteral(
    "：不支持的文件类型（只清理 .jpg、.jpeg、.jpe、.jfif、.png、.webp、.gif、.heic、.heif、.hif、.avif、.heics、.heifs、.avifs、.mp4、.m4v、.mov、.qt、.3gp 和 .3g2 文件）。");

} // namespace

class TestDropClean : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragsAreAcceptedAnywhere();
    void dropCleansLocalFilesInPlace_data();
    void dropCleansLocalFilesInPlace();
    void dropKeepsAttributesAndTimes();
    void dropFollowsTheOrientationBox();
    void dropLeavesListAndOptionsAlone();
    void longDropStoppedStillReports();

private:
    // Drops a "text/uri-list" (lines separated by CRLF) or plain text onto
    // `target`, answering the report box. Returns the box's text.
    QString drop(QWidget *target, const QByteArray &uriList, const QString &plainText = QString(),
                 BoxSeen *box = nullptr, bool *accepted = nullptr);
    QByteArray uri(const QString &name) const;

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    QString root;
};

void TestDropClean::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    root = QDir::currentPath();
    QVERIFY(writeFile(root + "/a.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/照片 b.png", DirtyPng));
    QVERIFY(writeFile(root + "/C.JPEG", DirtyJpeg));
    QVERIFY(writeFile(root + "/clip.MOV", DirtyMovie));
    QVERIFY(writeFile(root + "/notes.txt", "text"));
    QVERIFY(writeFile(root + "/empty.jpg", QByteArray()));
    QVERIFY(writeFile(root + "/damaged.jpg", DamagedJpeg));
    QVERIFY(writeFile(root + "/folder/inside.jpg", DirtyJpeg));
    QVERIFY(writeFile(root + "/folder.jpg/inside.jpg", DirtyJpeg));
}

void TestDropClean::cleanup()
{
    ProgressGate::setTiming(1000, 100);
    QDir::setCurrent(previousDir);
    dir.reset();
}

QByteArray TestDropClean::uri(const QString &name) const
{
    return QUrl::fromLocalFile(root + QLatin1Char('/') + name).toEncoded();
}

QString TestDropClean::drop(QWidget *target, const QByteArray &uriList, const QString &plainText,
                            BoxSeen *box, bool *accepted)
{
    QMimeData data;
    if (!uriList.isEmpty())
        data.setData(QStringLiteral("text/uri-list"), uriList);
    if (!plainText.isEmpty())
        data.setText(plainText);
    // A drop goes where the drag was taken in: enter, move, then drop.
    const QPoint at = target->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent event(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    BoxAnswerer boxes({QStringLiteral("确定")});
    QApplication::sendEvent(target, &event);
    if (accepted)
        *accepted = event.isAccepted() && event.dropAction() == event.proposedAction();
    if (boxes.seen.size() != 1)
        return QStringLiteral("%1 boxes").arg(boxes.seen.size());
    if (box)
        *box = boxes.seen.first();
    return boxes.seen.first().text;
}

void TestDropClean::dragsAreAcceptedAnywhere()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData text;
    text.setText(QStringLiteral("no urls at all"));

    // Over the window, the list and the line edits, with any data: the
    // window takes the drag with the action proposed.
    for (const char *name : {"centralwidget", "twFileList", "lePath", "leFilterText", "leNewPath"}) {
        QWidget *target = child<QWidget>(&w, name);
        if (auto *view = qobject_cast<QAbstractScrollArea *>(target))
            target = view->viewport();
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY2(enter.isAccepted(), name);
        QCOMPARE(enter.dropAction(), enter.proposedAction());
        QDragMoveEvent move(QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QVERIFY2(move.isAccepted(), name);
        QCOMPARE(move.dropAction(), move.proposedAction());
    }
    QDragLeaveEvent leave;
    leave.ignore();
    QApplication::sendEvent(&w, &leave);
    QVERIFY(leave.isAccepted());

    // A drop over the list reaches the window too.
    QCOMPARE(drop(child<QTreeWidget>(&w, "twFileList")->viewport(), uri("a.jpg") + "\r\n"), report(1, 1, 0));
    QCOMPARE(readAll(root + "/a.jpg"), CleanJpeg);
}

void TestDropClean::dropCleansLocalFilesInPlace_data()
{
    // A name stands for the file URL of that file in the test folder,
    // "FILE:name" for the same with the scheme in capitals; other URLs as
    // they are.
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("expected"); // the report
    QTest::addColumn<QStringList>("cleaned");

    QTest::newRow("images") << QStringList({"a.jpg", "照片 b.png", "C.JPEG"}) << QString() << report(3, 3, 0)
                            << QStringList({"a.jpg", "照片 b.png", "C.JPEG"});
    QTest::newRow("video") << QStringList({"clip.MOV", "a.jpg"}) << QString() << report(2, 2, 0)
                           << QStringList({"clip.MOV", "a.jpg"});
    QTest::newRow("plain_text_only") << QStringList() << "a.jpg" << report(0, 0, 0) << QStringList();
    QTest::newRow("folders_skipped") << QStringList({"folder", "folder.jpg", "a.jpg"}) << QString()
                                     << report(1, 1, 0) << QStringList({"a.jpg"});
    QTest::newRow("other_scheme_skipped") << QStringList({"http://example.org/a.jpg", "a.jpg"}) << QString()
                                          << report(1, 1, 0) << QStringList({"a.jpg"});
    QTest::newRow("upper_case_scheme") << QStringList({"FILE:照片 b.png"}) << QString() << report(1, 1, 0)
                                       << QStringList({"照片 b.png"});
    QTest::newRow("same_file_twice") << QStringList({"a.jpg", "a.jpg"}) << QString() << report(2, 2, 0)
                                     << QStringList({"a.jpg"});
    QTest::newRow("missing_file_skipped") << QStringList({"gone.jpg", "a.jpg"}) << QString() << report(1, 1, 0)
                                          << QStringList({"a.jpg"});
    QTest::newRow("not_an_image_fails") << QStringList({"notes.txt", "a.jpg"}) << QString()
                                        << report(2, 1, 1, {"<root>/notes.txt" + NotAnImageName})
                                        << QStringList({"a.jpg"});
    QTest::newRow("empty_file_fails") << QStringList({"empty.jpg"}) << QString()
                                      << report(1, 0, 1, {"<root>/empty.jpg" + NotAnImage})
                                      << QStringList();
    // The core's reason, in the window's words.
    QTest::newRow("damaged_file_fails") << QStringList({"damaged.jpg", "a.jpg"}) << QString()
                                        << report(2, 1, 1, {"<root>/damaged.jpg：文件已损坏，原文件未作修改：APP1 超出文件末尾"})
                                        << QStringList({"a.jpg"});
}

void TestDropClean::dropCleansLocalFilesInPlace()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, plainText);
    QFETCH(QString, expected);
    QFETCH(QStringList, cleaned);
    expected.replace(QStringLiteral("<root>"), root); // known once the test runs

    const QStringList all = {"a.jpg", "照片 b.png", "C.JPEG", "clip.MOV", "notes.txt", "empty.jpg", "damaged.jpg",
                             "folder/inside.jpg", "folder.jpg/inside.jpg"};
    QMap<QString, QByteArray> before;
    for (const QString &name : all)
        before[name] = readAll(root + QLatin1Char('/') + name);

    QByteArray uriList;
    for (const QString &url : urls) {
        if (url.startsWith(QLatin1String("http:")))
            uriList += url.toUtf8();
        else if (url.startsWith(QLatin1String("FILE:")))
            uriList += "FILE://" + QUrl::toPercentEncoding(root + QLatin1Char('/') + url.mid(5), "/");
        else
            uriList += uri(url);
        uriList += "\r\n";
    }

    MainWindow w;
    BoxSeen box;
    bool accepted = false;
    QCOMPARE(drop(&w, uriList, plainText, &box, &accepted), expected);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.buttons, QStringList({QStringLiteral("确定")}));
    QCOMPARE(box.defaultButton, QStringLiteral("确定"));
    QVERIFY(!box.escapeButtonSet);
    QVERIFY(accepted);

    for (const QString &name : all) {
        const QByteArray now = readAll(root + QLatin1Char('/') + name);
        if (cleaned.contains(name))
            QCOMPARE(now, name.endsWith(QLatin1String(".png")) ? CleanPng
                              : name.endsWith(QLatin1String(".MOV")) ? CleanMovie : CleanJpeg);
        else
            QCOMPARE(now, before[name]);
    }
}

void TestDropClean::dropKeepsAttributesAndTimes()
{
    // Whatever the keep options say, and also for a read-only file.
    const QString photo = root + "/a.jpg";
    const QString readOnly = root + "/C.JPEG";
    QVERIFY(QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    QVERIFY(ageFile(photo));
    QVERIFY(ageFile(readOnly));

    MainWindow w;
    for (const char *name : {"cbReserveAttribute", "cbReserveWriteTime", "cbReserveCreationTime"})
        child<QCheckBox>(&w, name)->click();
    const QString text = drop(&w, uri("a.jpg") + "\r\n" + uri("C.JPEG") + "\r\n");

    // Times before contents: reading may touch the access time.
    QCOMPARE(statOf(photo).st_atim.tv_sec, time_t(1262304000));
    QVERIFY(hasAgedWriteTime(photo));
    QCOMPARE(statOf(photo).st_mode & 07777, mode_t(0604));
    QCOMPARE(readAll(photo), CleanJpeg);
    QCOMPARE(statOf(readOnly).st_mode & 07777, mode_t(0440));
    QVERIFY(hasAgedWriteTime(readOnly));
    if (isRoot()) {
        QCOMPARE(text, report(2, 2, 0));
        QCOMPARE(readAll(readOnly), CleanJpeg);
    } else {
        // A file its owner may not write is left as it is and counted failed.
        QCOMPARE(text, report(2, 1, 1, {readOnly + QStringLiteral("：无法写入文件：") + QString::fromUtf8(std::strerror(EACCES))}));
        QCOMPARE(readAll(readOnly), DirtyJpeg);
    }
}

void TestDropClean::dropFollowsTheOrientationBox()
{
    QVERIFY(writeFile(root + "/turned.jpg", TurnedJpeg));
    QVERIFY(writeFile(root + "/turned too.jpg", TurnedJpeg));

    MainWindow w;
    QCOMPARE(drop(&w, uri("turned too.jpg") + "\r\n"), report(1, 1, 0));
    QCOMPARE(readAll(root + "/turned too.jpg"), TurnedJpegCleaned);

    if (!coreKeepsOrientation())
        QSKIP("the cleaning core does not write the Exif orientation yet");

    // Checked after the window opened: the drop reads the box as it is now.
    child<QCheckBox>(&w, "cbReserveOrientation")->click();
    QCOMPARE(drop(&w, uri("turned.jpg") + "\r\n"), report(1, 1, 0));
    const QByteArray cleaned = readAll(root + "/turned.jpg");
    QCOMPARE(exifOf(cleaned).orientation, 6);
    QVERIFY(!exifOf(cleaned).gpsPointer);
    QVERIFY(cleaned.endsWith(TurnedJpegImage));
}

void TestDropClean::dropLeavesListAndOptionsAlone()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(root);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    list->topLevelItem(0)->setText(2, QStringLiteral("清理失败"));
    const QStringList rows = rowTexts(list);
    QVERIFY(!rows.isEmpty());
    // Options that would stop the clean button: new files without a folder.
    child<QLineEdit>(&w, "leNewPath")->clear();
    QVERIFY(child<QCheckBox>(&w, "cbNewFile")->isChecked());

    QCOMPARE(drop(&w, uri("a.jpg") + "\r\n" + uri("照片 b.png") + "\r\n"), report(2, 2, 0));
    QCOMPARE(readAll(root + "/a.jpg"), CleanJpeg);
    QCOMPARE(readAll(root + "/照片 b.png"), CleanPng);
    QCOMPARE(rowTexts(list), rows);
    QVERIFY(list->isSortingEnabled());
    QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList({"folder", "folder.jpg"})); // no output folder made
}

void TestDropClean::longDropStoppedStillReports()
{
    ProgressGate::setTiming(0, 0); // every drop counts as long here
    MainWindow w;
    w.show();
    // Stopped as soon as its dialog shows: the files in hand finish, the
    // rest are left as they are, and the box counts what was done (with so
    // few files, often all of them; tst_batchclean stops a long run part way).
    ProgressCanceller cancel([](QProgressDialog *) { return true; });
    const QString text = drop(&w, uri("a.jpg") + "\r\n" + uri("notes.txt") + "\r\n" + uri("C.JPEG") + "\r\n"
                                      + uri("照片 b.png") + "\r\n");
    QVERIFY(cancel.cancelled);
    QVERIFY(cancel.modal);
    QCOMPARE(cancel.maximum, 4);
    QVERIFY2(cancel.label.contains(QStringLiteral("%1 / 4").arg(cancel.value)), qPrintable(cancel.label));
    int cleaned = 0;
    for (const auto &[name, dirty, clean] : {std::tuple{"/a.jpg", DirtyJpeg, CleanJpeg},
                                             std::tuple{"/C.JPEG", DirtyJpeg, CleanJpeg},
                                             std::tuple{"/照片 b.png", DirtyPng, CleanPng}}) {
        const QByteArray now = readAll(root + QString::fromUtf8(name));
        QVERIFY(now == dirty || now == clean);
        cleaned += int(now == clean);
    }
    QVERIFY2(text == report(cleaned, cleaned, 0)
                 || text == report(cleaned + 1, cleaned, 1, {root + "/notes.txt" + NotAnImageName}),
             qPrintable(text));

    // Short drops show no progress.
    ProgressGate::setTiming(1000, 100);
    ProgressWatcher watcher;
    QCOMPARE(drop(&w, uri("C.JPEG") + "\r\n"), report(1, 1, 0));
    QCOMPARE(watcher.shown, 0);
}

QTEST_MAIN(TestDropClean)
#include "tst_dropclean.moc"
