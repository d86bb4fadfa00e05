// The find command, the list it fills, the name filter, and the controls
// that search again or choose a folder: the real window over real folder
// trees in a temporary folder.
#include "mainwindow.h"
#include "progressgate.h"
#include "qfiletreeitem.h"
#include "windowtestkit.h"
#include "xpath.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// The tree searched by most tests, below "top", and the image files in it
// in the order the walk finds them: within a folder its files by name
// ignoring case, then each sub-folder in that order, depth first. "loop"
// leads back to "top" and is not entered; "alias" leads to a folder beside
// "top" that holds what "sub" holds, and is. (A folder reached twice is
// walked once: tests/core/tst_walk.cpp.) "broken.jpg", a link to nothing,
// is a row too: the clean marks it failed, with its reason.
const QStringList WalkOrder = {
    "|A.JPG", "|b.Jpeg", "|broken.jpg", "|c.PNG", "|link-to-A.jpg",
    "/alias|a.png", "/alias|B.jpg", "/alias/deep|w.jpe", "/alias/deep|z.jfif",
    "/sub|a.png", "/sub|B.jpg", "/sub/deep|w.jpe", "/sub/deep|z.jfif",
    "/x.jpg|inner.png",
    "/旅行|照片.jpg",
};

int levelOf(const QString &entry)
{
    return int(entry.section(QLatin1Char('|'), 0, 0).count(QLatin1Char('/'))) + 1;
}

bool makeTree(const QString &top)
{
    const QStringList files = {
        "A.JPG", "b.Jpeg", "c.PNG", "d.bmp", "e.jpg.txt", "jpg", ".h.jpg",
        "x.jpg/inner.png", ".hidden/secret.jpg", ".hidden/deeper/more.png",
        "sub/B.jpg", "sub/a.png", "sub/notes.txt", "sub/deep/z.jfif", "sub/deep/w.jpe",
        "旅行/照片.jpg",
    };
    for (const QString &file : files) {
        if (!writeFile(top + QLatin1Char('/') + file, "x"))
            return false;
    }
    const QString twin = top + "-twin";
    for (const char *file : {"B.jpg", "a.png", "notes.txt", "deep/z.jfif", "deep/w.jpe"}) {
        if (!writeFile(twin + QLatin1Char('/') + file, "x"))
            return false;
    }
    return QFile::link(top + "/A.JPG", top + "/link-to-A.jpg")
        && QFile::link(top + "/nowhere.jpg", top + "/broken.jpg")
        && QFile::link(top, top + "/sub/loop")
        && QFile::link(twin, top + "/alias");
}

// "dir|name" of every row, in list order, with `top` written as "<top>".
QStringList foundRows(const QTreeWidget *list, const QString &top)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        QString dir = row->text(0);
        if (dir.startsWith(top))
            dir = QStringLiteral("<top>") + dir.mid(top.size());
        rows << dir + QLatin1Char('|') + row->text(1);
    }
    return rows;
}

// "dir|name" rows in the order the list shows them: a stable sort by the
// header's column and direction, compared as the list compares texts.
QStringList sortedLikeTheList(QStringList rows, const QTreeWidget *list)
{
    const int column = list->header()->sortIndicatorSection();
    const bool ascending = list->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    std::stable_sort(rows.begin(), rows.end(), [&](const QString &a, const QString &b) {
        const QString ka = a.section(QLatin1Char('|'), column, column);
        const QString kb = b.section(QLatin1Char('|'), column, column);
        return ascending ? ka.compare(kb) < 0 : kb.compare(ka) < 0;
    });
    return rows;
}

// The walk order restricted to `levels` (0: all), as the list shows it.
QStringList expectedRows(const QTreeWidget *list, int levels = 0)
{
    QStringList rows;
    for (const QString &entry : WalkOrder) {
        if (levels == 0 || levelOf(entry) <= levels)
            rows << QStringLiteral("<top>") + entry;
    }
    return sortedLikeTheList(rows, list);
}

