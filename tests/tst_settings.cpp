// The settings record and its file: the exact text written, the rules by
// which every kind of file is read, and the safety of saving.
#include "jsontext.h"
#include "xpath.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

// Compared byte for byte, so it fixes the layout as well as the values: keys in sorted order, four
// spaces of indent, bare line feeds and no newline after the closing brace. A new field in the
// record needs its line here, at its sorted place.
const QByteArray DefaultText =
    "{\n"
    "    \"FilterText\": \"\",\n"
    "    \"LimitDepth\": false,\n"
    "    \"NewFile\": true,\n"
    "    \"NewPath\": \"\",\n"
    "    \"Overwrite\": false,\n"
    "    \"PathDepth\": 0,\n"
    "    \"ReserveAttribute\": true,\n"
    "    \"ReserveColorProfile\": false,\n"
    "    \"ReserveCreationTime\": true,\n"
    "    \"ReserveCredit\": false,\n"
    "    \"ReserveDate\": false,\n"
    "    \"ReserveHdr\": false,\n"
    "    \"ReserveMotion\": false,\n"
    "    \"ReserveOrientation\": false,\n"
    "    \"ReserveWriteTime\": true,\n"
    "    \"TopHint\": false,\n"
    "    \"TopPath\": \"\"\n"
    "}";

// One line per record, so that a table row can name the whole expected state.
QString summary(const XPath &x)
{
    // Each arg() call fills the lowest-numbered marker still left, so the order of the chain has
    // to match the numbers, not the names. The two strings of the first call go in together, but
    // later calls also scan text already inserted, so a test string must not contain something
    // like "%5".
    return QStringLiteral("top=%1 filter=%2 ld=%3 pd=%4 ow=%5 nf=%6 np=%7 ra=%8 rw=%9 rc=%10 th=%11 ro=%12 cp=%13 hd=%14 dt=%15 cr=%16 mo=%17")
        .arg(x.TopPath, x.FilterText).arg(x.LimitDepth).arg(x.PathDepth).arg(x.Overwrite)
        .arg(x.NewFile).arg(x.NewPath).arg(x.ReserveAttribute).arg(x.ReserveWriteTime)
        .arg(x.ReserveCreationTime).arg(x.TopHint).arg(x.ReserveOrientation).arg(x.ReserveColorProfile)
        .arg(x.ReserveHdr).arg(x.ReserveDate).arg(x.ReserveCredit).arg(x.ReserveMotion);
}

// The state of a newly built XPath. NewFile and the attribute, write time and creation time flags
// start as true, which is what tells this state apart from AllEmpty.
const QString Defaults = QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=1 np= ra=1 rw=1 rc=1 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
// The state after a successful load of a file that names no known key. An absent key gives false,
// 0 or an empty string, not the default of a new record.
const QString AllEmpty = QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");

QString cFormat(double value)
{
    // Ample room: the longest %.17g output has a sign, 17 digits, a point and an exponent such as
    // e-308, about 24 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return QString::fromLatin1(buffer);
}

} // namespace

// Each test drives XPath or settingsJsonText() through a file or a JSON object and compares the
// outcome with literal text. A slot ending in _data supplies the rows for the slot of the same
// name. The tests share one temporary folder, so each must leave it fit for the next.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void defaultRecordWritesTheEighteenLines();
    void stringsAreEscapedExactly_data();
    void stringsAreEscapedExactly();
    void numbersAreWrittenAsPrintfG17_data();
    void numbersAreWrittenAsPrintfG17();
    void membersAreOrderedByUtf16CodeUnits();
    void nestedValuesAreIndentedPerLevel();
    void everyFieldSurvivesARoundTrip();

    void readingFollowsTheTypeRules_data();
    void readingFollowsTheTypeRules();
    void unreadableFilesLeaveTheRecordAlone_data();
    void unreadableFilesLeaveTheRecordAlone();

    void savingReplacesTheFileWithoutLeftovers();
    void savingThatCannotWriteLeavesTheOldFile_data();
    void savingThatCannotWriteLeavesTheOldFile();
    void normalizePathsTurnsBackslashesIntoSlashes();
    void instanceIsOneRecordUntilDestroyed();

