// The languages: Qt's own catalogue for the system language, the program's
// English texts for an English locale only, Chinese for every other one,
// and an English catalogue that is complete and matches the sources.
#include "aboutmedlg.h"
#include "disclosuretext.h"
#include "imageinfocleaner.h"
#include "reasontext.h"
#include "mainwindow.h"
#include "translations.h"
#include "testimages.h"
#include "windowtestkit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>

namespace {

// One entry of a translation file, copied out as plain text with the name of the context it sits
// in.
struct Message {
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", ... or empty
};

// Streams through the file and returns its messages in file order. A file that can't be opened
// gives an empty list, so both calls need a check that something was read; without it the
// comparisons that follow would pass on nothing.
QList<Message> messagesOf(const QString &tsFile)
{
    QList<Message> messages;
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            // A context's name comes before its messages, so it holds for each message until the
            // next name is read.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Starting from a new value keeps the source or type of one entry from leaking into
            // the next.
            message = Message{context, {}, {}, {}};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute has to be taken first: readElementText() moves the reader on to the
            // closing tag, where the attributes are gone.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            message.translation = xml.readElementText();
            // The translation is the last part gathered, so the entry is stored here; a message
            // with no translation element is not listed.
            messages << message;
        }
    }
    return messages;
}

// Returns the distinct place markers of a text in sorted order, so a translation may reorder or
// repeat them: "%2 of %1" and "%1, %2, %1" both give %1 and %2.
QStringList placeholdersOf(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    found.removeDuplicates();
    return found;
}

// Installs the catalogues for a locale for one test, and takes them out again.
class Catalogues
{
public:
    // Takes ownership of the translators that installTranslations() returns; the list is empty
    // when the locale needs none.
    explicit Catalogues(const QLocale &locale) : installed(installTranslations(locale)) {}
    ~Catalogues()
    {
        // Without this the texts of one test's language would still be in force in the next test.
        for (QTranslator *translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    const QList<QTranslator *> installed;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so every row
// starts in a new, empty folder.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void englishLocaleGetsEnglishTexts();
    void otherLocalesKeepTheChineseTexts_data();
    void otherLocalesKeepTheChineseTexts();
    void qtDialogsSpeakChinese();
    void programFollowsTheSystemLanguage_data();
    void programFollowsTheSystemLanguage();
    void englishCatalogueIsCompleteAndCurrent();
    void formFitsA1024By700Window_data();
    void formFitsA1024By700Window();

private:
    std::unique_ptr<QTemporaryDir> dir;
    // The working folder before init() changed it; cleanup() goes back there.
    QString previousDir;
};

void TestTranslations::init()
{
    // The window reads and writes its settings file in the working folder.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestTranslations::cleanup()
{
    // Leave the folder before dir.reset() deletes it, or the process would be left in a working
    // folder that no longer exists.
    QDir::setCurrent(previousDir);
    dir.reset();
}

void TestTranslations::englishLocaleGetsEnglishTexts()
{
    // Declared before the window on purpose: the window looks up its texts with the catalogues in
    // place, and since locals are destroyed in reverse order it is gone before they are removed.
    const Catalogues english(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(!english.installed.isEmpty());

    MainWindow w;
    w.show();
    // child() ends the run through qFatal() if no widget of that type has the name, which is why
    // its result is used unchecked.
    QCOMPARE(child<QToolButton>(&w, "tbFindFile")->text(), QStringLiteral("Find files"));
    QCOMPARE(child<QToolButton>(&w, "tbDelExif")->text(), QStringLiteral("Remove metadata"));
    QCOMPARE(child<QLabel>(&w, "lb1")->text(), QStringLiteral("Folder:"));
    QCOMPARE(child<QTreeWidget>(&w, "twFileList")->headerItem()->text(2), QStringLiteral("Status"));
    // The system's own detail is passed through as it is; only the words around it are translated.
    QCOMPARE(ReasonText::failure(CleanError::CannotWrite, QStringLiteral("Permission denied")),
             QStringLiteral("Cannot write the file: Permission denied"));
    // Lists of the format table, joined in English.
    QCOMPARE(ReasonText::failure(CleanError::NotAnImage, QString()),
             QStringLiteral("The file is not a JPEG, PNG, WebP, GIF, HEIF image or MP4/MOV video."));
    QCOMPARE(ReasonText::failure(CleanError::UnsupportedType, QString()),
             QStringLiteral("Unsupported file type (only .jpg, .jpeg, .jpe, .jfif, .png, .webp, .gif, .heic, .heif, "
                            ".hif, .avif, .heics, .heifs, .avifs, .mp4, .m4v, .mov, .qt, .3gp and .3g2 files are cleaned)."));
    QCOMPARE(ImageInfoCleaner::sizeText(108), QStringLiteral("108 bytes"));
    // One decimal is shown: 1331 / 1024 is about 1.2998. Dividing by 1000 would also print 1.3, so
    // this value does not tell the two units apart.
    QCOMPARE(ImageInfoCleaner::sizeText(1331), QStringLiteral("1.3 KB"));
    QFile plain(QStringLiteral("plain.jpg")); // in the test's own folder
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(DirtyJpeg) == DirtyJpeg.size());
    // Closing flushes the buffered bytes to disk before the file is read again by name.
    plain.close();
    const QList<QPair<QString, QString>> rows = DisclosureText::rows(DisclosureText::read("plain.jpg", {}));
    QVERIFY(rows.contains({QStringLiteral("To remove"), QStringLiteral("APP1 Exif (22 bytes)")}));

    // The boxes too: the question before overwriting, answered No.
    child<QCheckBox>(&w, "cbNewFile")->click();
    // Must exist before the click: the question blocks inside mouseClick(), and only this object's
    // timer, running in the box's own event loop, can answer it.
    BoxAnswerer boxes({QStringLiteral("No")});
    QTest::mouseClick(child<QToolButton>(&w, "tbDelExif"), Qt::LeftButton);
    // Checked first because a failed comparison leaves the test, so at(0) below is reached only
    // when there is a record.
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(boxes.seen.at(0).buttons, QStringList({"Yes", "No"}));
    QVERIFY2(boxes.seen.at(0).text.startsWith(QStringLiteral("The cleaned files will overwrite")),
             qPrintable(boxes.seen.at(0).text));

    // The about box keeps the build's contact details in its English text.
    AboutMeDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Vantelle"));
    const QString history = about.findChild<QTextEdit *>(QStringLiteral("teCopyright"))->toPlainText();
    QVERIFY2(history.contains(QStringLiteral("E-mail: " VANTELLE_EMAIL)), qPrintable(history));
    QVERIFY2(history.contains(QStringLiteral("QQ: " VANTELLE_QQ)), qPrintable(history));
    // A single arg() call fills both %1 markers, the link target and the visible text.
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lb5"))->text(),
             QStringLiteral("Home page: <a href=\"%1\">%1</a>").arg(QStringLiteral(VANTELLE_HOMEPAGE)));
}

void TestTranslations::otherLocalesKeepTheChineseTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China);
    // German stands for a locale that is neither English nor Chinese: the program's own texts must
    // stay Chinese there too.
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
}