// Types text as a user would: ASCII by keys, anything else as the input
// method's committed text.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QInputMethodEvent event;
            event.setCommitString(QString(c));
            QApplication::sendEvent(widget, &event);
        }
    }
}


// A tree of 100,000 empty image files in 1,000 folders, made once per test
// run: set00/day000/IMG_000000.jpg to set09/day099/IMG_099999.png.
constexpr int ManyFiles = 100000;

QString manyFilesTree()
{
    static QTemporaryDir holder;
    static bool made = false;
    const QString root = holder.path() + QStringLiteral("/many");
    if (made || !holder.isValid())
        return root;
    static const char *const suffixes[] = {"jpg", "JPG", "jpeg", "png", "PNG"};
    for (int f = 0; f < ManyFiles / 100; ++f) {
        const QString folder = QStringLiteral("%1/set%2/day%3").arg(root).arg(f / 100, 2, 10, QLatin1Char('0'))
                                   .arg(f % 100, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return root;
        for (int i = 0; i < 100; ++i) {
            const QByteArray name = QFile::encodeName(QStringLiteral("%1/IMG_%2.%3").arg(folder)
                .arg(f * 100 + i, 6, 10, QLatin1Char('0')).arg(QLatin1String(suffixes[i % 5])));
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd < 0)
                return root;
            ::close(fd);
        }
    }
    made = true;
    return root;
}

// Watches the progress dialog while a command runs and notes every time the
// number in its text is not the value of its bar, or the total not its maximum.
class ProgressAgreement : public QObject
{
public:
    ProgressAgreement()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                check(dialog);
        });
        timer.start(0);
    }

    void check(const QProgressDialog *dialog)
    {
        static const QRegularExpression counts(QStringLiteral("(\\d+) / (\\d+)"));
        const QRegularExpressionMatch match = counts.match(dialog->labelText());
        if (!match.hasMatch())
            return;
        ++looked;
        if (match.captured(1).toInt() != dialog->value() || match.captured(2).toInt() != dialog->maximum())
            mismatches << QStringLiteral("%1 with the bar at %2 of %3").arg(dialog->labelText()).arg(dialog->value())
                              .arg(dialog->maximum());
    }

    int looked = 0;
    QStringList mismatches;

private:
    QTimer timer;
};

} // namespace

class TestFileSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void findListsTheImageFilesOfTheTree();
    void findListsWebpGifAndVideoFiles();
    void depthLimitDecidesHowDeepTheWalkGoes_data();
    void depthLimitDecidesHowDeepTheWalkGoes();
    void searchDirectoryAsTyped_data();
    void searchDirectoryAsTyped();
    void unreadableSubFolderIsPassedOver();
    void rowsAreFileTreeItemsReplacedByEachSearch();
    void sortOrderIsKeptAcrossSearches();

    void filterShowsMatchingNames_data();
    void filterShowsMatchingNames();
    void filterTypedBeforeASearchApplies();

    void controlsThatSearchAgain();
    void folderChoosers_data();
    void folderChoosers();
    void searchFolderChooserIsTheRealDialog();

    void longSearchCanBeStopped();
    void quickSearchShowsNoProgress();
    void cancelWhileTheListFillsStopsAtOnce();
    void cancelStopsALongSearch_data();
    void cancelStopsALongSearch();
    void progressNumberIsTheBarsValue();
    void windowTakesNoInputWhileSearching();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    QString top;
};

void TestFileSearch::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    top = QDir::currentPath() + QStringLiteral("/top");
    QVERIFY(makeTree(top));
}