private:
    // Lives as long as the test object, not for one test, so whatever a test leaves behind is seen
    // by those after it.
    QTemporaryDir dir;
    QString cfg;
};

// Qt Test calls this before each test function and again before each data row, so every row starts
// with no settings file.
void TestSettings::init()
{
    QVERIFY(dir.isValid());
    cfg = dir.filePath(QStringLiteral("Quillfade.cfg"));
    // The result is ignored because the file is usually absent. This deletes files and links but
    // not a directory, so a test that puts a directory at this path has to remove it itself.
    QFile::remove(cfg);
}

void TestSettings::defaultRecordWritesTheEighteenLines()
{
    XPath record;
    QCOMPARE(record.save(cfg), 0);
    QCOMPARE(readAll(cfg), DefaultText);

    // Reading the text back gives the same record.
    XPath other;
    // Moved off its default first, so that the comparison with Defaults shows load() really set it
    // back to true.
    other.NewFile = false;
    QCOMPARE(other.load(cfg), 0);
    QCOMPARE(summary(other), Defaults);
}

void TestSettings::stringsAreEscapedExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tb");
    QTest::newRow("double_quote") << QStringLiteral("say \"hi\"") << QByteArray("say \\\"hi\\\"");
    QTest::newRow("backslash") << QStringLiteral("D:\\pics") << QByteArray("D:\\\\pics");
    QTest::newRow("slash_not_escaped") << QStringLiteral("a/b") << QByteArray("a/b");
    QTest::newRow("chinese_raw_utf8") << QStringLiteral("照片/旅行") << QStringLiteral("照片/旅行").toUtf8();
    QTest::newRow("short_escapes") << QStringLiteral("\b\f\n\r") << QByteArray("\\b\\f\\n\\r");
    QTest::newRow("other_controls_raw") << QString::fromLatin1("x\x01y\x1fz\x7f")
                                        << QByteArray("x\x01y\x1fz\x7f");
    QTest::newRow("emoji_raw") << QStringLiteral("😀") << QStringLiteral("😀").toUtf8();
}

void TestSettings::stringsAreEscapedExactly()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    XPath record;
    record.FilterText = text;
    QCOMPARE(record.save(cfg), 0);
    const QByteArray bytes = readAll(cfg);
    // The match takes in the indent, the key, the closing quote and the comma, so extra or missing
    // characters at either end of the value fail too. The comma is there because LimitDepth
    // follows FilterText.
    QVERIFY2(bytes.contains("    \"FilterText\": \"" + written + "\",\n"), bytes.constData());
    QVERIFY(!bytes.contains("\\u"));
}

void TestSettings::numbersAreWrittenAsPrintfG17_data()
{
    QTest::addColumn<double>("value");
    // The values sit on both sides of the points where %g changes notation: 1e16 is written as 17
    // plain digits while 1e17 becomes 1e+17, and 1e-4 becomes 0.0001 while 1e-5 takes an exponent.
    // The last two are the largest finite double and the smallest positive one.
    for (const double value : {0.0, -5.0, 2147483647.0, -2147483648.0, 0.1, 2.5, 1e16,
                               1e17, 123456789012345678.0, 1e-4, 1e-5, 3.14159,
                               1.7976931348623157e308, 4.9406564584124654e-324}) {
        QTest::newRow(qPrintable(cFormat(value))) << value;
    }
}

void TestSettings::numbersAreWrittenAsPrintfG17()
{
    QFETCH(double, value);
    QJsonObject object;
    object.insert(QStringLiteral("n"), value);
    // The C library's %.17g is the reference.
    QCOMPARE(QString::fromUtf8(settingsJsonText(object)),
             QStringLiteral("{\n    \"n\": %1\n}").arg(cFormat(value)));
}

