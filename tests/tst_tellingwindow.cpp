// The window tells what a listed file gives away: the file cell's tooltip,
// read when first shown and kept per row, and the dialog of the rows'
// context menu, on real files found by a real search.
#include "mainwindow.h"

#include "cleanjob.h"
#include "disclosuretext.h"
#include "testimages.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace {

template <typename T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

QTreeWidgetItem *rowNamed(QTreeWidget *list, const QString &name)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(1) == name)
            return list->topLevelItem(i);
    }
    return nullptr;
}

// Hovers over the row's file cell as the mouse would, and returns the
// tooltip then shown.
QString hoverFileCell(QTreeWidget *list, QTreeWidgetItem *row)
{
    QToolTip::hideText();
    [[maybe_unused]] const bool hidden = QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
    const QPoint at = list->visualItemRect(row).topLeft() + QPoint(list->columnViewportPosition(1) + 5, 5);
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    if (!QToolTip::isVisible())
        return QString();
    return QToolTip::text();
}

// "12.3 KB": what cleaning removes from the file, as the core plans it.
QString removedKilobytes(const QString &path)
{
    vantelle::Plan plan;
    const vantelle::CleanResult result = vantelle::inspect(QFile::encodeName(path).toStdString(), {}, plan);
    return result.ok() ? QString::number(double(plan.removedSize()) / 1024, 'f', 1) + QStringLiteral(" KB") : QString();
}

bool cleanInPlace(const QString &path)
{
    return vantelle::clean(QFile::encodeName(path).toStdString(), vantelle::CleanOptions()).ok();
}

} // namespace

class TestTellingWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileTooltipTellsWhatTheFileGivesAway();
    void contextMenuOpensTheFullList();
    void downloadedPhotoSaysWhereItCameFrom();
    void fileWithNoNamedFieldCountsItsFields();

private:
    void search(MainWindow &w);

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
    QString top;
};

void TestTellingWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path())); // the settings file goes here
    top = dir->filePath(QStringLiteral("top"));
    QVERIFY(QDir().mkpath(top));
    const QString photo = QStringLiteral(VANTELLE_CORPUS_DIR "/jpeg/exiftool-Google.jpg");
    for (const char *name : {"phone.jpg", "later.jpg"}) {
        const QString copy = top + QLatin1Char('/') + QLatin1String(name);
        QVERIFY(QFile::copy(photo, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
    }
}

void TestTellingWindow::cleanup()
{
    QToolTip::hideText();
    QDir::setCurrent(previousDir);
    dir.reset();
}

void TestTellingWindow::search(MainWindow &w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    child<QLineEdit>(&w, "lePath")->setText(top);
    QTest::mouseClick(child<QToolButton>(&w, "tbFindFile"), Qt::LeftButton);
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->topLevelItemCount(), 2);
}

// The tooltip is read when first shown, not by the search: a file cleaned
// after the search and before the hover tells nothing. It is kept for the
// row until the row's status changes, as a clean changes it.
void TestTellingWindow::fileTooltipTellsWhatTheFileGivesAway()
{
    MainWindow w;
    search(w);
    auto *list = child<QTreeWidget>(&w, "twFileList");
    QTreeWidgetItem *phone = rowNamed(list, QStringLiteral("phone.jpg"));
    QTreeWidgetItem *later = rowNamed(list, QStringLiteral("later.jpg"));
    QVERIFY(phone && later);

    const QString removed = removedKilobytes(top + QStringLiteral("/phone.jpg"));
    QVERIFY(!removed.isEmpty());
    // Position, date taken, camera; then the other four fields (GPS
    // altitude and time, lens, software) and the size cleaning removes.
    const QString expected = QStringLiteral("位置 40.4001 N, 3.7146 W · 拍摄于 2023-10-06 22:53 · Google Pixel 8 Pro · "
                                            "另有 4 项，共 ") + removed;
    QCOMPARE(hoverFileCell(list, phone), expected);

    QVERIFY(cleanInPlace(top + QStringLiteral("/later.jpg")));
    QCOMPARE(hoverFileCell(list, later), QStringLiteral("未发现扩展信息"));

    QVERIFY(cleanInPlace(top + QStringLiteral("/phone.jpg")));
    QCOMPARE(hoverFileCell(list, phone), expected);
    phone->setText(2, QStringLiteral("清理成功"));
    QCOMPARE(hoverFileCell(list, phone), QStringLiteral("未发现扩展信息"));

    // The other cells keep their own tooltips.
    QCOMPARE(phone->data(0, Qt::ToolTipRole).toString(),
             QDir::toNativeSeparators(QFileInfo(phone->text(0)).absoluteFilePath()));
    phone->setToolTip(2, QStringLiteral("status tip"));
    QCOMPARE(phone->toolTip(2), QStringLiteral("status tip"));
}

