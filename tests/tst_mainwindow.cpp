// The main window: its form, the start-up state taken from the settings
// file, the option rules, and the settings written when it closes.
#include "mainwindow.h"
#include "windowtestkit.h"
#include "xpath.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The enable and check states of the option controls as one line.
QString optionState(QWidget *w)
{
    // Writes one check box as "x" or "-" and adds "(off)" when it is disabled, so a box that is
    // checked but locked reads "x(off)".
    auto box = [w](const char *name) {
        const QCheckBox *b = child<QCheckBox>(w, name);
        return QStringLiteral("%1%2").arg(b->isChecked() ? "x" : "-", b->isEnabled() ? "" : "(off)");
    };
    // Controls without a check mark, such as the depth box and the path field, only report whether
    // they are enabled.
    auto on = [w](const char *name) { return child<QWidget>(w, name)->isEnabled() ? "on" : "off"; };
    // Each arg() call fills the lowest numbered places still left, so the calls must stay in the
    // order of the numbers: the call with two strings fills %4 and %5, the next fills %6 to %8,
    // and the last one %9 to %18.
    return QStringLiteral("limit=%1 depth=%2/%3 overwrite=%4 new=%5 newPath=%6/%7/%8 attr=%9 mtime=%10 ctime=%11 orient=%12 colour=%13 hdr=%14 date=%15 credit=%16 motion=%17 top=%18")
        .arg(box("cbLimitDepth"))
        .arg(child<QSpinBox>(w, "sbPathDepth")->value()).arg(on("sbPathDepth"))
        .arg(box("cbOverwrite"), box("cbNewFile"))
        .arg(child<QLineEdit>(w, "leNewPath")->text(), on("leNewPath"), on("tbSelNewPath"))
        .arg(box("cbReserveAttribute"), box("cbReserveWriteTime"), box("cbReserveCreationTime"),
             box("cbReserveOrientation"), box("cbReserveColorProfile"), box("cbReserveHdr"), box("cbReserveDate"),
             box("cbReserveCredit"), box("cbReserveMotion"), box("cbTopHint"));
}

} // namespace

// Drives a real MainWindow through its child widgets, looked up by object name, and checks either
// the widgets or the settings file it leaves behind. The window reads and writes "Quillfade.cfg"
// by a bare relative name, so the working directory decides which file it sees. Giving each test a
// new, empty directory keeps the tests independent of one another and of their order.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again before each row of a data-driven
    // one.
    void init();
    // Qt Test calls this after each test or row, also when a check in it has failed.
    void cleanup();

    void formHasEveryControlInItsPlace_data();
    void formHasEveryControlInItsPlace();
    void windowAndListProperties();
    void aboutMenuHoldsOneItem();
    void fieldsAreNamedForAssistiveTools_data();
    void fieldsAreNamedForAssistiveTools();

    void startUpStateFollowsTheSettingsFile_data();
    void startUpStateFollowsTheSettingsFile();
    void newFileRuleTogglesTheOutputControls();
    void limitDepthEnablesTheDepthBox();
    void topHintSwitchesStayOnTop();

    void closingWritesTheSettingsFile();
    void closingNormalisesTypedBackslashes();
    void settingsFileIsRelativeToTheWorkingDirectory();

private:
    // Held by pointer because the folder is made in the constructor and removed in the destructor,
    // so every test needs a new object.
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
};

// Moves into an empty folder, so a window built without further preparation finds no settings file
// and starts with its defaults.
void TestMainWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Must be read before the switch below; afterwards currentPath() would give the temporary
    // folder and cleanup() could not go back.
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestMainWindow::cleanup()
{
    // Leaves the folder before it is deleted, since some systems refuse to remove the current
    // directory of a running process.
    QDir::setCurrent(previousDir);
    dir.reset();
}