void TestFileSearch::cleanup()
{
    ProgressGate::setTiming(1000, 100);
    QDir::setCurrent(previousDir);
    if (QFileInfo::exists(top + "/sub"))
        QFile::setPermissions(top + "/sub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.reset();
}

void TestFileSearch::findListsTheImageFilesOfTheTree()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);

    // Files of the search folder show it as typed, the others their
    // absolute folder; hidden entries, non-images and the folder named like
    // an image are not rows; the link cycle ends.
    QCOMPARE(foundRows(list, top), expectedRows(list));
    QVERIFY(list->isSortingEnabled());
    QVERIFY(list->header()->isSortIndicatorShown());
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(list->topLevelItem(i)->text(2), QString());
    QCOMPARE(XPath::instance()->TopPath, top);

    // The folder cell's tooltip is the folder's whole path, also where the
    // cell shows the folder as typed.
    for (const QString &typed : {top, QStringLiteral("top/sub/..")}) {
        child<QLineEdit>(&w, "lePath")->setText(typed);
        QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
        QCOMPARE(list->topLevelItemCount(), int(WalkOrder.size()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = list->topLevelItem(i);
            const QString whole = QFileInfo(row->text(0)).absoluteFilePath();
            QVERIFY2(QFileInfo(whole).isDir() && QDir::isAbsolutePath(row->toolTip(0)), qPrintable(row->toolTip(0)));
            QCOMPARE(row->toolTip(0), QDir::toNativeSeparators(whole));
        }
    }
}

// The window lists .webp and .gif files too, in any letter case.
void TestFileSearch::findListsWebpGifAndVideoFiles()
{
    const QString folder = dir->path() + QStringLiteral("/animations");
    for (const char *name : {"a.webp", "B.WEBP", "c.Gif", "d.GIF", "e.gifv", "f.webp.txt", "g.MOV", "h.mp4", "i.3gp",
                             "j.mp4.txt", "k.mkv"})
        QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(folder);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QStringList rows = foundRows(list, folder);
    rows.sort();
    QCOMPARE(rows, QStringList({"<top>|B.WEBP", "<top>|a.webp", "<top>|c.Gif", "<top>|d.GIF", "<top>|g.MOV",
                                "<top>|h.mp4", "<top>|i.3gp"}));
}

void TestFileSearch::depthLimitDecidesHowDeepTheWalkGoes_data()
{
    QTest::addColumn<bool>("limit");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("levels"); // 0: the whole tree

    QTest::newRow("limit_1_only_the_folder") << true << 1 << 1;
    QTest::newRow("limit_2_one_level_down") << true << 2 << 2;
    QTest::newRow("limit_3") << true << 3 << 3;
    QTest::newRow("limit_0_means_none") << true << 0 << 0;
    QTest::newRow("depth_ignored_without_limit") << false << 1 << 0;
}

void TestFileSearch::depthLimitDecidesHowDeepTheWalkGoes()
{
    QFETCH(bool, limit);
    QFETCH(int, depth);
    QFETCH(int, levels);

    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    // Both controls search by themselves; the list shows the last search.
    child<QCheckBox>(&w, "cbLimitDepth")->click();
    child<QSpinBox>(&w, "sbPathDepth")->setValue(depth);
    if (!limit)
        child<QCheckBox>(&w, "cbLimitDepth")->click();
    if (depth == 0)
        QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);

    QCOMPARE(foundRows(list, top), expectedRows(list, levels));
}

void TestFileSearch::searchDirectoryAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("topRowsDir"); // folder shown by the search folder's own files
    QTest::addColumn<bool>("found");

    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("missing") << "<tmp>/no such folder" << "" << false;
    QTest::newRow("a_file") << "<tmp>/top/A.JPG" << "" << false;
    QTest::newRow("empty_folder") << "<tmp>/empty" << "" << false;
    QTest::newRow("backslashes") << "<tmp>\\top" << "<tmp>/top" << true;
    QTest::newRow("relative") << "top" << "top" << true;
    QTest::newRow("trailing_slash_dropped_by_qdir") << "<tmp>/top/" << "<tmp>/top" << true;
}

