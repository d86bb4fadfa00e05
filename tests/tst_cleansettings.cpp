// The window's side of the cleaning job: the path helpers, the settings
// record mapped onto the core's options (where a cleaned file goes, when it
// may replace one, what it keeps), and outcomes in words. Which files are
// cleaned and how a failure leaves them is the core's, tested in tests/core.
#include "cleanjob.h"
#include "cleansettings.h"
#include "imageinfocleaner.h"
#include "reasontext.h"
#include "nativepath.h"
#include "testimages.h"
#include "testfiles.h"
#include "pathhelpers.h"
#include "xpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows a symbolic link to the file behind it, because it calls stat and not lstat.
struct stat statOf(const QString &path)
{
    // Starts zeroed, so the fields have defined values although the result of ::stat is not looked
    // at.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A failed QVERIFY in here marks the running test as failed but returns only from this helper; the
// calling test goes on to its next line.
void setTimes(const QString &path, time_t atime, time_t mtime)
{
    // utimensat takes the access time first and the modification time second. The odd nanoseconds
    // show whether a kept write time survives in full, since a copy rounded to seconds would lose
    // the 987654321.
    const struct timespec times[2] = {{atime, 123456789}, {mtime, 987654321}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

QStringList entriesOf(const QString &dir)
{
    // Hidden and System entries are listed too, so a leftover temporary file with a dot name or a
    // dangling link would show up in the comparisons.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Options for new files below out, found below top.
void setNewFile(XPath &settings, const QString &top, const QString &out)
{
    settings.NewFile = true;
    settings.TopPath = top;
    settings.NewPath = out;
    // Starts from the strict case: a test that wants an existing target replaced must turn this on
    // after the call.
    settings.Overwrite = false;
}

} // namespace

// Qt Test runs the private slots as tests, except that init() runs before each of them and a slot
// ending in _data fills the table for the slot it is named after. A test with a table runs once
// per row.
class TestCleanSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void pathHelpers_data();
    void pathHelpers();
    void trimCharCountsWhatItRemoved();
    void targetPath_data();
    void targetPath();

    void newFileKeepsTheSubFolderAndLeavesTheSource();
    void existingTargetIsReplacedOnlyWhenAllowed();
    void keepOptionsCarryAttributesAndTimes_data();
    void keepOptionsCarryAttributesAndTimes();
    void dropCleaningKeepsModeAndTimes();
    void pictureBoxesBecomeTheCoreChoices_data();
    void pictureBoxesBecomeTheCoreChoices();
    void outcomeSaysWhatWentOrWhy_data();
    void outcomeSaysWhatWentOrWhy();
    void reasonsAndSizesInWords_data();
    void reasonsAndSizesInWords();

private:
    // One temporary folder serves the whole run and is deleted with the test object; init() gives
    // each test and row its own folder inside it.
    QTemporaryDir tmp;
    QString root;
};

void TestCleanSettings::init()
{
    QVERIFY(tmp.isValid());
    // Function and row name make the folder unique, as in "targetPath-in_place". A test without a
    // table has no data tag, so its folder name simply ends in the dash.
    root = tmp.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction())
        + QStringLiteral("-") + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(root));
}

void TestCleanSettings::pathHelpers_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // joinPath runs here, while the table is built; pathHelpers() itself only compares the two
    // strings.
    QTest::newRow("join_drive_root") << joinPath("C:/", "a.jpg") << "C:/a.jpg";
    // The trailing backslash of the first part and both leading ones of the second go, and a
    // single slash joins them. The backslash inside "D:\pics" stays.
    QTest::newRow("join_trims_seams") << joinPath("D:\\pics\\", "\\\\a.jpg") << "D:\\pics/a.jpg";
    // Pins the order of trimming: backslashes first, then slashes, one pass each. "d\/" ends in a
    // slash, so only that goes and "d\" is left; "/\x" likewise becomes "\x". Slashes first would
    // strip both kinds and give "d/x".
    QTest::newRow("join_backslashes_then_slashes") << joinPath("d\\/", "/\\x") << "d\\/\\x";
}

void TestCleanSettings::pathHelpers()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestCleanSettings::trimCharCountsWhatItRemoved()
{
    QString text = QStringLiteral("  a b  ");
    // The text is trimmed in place and the count covers both ends, two and two; the space between
    // a and b is not touched.
    QCOMPARE(trimChar(text, QLatin1Char(' ')), 4);
    QCOMPARE(text, QStringLiteral("a b"));
    QString spaces = QStringLiteral("   ");
    // A text made only of the trimmed character must count each one once, giving 3 and not 6 for
    // the two ends.
    QCOMPARE(trimChar(spaces, QLatin1Char(' ')), 3);
    QCOMPARE(spaces, QString());
}