void TestSettings::membersAreOrderedByUtf16CodeUnits()
{
    QJsonObject object;
    // Inserted out of order on purpose. The expected order is 0x42, 0x61, 0x62, 0xE9, 0x4E2D,
    // 0xD83D, 0xFF21: capitals come before small letters, and no locale has a say. Sorting by
    // UTF-8 bytes or by code point would swap the last two.
    for (const QString &key : {QStringLiteral("中"), QStringLiteral("b"), QStringLiteral("é"),
                               QStringLiteral("B"), QStringLiteral("😀"), QStringLiteral("a"),
                               QStringLiteral("\uFF21")})
        object.insert(key, true);
    // U+1F600 is a surrogate pair (0xD83D ...), which sorts below U+FF21.
    const QString expected = QStringLiteral(
        "{\n    \"B\": true,\n    \"a\": true,\n    \"b\": true,\n    \"é\": true,\n"
        "    \"中\": true,\n    \"😀\": true,\n    \"\uFF21\": true\n}");
    QCOMPARE(QString::fromUtf8(settingsJsonText(object)), expected);
}

void TestSettings::nestedValuesAreIndentedPerLevel()
{
    QJsonObject inner;
    inner.insert(QStringLiteral("k"), QJsonValue::Null);
    QJsonObject object;
    // An object inside an array inside an object, so the innermost key stands at level three with
    // twelve spaces. The empty object beside it must stay on one line as {}.
    object.insert(QStringLiteral("a"), QJsonArray{1, QStringLiteral("x"), inner});
    object.insert(QStringLiteral("e"), QJsonObject());
    const QByteArray expected =
        "{\n"
        "    \"a\": [\n"
        "        1,\n"
        "        \"x\",\n"
        "        {\n"
        "            \"k\": null\n"
        "        }\n"
        "    ],\n"
        "    \"e\": {}\n"
        "}";
    QCOMPARE(settingsJsonText(object), expected);
}

void TestSettings::everyFieldSurvivesARoundTrip()
{
    XPath record;
    // The fields set here all get a value other than their default, so one that save() or load()
    // forgets shows up as a difference. The texts add non-ASCII characters, a space, a tab, quotes
    // and a final backslash.
    record.TopPath = QStringLiteral("/home/用户/照片 2020");
    record.FilterText = QStringLiteral("\t\"旅行\"\\");
    record.LimitDepth = true;
    record.PathDepth = 9999;
    record.Overwrite = true;
    record.NewFile = false;
    record.NewPath = QStringLiteral("E:/out");
    record.ReserveAttribute = false;
    record.ReserveWriteTime = false;
    record.ReserveCreationTime = false;
    record.ReserveOrientation = true; // the other stays false: a swapped pair shows
    record.ReserveHdr = true;         // and so with date and credit between them
    record.ReserveCredit = true;
    record.ReserveMotion = true;
    record.TopHint = true;
    QCOMPARE(record.save(cfg), 0);

    const QByteArray bytes = readAll(cfg);
    // These three checks pin the file's frame: no final newline, no carriage returns and no byte
    // order mark.
    QVERIFY(bytes.endsWith("\n}"));
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));

    XPath other;
    QCOMPARE(other.load(cfg), 0);
    QCOMPARE(summary(other), summary(record));
}