void TestFileSearch::searchDirectoryAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, topRowsDir);
    QFETCH(bool, found);

    const QString tmp = QDir::currentPath();
    QVERIFY(QDir().mkpath(tmp + "/empty"));
    if (QTest::currentDataTag() == QLatin1String("backslashes"))
        typed.replace(QStringLiteral("<tmp>"), QString(tmp).replace(QLatin1Char('/'), QLatin1Char('\\')));
    typed.replace(QStringLiteral("<tmp>"), tmp);
    topRowsDir.replace(QStringLiteral("<tmp>"), tmp);

    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    BoxAnswerer boxes({});
    QTest::keyClicks(child<QLineEdit>(&w, "lePath"), typed);
    QCOMPARE(list->topLevelItemCount(), 0); // typing alone does not search
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);

    QVERIFY(boxes.seen.isEmpty()); // no message in any case
    if (!found) {
        QCOMPARE(list->topLevelItemCount(), 0);
        return;
    }
    QCOMPARE(list->topLevelItemCount(), int(WalkOrder.size()));
    QStringList topFiles, otherDirs;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        QVERIFY2(!row->text(0).contains(QLatin1Char('\\')), qPrintable(row->text(0)));
        if (row->text(0) == topRowsDir)
            topFiles << row->text(1);
        else
            otherDirs << row->text(0);
    }
    topFiles.sort();
    QCOMPARE(topFiles, QStringList({"A.JPG", "b.Jpeg", "broken.jpg", "c.PNG", "link-to-A.jpg"}));
    for (const QString &other : otherDirs)
        QVERIFY2(other.startsWith(tmp + "/top/"), qPrintable(other)); // absolute
}

void TestFileSearch::unreadableSubFolderIsPassedOver()
{
    if (isRoot())
        QSKIP("permission bits do not stop root");
    QVERIFY(QFile::setPermissions(top + "/sub", QFileDevice::Permissions()));

    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);

    QStringList rows = foundRows(list, top);
    rows.sort();
    QCOMPARE(rows, QStringList({"<top>/x.jpg|inner.png", "<top>/旅行|照片.jpg", "<top>|A.JPG",
                                "<top>|b.Jpeg", "<top>|broken.jpg", "<top>|c.PNG", "<top>|link-to-A.jpg"}));
}

void TestFileSearch::rowsAreFileTreeItemsReplacedByEachSearch()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(list->topLevelItemCount() > 0);

    QList<QObject *> firstRows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        auto *row = dynamic_cast<QFileTreeItem *>(list->topLevelItem(i));
        QVERIFY(row);
        QCOMPARE(row->type(), int(QTreeWidgetItem::Type));
        QCOMPARE(row->childCount(), 0);
        QVERIFY(row->ownsFileInfo);
        QVERIFY(!row->fileInfo);
        QVERIFY(!static_cast<QTreeWidgetItem *>(row)->parent());
        QVERIFY(!static_cast<QObject *>(row)->parent());
        QVERIFY(!(row->flags() & Qt::ItemIsEditable));
        QVERIFY(!row->data(0, Qt::CheckStateRole).isValid());
        firstRows << row;
    }
    int gone = 0;
    for (QObject *row : firstRows)
        connect(row, &QObject::destroyed, this, [&gone] { ++gone; });

    // A new search deletes every row of the last one, with its status.
    list->topLevelItem(0)->setText(2, QStringLiteral("清理成功"));
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(gone, int(firstRows.size()));
    QCOMPARE(list->topLevelItemCount(), int(firstRows.size()));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QCOMPARE(list->topLevelItem(i)->text(2), QString());

    // A row that owns a file description frees it with itself.
    QPointer<QObject> guard;
    {
        auto *row = new QFileTreeItem(list);
        row->fileInfo = new QFileInfo(top);
        guard = row;
    }
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(guard.isNull());
}

void TestFileSearch::sortOrderIsKeptAcrossSearches()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(foundRows(list, top), expectedRows(list));

    // The user sorts by file name, both ways: the rows as shown are sorted
    // again. Each new search then shows its rows in that order, equal names
    // in the order the walk found them.
    for (int click = 0; click < 2; ++click) {
        const QStringList before = foundRows(list, top);
        const QRect section(list->header()->sectionViewportPosition(1), 0,
                            list->header()->sectionSize(1), list->header()->height());
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, section.center());
        QCOMPARE(list->header()->sortIndicatorSection(), 1);
        QCOMPARE(foundRows(list, top), sortedLikeTheList(before, list));
        QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
        QCOMPARE(foundRows(list, top), expectedRows(list));
    }
}