// One row for each control: its class, its text, and its place given as a row of the outer grid
// plus a position within the layout nested there.
void TestMainWindow::formHasEveryControlInItsPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("layoutRow"); // row of gridLayout_3
    QTest::addColumn<int>("position");  // index within the nested layout

    // The object name also serves as the row's tag, so a failure report names the control at
    // fault.
    auto row = [](const char *name, const char *cls, const QString &text, const char *layout,
                  int layoutRow, int position) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << text
                            << QString::fromLatin1(layout) << layoutRow << position;
    };
    row("lb1", "QLabel", "选择目录：", "gridLayout", 0, 0);
    row("lePath", "QLineEdit", "", "gridLayout", 0, 1);
    row("tbSelPath", "QToolButton", "选择目录", "gridLayout", 0, 2);
    row("lb2", "QLabel", "名称过滤：", "gridLayout_2", 1, 0);
    row("leFilterText", "QLineEdit", "", "gridLayout_2", 1, 1);
    row("cbLimitDepth", "QCheckBox", "限定子目录层次：", "gridLayout_2", 1, 2);
    // The text of a spin box is its displayed value, hence "0" and not an empty string.
    row("sbPathDepth", "QSpinBox", "0", "gridLayout_2", 1, 3);
    row("tbFindFile", "QToolButton", "查找文件", "gridLayout_2", 1, 4);
    row("twFileList", "QTreeWidget", "", "horizontalLayout", 2, 0);
    row("cbOverwrite", "QCheckBox", "文件存在时覆盖", "horizontalLayout_4", 3, 0);
    row("cbNewFile", "QCheckBox", "另存为新文件", "horizontalLayout_4", 3, 1);
    row("leNewPath", "QLineEdit", "", "horizontalLayout_4", 3, 2);
    row("tbSelNewPath", "QToolButton", "选择新目录", "horizontalLayout_4", 3, 3);
    row("cbReserveAttribute", "QCheckBox", "保留文件的属性", "horizontalLayout_2", 4, 0);
    row("cbReserveWriteTime", "QCheckBox", "保留文件修改时间", "horizontalLayout_2", 4, 1);
    row("cbReserveCreationTime", "QCheckBox", "保留文件创建时间", "horizontalLayout_2", 4, 2);
    // The position counts every item in the layout, not just widgets. Index 4 straight after index
    // 2 means that an item without a row here, such as a spacer, stands at 3. The same holds for
    // tbAbout and lb3 below.
    row("cbTopHint", "QCheckBox", "窗口置顶", "horizontalLayout_2", 4, 4);
    row("cbReserveOrientation", "QCheckBox", "保留图像方向", "horizontalLayout_6", 5, 0);
    row("cbReserveColorProfile", "QCheckBox", "保留色彩配置", "horizontalLayout_6", 5, 1);
    row("cbReserveHdr", "QCheckBox", "保留HDR增益图", "horizontalLayout_6", 5, 2);
    row("cbReserveDate", "QCheckBox", "保留拍摄时间", "horizontalLayout_6", 5, 3);
    row("cbReserveCredit", "QCheckBox", "保留版权署名", "horizontalLayout_6", 5, 4);
    row("cbReserveMotion", "QCheckBox", "保留动态照片", "horizontalLayout_6", 5, 5);
    row("tbDelExif", "QToolButton", "删除扩展信息", "horizontalLayout_3", 6, 0);
    row("tbAbout", "QToolButton", "关于", "horizontalLayout_3", 6, 2);
    row("lb3", "QLabel", "拖放文件到窗口中，会直接清理图像的扩展信息，并覆盖原文件，请谨慎操作。",
        "horizontalLayout_5", 7, 1);
}

