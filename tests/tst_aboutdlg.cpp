// The about box: its texts, flags and layout behaviour.
#include "aboutmedlg.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

// Checks the about dialog from outside, by building it and reading its widgets back. Each test
// slot makes its own AboutMeDlg on the stack, so the slots share no state and can run in any
// order. Child widgets are found by object name, which makes those names part of what the dialog
// must keep. Three slots read the dialog without showing it; the last shows it, because it
// measures real geometry.
class TestAboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void dialogHasItsTitleFlagsAndLogo();
    void historyTextHasItsParagraphs();
    void linkLineAndNameLabel();
    void textAreaTakesTheExtraSpace();
};

void TestAboutDlg::dialogHasItsTitleFlagsAndLogo()
{
    AboutMeDlg dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutMeDlg"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于 Vantelle"));
    QCOMPARE(dialog.size(), QSize(594, 448));
    QCOMPARE(dialog.font().family(), QStringLiteral("微软雅黑"));
    // A close button and no context-help, minimise or maximise button.
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The window type is a value inside the mask, not one bit: Qt::Tool also contains the bits of
    // Qt::Dialog, so testFlag would accept it. Masking and comparing accepts a plain dialog only.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!dialog.windowIcon().isNull());

    auto *logo = dialog.findChild<QLabel *>(QStringLiteral("lb1"));
    // A failed QVERIFY returns from the slot, so the pointer is not used below when the label is
    // missing.
    QVERIFY(logo);
    QCOMPARE(logo->text(), QString());
    QCOMPARE(logo->pixmap().size(), QSize(64, 64));
    QCOMPARE(logo->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Loads the picture straight from the resources, so its own size is checked apart from the
    // pixmap the label holds.
    const QImage resource(QStringLiteral(":/pic/favicon.jpg"));
    QCOMPARE(resource.size(), QSize(64, 64));
}

void TestAboutDlg::historyTextHasItsParagraphs()
{
    AboutMeDlg dialog;
    auto *text = dialog.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!(text->textInteractionFlags() & Qt::TextEditable));

    // Compared entry by entry, so the empty strings count too: each stands for a blank paragraph,
    // including the two at the end.
    const QStringList expected = {
        QStringLiteral("操作前请做好数据备份，数据无价，请谨慎操作。"),
        QString(),
        QStringLiteral("邮箱：") + QStringLiteral(VANTELLE_EMAIL),
        QStringLiteral("QQ：") + QStringLiteral(VANTELLE_QQ),
        QString(),
        QStringLiteral("版本历史"),
        QStringLiteral("v1.1\uFF082020-12-14\uFF09"),
        QStringLiteral("    1）修复拖放文件清理隐私信息时，文件的属性和修改时间改变的BUG。"),
        QStringLiteral("    2）修复不勾选\u201C另存为新文件\u201D时，清理失败的BUG。"),
        QString(),
        QStringLiteral("v1.0（2020-11-29）"),
        QStringLiteral("    1）发布1.0。"),
        QString(),
        QString(),
    };
    QStringList paragraphs;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        paragraphs << block.text();
        // Every paragraph has no margins or indent and is set in SimSun 9 pt.
        const QTextBlockFormat format = block.blockFormat();
        QCOMPARE(format.topMargin(), 0.0);
        QCOMPARE(format.bottomMargin(), 0.0);
        QCOMPARE(format.leftMargin(), 0.0);
        QCOMPARE(format.indent(), 0);
        // An empty paragraph has no fragment to read, so its format comes from the block. For
        // other paragraphs only the first fragment is checked.
        const QTextCharFormat chars =
            block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        // value(0) yields an empty string when no family is set, so that case fails the comparison
        // instead of indexing past the end.
        QCOMPARE(chars.fontFamilies().toStringList().value(0), QStringLiteral("SimSun"));
        QCOMPARE(chars.fontPointSize(), 9.0);
    }
    QCOMPARE(paragraphs, expected);
    // Full-width punctuation, not its ASCII look-alikes.
    const QString all = paragraphs.join(QLatin1Char('\n'));
    // The comparison above would still pass if the dialog and the expected list shared an ASCII
    // bracket or colon; this catches that.
    QVERIFY(!all.contains(QLatin1Char('(')) && !all.contains(QLatin1Char(':')));
    QCOMPARE(text->document()->defaultFont().family(), QStringLiteral("微软雅黑"));
}

void TestAboutDlg::linkLineAndNameLabel()
{
    AboutMeDlg dialog;
    auto *name = dialog.findChild<QLabel *>(QStringLiteral("lb2"));
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("Vantelle v1.1"));
    QCOMPARE(name->textInteractionFlags(), Qt::TextSelectableByMouse);

    auto *link = dialog.findChild<QLabel *>(QStringLiteral("lb5"));
    QVERIFY(link);
    const QString address = QStringLiteral(VANTELLE_HOMEPAGE);
    // arg() replaces both %1 marks, so the target and the visible text must be the same address.
    QCOMPARE(link->text(), QStringLiteral("主页： <a href=\"%1\">%1</a>").arg(address));
    QVERIFY(link->openExternalLinks());
    QCOMPARE(link->maximumHeight(), 32);
    QCOMPARE(link->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestAboutDlg::textAreaTakesTheExtraSpace()
{
    AboutMeDlg dialog;
    dialog.show();
    // Sizes are read only once the window is exposed, when the layout has placed the widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *logo = dialog.findChild<QLabel *>(QStringLiteral("lb1"));
    auto *link = dialog.findChild<QLabel *>(QStringLiteral("lb5"));
    auto *text = dialog.findChild<QTextEdit *>(QStringLiteral("teCopyright"));
    const int logoWidth = logo->width();
    const int textHeight = text->height();

    // Grows both width and height, so the logo and the link each have spare space they must not
    // take.
    dialog.resize(900, 800);
    // Retries while events are processed, as the new layout may not be in place right after
    // resize(). The checks below rely on this wait.
    QTRY_VERIFY(text->height() > textHeight);
    QCOMPARE(logo->width(), logoWidth);
    QVERIFY(link->height() <= 32);
    // Logo top left, the name to its right, the link below, the text last.
    QVERIFY(logo->geometry().left() < dialog.findChild<QLabel *>(QStringLiteral("lb2"))->geometry().left());
    QVERIFY(link->geometry().top() >= logo->geometry().bottom());
    QVERIFY(text->geometry().top() > link->geometry().top());
}

// Supplies a main() with the QApplication that widgets need, then runs the private slots.
QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