void TestCleanSettings::targetPath_data()
{
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");

    // Without a new file the target is the source itself, even though the test still sets E:/out
    // as the output folder.
    QTest::newRow("in_place") << false << "D:/pics" << "D:/pics/2020/a.jpg" << "D:/pics/2020/a.jpg";
    QTest::newRow("sub_folder_kept") << true << "D:/pics" << "D:/pics/2020/a.JPG" << "E:/out/2020/a.JPG";
    QTest::newRow("deeper_sub_folders") << true << "D:/pics" << "D:/pics/a/b/c.png" << "E:/out/a/b/c.png";
    QTest::newRow("directly_in_top") << true << "D:/pics" << "D:/pics/a.jpg" << "E:/out/a.jpg";
    QTest::newRow("top_with_trailing_slash") << true << "D:/pics/" << "D:/pics/2020/a.jpg" << "E:/out/2020/a.jpg";
    // "D:/pic" is a textual prefix of "D:/pictures" but not a parent folder of it. A source
    // outside the top folder keeps no sub folder and lands directly in the output folder under its
    // bare name.
    QTest::newRow("prefix_of_a_name_is_no_match") << true << "D:/pic" << "D:/pictures/x/a.jpg" << "E:/out/a.jpg";
    // Folder names are compared with case, so "Pics" does not contain "pics" and the fallback to
    // the bare file name applies.
    QTest::newRow("other_letter_case") << true << "D:/Pics" << "D:/pics/2020/a.jpg" << "E:/out/a.jpg";
    QTest::newRow("empty_top_matches_nothing") << true << "" << "/pics/2020/a.jpg" << "E:/out/a.jpg";
#ifdef Q_OS_WIN
    QTest::newRow("backslash_below_top") << true << "D:/pics" << "D:/pics\\sub\\a.jpg" << "E:/out/sub/a.jpg";
#else
    // A backslash is part of a POSIX file name, never a separator.
    QTest::newRow("backslash_is_part_of_a_name") << true << "D:/pics" << "D:/pics\\sub\\a.jpg"
                                                 << "E:/out/pics\\sub\\a.jpg";
#endif
    // The top is nothing but a slash here, yet it must still count as the parent, so "pics" is
    // kept as a sub folder.
    QTest::newRow("root_top") << true << "/" << "/pics/a.jpg" << "E:/out/pics/a.jpg";
}

void TestCleanSettings::targetPath()
{
    QFETCH(bool, newFile);
    QFETCH(QString, top);
    QFETCH(QString, source);
    QFETCH(QString, target);

    XPath settings;
    setNewFile(settings, top, QStringLiteral("E:/out"));
    // Has to follow setNewFile, which turns NewFile on; otherwise the in_place row would be tested
    // as a new file.
    settings.NewFile = newFile;
    // Only the path is worked out, so none of the drives or files in the table need to exist.
    QCOMPARE(fromNativePath(vantelle::targetPathFor(toNativePath(source), cleanOptionsOf(settings))), target);
}

void TestCleanSettings::newFileKeepsTheSubFolderAndLeavesTheSource()
{
    // The names mix Chinese characters, spaces and, for the file, a leading dash, so that path
    // conversion in both directions is exercised on a real file.
    const QString top = root + QStringLiteral("/照片 2020");
    const QString source = top + QStringLiteral("/旅行/-a b.JPG");
    QVERIFY(writeFile(source, DirtyJpeg));
    XPath settings;
    setNewFile(settings, top, root + QStringLiteral("/out"));

    QVERIFY(vantelle::clean(toNativePath(source), cleanOptionsOf(settings)).ok());
    QCOMPARE(readAll(root + QStringLiteral("/out/旅行/-a b.JPG")), CleanJpeg);
    QCOMPARE(readAll(source), DirtyJpeg);
    // The cleaned file must be the only entry, which also rules out a temporary file left beside
    // it.
    QCOMPARE(entriesOf(root + QStringLiteral("/out/旅行")), QStringList{QStringLiteral("-a b.JPG")});
}