// Finds the control by name, then checks it from the inside out: class, parent and text first,
// then the nested layout in the given grid row, then the control's place within that layout.
void TestMainWindow::formHasEveryControlInItsPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QString, layout);
    QFETCH(int, layoutRow);
    QFETCH(int, position);

    MainWindow w;
    QWidget *widget = w.findChild<QWidget *>(name);
    // A missing control ends the row here, before the pointer is used.
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // Nested layouts are not parents of widgets: a control belongs to the widget that carries the
    // outermost layout, however deep it is nested.
    QCOMPARE(widget->parentWidget()->objectName(), QStringLiteral("centralwidget"));
    // Asked through the meta-object so that one test fits every class. The tree widget has no
    // "text" property, so its row skips the comparison.
    if (widget->metaObject()->indexOfProperty("text") >= 0)
        QCOMPARE(widget->property("text").toString(), text);

    auto *grid = w.findChild<QGridLayout *>(QStringLiteral("gridLayout_3"));
    QVERIFY(grid);
    // Eight rows match the layoutRow values 0 to 7 used in the data; a new row in the form needs a
    // change here as well.
    QCOMPARE(grid->rowCount(), 8);
    QCOMPARE(grid->columnCount(), 1);
    QLayout *nested = grid->itemAtPosition(layoutRow, 0)->layout();
    QVERIFY(nested);
    QCOMPARE(nested->objectName(), layout);
    // In a nested grid the position is the column in row 0; in other layouts it is the item's
    // index. indexOf() gives -1 for a widget the layout does not hold, which can match no row.
    if (auto *nestedGrid = qobject_cast<QGridLayout *>(nested)) {
        QVERIFY(nestedGrid->itemAtPosition(0, position));
        QCOMPARE(nestedGrid->itemAtPosition(0, position)->widget(), widget);
    } else {
        QCOMPARE(nested->indexOf(widget), position);
    }
}

// Checks the values a window has straight after construction, before it is shown and with no
// settings file present.
void TestMainWindow::windowAndListProperties()
{
    MainWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Vantelle"));
    QCOMPARE(w.size(), QSize(844, 575));
    QCOMPARE(w.font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(w.font().pointSize(), 10);
    QVERIFY(!w.font().bold());
    QVERIFY(w.acceptDrops());
    QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("centralwidget"));
    // Searched with findChild() because QMainWindow's menuBar() and statusBar() create the bar
    // when there is none, which would make this check fail by itself.
    QVERIFY(!w.findChild<QMenuBar *>());
    QVERIFY(!w.findChild<QStatusBar *>());
    // Qt hands a drag to the nearest parent that accepts drops. The fields and the list below must
    // refuse them, or a file dropped there would not reach the window.
    for (const char *name : {"lePath", "leFilterText", "leNewPath"})
        QVERIFY2(!child<QLineEdit>(&w, name)->acceptDrops(), name);

    auto *list = child<QTreeWidget>(&w, "twFileList");
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("目录"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("文件"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("状态"));
    // The first two columns have widths of their own, which differ from the header's default
    // section size of 200 checked further down.
    QCOMPARE(list->columnWidth(0), 400);
    QCOMPARE(list->columnWidth(1), 250);
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(list->isSortingEnabled());
    QVERIFY(!list->acceptDrops());
    QVERIFY(!list->dragEnabled());
    QCOMPARE(list->dragDropMode(), QAbstractItemView::NoDragDrop);
    QCOMPARE(list->defaultDropAction(), Qt::IgnoreAction);
    QCOMPARE(list->styleSheet(), QStringLiteral("gridline-color: rgb(0, 0, 0);"));
    QCOMPARE(list->header()->defaultSectionSize(), 200);
    QCOMPARE(list->header()->minimumSectionSize(), 80);
    QVERIFY(list->header()->highlightSections());
    QVERIFY(list->header()->isSortIndicatorShown());

    auto *depth = child<QSpinBox>(&w, "sbPathDepth");
    QCOMPARE(depth->minimum(), 0);
    QCOMPARE(depth->maximum(), 9999);
    QCOMPARE(depth->minimumSize(), QSize(48, 0));
    for (const char *name : {"tbDelExif", "tbAbout"}) {
        auto *button = child<QToolButton>(&w, name);
        QCOMPARE(button->minimumHeight(), 28);
        // InstantPopup opens the menu as soon as the button is pressed, without triggering an
        // action of the button itself.
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(button->arrowType(), Qt::DownArrow);
    }
    QCOMPARE(child<QToolButton>(&w, "tbFindFile")->minimumHeight(), 28);
}

// An empty label column means that no buddy is checked and the field has to carry an accessible
// name of its own.
void TestMainWindow::fieldsAreNamedForAssistiveTools_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label"); // the label that is its buddy, if any
    QTest::addColumn<QString>("name");

    QTest::newRow("search_folder") << "lePath" << "lb1" << "选择目录：";
    QTest::newRow("filter") << "leFilterText" << "lb2" << "名称过滤：";
    // These two stand beside check boxes, which cannot be buddies.
    QTest::newRow("depth") << "sbPathDepth" << "" << "限定子目录层次";
    QTest::newRow("output_folder") << "leNewPath" << "" << "存储新文件的目录";
    QTest::newRow("file_list") << "twFileList" << "" << "文件列表";
}