void TestFileSearch::filterShowsMatchingNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown"); // "dir|name" of the rows left shown, sorted

    QTest::newRow("lower_case_misses_upper_case_suffix")
        << "jpg" << QStringList({"/alias|B.jpg", "/sub|B.jpg", "/旅行|照片.jpg", "|broken.jpg", "|link-to-A.jpg"});
    QTest::newRow("upper_case_suffix") << ".JPG" << QStringList({"|A.JPG"});
    QTest::newRow("folder_name_is_not_looked_at") << "alias" << QStringList();
    QTest::newRow("chinese") << "照片" << QStringList({"/旅行|照片.jpg"});
    QTest::newRow("no_wildcards") << "*.png" << QStringList();
    QTest::newRow("space_counts") << " " << QStringList();
    QTest::newRow("same_name_in_two_folders") << "a.png" << QStringList({"/alias|a.png", "/sub|a.png"});
}

void TestFileSearch::filterShowsMatchingNames()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);

    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    const QStringList all = foundRows(list, top);

    auto *filter = child<QLineEdit>(&w, "leFilterText");
    typeText(filter, typed);
    QStringList visible;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!list->topLevelItem(i)->isHidden())
            visible << all.at(i).mid(5); // without "<top>"
    }
    visible.sort();
    QCOMPARE(visible, shown);
    QCOMPARE(foundRows(list, top), all); // filtering moves no row

    // Clearing the text shows every row again.
    filter->selectAll();
    QTest::keyClick(filter, Qt::Key_Backspace);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        QVERIFY(!list->topLevelItem(i)->isHidden());
}

void TestFileSearch::filterTypedBeforeASearchApplies()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    // Typed into an empty list: nothing to show, nothing said.
    BoxAnswerer boxes({});
    QTest::keyClicks(child<QLineEdit>(&w, "leFilterText"), QStringLiteral("B.jpg"));
    QCOMPARE(list->topLevelItemCount(), 0);

    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), int(WalkOrder.size()));
    QStringList visible;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!list->topLevelItem(i)->isHidden())
            visible << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
    }
    visible.sort();
    QCOMPARE(visible, QStringList({top + "/alias|B.jpg", top + "/sub|B.jpg"}));
    QVERIFY(boxes.seen.isEmpty());
}