void TestCleanSettings::existingTargetIsReplacedOnlyWhenAllowed()
{
    const QString source = root + QStringLiteral("/in/a.png");
    const QString target = root + QStringLiteral("/out/a.png");
    QVERIFY(writeFile(source, DirtyPng));
    QVERIFY(writeFile(target, "older result"));

    XPath settings;
    setNewFile(settings, root + QStringLiteral("/in"), root + QStringLiteral("/out"));
    // Both results are kept until the end of the test, where their wording is checked as well.
    const vantelle::CleanResult refused = vantelle::clean(toNativePath(source), cleanOptionsOf(settings));
    QCOMPARE(refused.error, CleanError::TargetExists);
    QCOMPARE(readAll(target), QByteArray("older result"));

    // The one setting that differs between the two runs, so the different outcome can come from
    // nothing else.
    settings.Overwrite = true;
    const vantelle::CleanResult allowed = vantelle::clean(toNativePath(source), cleanOptionsOf(settings));
    QVERIFY(allowed.ok());
    QCOMPARE(readAll(target), CleanPng);
    QCOMPARE(entriesOf(root + QStringLiteral("/out")), QStringList{QStringLiteral("a.png")});

    QCOMPARE(ImageInfoCleaner::outcomeText(refused), QStringLiteral("目标文件已存在（勾选“文件存在时覆盖”可替换它）。"));
    QCOMPARE(ImageInfoCleaner::outcomeText(allowed), QStringLiteral("已删除：tEXt 24 字节"));
}

void TestCleanSettings::keepOptionsCarryAttributesAndTimes_data()
{
    QTest::addColumn<bool>("attributes");
    QTest::addColumn<bool>("writeTime");
    QTest::addColumn<bool>("creationTime");

    QTest::newRow("all_kept") << true << true << true;
    QTest::newRow("only_write_time") << false << true << false;
    // Expects the default mode and a fresh write time, but the old access time, because that is
    // carried along with either time option.
    QTest::newRow("only_creation_time") << false << false << true;
    QTest::newRow("nothing_kept") << false << false << false;
}

void TestCleanSettings::keepOptionsCarryAttributesAndTimes()
{
    QFETCH(bool, attributes);
    QFETCH(bool, writeTime);
    QFETCH(bool, creationTime);

    const QString source = root + QStringLiteral("/in/a.jpg");
    QVERIFY(writeFile(source, DirtyJpeg));
    // An unusual mode, so that a kept mode can be told from the default one; with a umask of 022 a
    // new file would get 0644.
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0604) == 0);
    setTimes(source, 1000000000, 1200000000);

    XPath settings;
    setNewFile(settings, root + QStringLiteral("/in"), root + QStringLiteral("/out"));
    settings.ReserveAttribute = attributes;
    settings.ReserveWriteTime = writeTime;
    settings.ReserveCreationTime = creationTime;
    // Taken in whole seconds before the clean, so a time that was not carried over must be equal
    // to or later than this.
    const time_t before = time(nullptr);
    QVERIFY(vantelle::clean(toNativePath(source), cleanOptionsOf(settings)).ok());

    const struct stat target = statOf(root + QStringLiteral("/out/a.jpg"));
    // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process.
    const mode_t mask = umask(0);
    umask(mask);
    // The 07777 mask drops the file type bits from st_mode. When attributes are not kept, the mode
    // is that of a plainly created file: 0666 less the umask.
    QCOMPARE(target.st_mode & 07777, attributes ? 0604u : (0666u & ~mask));
    if (writeTime) {
        QCOMPARE(target.st_mtim.tv_sec, time_t(1200000000));
        QCOMPARE(target.st_mtim.tv_nsec, 987654321L);
    } else {
        QVERIFY(target.st_mtim.tv_sec >= before);
    }
    // The access time goes with either time option.
    if (writeTime || creationTime)
        QCOMPARE(target.st_atim.tv_sec, time_t(1000000000));
    else
        QVERIFY(target.st_atim.tv_sec >= before);
}