// What a screen reader says for each field: its buddy label's text as Qt
// gives it (without '&'), or its own accessible name.
void TestMainWindow::fieldsAreNamedForAssistiveTools()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, name);

    MainWindow w;
    w.show();
    QWidget *widget = child<QWidget>(&w, field.toLatin1().constData());
    if (!label.isEmpty())
        QCOMPARE(child<QLabel>(&w, label.toLatin1().constData())->buddy(), widget);
    // Qt owns the returned interface, so it must not be deleted here.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
}

// Menu and action are both children of the window, which matters because setting a menu on a tool
// button does not pass ownership to the button.
void TestMainWindow::aboutMenuHoldsOneItem()
{
    MainWindow w;
    QMenu *menu = child<QToolButton>(&w, "tbAbout")->menu();
    QVERIFY(menu);
    QCOMPARE(menu->parent(), &w);
    QCOMPARE(menu->actions().size(), 1);
    QAction *about = menu->actions().first();
    QCOMPARE(about->objectName(), QStringLiteral("aboutMe"));
    QCOMPARE(about->text(), QStringLiteral("关于"));
    QCOMPARE(about->toolTip(), QStringLiteral("关于"));
    QCOMPARE(about->parent(), &w);
}

// Pairs the raw bytes of a settings file with the option line expected from optionState() and the
// stay-on-top flag. The rows tell apart three cases that are easily confused: no file, an empty
// file, and a file that cannot be parsed.
void TestMainWindow::startUpStateFollowsTheSettingsFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("onTop");

    // The defaults: write new files, and keep the attributes and both file times. The empty bytes
    // are not written to disk for this row.
    QTest::newRow("no_file")
        << QByteArray()
        << "limit=- depth=0/off overwrite=- new=x newPath=/on/on attr=x mtime=x ctime=x orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
    // Once a valid file exists, keys absent from it count as off and not as their defaults: attr,
    // mtime and ctime are "-" here but "x" without a file.
    QTest::newRow("depth_newpath_on_top")
        << QByteArray("{\"LimitDepth\": true, \"PathDepth\": 3, \"NewFile\": true,"
                      " \"NewPath\": \"/tmp/out\", \"TopHint\": true, \"ReserveOrientation\": true}")
        << "limit=x depth=3/on overwrite=- new=x newPath=/tmp/out/on/on attr=- mtime=- ctime=- orient=x colour=- hdr=- date=- credit=- motion=- top=x"
        << true;
    // With NewFile on, the overwrite box starts cleared even if it was stored as true, so the user
    // has to choose overwriting again after each start.
    QTest::newRow("stored_overwrite_does_not_survive")
        << QByteArray("{\"NewFile\": true, \"Overwrite\": true}")
        << "limit=- depth=0/off overwrite=- new=x newPath=/on/on attr=- mtime=- ctime=- orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
    // With NewFile off the originals are rewritten, so overwrite is checked and locked whatever
    // was stored. The stored output path stays in its disabled field.
    QTest::newRow("in_place_forces_overwrite")
        << QByteArray("{\"NewFile\": false, \"Overwrite\": false, \"NewPath\": \"E:/out\"}")
        << "limit=- depth=0/off overwrite=x(off) new=- newPath=E:/out/off/off attr=- mtime=- ctime=- orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
    // An empty file counts as a file with every key absent. NewFile is therefore off, which in
    // turn forces overwrite on and disables the output controls.
    QTest::newRow("empty_file_gives_all_off")
        << QByteArray("")
        << "limit=- depth=0/off overwrite=x(off) new=- newPath=/off/off attr=- mtime=- ctime=- orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
    // 123456 is cut to the spin box's maximum of 9999. The value is kept although the box is
    // disabled.
    QTest::newRow("depth_clamped_to_range")
        << QByteArray("{\"NewFile\": true, \"PathDepth\": 123456}")
        << "limit=- depth=9999/off overwrite=- new=x newPath=/on/on attr=- mtime=- ctime=- orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
    // The object is cut off after its first key. Nothing from it is used: NewFile is on as by
    // default, not off as the readable part says.
    QTest::newRow("invalid_file_gives_defaults")
        << QByteArray("{\"NewFile\": false,")
        << "limit=- depth=0/off overwrite=- new=x newPath=/on/on attr=x mtime=x ctime=x orient=- colour=- hdr=- date=- credit=- motion=- top=-"
        << false;
}