// 查看扩展信息… on a row opens a read-only dialog with every field and every
// part cleaning removes; on no row, no menu.
void TestTellingWindow::contextMenuOpensTheFullList()
{
    MainWindow w;
    search(w);
    auto *list = child<QTreeWidget>(&w, "twFileList");
    QTreeWidgetItem *phone = rowNamed(list, QStringLiteral("phone.jpg"));
    QVERIFY(phone);

    const QPoint below = QPoint(10, list->viewport()->height() - 5);
    QVERIFY(list->itemAt(below) == nullptr);
    emit list->customContextMenuRequested(below);
    QVERIFY(w.findChild<QMenu *>(QStringLiteral("menuFileRow")) == nullptr);

    emit list->customContextMenuRequested(list->visualItemRect(phone).center());
    auto *menu = child<QMenu>(&w, "menuFileRow");
    QTRY_VERIFY(menu->isVisible());
    QAction *show = child<QAction>(menu, "actShowDisclosure");
    QCOMPARE(show->text(), QStringLiteral("查看扩展信息…"));
    show->trigger();
    menu->close();

    auto *dialog = child<QDialog>(&w, "DisclosureDialog");
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("扩展信息 - phone.jpg"));
    QCOMPARE(child<QLabel>(dialog, "lbDisclosureSummary")->text(), hoverFileCell(list, phone));
    auto *table = child<QTableWidget>(dialog, "twDisclosure");
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QMap<QString, QStringList> shown;
    for (int i = 0; i < table->rowCount(); ++i)
        shown[table->item(i, 0)->text()] << table->item(i, 1)->text();
    QCOMPARE(shown.value(QStringLiteral("GPS 位置")), QStringList{QStringLiteral("40.400069 N, 3.714647 W")});
    QCOMPARE(shown.value(QStringLiteral("GPS 海拔")), QStringList{QStringLiteral("634.0 m")});
    QCOMPARE(shown.value(QStringLiteral("拍摄时间")), QStringList{QStringLiteral("2023-10-06 22:53:51")});
    QCOMPARE(shown.value(QStringLiteral("相机厂商")), QStringList{QStringLiteral("Google")});
    QCOMPARE(shown.value(QStringLiteral("相机型号")), QStringList{QStringLiteral("Pixel 8 Pro")});
    QCOMPARE(shown.value(QStringLiteral("镜头型号")),
             QStringList{QStringLiteral("Pixel 8 Pro back camera 6.9mm f/1.68")});
    vantelle::Plan plan;
    QVERIFY(vantelle::inspect(QFile::encodeName(top + QStringLiteral("/phone.jpg")).toStdString(), {}, plan).ok());
    QCOMPARE(shown.value(QStringLiteral("将删除")).size(), qsizetype(plan.removed.size()));
    QVERIFY(shown.value(QStringLiteral("将删除")).first().startsWith(QString::fromStdString(plan.removed.front().label)));
    QCOMPARE(shown.value(QStringLiteral("共删除")).size(), 1);

    QTest::mouseClick(child<QDialogButtonBox>(dialog, "bbDisclosure")->button(QDialogButtonBox::Close), Qt::LeftButton);
    QTRY_VERIFY(w.findChild<QDialog *>(QStringLiteral("DisclosureDialog")) == nullptr);
}

// A photo a browser saved tells where it came from: the site in the
// tooltip, the whole addresses in the dialog's rows.
void TestTellingWindow::downloadedPhotoSaysWhereItCameFrom()
{
#if defined(__linux__)
    const QString path = top + QStringLiteral("/later.jpg");
    const QByteArray name = QFile::encodeName(path);
    const auto set = [&name](const char *attribute, const QByteArray &value) {
        return ::setxattr(name.constData(), attribute, value.constData(), std::size_t(value.size()), 0) == 0;
    };
    if (!set("user.xdg.origin.url", QByteArrayLiteral("https://photos.example.com/p/IMG_0042.jpg")))
        QSKIP("this filesystem keeps no user extended attributes");
    QVERIFY(set("user.xdg.referrer.url", QByteArrayLiteral("https://www.example.org/album?id=7")));

    MainWindow w;
    search(w);
    auto *list = child<QTreeWidget>(&w, "twFileList");
    QTreeWidgetItem *later = rowNamed(list, QStringLiteral("later.jpg"));
    QVERIFY(later);
    // The photo's own eight fields and the two notes: five of them named.
    const QString tip = hoverFileCell(list, later);
    QVERIFY2(tip.contains(QStringLiteral(" · Google Pixel 8 Pro · 下载自 photos.example.com · 另有 5 项，共 ")),
             qPrintable(tip));

    const QList<QPair<QString, QString>> rows = DisclosureText::rows(DisclosureText::read(name.toStdString(), {}));
    QVERIFY(rows.contains({QStringLiteral("下载来源"), QStringLiteral("https://photos.example.com/p/IMG_0042.jpg")}));
    QVERIFY(rows.contains({QStringLiteral("来源网页"), QStringLiteral("https://www.example.org/album?id=7")}));
#else
    QSKIP("extended attributes are read on Linux");
#endif
}

// A file whose fields are none of those the summary names: a count, not
// "另有 …" after nothing. Each removed part's size in brackets, as the
// Chinese around it writes them.
void TestTellingWindow::fileWithNoNamedFieldCountsItsFields()
{
    const QString path = dir->filePath(QStringLiteral("plain.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(DirtyJpeg) == DirtyJpeg.size());
    file.close();
    const FileDisclosure read = DisclosureText::read(QFile::encodeName(path).toStdString(), {});
    QVERIFY(read.ok);
    QCOMPARE(DisclosureText::summary(read), QStringLiteral("共 1 项，65 字节"));
    const QList<QPair<QString, QString>> rows = DisclosureText::rows(read);
    QVERIFY(rows.contains({QStringLiteral("将删除"), QStringLiteral("APP1 Exif（22 字节）")}));
    QVERIFY(rows.contains({QStringLiteral("将删除"), QStringLiteral("trailing data（15 字节）")}));
}

QTEST_MAIN(TestTellingWindow)
#include "tst_tellingwindow.moc"