void TestTranslations::otherLocalesKeepTheChineseTexts()
{
    QFETCH(QLocale, locale);
    const Catalogues catalogues(locale);
    MainWindow w;
    QCOMPARE(child<QToolButton>(&w, "tbFindFile")->text(), QStringLiteral("查找文件"));
    QCOMPARE(child<QLabel>(&w, "lb1")->text(), QStringLiteral("选择目录："));
    QCOMPARE(ReasonText::failure(CleanError::CannotWrite, QStringLiteral("Permission denied")),
             QStringLiteral("无法写入文件：Permission denied"));
    // The number is checked for the C locale only; other locales may also bring in Qt's own
    // catalogue.
    if (locale == QLocale::c())
        QVERIFY(catalogues.installed.isEmpty());
}

void TestTranslations::qtDialogsSpeakChinese()
{
    const QString lookIn = QStringLiteral("Look in:");
    // With nothing installed, translate() returns the source text. This also shows that no earlier
    // test left a translator behind.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    const Catalogues chinese(QLocale(QLocale::Chinese, QLocale::China));
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's Chinese catalogue is not installed (Debian: qt6-translations-l10n)");
    // Just Qt's catalogue: the program's source texts are Chinese already and need none of their
    // own.
    QCOMPARE(chinese.installed.size(), 1);
    const QString translated = QCoreApplication::translate("QFileDialog", "Look in:");
    QVERIFY2(translated != lookIn && translated.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
             qPrintable(translated));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

void TestTranslations::programFollowsTheSystemLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("english") << "en_US.UTF-8" << "Usage: vantelle [options] [PATH...]";
    QTest::newRow("british") << "en_GB.UTF-8" << "Usage: vantelle [options] [PATH...]";
    QTest::newRow("chinese") << "zh_CN.UTF-8" << "用法：vantelle [选项] [路径...]";
    QTest::newRow("C") << "C.UTF-8" << "用法：vantelle [选项] [路径...]";
    QTest::newRow("french") << "fr_FR.UTF-8" << "用法：vantelle [选项] [路径...]";
}