void TestCleanSettings::dropCleaningKeepsModeAndTimes()
{
    const QString path = root + QStringLiteral("/dropped.png");
    QVERIFY(writeFile(path, DirtyPng));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    setTimes(path, 1100000000, 1300000000);

    // Whatever the record says of new files and what to keep, a dropped
    // file is cleaned over itself with everything kept.
    XPath settings;
    setNewFile(settings, root, root + QStringLiteral("/out"));
    // Every keep option is off and a new file is asked for, the opposite of what InPlace must do,
    // so the checks below pass only if the target argument overrides the record.
    settings.ReserveAttribute = settings.ReserveWriteTime = settings.ReserveCreationTime = false;
    QVERIFY(vantelle::clean(toNativePath(path), cleanOptionsOf(settings, CleanTarget::InPlace)).ok());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/out")));
    const struct stat st = statOf(path); // before reading, which may touch the access time
    QCOMPARE(readAll(path), CleanPng);
    QCOMPARE(st.st_mode & 07777, 0640u);
    QCOMPARE(st.st_mtim.tv_sec, time_t(1300000000));
    QCOMPARE(st.st_mtim.tv_nsec, 987654321L);
    // Cleaning has to read the file, so the old access time is still there only because it was put
    // back or never allowed to change.
    QCOMPARE(st.st_atim.tv_sec, time_t(1100000000));

    // A dropped file that is not an image is a failure and stays as it was.
    const QString text = root + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(text, "hello"));
    QVERIFY(!vantelle::clean(toNativePath(text), cleanOptionsOf(settings, CleanTarget::InPlace)).ok());
    QCOMPARE(readAll(text), QByteArray("hello"));
}

void TestCleanSettings::pictureBoxesBecomeTheCoreChoices_data()
{
    QTest::addColumn<QString>("box"); // the one box checked; empty for none
    QTest::newRow("none") << QString();
    QTest::newRow("orientation") << QStringLiteral("orientation");
    QTest::newRow("colour") << QStringLiteral("colour");
    QTest::newRow("hdr") << QStringLiteral("hdr");
    QTest::newRow("date") << QStringLiteral("date");
    QTest::newRow("credit") << QStringLiteral("credit");
    QTest::newRow("motion") << QStringLiteral("motion");
}

// Each picture box sets its own choice and no other, for the clean button
// and for dropped files alike.
void TestCleanSettings::pictureBoxesBecomeTheCoreChoices()
{
    QFETCH(QString, box);
    XPath settings;
    settings.ReserveOrientation = box == QLatin1String("orientation");
    settings.ReserveColorProfile = box == QLatin1String("colour");
    settings.ReserveHdr = box == QLatin1String("hdr");
    settings.ReserveDate = box == QLatin1String("date");
    settings.ReserveCredit = box == QLatin1String("credit");
    settings.ReserveMotion = box == QLatin1String("motion");
    // The picture choices come from the record for both targets, unlike the attribute and time
    // options, which InPlace forces on.
    for (const CleanTarget target : {CleanTarget::AsChosen, CleanTarget::InPlace}) {
        const vantelle::PlanChoices c = cleanOptionsOf(settings, target).choices;
        // Strings together the names of all choices that are on. With only hdr checked this gives
        // "hdr"; a second choice wrongly set would give something like "orientationhdr", and none
        // gives an empty text.
        const QString chosen = QStringLiteral("%1%2%3%4%5%6")
                                   .arg(c.keepOrientation ? "orientation" : "", c.keepColour ? "colour" : "",
                                        c.keepHdr ? "hdr" : "", c.keepDate ? "date" : "", c.keepCredit ? "credit" : "",
                                        c.keepMotion ? "motion" : "");
        QCOMPARE(chosen, box);
    }
}

void TestCleanSettings::outcomeSaysWhatWentOrWhy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome");

    // n comments of "note" (8 bytes each with marker and length), then the image.
    const auto withComments = [](int n) {
        // A JPEG opens with the bytes FF D8 and closes with FF D9; the comments go between the
        // opening and the image data.
        QByteArray jpeg("\xFF\xD8");
        for (int i = 0; i < n; ++i)
            jpeg += segment('\xFE', "note");
        return jpeg + ImageCore + QByteArray("\xFF\xD9");
    };
    const QString eight = QStringList(8, QStringLiteral("COM comment 8 字节")).join(QStringLiteral("、"));
    QTest::newRow("nothing_to_remove") << CleanJpeg << QStringLiteral("未发现扩展信息，文件内容未变。");
    // Bytes after the end of the image are reported as a part of their own, next to the marker
    // segments.
    QTest::newRow("every_part_named") << DirtyJpeg
        << QStringLiteral("已删除：APP0 JFIF 11 字节、APP1 Exif 22 字节、COM comment 17 字节、trailing data 15 字节");
    QTest::newRow("eight_parts_all_named") << withComments(8) << QStringLiteral("已删除：") + eight;
    // From nine parts on, eight are named and the rest summed up. Count and size cover all parts,
    // the named ones included: 9 × 8 = 72 bytes.
    QTest::newRow("more_summed_up") << withComments(9)
                                    << QStringLiteral("已删除：") + eight + QStringLiteral(" 等共 9 项，72 字节");
    // 5000 × 8 = 40000 bytes, and 40000 / 1024 = 39.06, shown as 39.1 KB.
    QTest::newRow("thousands_summed_up") << withComments(5000)
                                         << QStringLiteral("已删除：") + eight + QStringLiteral(" 等共 5000 项，39.1 KB");
    QTest::newRow("not_an_image") << QByteArray("BM\x3A\0\0\0") << QStringLiteral("文件内容不是 JPEG、PNG、WebP、GIF、HEIF 图像或 MP4/MOV 视频。");
    QTest::newRow("damaged") << DamagedJpeg << QStringLiteral("文件已损坏，原文件未作修改：APP1 超出文件末尾");
}