void TestFileSearch::controlsThatSearchAgain()
{
    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    // Each search empties the list once: one reset of its model per search.
    QSignalSpy searches(list->model(), &QAbstractItemModel::modelReset);
    auto *limit = child<QCheckBox>(&w, "cbLimitDepth");
    auto *depth = child<QSpinBox>(&w, "sbPathDepth");

    // The depth box searches also with no folder given.
    limit->click();
    QCOMPARE(searches.count(), 1);
    limit->click();
    QCOMPARE(searches.count(), 2);

    // Typing a folder searches nothing; Enter in it and the limit search it.
    auto *path = child<QLineEdit>(&w, "lePath");
    QTest::keyClicks(path, top);
    QCOMPARE(searches.count(), 2);
    QTest::keyClick(path, Qt::Key_Return);
    QCOMPARE(searches.count(), 3);
    QCOMPARE(foundRows(list, top), expectedRows(list));
    QTest::keyClick(path, Qt::Key_Enter);
    QCOMPARE(searches.count(), 4);
    limit->click();
    QCOMPARE(searches.count(), 5);
    QCOMPARE(foundRows(list, top), expectedRows(list));

    // Each arrow step is a search: 2 -> 5 is three of them.
    depth->setValue(2);
    QCOMPARE(searches.count(), 6);
    QCOMPARE(foundRows(list, top), expectedRows(list, 2));
    depth->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(depth, Qt::Key_Up);
    QCOMPARE(depth->value(), 5);
    QCOMPARE(searches.count(), 9);

    // Typing 1 and 5 over a selected 0: depth 1, then depth 15.
    depth->setValue(0);
    QCOMPARE(searches.count(), 10);
    depth->selectAll();
    QTest::keyClicks(depth, QStringLiteral("1"));
    QCOMPARE(searches.count(), 11);
    QCOMPARE(foundRows(list, top), expectedRows(list, 1));
    QTest::keyClicks(depth, QStringLiteral("5"));
    QCOMPARE(searches.count(), 12);
    QCOMPARE(foundRows(list, top), expectedRows(list, 0));
    // No value beyond the range, and no search for a value that stays.
    depth->selectAll();
    QTest::keyClicks(depth, QStringLiteral("99999"));
    QCOMPARE(depth->value(), 9999);
    QTest::keyClick(depth, Qt::Key_Up);
    QCOMPARE(depth->value(), 9999);
    const int afterTyping = int(searches.count());

    // The other options never search.
    for (const char *name : {"cbNewFile", "cbOverwrite", "cbReserveAttribute", "cbReserveWriteTime",
                             "cbReserveCreationTime", "cbTopHint", "cbTopHint", "cbNewFile"})
        child<QCheckBox>(&w, name)->click();
    QTest::keyClicks(child<QLineEdit>(&w, "leNewPath"), QStringLiteral("/tmp/out"));
    QTest::keyClicks(child<QLineEdit>(&w, "leFilterText"), QStringLiteral("a"));
    QCOMPARE(searches.count(), afterTyping);
}

void TestFileSearch::folderChoosers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("answer"); // "<top>" stands for the tree
    QTest::addColumn<int>("searches");
    QTest::addColumn<int>("rows");

    const QString find = QStringLiteral("请选择要查找的目录");
    const QString output = QStringLiteral("请选择存储新文件的目录");
    QTest::newRow("search_folder_chosen") << "tbSelPath" << "lePath" << find << "<top>/x.jpg" << 1 << 1;
    QTest::newRow("search_folder_cancelled") << "tbSelPath" << "lePath" << find << "" << 0 << 0;
    QTest::newRow("same_search_folder_again") << "tbSelPath" << "lePath" << find << "<top>" << 1 << 15;
    QTest::newRow("output_folder_chosen") << "tbSelNewPath" << "leNewPath" << output << "<top>/x.jpg" << 0 << 0;
    QTest::newRow("output_folder_cancelled") << "tbSelNewPath" << "leNewPath" << output << "" << 0 << 0;
}

void TestFileSearch::folderChoosers()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, caption);
    QFETCH(QString, answer);
    QFETCH(int, searches);
    QFETCH(int, rows);

    MainWindow w;
    auto *list = child<QTreeWidget>(&w, "twFileList");
    auto *line = child<QLineEdit>(&w, qPrintable(edit));
    const QString start = top;
    line->setText(start);
    answer.replace(QStringLiteral("<top>"), top);

    struct Call {
        QWidget *parent;
        QString caption, start;
        QFileDialog::Options options;
    };
    QList<Call> calls;
    w.chooseFolder = [&](QWidget *parent, const QString &cap, const QString &from, QFileDialog::Options options) {
        calls.append({parent, cap, from, options});
        return answer;
    };
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    const QString recordedNewPath = XPath::instance()->NewPath;

    QTest::mouseClick(child<QToolButton>(&w, qPrintable(button)), Qt::LeftButton);

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].parent, &w);
    QCOMPARE(calls[0].caption, caption);
    QCOMPARE(calls[0].start, start);
    QCOMPARE(calls[0].options, QFileDialog::Options(QFileDialog::ShowDirsOnly));
    QCOMPARE(line->text(), answer.isEmpty() ? start : answer);
    QCOMPARE(resets.count(), searches);
    QCOMPARE(list->topLevelItemCount(), rows);
    // The record takes a chosen output folder only at its next update.
    QCOMPARE(XPath::instance()->NewPath, recordedNewPath);
}

