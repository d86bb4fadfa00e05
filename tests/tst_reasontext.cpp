// The core's reasons in the window's words: every failure and every reason
// the core refuses a file for has Chinese words of its own, an English
// translation that says what the command line says, and reaches the window
// in Chinese.
#include "cleanjob.h"
#include "disclosuretext.h"
#include "reasontext.h"
#include "testfiles.h"
#include "testimages.h"
#include "translations.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using vantelle::CleanError;
using vantelle::Refusal;
using vantelle::RefusalKind;

namespace {

QList<CleanError> everyFailure()
{
    QList<CleanError> all;
    for (int e = int(CleanError::NotFound); e <= int(CleanError::BeingWritten); ++e)
        all << CleanError(e);
    return all;
}

QList<RefusalKind> everyRefusal()
{
    QList<RefusalKind> all;
    for (int k = int(RefusalKind::None) + 1; k <= int(vantelle::LastRefusalKind); ++k)
        all << RefusalKind(k);
    return all;
}

const QRegularExpression Han(QStringLiteral("\\p{Han}"));
// Two English words in a row: a sentence left untranslated. Names such as
// "APP1", "VP8X", "meta" or ".jpg" stand alone between Chinese words.
const QRegularExpression EnglishWords(QStringLiteral("[A-Za-z']{2,}[ ,;:]+[A-Za-z']{2,}"));

class English
{
public:
    English() : installed(installTranslations(QLocale(QLocale::English, QLocale::UnitedStates))) {}
    ~English()
    {
        for (QTranslator *translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    const QList<QTranslator *> installed;
};

} // namespace

class TestReasonText : public QObject
{
    Q_OBJECT

private slots:
    void everyReasonHasChineseWords();
    void englishWordsAreTheCommandLines();
    void subjectAndDetailArePutIn();
    void damagedFileShowsTheChineseReason();
};

void TestReasonText::everyReasonHasChineseWords()
{
    for (CleanError error : everyFailure()) {
        for (const QString &detail : {QString(), QStringLiteral("/x")}) {
            const QString words = ReasonText::failure(error, detail);
            const QString where = QString::number(int(error)) + QStringLiteral(": ") + words;
            QVERIFY2(words.contains(Han), qPrintable(where));
            QVERIFY2(!words.contains(EnglishWords), qPrintable(where));
            QVERIFY2(words != ReasonText::failure(CleanError(0xFFFF), detail), qPrintable(where));
        }
    }
    QSet<QString> seen;
    for (RefusalKind kind : everyRefusal()) {
        const QString words = ReasonText::refusalPattern(kind);
        const QString where = QString::number(int(kind)) + QStringLiteral(": ") + words
            + QStringLiteral(" / ") + QString::fromUtf8(vantelle::refusalPattern(kind));
        QVERIFY2(words.contains(Han), qPrintable(where));
        QVERIFY2(!words.contains(EnglishWords), qPrintable(where));
        // The subject goes in where the core's words have one.
        QCOMPARE(words.contains(QLatin1String("%1")), QString::fromUtf8(vantelle::refusalPattern(kind)).contains(QLatin1String("{}")));
        // One text per reason, so that each has its own translation.
        QVERIFY2(!seen.contains(words), qPrintable(where));
        seen << words;
        const CleanError error = vantelle::refusalError(kind);
        QVERIFY2(error == CleanError::Damaged || error == CleanError::Unsupported || error == CleanError::CannotRead,
                 qPrintable(where));
    }
    QVERIFY(ReasonText::refusalPattern(RefusalKind::None).isEmpty());
}

void TestReasonText::englishWordsAreTheCommandLines()
{
    const English english;
    QVERIFY(!english.installed.isEmpty());
    for (RefusalKind kind : everyRefusal()) {
        const Refusal why(kind, "iloc");
        QCOMPARE(ReasonText::refusal(why), QString::fromStdString(why.text()));
    }
    for (CleanError error : everyFailure()) {
        const QString words = ReasonText::failure(error, QStringLiteral("/x"));
        QVERIFY2(!words.contains(Han), qPrintable(words));
        QVERIFY2(words.contains(EnglishWords), qPrintable(words));
    }
}

void TestReasonText::subjectAndDetailArePutIn()
{
    QCOMPARE(ReasonText::refusal(Refusal(RefusalKind::PartPastEndOfFile, "APP1")), QStringLiteral("APP1 超出文件末尾"));
    QCOMPARE(ReasonText::refusal(Refusal(RefusalKind::UnknownBlockType, "21")), QStringLiteral("未知的区块类型 0x21"));
    QCOMPARE(ReasonText::refusal(Refusal(RefusalKind::NoMetaBox)), QStringLiteral("没有 meta 盒"));
    QCOMPARE(ReasonText::refusal(Refusal()), QString());

    vantelle::CleanResult result;
    result.error = CleanError::Unsupported;
    result.refusal = Refusal(RefusalKind::ItemType, "grid");
    result.detail = result.refusal.text();
    QCOMPARE(ReasonText::of(result), QStringLiteral("文件结构不在可安全清理之列，原文件未作修改：项目类型 grid"));
    result = vantelle::CleanResult();
    result.error = CleanError::CannotWrite;
    result.detail = "No space left on device"; // the system's words stay as they are
    QCOMPARE(ReasonText::of(result), QStringLiteral("无法写入文件：No space left on device"));
    QCOMPARE(ReasonText::of(vantelle::CleanResult()), QString());
}

// The core refuses the file with its English words for the command line;
// the window, reading and cleaning it, says why in Chinese.
void TestReasonText::damagedFileShowsTheChineseReason()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/damaged.jpg");
    QVERIFY(writeFile(path, DamagedJpeg));

    const vantelle::CleanResult result = vantelle::clean(path.toStdString(), vantelle::CleanOptions());
    QCOMPARE(result.error, CleanError::Damaged);
    QCOMPARE(result.reason(), std::string("damaged: APP1 runs past the end of the file"));
    QCOMPARE(ReasonText::of(result), QStringLiteral("文件已损坏，原文件未作修改：APP1 超出文件末尾"));

    const FileDisclosure read = DisclosureText::read(path.toStdString(), vantelle::CleanOptions());
    QCOMPARE(DisclosureText::summary(read),
             QStringLiteral("无法读取扩展信息：文件已损坏，原文件未作修改：APP1 超出文件末尾"));
    QCOMPARE(readAll(path), DamagedJpeg);
}

QTEST_GUILESS_MAIN(TestReasonText)
#include "tst_reasontext.moc"