// The status tooltip of a row: what a clean removed, or why it failed.
void TestCleanSettings::outcomeSaysWhatWentOrWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    // Each row is written under this .jpg name, whatever its bytes are, so the not_an_image row
    // shows that the content decides and not the extension.
    const QString path = root + QStringLiteral("/photo.jpg");
    QVERIFY(writeFile(path, bytes));
    XPath settings;
    settings.NewFile = false;
    QCOMPARE(ImageInfoCleaner::outcomeText(vantelle::clean(toNativePath(path), cleanOptionsOf(settings))), outcome);
}

void TestCleanSettings::reasonsAndSizesInWords_data()
{
    // The error travels as a plain int and is cast back in the test, so the table needs no meta
    // type for the enum.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("words");

    QTest::newRow("system_message_appended") << int(CleanError::CannotWrite) << "Permission denied"
                                             << "无法写入文件：Permission denied";
    // An empty detail ends the sentence with a full stop; a detail follows a colon instead and is
    // appended unchanged, with no full stop after it.
    QTest::newRow("no_detail_no_colon") << int(CleanError::CannotWrite) << "" << "无法写入文件。";
    QTest::newRow("damaged") << int(CleanError::Damaged) << "APP1 runs past the end of the file"
                             << "文件已损坏，原文件未作修改：APP1 runs past the end of the file";
    QTest::newRow("heif_refused") << int(CleanError::Unsupported) << "no meta box"
                                  << "文件结构不在可安全清理之列，原文件未作修改：no meta box";
    QTest::newRow("hard_links") << int(CleanError::HardLinked) << "" << "文件还有其他名称（硬链接），原文件未作修改。";
    QTest::newRow("link") << int(CleanError::IsLink) << "/out/a.jpg" << "目标位置是链接，不会跟随写入：/out/a.jpg";
    QTest::newRow("changed") << int(CleanError::Changed) << "" << "清理期间文件被改动，原文件未作修改。";
    QTest::newRow("being_written") << int(CleanError::BeingWritten) << "" << "文件正被其他程序写入，原文件未作修改。";
}

// The loop over all errors relies on the enum values running without gaps from NotFound to
// BeingWritten. An error added after BeingWritten is not covered until the upper bound is moved.
void TestCleanSettings::reasonsAndSizesInWords()
{
    QFETCH(int, error);
    QFETCH(QString, detail);
    QFETCH(QString, words);
    QCOMPARE(ReasonText::failure(CleanError(error), detail), words);
    // Every failure has words of its own.
    for (int e = int(CleanError::NotFound); e <= int(CleanError::BeingWritten); ++e)
        QVERIFY(!ReasonText::failure(CleanError(e), QString()).isEmpty());

    // One form for every size the window shows; a tenth that rounds up to
    // the next unit is written in that unit.
    const QList<QPair<quint64, QString>> sizes = {
        {0, "0 字节"},       {108, "108 字节"},      {1023, "1023 字节"}, {1024, "1.0 KB"},
        {1331, "1.3 KB"},    {8294, "8.1 KB"},       {1048524, "1023.9 KB"}, {1048525, "1.0 MB"},
        {1048575, "1.0 MB"}, {3355443, "3.2 MB"},
    };
    // The switch of unit is decided after rounding: 1048524 / 1024 = 1023.949 stays 1023.9 KB,
    // while one byte more gives 1023.9502, which would round to 1024.0 KB and is written as 1.0
    // MB.
    for (const auto &[bytes, text] : sizes)
        QCOMPARE(ImageInfoCleaner::sizeText(bytes), text);
}

// Runs with a QCoreApplication only, so the tests may call the static text functions of
// ImageInfoCleaner but must not create a window or widget.
QTEST_GUILESS_MAIN(TestCleanSettings)
#include "tst_cleansettings.moc"