void TestSettings::readingFollowsTheTypeRules_data()
{
    QTest::addColumn<QByteArray>("content");
    // The value load() must return. In the rows with 0 the record is rebuilt from the file,
    // starting from empty values; in those with -1 it keeps what it held, here the defaults.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("record");

    QTest::newRow("empty_file_is_an_empty_object") << QByteArray() << 0 << AllEmpty;
    QTest::newRow("empty_object") << QByteArray("{}") << 0 << AllEmpty;
    // An array at the top level is read like an object without members, whereas a bare scalar such
    // as 42 below is an error.
    QTest::newRow("top_level_array") << QByteArray("[1, 2]") << 0 << AllEmpty;
    QTest::newRow("byte_order_mark_ignored")
        << QByteArray("\xEF\xBB\xBF{\"TopHint\": true, \"NewFile\": true}") << 0
        << QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=1 np= ra=0 rw=0 rc=0 th=1 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("only_a_byte_order_mark") << QByteArray("\xEF\xBB\xBF") << 0 << AllEmpty;
    QTest::newRow("syntax_error") << QByteArray("{\"TopHint\": true,}") << -1 << Defaults;
    QTest::newRow("text_after_closing_brace") << QByteArray("{\"TopHint\": true} x") << -1 << Defaults;
    QTest::newRow("second_object_after_first") << QByteArray("{}{}") << -1 << Defaults;
    // The explicit length of 23 is needed because the text holds NUL bytes, at which a plain
    // literal would be cut off. NULs and white space after the object are accepted, other text
    // there is not.
    QTest::newRow("nul_bytes_after_object")
        << QByteArray("{\"TopHint\": true}\n\0 \0\r\n", 23) << 0
        << QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=1 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("scalar_top_level") << QByteArray("42") << -1 << Defaults;
    QTest::newRow("binary_rubbish") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18) << -1 << Defaults;
    QTest::newRow("nan_like_text") << QByteArray("{\"PathDepth\": NaN}") << -1 << Defaults;
    QTest::newRow("infinity_like_text") << QByteArray("{\"PathDepth\": Infinity}") << -1 << Defaults;
    // The brackets balance, so the nesting depth alone makes this fail. At a modest depth an array
    // here would merely be a wrong type for TopPath and load() would return 0.
    QTest::newRow("deep_nesting")
        << QByteArray("{\"TopPath\": ") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
        << -1 << Defaults;
    // No value is converted: 1 is not true and "3" is not 3. A member of the wrong type counts as
    // absent, so NewFile ends as false even though its default is true, and the load still
    // succeeds.
    QTest::newRow("wrong_types")
        << QByteArray("{\"NewFile\": 1, \"PathDepth\": \"3\", \"TopPath\": null, \"FilterText\": 5,"
                      " \"TopHint\": \"true\", \"NewPath\": [\"x\"], \"LimitDepth\": {},"
                      " \"ReserveOrientation\": 1, \"ReserveColorProfile\": \"true\", \"ReserveHdr\": 1,"
                      " \"ReserveDate\": \"true\", \"ReserveCredit\": null, \"ReserveMotion\": 1}")
        << 0 << AllEmpty;
    QTest::newRow("colour_profile_kept")
        << QByteArray("{\"ReserveColorProfile\": true}") << 0
        << QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=1 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("hdr_date_credit_motion_kept")
        << QByteArray("{\"ReserveHdr\": true, \"ReserveDate\": true, \"ReserveCredit\": true, \"ReserveMotion\": true}") << 0
        << QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=1 dt=1 cr=1 mo=1");
    // A fraction is not rounded or cut to 2; the depth becomes 0. What counts is the value, not
    // the spelling, so 4.0 and 3e1 below are accepted as 4 and 30.
    QTest::newRow("depth_fraction") << QByteArray("{\"PathDepth\": 2.5}") << 0 << AllEmpty;
    QTest::newRow("depth_whole_float")
        << QByteArray("{\"PathDepth\": 4.0}") << 0
        << QStringLiteral("top= filter= ld=0 pd=4 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("depth_exponent")
        << QByteArray("{\"PathDepth\": 3e1}") << 0
        << QStringLiteral("top= filter= ld=0 pd=30 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("depth_negative")
        << QByteArray("{\"PathDepth\": -7}") << 0
        << QStringLiteral("top= filter= ld=0 pd=-7 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("depth_int_min")
        << QByteArray("{\"PathDepth\": -2147483648}") << 0
        << QStringLiteral("top= filter= ld=0 pd=-2147483648 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    // One more than the largest int gives 0, neither clamped nor wrapped round, while -2147483648
    // in the row above still fits.
    QTest::newRow("depth_just_past_int_max") << QByteArray("{\"PathDepth\": 2147483648}") << 0 << AllEmpty;
    QTest::newRow("depth_huge") << QByteArray("{\"PathDepth\": 1e300}") << 0 << AllEmpty;
    // Qt's parser rejects a number literal beyond the range of a double.
    QTest::newRow("depth_overflowing_literal") << QByteArray("{\"PathDepth\": 1e999}") << -1 << Defaults;
    QTest::newRow("unknown_keys_ignored")
        << QByteArray("{\"Colour\": \"red\", \"TopHint\": true}") << 0
        << QStringLiteral("top= filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=1 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    QTest::newRow("last_duplicate_wins")
        << QByteArray("{\"TopPath\": \"a\", \"TopPath\": \"b\"}") << 0
        << QStringLiteral("top=b filter= ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    // The file's doubled backslash is JSON escaping for a single one. load() does not turn it into
    // a slash; that is left to normalizePaths().
    QTest::newRow("backslashes_kept_as_read")
        << QByteArray("{\"TopPath\": \"D:\\\\pics\", \"NewPath\": \"照片\"}") << 0
        << QStringLiteral("top=D:\\pics filter= ld=0 pd=0 ow=0 nf=0 np=照片 ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
    // Strict JSON forbids a raw control character inside a string, but it must be readable here
    // because save() writes such characters unescaped.
    QTest::newRow("raw_control_character_in_string")
        << QByteArray("{\"FilterText\": \"a\x01z\"}") << 0
        << QStringLiteral("top= filter=a\x01z ld=0 pd=0 ow=0 nf=0 np= ra=0 rw=0 rc=0 th=0 ro=0 cp=0 hd=0 dt=0 cr=0 mo=0");
}

void TestSettings::readingFollowsTheTypeRules()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(QString, record);

    QVERIFY(writeFile(cfg, content));
    // Built anew for each row, so Defaults after a failure means that nothing was touched.
    XPath x;
    QCOMPARE(x.load(cfg), result);
    QCOMPARE(summary(x), record);
}

void TestSettings::unreadableFilesLeaveTheRecordAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("dangling_link") << "dangling_link";
    QTest::newRow("path_through_a_file") << "path_through_a_file";
    QTest::newRow("no_read_permission") << "no_read_permission";
}

void TestSettings::unreadableFilesLeaveTheRecordAlone()
{
    QFETCH(QString, kind);
    QString path = cfg;
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Quillfade.cfg")));
    } else if (kind == "dangling_link") {
        // The link's target is never created, so the name exists in the folder but opening it
        // fails.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), cfg));
    } else if (kind == "path_through_a_file") {
        QVERIFY(writeFile(cfg, "{}"));
        // Uses an ordinary file as if it were a folder, which makes the path impossible to open.
        path = cfg + QStringLiteral("/Quillfade.cfg");
    } else if (kind == "no_read_permission") {
        // Checked before the file is created, because QSKIP leaves the function and would pass
        // over the cleanup at the end.
        if (geteuid() == 0)
            QSKIP("permission bits do not stop root");
        QVERIFY(writeFile(cfg, "{}"));
        QVERIFY(QFile::setPermissions(cfg, QFileDevice::WriteOwner));
    }

    XPath x;
    // Neither the default nor the empty value, so it shows that a failed load() neither resets nor
    // clears the record. NewFile, checked below, would turn false if the record had been emptied.
    x.TopPath = QStringLiteral("kept");
    QCOMPARE(x.load(path), -1);
    QCOMPARE(x.TopPath, QStringLiteral("kept"));
    QCOMPARE(x.NewFile, true);

    // Runs for every kind with results unchecked, since only some of the calls apply to each.
    // rmdir() matters most: init() cannot remove a directory, and one left here would break later
    // tests.
    QFile::setPermissions(cfg, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(dir.path()).rmdir(QStringLiteral("Quillfade.cfg"));
    QFile::remove(cfg);
}

void TestSettings::savingReplacesTheFileWithoutLeftovers()
{
    QVERIFY(writeFile(cfg, "{\"TopPath\": \"old\", \"Extra\": 1}"));
    XPath x;
    QCOMPARE(x.load(cfg), 0);
    // The load has just set this to false, as the file has no NewFile member.
    x.NewFile = true;
    QCOMPARE(x.save(cfg), 0);
    // Unknown keys are gone, nothing else is left in the folder.
    const QByteArray bytes = readAll(cfg);
    QVERIFY(!bytes.contains("Extra"));
    QVERIFY(bytes.contains("\"TopPath\": \"old\"\n}"));
    // Hidden and System entries are listed too, so a temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Quillfade.cfg")});
}

void TestSettings::savingThatCannotWriteLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("target_is_directory") << "directory";
    QTest::newRow("folder_missing") << "folder_missing";
    QTest::newRow("read_only_file") << "read_only_file";
}

void TestSettings::savingThatCannotWriteLeavesTheOldFile()
{
    QFETCH(QString, kind);
    XPath x;
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Quillfade.cfg")));
        QCOMPARE(x.save(cfg), -1);
        QVERIFY(QFileInfo(cfg).isDir());
        QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("Quillfade.cfg")));
    } else if (kind == "folder_missing") {
        QCOMPARE(x.save(dir.filePath(QStringLiteral("no/such/Quillfade.cfg"))), -1);
        // A failed save must not create the missing folders on its way.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
    } else {
        if (geteuid() == 0)
            QSKIP("permission bits do not stop root");
        QVERIFY(writeFile(cfg, "old"));
        // The folder stays writable, so putting a new file in place by renaming would get past
        // these bits. save() has to respect the file's own permission and refuse.
        QVERIFY(QFile::setPermissions(cfg, QFileDevice::ReadOwner));
        QCOMPARE(x.save(cfg), -1);
        QCOMPARE(readAll(cfg), QByteArray("old"));
        QFile::setPermissions(cfg, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Counts what is left, hidden entries included, to catch a stray temporary file. Only the
    // read-only case still has its old file; the directory was removed above, and the missing
    // folder never existed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             kind == "read_only_file" ? 1 : 0);
}

void TestSettings::normalizePathsTurnsBackslashesIntoSlashes()
{
    XPath x;
    // Each backslash becomes exactly one slash: the doubled one stays doubled and the trailing one
    // stays, as does the leading pair of a network path. FilterText is not a path and keeps its
    // backslash.
    x.TopPath = QStringLiteral("D:\\pics\\\\2020\\");
    x.NewPath = QStringLiteral("\\\\server\\share");
    x.FilterText = QStringLiteral("a\\b");
    x.normalizePaths();
    QCOMPARE(x.TopPath, QStringLiteral("D:/pics//2020/"));
    QCOMPARE(x.NewPath, QStringLiteral("//server/share"));
    QCOMPARE(x.FilterText, QStringLiteral("a\\b"));
}

void TestSettings::instanceIsOneRecordUntilDestroyed()
{
    XPath *first = XPath::instance();
    QCOMPARE(XPath::instance(), first);
    first->TopPath = QStringLiteral("changed");
    XPath::destroyInstance();
    XPath::destroyInstance(); // a second call is harmless
    // The next call after destruction builds a fresh record, so "changed" is gone. Contents are
    // compared rather than pointers, because a new object may be given the old address.
    QCOMPARE(summary(*XPath::instance()), Defaults);
    XPath::destroyInstance();
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