// The file has to be written before the window is built, because the options are compared right
// after construction.
void TestMainWindow::startUpStateFollowsTheSettingsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, state);
    QFETCH(bool, onTop);

    // Decided by the tag and not by empty contents, because the row "empty_file_gives_all_off"
    // also has no bytes but needs its file to exist.
    if (QTest::currentDataTag() != QLatin1String("no_file"))
        QVERIFY(writeFile(QStringLiteral("Quillfade.cfg"), file));

    MainWindow w;
    QCOMPARE(optionState(&w), state);
    QCOMPARE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(w.isVisible(), onTop); // only the stay-on-top rule shows the window early
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->topLevelItemCount(), 0);
}

// Clicks the box twice and checks both directions: turning it off forces and locks overwrite,
// turning it on again clears and frees it.
void TestMainWindow::newFileRuleTogglesTheOutputControls()
{
    MainWindow w;
    auto *newFile = child<QCheckBox>(&w, "cbNewFile");
    auto *overwrite = child<QCheckBox>(&w, "cbOverwrite");

    // NewFile starts checked because there is no settings file, so this first click clears it.
    newFile->click();
    QVERIFY(overwrite->isChecked());
    QVERIFY(!overwrite->isEnabled());
    QVERIFY(!child<QLineEdit>(&w, "leNewPath")->isEnabled());
    QVERIFY(!child<QToolButton>(&w, "tbSelNewPath")->isEnabled());

    newFile->click();
    QVERIFY(!overwrite->isChecked());
    QVERIFY(overwrite->isEnabled());
    QVERIFY(child<QLineEdit>(&w, "leNewPath")->isEnabled());
    QVERIFY(child<QToolButton>(&w, "tbSelNewPath")->isEnabled());

    // While new files are written the user may allow replacing them.
    overwrite->click();
    QVERIFY(overwrite->isChecked());
}

void TestMainWindow::limitDepthEnablesTheDepthBox()
{
    MainWindow w;
    auto *limit = child<QCheckBox>(&w, "cbLimitDepth");
    auto *depth = child<QSpinBox>(&w, "sbPathDepth");
    QVERIFY(!depth->isEnabled());
    limit->click();
    QVERIFY(depth->isEnabled());
    limit->click();
    QVERIFY(!depth->isEnabled());
}

void TestMainWindow::topHintSwitchesStayOnTop()
{
    MainWindow w;
    w.show();
    // Waits until the window is really on screen, so that the visibility checks below concern a
    // window that was shown.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    child<QCheckBox>(&w, "cbTopHint")->click();
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Qt hides a window when its flags change, so this holds only if the window is shown again
    // after the switch. The same applies after the second click.
    QVERIFY(w.isVisible());
    child<QCheckBox>(&w, "cbTopHint")->click();
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
}