void TestFileSearch::searchFolderChooserIsTheRealDialog()
{
    MainWindow w;
    child<QLineEdit>(&w, "lePath")->setText(top);
    QString title, directory;
    bool dirsOnly = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly) && dialog->fileMode() == QFileDialog::Directory;
        dialog->reject();
    });
    QTest::mouseClick(child<QToolButton>(&w, "tbSelPath"), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("请选择要查找的目录"));
    QCOMPARE(directory, top);
    QVERIFY(dirsOnly);
    QCOMPARE(child<QLineEdit>(&w, "lePath")->text(), top);
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->topLevelItemCount(), 0);
}

void TestFileSearch::longSearchCanBeStopped()
{
    ProgressGate::setTiming(0, 0); // every search counts as long here
    MainWindow w;
    w.show();
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(top);

    // Stopped once eight entries were seen: the files found up to then are
    // listed, the walk goes no further.
    ProgressCanceller cancel([](QProgressDialog *dialog) {
        return dialog->labelText().contains(QStringLiteral("已查看目录和文件 8 个"));
    });
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(cancel.cancelled);
    QVERIFY(cancel.modal);
    QCOMPARE(cancel.maximum, 0); // no total while walking
    QCOMPARE(list->topLevelItemCount(), 4); // the eighth, link-to-A.jpg, is not reached
    QStringList rows = foundRows(list, top);
    rows.sort();
    QCOMPARE(rows, QStringList({"<top>|A.JPG", "<top>|b.Jpeg", "<top>|broken.jpg", "<top>|c.PNG"}));
    QVERIFY(list->isSortingEnabled());
    QVERIFY(!QApplication::activeModalWidget());

    // Not stopped, the same long search lists the whole tree.
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(foundRows(list, top), expectedRows(list));
}

void TestFileSearch::quickSearchShowsNoProgress()
{
    ProgressWatcher watcher;
    MainWindow w;
    w.show();
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->topLevelItemCount(), int(WalkOrder.size()));
    QCOMPARE(watcher.shown, 0);
}