// The program itself reads the language from its environment.
void TestTranslations::programFollowsTheSystemLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, firstLine);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so a value inherited from the tester's session
    // would decide the language instead of the row.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VANTELLE_APP), {QStringLiteral("--help")});
    // Also false when the program could not be started or is still running after 30 seconds.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
}

void TestTranslations::englishCatalogueIsCompleteAndCurrent()
{
    const QList<Message> messages = messagesOf(QStringLiteral(VANTELLE_TS));
    QVERIFY(!messages.isEmpty());
    QSet<QString> committed;
    for (const Message &message : messages) {
        const QString where = message.context + QStringLiteral(": ") + message.source.left(60);
        // Any type at all fails, since a finished entry in use carries none.
        QVERIFY2(message.type.isEmpty(), qPrintable(where + QStringLiteral(" is ") + message.type));
        QVERIFY2(!message.translation.isEmpty(), qPrintable(where));
        QVERIFY2(!message.translation.contains(QRegularExpression(QStringLiteral("\\p{Han}")))
                     || message.source.startsWith(QStringLiteral("<!DOCTYPE")), // the font's name
                 qPrintable(where));
        // A marker lost in translation would drop the value meant for it from the shown text.
        QCOMPARE(placeholdersOf(message.translation), placeholdersOf(message.source));
        // The separator keeps context and source apart in the key: without it "ab" + "c" and "a" +
        // "bc" would be the same entry.
        committed << message.context + QLatin1Char('\x1F') + message.source;
    }

    // Every text of the sources is in it, and nothing else.
    QTemporaryDir scratch;
    // Extracting into a new file leaves the committed catalogue untouched and keeps its old
    // entries out of the result.
    const QString fresh = scratch.path() + QStringLiteral("/fresh.ts");
    QProcess lupdate;
    // The folders "app" and "about" passed below are relative to this one.
    lupdate.setWorkingDirectory(QStringLiteral(VANTELLE_SOURCE_DIR));
    lupdate.start(QStringLiteral(VANTELLE_LUPDATE),
                  {"-silent", "-no-obsolete", "app", "about", "-ts", fresh});
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);
    QSet<QString> inSources;
    for (const Message &message : messagesOf(fresh))
        inSources << message.context + QLatin1Char('\x1F') + message.source;
    QVERIFY(!inSources.isEmpty());
    // The two sets are compared both ways. With A and B committed and B and C in the sources,
    // missing ends up as C and stale as A.
    QStringList missing = QStringList(inSources.begin(), inSources.end());
    missing.removeIf([&committed](const QString &text) { return committed.contains(text); });
    QStringList stale = QStringList(committed.begin(), committed.end());
    stale.removeIf([&inSources](const QString &text) { return inSources.contains(text); });
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the catalogue: ") + missing.join(QLatin1Char('\n'))));
    QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("no longer in the sources: ") + stale.join(QLatin1Char('\n'))));
}

void TestTranslations::formFitsA1024By700Window_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("chinese") << QLocale(QLocale::Chinese, QLocale::China);
    QTest::newRow("english") << QLocale(QLocale::English, QLocale::UnitedStates);
}

// The row of keep boxes is the widest part of the form: in either language
// the window needs no more than 1024 x 700, and at that size every control
// lies whole inside it, its text not cut.
void TestTranslations::formFitsA1024By700Window()
{
    QFETCH(QLocale, locale);
    const Catalogues catalogues(locale);
    MainWindow w;
    w.resize(1024, 700);
    w.show();
    // Layouts have settled once the window is exposed; sizes read earlier could be provisional.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The larger of what the layout asks for and any minimum set explicitly, taken separately for
    // width and height.
    const QSize needed = w.minimumSizeHint().expandedTo(w.minimumSize());
    QVERIFY2(needed.width() <= 1024 && needed.height() <= 700,
             qPrintable(QStringLiteral("needs %1 x %2").arg(needed.width()).arg(needed.height())));
    const QRect inside = w.rect();
    for (QWidget *control : w.findChildren<QWidget *>()) {
        // Skips controls that are hidden within the window, and unnamed or "qt_" children, which
        // Qt creates inside its own widgets.
        if (!control->isVisibleTo(&w) || control->objectName().isEmpty() || control->objectName().startsWith("qt_"))
            continue;
        // A control's position is relative to its parent, so it is mapped first: (10, 20) in a
        // panel at (0, 100) becomes (10, 120) in the window.
        const QRect at(control->mapTo(&w, QPoint(0, 0)), control->size());
        QVERIFY2(inside.contains(at), qPrintable(control->objectName()));
        // The size hint covers the tick box and the whole label, so a narrower box would cut its
        // text.
        if (auto *box = qobject_cast<QCheckBox *>(control))
            QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName() + " " + box->text()));
    }
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