// Closes an untouched window and compares the whole file, then changes options, closes again, and
// checks that a third window starts with them.
void TestMainWindow::closingWritesTheSettingsFile()
{
    {
        MainWindow w;
        w.show();
        w.close();
    }
    // The exact bytes matter: keys in alphabetical order, four spaces of indent, and no line break
    // after the closing brace. A new setting has to be added here at its sorted place.
    const QByteArray defaults =
        "{\n    \"FilterText\": \"\",\n    \"LimitDepth\": false,\n    \"NewFile\": true,\n"
        "    \"NewPath\": \"\",\n    \"Overwrite\": false,\n    \"PathDepth\": 0,\n"
        "    \"ReserveAttribute\": true,\n    \"ReserveColorProfile\": false,\n"
        "    \"ReserveCreationTime\": true,\n    \"ReserveCredit\": false,\n    \"ReserveDate\": false,\n"
        "    \"ReserveHdr\": false,\n    \"ReserveMotion\": false,\n    \"ReserveOrientation\": false,\n"
        "    \"ReserveWriteTime\": true,\n    \"TopHint\": false,\n    \"TopPath\": \"\"\n}";
    QCOMPARE(readAll(QStringLiteral("Quillfade.cfg")), defaults);

    // What the user changed is there at the next start.
    {
        MainWindow w;
        // The tab checks escaping and the Chinese text checks encoding on the way to the file and
        // back.
        child<QLineEdit>(&w, "leFilterText")->setText(QStringLiteral("旅行\t2020"));
        child<QCheckBox>(&w, "cbLimitDepth")->click();
        child<QSpinBox>(&w, "sbPathDepth")->setValue(4);
        // This option is on by default, so the click clears it. The four options clicked after it
        // are off by default and become set.
        child<QCheckBox>(&w, "cbReserveCreationTime")->click();
        child<QCheckBox>(&w, "cbReserveColorProfile")->click();
        child<QCheckBox>(&w, "cbReserveHdr")->click();
        child<QCheckBox>(&w, "cbReserveCredit")->click();
        child<QCheckBox>(&w, "cbReserveMotion")->click();
        // The window was never shown; close() must still lead to the settings being written.
        w.close();
    }
    const QByteArray written = readAll(QStringLiteral("Quillfade.cfg"));
    QVERIFY(written.contains("\"FilterText\": \"旅行\\t2020\","));
    MainWindow w;
    QCOMPARE(optionState(&w),
             QStringLiteral("limit=x depth=4/on overwrite=- new=x newPath=/on/on attr=x mtime=x ctime=- orient=- colour=x hdr=x date=- credit=x motion=x top=-"));
    QCOMPARE(child<QLineEdit>(&w, "leFilterText")->text(), QStringLiteral("旅行\t2020"));
}

void TestMainWindow::closingNormalisesTypedBackslashes()
{
    {
        MainWindow w;
        child<QLineEdit>(&w, "lePath")->setText(QStringLiteral("D:\\pics\\2020"));
        child<QLineEdit>(&w, "leNewPath")->setText(QStringLiteral("E:\\out"));
        w.close();
    }
    const QByteArray written = readAll(QStringLiteral("Quillfade.cfg"));
    // TopPath sorts last, so a line break and the closing brace follow its value; NewPath has keys
    // after it and ends with a comma.
    QVERIFY(written.contains("\"TopPath\": \"D:/pics/2020\"\n}"));
    QVERIFY(written.contains("\"NewPath\": \"E:/out\","));
}

// Changes to a second folder after init() and checks that the window both reads and writes the
// file there.
void TestMainWindow::settingsFileIsRelativeToTheWorkingDirectory()
{
    QTemporaryDir other;
    QVERIFY(writeFile(other.filePath(QStringLiteral("Quillfade.cfg")), "{\"TopPath\": \"elsewhere\"}"));
    // Must come before the window is built, since the path field is expected to be filled by the
    // constructor.
    QVERIFY(QDir::setCurrent(other.path()));
    {
        MainWindow w;
        QCOMPARE(child<QLineEdit>(&w, "lePath")->text(), QStringLiteral("elsewhere"));
        w.close();
    }
    QVERIFY(readAll(other.filePath(QStringLiteral("Quillfade.cfg"))).contains("\"TopPath\": \"elsewhere\""));
    // The folder from init() must stay without a settings file, which shows that the name was
    // resolved against the directory current at the time.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("Quillfade.cfg"))));
}

// Supplies main() with the application object that widgets need. The include after it is required
// because a class with Q_OBJECT defined in a .cpp file needs its moc output compiled in the same
// unit.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