void TestFileSearch::cancelWhileTheListFillsStopsAtOnce()
{
    // Enough files that the fill takes many steps.
    const QString many = QDir::currentPath() + QStringLiteral("/many");
    QVERIFY(QDir().mkpath(many));
    constexpr int Files = 20000;
    for (int i = 0; i < Files; ++i) {
        const QByteArray name = QFile::encodeName(many + QStringLiteral("/%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    ProgressGate::setTiming(0, 0);
    MainWindow w;
    w.show();
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(many);

    // Cancelled as soon as the fill stage shows: the fill stops there, at
    // once, and the dialog is gone.
    int rowsAtCancel = -1;
    ProgressCanceller cancel([&](QProgressDialog *dialog) {
        if (!dialog->labelText().startsWith(QStringLiteral("正在列出找到的文件")))
            return false;
        rowsAtCancel = list->topLevelItemCount();
        return true;
    });
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(cancel.cancelled);
    QCOMPARE(cancel.maximum, Files);
    QVERIFY(rowsAtCancel >= 0);
    // At most the row in hand when the cancel came in.
    QVERIFY2(list->topLevelItemCount() <= rowsAtCancel + 1, qPrintable(QString::number(list->topLevelItemCount())));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(list->isSortingEnabled());
}

void TestFileSearch::cancelStopsALongSearch_data()
{
    QTest::addColumn<QString>("stage"); // the start of the dialog's text when Cancel is clicked
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<int>("rowsBefore"); // the rows listed by then, at least

    QTest::newRow("while_the_list_fills") << "正在列出找到的文件" << 0 << 20000;
    QTest::newRow("while_the_rows_are_sorted") << "正在排序找到的" << 1 << 0;
}

// 100,000 files: Cancel ends the search at once, the rows listed stay, in
// the order the list shows them, and the window says the list is partial.
void TestFileSearch::cancelStopsALongSearch()
{
    QFETCH(QString, stage);
    QFETCH(int, sortColumn);
    QFETCH(int, rowsBefore);

    const QString many = manyFilesTree();
    QVERIFY(QFileInfo::exists(many + QStringLiteral("/set09/day099/IMG_099999.PNG")));
    ProgressGate::setTiming(0, 1);
    MainWindow w;
    w.show();
    auto *list = child<QTreeWidget>(&w, "twFileList");
    list->sortByColumn(sortColumn, Qt::DescendingOrder);
    child<QLineEdit>(&w, "lePath")->setText(many);

    ProgressAgreement agreement;
    int rowsAtCancel = -1;
    ProgressCanceller cancel([&](QProgressDialog *dialog) {
        agreement.check(dialog);
        if (!dialog->labelText().startsWith(stage) || list->topLevelItemCount() < rowsBefore)
            return false;
        rowsAtCancel = list->topLevelItemCount();
        return true;
    });
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(cancel.cancelled);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(agreement.mismatches.isEmpty(), qPrintable(agreement.mismatches.join(QLatin1Char('\n'))));

    const int rows = list->topLevelItemCount();
    QVERIFY2(rows < ManyFiles, qPrintable(QString::number(rows)));
    if (rowsBefore > 0)
        QCOMPARE(rows, rowsAtCancel); // not one more row after the cancel
    QCOMPARE(foundRows(list, many), sortedLikeTheList(foundRows(list, many), list));
    QVERIFY(list->isSortingEnabled());
    QCOMPARE(list->header()->sortIndicatorSection(), sortColumn);
    QCOMPARE(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    auto *note = child<QLabel>(&w, "lbSearchNote");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("查找已取消，列表不完整。"));
    // A search that runs to its end lists everything and says nothing more.
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), int(WalkOrder.size()));
    QVERIFY(!note->isVisible());
}

// The text of the progress dialog gives the very count its bar shows,
// all through a search of 100,000 files.
void TestFileSearch::progressNumberIsTheBarsValue()
{
    const QString many = manyFilesTree();
    ProgressGate::setTiming(0, 1);
    MainWindow w;
    w.show();
    auto *list = child<QTreeWidget>(&w, "twFileList");
    child<QLineEdit>(&w, "lePath")->setText(many);
    ProgressAgreement agreement;
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(list->topLevelItemCount(), ManyFiles);
    QVERIFY(agreement.looked > 0);
    QVERIFY2(agreement.mismatches.isEmpty(), qPrintable(agreement.mismatches.join(QLatin1Char('\n'))));
    QVERIFY(w.findChildren<QLabel *>(QStringLiteral("lbSearchNote")).isEmpty()
            || !child<QLabel>(&w, "lbSearchNote")->isVisible());
}

// Before the progress dialog shows, the window takes no typing and no
// clicks, as it will take none while the dialog is up; then it does again.
void TestFileSearch::windowTakesNoInputWhileSearching()
{
    ProgressGate::setTiming(1000000, 100); // no dialog in this search
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *list = child<QTreeWidget>(&w, "twFileList");
    auto *filter = child<QLineEdit>(&w, "leFilterText");
    auto *limit = child<QCheckBox>(&w, "cbLimitDepth");
    child<QLineEdit>(&w, "lePath")->setText(top);

    bool searching = false;
    QTimer::singleShot(0, this, [&] {
        searching = list->topLevelItemCount() == 0 && !QApplication::activeModalWidget();
        filter->setFocus();
        QTest::keyClicks(filter, QStringLiteral("zzz"));
        QTest::mouseClick(limit, Qt::LeftButton);
    });
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QVERIFY(searching);
    QCOMPARE(filter->text(), QString());
    QVERIFY(!limit->isChecked());
    QCOMPARE(foundRows(list, top), expectedRows(list));

    QTest::keyClicks(filter, QStringLiteral("B.jpg"));
    QCOMPARE(filter->text(), QStringLiteral("B.jpg"));
}

QTEST_MAIN(TestFileSearch)
#include "tst_filesearch.moc"
