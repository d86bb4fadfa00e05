// Tests of the JPEG and PNG byte scanners and of the keep/drop policy:
// crafted byte cases first, then properties that must hold over the shared
// corpus of real files.
#include "jpegscan.h"
#include "pngscan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

namespace {

// ---------------------------------------------------------------- helpers

// Bytes of a string literal, embedded zero bytes included.
template <std::size_t N>
QByteArray lit(const char (&s)[N])
{
    // N counts the literal's closing zero, so one is taken off. Passing the length explicitly
    // keeps text after an embedded zero: built from a plain char pointer, "Exif\0\0MM" would stop
    // after four bytes.
    return QByteArray(s, int(N - 1));
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the test data
// only group bytes for the reader: "ffe1 0002" gives four bytes.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// High byte first, the order of JPEG lengths. The masks drop anything above 16 bits, so a larger
// value wraps silently.
QByteArray be16(unsigned v)
{
    QByteArray b;
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
    return b;
}

// PNG stores its lengths and CRCs with the high byte first as well; be32(100) gives 00 00 00 64.
QByteArray be32(quint32 v)
{
    return be16(v >> 16) + be16(v & 0xFFFF);
}

// JPEG segment: FF marker, length (payload + 2), payload.
QByteArray seg(std::uint8_t marker, const QByteArray &payload)
{
    // Starting from a QByteArray makes every + a concatenation rather than integer arithmetic on
    // chars. The length counts its own two bytes but not the marker: a 4-byte payload gets length
    // 6 and takes 8 bytes in all. Payloads must stay at or below 65533 bytes, or the length wraps
    // in be16.
    return QByteArray(1, char(0xFF)) + char(marker) + be16(unsigned(payload.size() + 2)) + payload;
}

// The CRC that PNG prescribes, worked out bit by bit without a table: start with all ones, feed
// the bytes low bit first, invert at the end. Computing it here keeps the test data independent of
// the scanner under test.
quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // The cast stops sign extension: where char is signed, a byte such as 0xE9 would otherwise
        // flip the upper 24 bits of c too.
        c ^= quint8(ch);
        // For a set low bit, 0u - 1u is a mask of all ones and lets the polynomial through; for a
        // clear bit the mask is zero and only the shift happens.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG chunk with a correct CRC.
QByteArray chunk(const QByteArray &type, const QByteArray &data = {})
{
    // The CRC covers type and data but not the length. The type must be exactly four bytes, since
    // nothing here checks it. The whole chunk is 12 bytes longer than its data, so the 13 bytes of
    // IHDR make a chunk of 25.
    return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
}

// PNG chunk whose CRC does not match its content.
QByteArray badCrcChunk(const QByteArray &type, const QByteArray &data = {})
{
    // Inverting every bit guarantees a mismatch whatever the content is.
    return be32(quint32(data.size())) + type + data + be32(~crc32(type + data));
}

// Borrows the array's memory: the pointer holds only while the array lives unchanged. For an empty
// QByteArray it is not null, which is why notJpeg() passes nullptr separately.
const std::uint8_t *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const std::uint8_t *>(b.constData());
}

// Empty when the elements are in order, contiguous and cover [0, size) exactly;
// otherwise says where the first gap, overlap or overrun is.
template <typename Element>
QString coverageError(const std::vector<Element> &elements, std::size_t size)
{
    // End of the bytes covered so far, which is also where the next element has to start.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element &e = elements[i];
        if (e.offset != expected)
            return QStringLiteral("element %1 starts at %2, expected %3").arg(i).arg(e.offset).arg(expected);
        // An empty element would pass the other checks, since it moves nothing, so it has to be
        // caught by itself.
        if (e.size == 0)
            return QStringLiteral("element %1 at %2 is empty").arg(i).arg(e.offset);
        // Written as a subtraction because offset + size could wrap around. The subtraction cannot
        // go below zero: the offset equals expected here, and earlier rounds kept that within
        // size.
        if (e.size > size - e.offset)
            return QStringLiteral("element %1 at %2 runs past the end").arg(i).arg(e.offset);
        expected += e.size;
    }
    // Catches a scan that stops early, including one that returns no elements for input that has
    // bytes.
    if (expected != size)
        return QStringLiteral("elements end at %1 of %2 bytes").arg(expected).arg(size);
    return {};
}

// Concatenation of the kept elements.
template <typename Element, typename Keep>
QByteArray keptBytes(const QByteArray &in, const std::vector<Element> &elements, Keep keep)
{
    QByteArray out;
    for (const Element &e : elements) {
        // The append has no bounds check of its own and relies on keep() to turn down an element
        // outside the buffer. jpegElementsOutsideBufferAreNotKept() tests that side of the
        // bargain.
        if (keep(bytesOf(in), std::size_t(in.size()), e))
            out.append(in.constData() + e.offset, int(e.size));
    }
    return out;
}

// Scan, then filter. Input that the scanner does not take for a JPEG yields no elements and so an
// empty result.
QByteArray cleanJpeg(const QByteArray &in)
{
    return keptBytes(in, jpeg::scan(bytesOf(in), std::size_t(in.size())), jpeg::keep);
}

QByteArray cleanPng(const QByteArray &in)
{
    return keptBytes(in, png::scan(bytesOf(in), std::size_t(in.size())), png::keep);
}

// Layout of a scan as "kind:size" words, e.g. "marker:2 segment:6 run:3".
QString layoutOfJpeg(const QByteArray &in)
{
    // Indexed by the numeric value of the element's kind, so the words must stand in the order of
    // the jpeg::Kind enumerators. A new kind needs a word at the same place, or the lookup runs
    // off the array.
    static const char *const names[] = {"marker", "segment", "run", "fragment", "trailing", "leftover"};
    QStringList words;
    for (const jpeg::Element &e : jpeg::scan(bytesOf(in), std::size_t(in.size())))
        words << QStringLiteral("%1:%2").arg(QLatin1String(names[int(e.kind)])).arg(e.size);
    return words.join(QLatin1Char(' '));
}

QString layoutOfPng(const QByteArray &in)
{
    // Same rule as in layoutOfJpeg(): the order must match the png::Kind enumerators.
    static const char *const names[] = {"sig", "chunk", "trunc", "tail", "trailing"};
    QStringList words;
    for (const png::Element &e : png::scan(bytesOf(in), std::size_t(in.size())))
        words << QStringLiteral("%1:%2").arg(QLatin1String(names[int(e.kind)])).arg(e.size);
    return words.join(QLatin1Char(' '));
}

// Small JPEG building blocks. Table contents do not matter to the scanner.
const QByteArray SOI = hex("ffd8");
const QByteArray EOI = hex("ffd9");
const QByteArray DQT = seg(jpeg::M_DQT, hex("00 10 20 30"));
const QByteArray SOF0 = seg(jpeg::M_SOF0, hex("08 0001 0001 01 01 11 00"));
const QByteArray DHT = seg(jpeg::M_DHT, hex("00 00 01 02"));
// Six payload bytes make a segment of 10, the "segment:10" expected in jpegLayout_data().
const QByteArray SOS = seg(jpeg::M_SOS, hex("01 01 00 00 3f 00"));
const QByteArray ECS = hex("a5 5a ff00 13 ff00 7e"); // entropy-coded data with stuffed bytes
// Everything between SOI and EOI, left without either so that rows can put metadata before, after
// or inside it. Constants in one source file are initialised in the order they are written, so the
// parts have to stay above this line.
const QByteArray BODY = DQT + SOF0 + DHT + SOS + ECS;

// The identifiers in these segments end with a zero byte that is part of the match, hence lit()
// and not a plain string.
const QByteArray APP0_JFIF = seg(jpeg::M_APP0, lit("JFIF\0\x01\x02\0\0\x01\0\x01\0\0"));
const QByteArray APP1_EXIF = seg(jpeg::M_APP1, lit("Exif\0\0MM\0*\0\0\0\x08"));
const QByteArray APP1_XMP = seg(jpeg::M_APP1, lit("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
const QByteArray APP2_ICC = seg(jpeg::M_APP2, lit("ICC_PROFILE\0\x01\x01") + "profile");
// An APPn segment that cleaning keeps. The rows named app14_* in jpegClean_data() mark out how
// narrow that exception is.
const QByteArray APP14_ADOBE = seg(jpeg::M_APP14, lit("Adobe\0\x64\0\0\0\0\x01"));
const QByteArray COM = seg(jpeg::M_COM, "written by a camera");

// Small PNG building blocks.
const QByteArray PNG_SIG = hex("89504e470d0a1a0a");
const QByteArray IHDR = chunk("IHDR", hex("00000001 00000001 08 06 00 00 00"));
// Ten data bytes, so 22 in all; together with the 12 of IEND they make the "trailing:34" in
// pngLayout_data().
const QByteArray IDAT = chunk("IDAT", hex("789c6300010000050001"));
const QByteArray IEND = chunk("IEND");

// ---------------------------------------------------------------- corpus

struct ManifestRow {
    // The listing of markers or chunks that corpus() compares with the scan, along with notes on
    // trailing data.
    QString structure;
    QString notes;
};

QString corpusDir()
{
    // The macro must expand to a string literal, because QStringLiteral builds its text at compile
    // time.
    return QStringLiteral(VANTELLE_CORPUS_DIR);
}

// MANIFEST.tsv rows by relative path; empty when the file is missing.
QHash<QString, ManifestRow> readManifest()
{
    QHash<QString, ManifestRow> rows;
    QFile f(corpusDir() + QStringLiteral("/MANIFEST.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.first().split(QLatin1Char('\t'));
    // Columns are found by their heading, so they may move or gain neighbours. If one of the three
    // is missing, no rows are returned at all.
    const int pathCol = header.indexOf(QStringLiteral("path"));
    const int structureCol = header.indexOf(QStringLiteral("structure"));
    const int notesCol = header.indexOf(QStringLiteral("notes"));
    if (pathCol < 0 || structureCol < 0 || notesCol < 0)
        return rows;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cols = lines[i].split(QLatin1Char('\t'));
        // A row with too few or too many cells is passed over, which also keeps the indexing below
        // in range. Its file still gets the checks in corpus() that need no manifest.
        if (cols.size() != header.size())
            continue;
        // Should a path be listed twice, the later row replaces the earlier one.
        rows.insert(cols[pathCol], {cols[structureCol], cols[notesCol]});
    }
    return rows;
}

// Marker or chunk names listed in a manifest structure, with "X×3" expanded,
// annotations such as "(8bit,3c)", ":Exif" and "<garbage 5>" removed.
QStringList structureNames(QString structure)
{
    // Keeps what stands before the first " | "; the prefix and annotations are then taken off that
    // part.
    structure = structure.section(QStringLiteral(" | "), 0, 0);
    structure.remove(QRegularExpression(QStringLiteral("^(JPEG|PNG): ")));
    // This has to come before the split at spaces, because annotations such as "<garbage 5>" hold
    // a space and would fall apart into false names.
    structure.remove(QRegularExpression(
        QStringLiteral(R"(<(garbage|fill) \d+>|<truncated[-a-z]*>|<after IEND \d+ bytes>|\([^()]*\))")));
    static const QRegularExpression repeat(QStringLiteral("×(\\d+)$"));
    QStringList names;
    for (QString word : structure.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        int count = 1;
        // The count is taken off before the text after a colon is cut. The other way round,
        // "APP1:Exif×2" would lose its "×2" and be listed once. For "IDAT×3" the match is two
        // characters long, so chopping it leaves "IDAT" with a count of 3.
        const QRegularExpressionMatch m = repeat.match(word);
        if (m.hasMatch()) {
            count = m.captured(1).toInt();
            word.chop(m.capturedLength());
        }
        word = word.section(QLatin1Char(':'), 0, 0);
        // One name per occurrence, since the scan reports every chunk or marker as an element of
        // its own.
        for (int i = 0; i < count; ++i)
            names << word;
    }
    return names;
}

// Names of the markers of the first image (up to its EOI) in the manifest's
// spelling: "APP1", "DQT", "SOF2", "RST", ...
QStringList firstImageMarkers(const QByteArray &in)
{
    QStringList names;
    for (const jpeg::Element &e : jpeg::scan(bytesOf(in), std::size_t(in.size()))) {
        // Runs, leftover bytes and trailing data have no marker name, so the manifest comparison
        // leaves them out.
        if (e.kind != jpeg::Kind::Marker && e.kind != jpeg::Kind::Segment && e.kind != jpeg::Kind::Fragment)
            continue;
        // The label's first word is the marker's name: "APP1 Exif (cut short)" gives "APP1".
        QString name = QString::fromLatin1(jpeg::describe(bytesOf(in), std::size_t(in.size()), e).c_str())
                           .section(QLatin1Char(' '), 0, 0);
        // The manifest does not number restart markers, so "RST3" has to become "RST" before
        // comparing.
        if (name.startsWith(QLatin1String("RST")))
            name = QStringLiteral("RST");
        // Added before the test for EOI, so the closing "EOI" is in the list while the markers of
        // an appended image are not.
        names << name;
        if (name == QLatin1String("EOI"))
            break;
    }
    return names;
}

QStringList chunkTypes(const QByteArray &in)
{
    QStringList types;
    for (const png::Element &e : png::scan(bytesOf(in), std::size_t(in.size()))) {
        // The signature, a short tail and trailing data have no chunk type. A chunk cut short
        // still has a readable one and is listed.
        if (e.kind == png::Kind::Chunk || e.kind == png::Kind::TruncatedChunk)
            types << QString::fromLatin1(png::chunkType(bytesOf(in), std::size_t(in.size()), e).c_str());
    }
    return types;
}

int countEoiMarkers(const QByteArray &in)
{
    int n = 0;
    for (const jpeg::Element &e : jpeg::scan(bytesOf(in), std::size_t(in.size()))) {
        // A marker element is FF and a code byte, so offset + 1 lies inside it. The cast matters
        // where char is signed: 0xD9 would be negative there and never equal M_EOI. EOI bytes
        // inside trailing data do not count, since they are no marker elements.
        if (e.kind == jpeg::Kind::Marker && quint8(in[int(e.offset) + 1]) == jpeg::M_EOI)
            ++n;
    }
    return n;
}

} // namespace

// Qt Test runs the private slots and pairs each test with the slot of the same name ending in
// _data. That slot fills a table, and the test then runs once per row, fetching columns by name;
// the names and types in addColumn and QFETCH must therefore agree.
class TestScanners : public QObject
{
    Q_OBJECT

private slots:
    void jpegClean_data();
    void jpegClean();
    void jpegLayout_data();
    void jpegLayout();
    void jpegDescribe_data();
    void jpegDescribe();
    void notJpeg_data();
    void notJpeg();
    // Has no _data partner, so it runs once.
    void jpegElementsOutsideBufferAreNotKept();

    void pngClean_data();
    void pngClean();
    void pngLayout_data();
    void pngLayout();
    void pngChunkTypeAndLabel_data();
    void pngChunkTypeAndLabel();
    void notPng_data();
    void notPng();

    void corpus_data();
    void corpus();
};

// ---------------------------------------------------------------- JPEG

void TestScanners::jpegClean_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The image without metadata, and the expected result of most rows below.
    const QByteArray image = SOI + BODY + EOI;

    QTest::newRow("minimal_soi_eoi") << SOI + EOI << SOI + EOI;
    QTest::newRow("clean_image_unchanged") << image << image;
    QTest::newRow("app0_app1_com_before_tables_removed")
        << SOI + APP0_JFIF + APP1_EXIF + APP1_XMP + COM + BODY + EOI << image;
    // Metadata is looked for along the whole image, not just ahead of the tables.
    QTest::newRow("appn_between_tables_and_after_scan_removed")
        << SOI + DQT + APP2_ICC + SOF0 + DHT + SOS + ECS + APP1_EXIF + EOI << image;
    QTest::newRow("trailing_zeros_after_eoi_removed") << image + QByteArray(7, '\0') << image;
    QTest::newRow("trailing_text_after_eoi_removed") << image + "FotoStation trailer" << image;
    // The bytes after EOI hold further EOIs and something like an APP1, yet all of them go: SOI
    // does not follow directly, so they are not read as markers.
    QTest::newRow("trailing_with_eoi_pairs_removed")
        << image + "ab" + EOI + hex("00 ffd9 ffe1 0004 ffff") << image;
    QTest::newRow("trailing_eoi_right_after_eoi_removed") << image + EOI << image;
    // A single byte between EOI and the next SOI is enough to make the second image trailing data,
    // which is dropped whole.
    QTest::newRow("image_one_byte_after_eoi_removed")
        << image + QByteArray(1, '\0') + SOI + APP1_EXIF + BODY + EOI << image;
    // An image whose SOI directly follows EOI counts as content, as in files that hold several
    // pictures. It is kept but loses its own metadata.
    QTest::newRow("appended_image_kept_without_its_appn")
        << SOI + APP1_EXIF + BODY + EOI + SOI + APP0_JFIF + APP1_XMP + BODY + EOI << image + image;
    // Without an EOI of its own the appended part is no whole image, so its tables go too.
    QTest::newRow("appended_image_cut_short_removed") << image + SOI + APP0_JFIF + DQT + SOF0 + "\x12\x34" << image;
    QTest::newRow("appended_image_then_trailing_text")
        << image + SOI + BODY + EOI + "trailer" << image + image;
    QTest::newRow("bare_soi_after_eoi_removed") << image + SOI << image;
    // The fill byte is an element of its own, separate from the segment. With APP1 gone it stands
    // before DQT, where it is still a legal fill byte.
    QTest::newRow("fill_byte_before_app1_stays")
        << SOI + hex("ff") + APP1_EXIF + BODY + EOI << SOI + hex("ff") + BODY + EOI;
    QTest::newRow("fill_bytes_before_eoi_stay") << SOI + BODY + hex("ffff") + EOI << SOI + BODY + hex("ffff") + EOI;
    QTest::newRow("app14_adobe_stays") << SOI + APP14_ADOBE + BODY + EOI << SOI + APP14_ADOBE + BODY + EOI;
    QTest::newRow("app14_not_adobe_goes") << SOI + seg(jpeg::M_APP14, "Adobf-ish") + BODY + EOI << image;
    // Length 5 covers the two length bytes and "Ado", so the identifier is not complete within the
    // segment although the next bytes would finish it. The segment goes, and "be", lying outside
    // it, stays as loose data.
    QTest::newRow("app14_adobe_beyond_its_length_goes")
        << SOI + hex("ffee 0005") + "Adobe" + BODY + EOI << SOI + "be" + BODY + EOI;
    // The exception belongs to APP14; the same letters at the start of an APP13 do not save it.
    QTest::newRow("app13_adobe_cm_goes") << SOI + seg(jpeg::M_APP13, lit("Adobe_CM\0")) + BODY + EOI << image;
    // These two codes lie in the range F0 to FD, whose others go, but JPEG-LS needs them to decode
    // the picture.
    QTest::newRow("jpegls_sof55_and_lse_stay")
        << SOI + seg(jpeg::M_SOF55, hex("08 0001 0001 01 01 11 00")) + seg(jpeg::M_LSE, hex("01 00ff")) + SOS + ECS + EOI
        << SOI + seg(jpeg::M_SOF55, hex("08 0001 0001 01 01 11 00")) + seg(jpeg::M_LSE, hex("01 00ff")) + SOS + ECS + EOI;
    QTest::newRow("other_f0_to_fd_go")
        << SOI + seg(0xF0, "a") + seg(0xF6, "b") + seg(0xF9, "c") + seg(0xFD, "d") + BODY + EOI << image;
    // Restart markers do not end the search. Cutting APP1 out of the entropy-coded data joins 11
    // and 22 again.
    QTest::newRow("appn_inside_scan_removed_rst_kept")
        << SOI + BODY + hex("ffd0 11") + APP1_EXIF + hex("22 ffd1 33") + EOI
        << SOI + BODY + hex("ffd0 11 22 ffd1 33") + EOI;
    QTest::newRow("rst_tem_and_stuffed_bytes_stay")
        << SOI + BODY + hex("ff00 ffd0 12 ff01 ffd7 ff00") + EOI << SOI + BODY + hex("ff00 ffd0 12 ff01 ffd7 ff00") + EOI;
    // TEM stands alone. If 0006 were taken for its length, those six bytes would be 0006 ffe1 0002
    // and would carry the APP1 along into the output.
    QTest::newRow("tem_has_no_length_field")
        << SOI + hex("ff01 0006") + hex("ffe1 0002") + BODY + EOI << SOI + hex("ff01 0006") + BODY + EOI;
    QTest::newRow("soi_inside_image_stays") << SOI + DQT + SOI + BODY + EOI << SOI + DQT + SOI + BODY + EOI;
    QTest::newRow("no_eoi_metadata_still_removed")
        << SOI + APP1_EXIF + BODY + hex("12 34 56") << SOI + BODY + hex("12 34 56");
    QTest::newRow("no_eoi_last_ff_byte_stays") << SOI + APP1_EXIF + BODY + hex("ff") << SOI + BODY + hex("ff");
    // The length says 64 bytes and only four remain. A fragment follows the same rule as its whole
    // segment, so a table stays and an APPn goes.
    QTest::newRow("fragment_of_kept_marker_stays")
        << SOI + DQT + hex("ffc4 0040 0102") << SOI + DQT + hex("ffc4 0040 0102");
    QTest::newRow("fragment_of_appn_goes") << SOI + DQT + hex("ffe1 0040") + "Exif" << SOI + DQT;
    // Only three letters of the identifier are left, too few to recognise the segment as one to
    // keep. The next row has all five and stays.
    QTest::newRow("fragment_of_adobe_app14_too_short_goes") << SOI + hex("ffee 0010") + "Ado" << SOI;
    QTest::newRow("fragment_of_adobe_app14_stays") << SOI + hex("ffee 0020") + "Adobe" << SOI + hex("ffee 0020") + "Adobe";
    QTest::newRow("appn_marker_without_length_goes") << SOI + hex("ffe1") << SOI;
    QTest::newRow("appn_with_one_length_byte_goes") << SOI + hex("ffe1 00") << SOI;
    // A length below 2 is impossible, as the field counts itself. The element then covers just the
    // marker, and the two length bytes remain as loose data.
    QTest::newRow("appn_length_zero_covers_marker_only")
        << SOI + hex("ffe1 0000") + BODY + EOI << SOI + hex("0000") + BODY + EOI;
    // Two marker bytes plus a length of 1 make three bytes, so the first length byte goes with the
    // segment and 01 stays.
    QTest::newRow("appn_length_one_covers_three_bytes")
        << SOI + hex("ffe1 0001") + BODY + EOI << SOI + hex("01") + BODY + EOI;
    QTest::newRow("dqt_length_zero_stays") << SOI + hex("ffdb 0000") + EOI << SOI + hex("ffdb 0000") + EOI;
}

// Cleaning keeps exactly the expected bytes, and the scan behind it covers the input.
void TestScanners::jpegClean()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const auto elements = jpeg::scan(bytesOf(input), std::size_t(input.size()));
    // Checked apart from the output: a scan that skipped bytes which were to be dropped anyway
    // would still give the expected result.
    const QString error = coverageError(elements, std::size_t(input.size()));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(cleanJpeg(input), expected);
}

void TestScanners::jpegLayout_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("layout");

    QTest::newRow("soi_only") << SOI << "marker:2";
    // After SOI come one fill byte, the 4-byte APP1, then 12 ff 00 34 as a single run, because
    // ff00 is no marker. The last byte is set apart as leftover since there is no EOI.
    QTest::newRow("fill_and_stuffed_bytes_join_runs")
        << SOI + hex("ffff e1 0002 12 ff00 34 56") << "marker:2 run:1 segment:4 run:4 leftover:1";
    QTest::newRow("rst_splits_entropy_data")
        << SOI + SOS + hex("11 22 ffd0 33 ffd7 44") + EOI
        << "marker:2 segment:10 run:2 marker:2 run:1 marker:2 run:1 marker:2";
    // The size never drops to zero, which would leave the scan on the same marker for good.
    QTest::newRow("length_zero_segment_advances") << SOI + hex("ffe1 0000") + EOI << "marker:2 segment:2 run:2 marker:2";
    QTest::newRow("length_one_segment_advances") << SOI + hex("ffe1 0001") + EOI << "marker:2 segment:3 run:1 marker:2";
    QTest::newRow("marker_with_three_bytes_left") << SOI + hex("ffdb 00") << "marker:2 fragment:3";
    // A length of 16 plus the marker asks for 18 bytes and five are there, so all five form one
    // fragment.
    QTest::newRow("length_past_end") << SOI + hex("12 ffdb 0010 01") << "marker:2 run:1 fragment:5";
    // Length 4 needs six bytes with the marker. Five make a fragment here, and six make a whole
    // segment in the next row.
    QTest::newRow("length_one_past_end") << SOI + hex("ffdb 0004 01") << "marker:2 fragment:5";
    QTest::newRow("length_exactly_to_end") << SOI + hex("ffdb 0004 0102") << "marker:2 segment:6";
    QTest::newRow("cut_short_leftover_byte") << SOI + hex("12 34") << "marker:2 run:1 leftover:1";
    QTest::newRow("cut_short_after_marker") << SOI + hex("ffd0 34") << "marker:2 marker:2 leftover:1";
    QTest::newRow("trailing_looks_like_markers") << SOI + EOI + hex("00 ffd8 ffd9") << "marker:2 marker:2 trailing:5";
    QTest::newRow("two_images") << SOI + EOI + SOI + EOI << "marker:2 marker:2 marker:2 marker:2";
    // SOI, the 8 bytes of DQT and two more give 12 bytes, reported as one block and not as the
    // elements inside it.
    QTest::newRow("appended_image_cut_short_is_one_trailing")
        << SOI + EOI + SOI + DQT + hex("12 34") << "marker:2 marker:2 trailing:12";
    QTest::newRow("appended_image_cut_before_last_byte") << SOI + EOI + SOI + hex("12 34 56") << "marker:2 marker:2 trailing:5";
    QTest::newRow("soi_after_eoi_at_end") << SOI + EOI + SOI << "marker:2 marker:2 trailing:2";
}

// Element kinds and sizes, in order.
void TestScanners::jpegLayout()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, layout);
    QCOMPARE(layoutOfJpeg(input), layout);
}

void TestScanners::jpegDescribe_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");

    // The index counts elements from 0, and 0 is SOI, so the part under test is usually 1.
    QTest::newRow("app0_jfif") << SOI + APP0_JFIF << 1 << "APP0 JFIF";
    QTest::newRow("app0_jfxx") << SOI + seg(jpeg::M_APP0, lit("JFXX\0\x10")) << 1 << "APP0 JFXX";
    // Identifiers are compared exactly, case included; one wrong letter leaves just the marker's
    // name.
    QTest::newRow("app0_corrupted_jfif_id") << SOI + seg(jpeg::M_APP0, lit("JFIf\0\x01")) << 1 << "APP0";
    QTest::newRow("app1_exif") << SOI + APP1_EXIF << 1 << "APP1 Exif";
    QTest::newRow("app1_xmp") << SOI + APP1_XMP << 1 << "APP1 XMP";
    QTest::newRow("app1_extended_xmp")
        << SOI + seg(jpeg::M_APP1, lit("http://ns.adobe.com/xmp/extension/\0ABCD")) << 1 << "APP1 extended XMP";
    // Passed as a plain string, so the payload lacks the closing zero that belongs to the
    // identifier.
    QTest::newRow("app1_xmp_id_without_zero") << SOI + seg(jpeg::M_APP1, "http://ns.adobe.com/xap/1.0/") << 1 << "APP1";
    QTest::newRow("app2_icc") << SOI + APP2_ICC << 1 << "APP2 ICC_PROFILE";
    QTest::newRow("app2_mpf") << SOI + seg(jpeg::M_APP2, lit("MPF\0MM\0*")) << 1 << "APP2 MPF";
    // An identifier is recognised only under its own marker.
    QTest::newRow("exif_id_in_app2_not_named") << SOI + seg(jpeg::M_APP2, lit("Exif\0\0")) << 1 << "APP2";
    // The escape \0 takes up octal digits and 8 is not one, so this is a zero byte followed by
    // "8BIM".
    QTest::newRow("app13_photoshop") << SOI + seg(jpeg::M_APP13, lit("Photoshop 3.0\08BIM")) << 1 << "APP13 Photoshop/IPTC";
    QTest::newRow("app14_adobe") << SOI + APP14_ADOBE << 1 << "APP14 Adobe";
    QTest::newRow("app11_unknown") << SOI + seg(0xEB, "JP\0\x01") << 1 << "APP11";
    QTest::newRow("com") << SOI + COM << 1 << "COM comment";
    QTest::newRow("dqt") << SOI + DQT << 1 << "DQT";
    QTest::newRow("sof2") << SOI + seg(0xC2, hex("08")) << 1 << "SOF2";
    // DHT is C4, in the middle of the codes used for SOF markers, so a plain range test would
    // misname it.
    QTest::newRow("dht_not_a_sof") << SOI + DHT << 1 << "DHT";
    QTest::newRow("sof55") << SOI + seg(jpeg::M_SOF55, hex("08")) << 1 << "SOF55";
    QTest::newRow("rst3") << SOI + hex("ffd3") << 1 << "RST3";
    QTest::newRow("soi") << SOI << 0 << "SOI";
    QTest::newRow("reserved_marker_in_hex") << SOI + seg(0x02, "x") << 1 << "marker FF02";
    QTest::newRow("fragment_names_its_marker") << SOI + hex("ffe1 0040") + lit("Exif\0\0") << 1 << "APP1 Exif (cut short)";
    QTest::newRow("trailing") << SOI + EOI + "xyz" << 2 << "trailing data";
}

void TestScanners::jpegDescribe()
{
    QFETCH(QByteArray, input);
    QFETCH(int, index);
    QFETCH(QString, label);
    const auto elements = jpeg::scan(bytesOf(input), std::size_t(input.size()));
    // operator[] on a vector does no checking, so a scan that finds too few elements has to fail
    // here first.
    QVERIFY(std::size_t(index) < elements.size());
    QCOMPARE(QString::fromLatin1(jpeg::describe(bytesOf(input), std::size_t(input.size()), elements[index]).c_str()),
             label);
}

void TestScanners::notJpeg_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one_ff_byte") << hex("ff");
    // The first row holding both SOI and EOI: SOI has to stand at offset 0, and finding it further
    // on is not enough.
    QTest::newRow("eoi_first") << EOI + SOI;
    QTest::newRow("soi_one_byte_late") << hex("00") + SOI + EOI;
    QTest::newRow("png_signature") << PNG_SIG + IHDR;
}

void TestScanners::notJpeg()
{
    QFETCH(QByteArray, input);
    QVERIFY(!jpeg::isJpegStream(bytesOf(input), std::size_t(input.size())));
    QVERIFY(jpeg::scan(bytesOf(input), std::size_t(input.size())).empty());
    // A null pointer must give an empty scan even when the size passed with it is not zero.
    QVERIFY(jpeg::scan(nullptr, std::size_t(input.size())).empty());
}

// keep() is the gate for copying bytes out: an element that does not lie in
// the buffer must never be copied, whatever its kind.
void TestScanners::jpegElementsOutsideBufferAreNotKept()
{
    const QByteArray in = SOI + DQT + EOI;
    const auto *d = bytesOf(in);
    const std::size_t n = std::size_t(in.size());
    // Shows that a run reaching exactly to the end is kept, so the refusal on the next line comes
    // from the one byte too many and not from the kind.
    QVERIFY(jpeg::keep(d, n, {0, n, jpeg::Kind::Run}));
    QVERIFY(!jpeg::keep(d, n, {0, n + 1, jpeg::Kind::Run}));
    QVERIFY(!jpeg::keep(d, n, {n, 1, jpeg::Kind::Marker}));
    // Offset 2 plus the largest size_t wraps to 1, which a check written as offset + size <= n
    // would let through.
    QVERIFY(!jpeg::keep(d, n, {2, std::size_t(-1), jpeg::Kind::Segment}));
    QVERIFY(!jpeg::keep(nullptr, n, {0, 2, jpeg::Kind::Marker}));
}

// ---------------------------------------------------------------- PNG

void TestScanners::pngClean_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray image = PNG_SIG + IHDR + IDAT + IEND;

    QTest::newRow("text_chunk_removed")
        << PNG_SIG + IHDR + chunk("tEXt", lit("Author\0someone")) + IDAT + IEND << image;
    // The lower-case first letter of acTL, tRNS, fcTL and fdAT marks them as ancillary, so the
    // rule for critical chunks does not cover them. They are exceptions, needed for transparency
    // and animation.
    QTest::newRow("pixel_and_animation_chunks_kept")
        << PNG_SIG + IHDR + chunk("acTL", hex("00000002 00000000")) + chunk("PLTE", hex("000000 ffffff"))
               + chunk("tRNS", hex("00")) + chunk("fcTL", hex("00000000")) + IDAT + chunk("fcTL", hex("00000001"))
               + chunk("fdAT", hex("00000002 789c")) + IEND
        << PNG_SIG + IHDR + chunk("acTL", hex("00000002 00000000")) + chunk("PLTE", hex("000000 ffffff"))
               + chunk("tRNS", hex("00")) + chunk("fcTL", hex("00000000")) + IDAT + chunk("fcTL", hex("00000001"))
               + chunk("fdAT", hex("00000002 789c")) + IEND;
    // Colour information such as iCCP, sRGB and gAMA goes along with text, Exif and time.
    QTest::newRow("metadata_and_colour_ancillaries_removed")
        << PNG_SIG + IHDR + chunk("iCCP", lit("icc\0\0x")) + chunk("sRGB", hex("00")) + chunk("gAMA", hex("0000b18f"))
               + chunk("cHRM", hex("00")) + chunk("sBIT", hex("08")) + chunk("bKGD", hex("00")) + chunk("pHYs", hex("00"))
               + chunk("hIST", hex("00")) + chunk("sPLT", hex("00")) + chunk("eXIf", "MM\0*") + chunk("tIME", hex("07e8"))
               + IDAT + chunk("zTXt", hex("00")) + chunk("iTXt", hex("00")) + IEND
        << image;
    QTest::newRow("private_and_unknown_ancillaries_removed")
        << PNG_SIG + IHDR + chunk("juNk") + chunk("orNT", hex("01")) + chunk("vpAg") + IDAT + IEND << image;
    // An upper-case first letter marks a critical chunk, one a decoder may not ignore, so it stays
    // even when its name is unknown.
    QTest::newRow("unknown_critical_chunk_kept")
        << PNG_SIG + IHDR + chunk("XyZw", "x") + IDAT + IEND << PNG_SIG + IHDR + chunk("XyZw", "x") + IDAT + IEND;
    // "@" and "[" are the characters just before "A" and just after "Z", so an upper-case test
    // that is off by one fails here.
    QTest::newRow("bytes_next_to_upper_case_removed")
        << PNG_SIG + IHDR + chunk("@ABC", "x") + chunk("[ABC", "x") + IDAT + IEND << image;
    QTest::newRow("digit_first_type_removed") << PNG_SIG + IHDR + chunk("1ABC", "x") + IDAT + IEND << image;
    // The CRC has no say: what is kept depends on the type, and a damaged IDAT is passed on as it
    // is.
    QTest::newRow("bad_crc_idat_kept_bad_crc_text_removed")
        << PNG_SIG + IHDR + badCrcChunk("tEXt", "a\0b") + badCrcChunk("IDAT", "xy") + IEND
        << PNG_SIG + IHDR + badCrcChunk("IDAT", "xy") + IEND;
    QTest::newRow("rubbish_after_iend_removed") << image + "cropped screenshot rest" << image;
    QTest::newRow("one_byte_after_iend_removed") << image + hex("00") << image;
    // Position beats type here: even IDAT and IEND go once the first IEND has passed.
    QTest::newRow("critical_chunks_after_iend_removed") << image + IDAT + IEND << image;
    QTest::newRow("no_iend_text_still_removed") << PNG_SIG + IHDR + IDAT + chunk("tEXt", "k") << PNG_SIG + IHDR + IDAT;
    QTest::newRow("truncated_idat_kept")
        << PNG_SIG + IHDR + be32(100) + "IDAT" + "0123456789" << PNG_SIG + IHDR + be32(100) + "IDAT" + "0123456789";
    QTest::newRow("truncated_text_removed") << PNG_SIG + IHDR + IDAT + be32(100) + "tEXt" + "key" << PNG_SIG + IHDR + IDAT;
    // Adding the 12 bytes around the data to 0xFFFFFFFF would wrap to 11 in 32 bits and make the
    // chunk seem to fit.
    QTest::newRow("huge_length_idat_kept")
        << PNG_SIG + IHDR + be32(0xFFFFFFFF) + "IDAT" + "abcd" << PNG_SIG + IHDR + be32(0xFFFFFFFF) + "IDAT" + "abcd";
    QTest::newRow("huge_length_text_removed") << PNG_SIG + IHDR + be32(0xFFFFFFFF) + "tEXt" + "abcd" << PNG_SIG + IHDR;
    // Five bytes are too few for a length and a type, so nothing tells whether they matter, and
    // they stay.
    QTest::newRow("short_tail_kept") << PNG_SIG + IHDR + IDAT + hex("000000 0049") << PNG_SIG + IHDR + IDAT + hex("000000 0049");
    QTest::newRow("signature_only") << PNG_SIG << PNG_SIG;
    // Begins with a lower-case letter like tEXt, yet stays: a zero byte in the type exempts it
    // from the ancillary rule.
    QTest::newRow("type_with_zero_byte_kept")
        << PNG_SIG + IHDR + chunk(lit("tE\0t"), "x") + IDAT + IEND << PNG_SIG + IHDR + chunk(lit("tE\0t"), "x") + IDAT + IEND;
    QTest::newRow("type_starting_with_zero_kept")
        << PNG_SIG + chunk(lit("\0\0\0\0")) + IEND << PNG_SIG + chunk(lit("\0\0\0\0")) + IEND;
    QTest::newRow("non_ascii_first_byte_removed") << PNG_SIG + IHDR + chunk("\xE9XIf", "x") + IDAT + IEND << image;
    // The first byte alone decides here; the bytes after "A" need not be letters.
    QTest::newRow("non_ascii_later_byte_kept_when_critical")
        << PNG_SIG + IHDR + chunk("A\xFF\xFF\xFF") + IEND << PNG_SIG + IHDR + chunk("A\xFF\xFF\xFF") + IEND;
    // Type names are case-sensitive. "iEND" is dropped as ancillary, and the IDAT after it is
    // still part of the image.
    QTest::newRow("lowercase_iend_does_not_end_image")
        << PNG_SIG + IHDR + chunk("iEND") + IDAT + IEND << image;
}

void TestScanners::pngClean()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const auto elements = png::scan(bytesOf(input), std::size_t(input.size()));
    // As in jpegClean(), lost or doubled bytes must show even where the cleaned output happens to
    // be right.
    const QString error = coverageError(elements, std::size_t(input.size()));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(cleanPng(input), expected);
}

void TestScanners::pngLayout_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("layout");

    QTest::newRow("signature_only") << PNG_SIG << "sig:8";
    QTest::newRow("chunks_then_iend_at_end") << PNG_SIG + IHDR + IEND << "sig:8 chunk:25 chunk:12";
    QTest::newRow("trailing_after_iend") << PNG_SIG + IEND + "abc" << "sig:8 chunk:12 trailing:3";
    QTest::newRow("trailing_after_iend_looks_like_chunks") << PNG_SIG + IEND + IDAT + IEND << "sig:8 chunk:12 trailing:34";
    // A length and a type take eight bytes; with seven there is no chunk to name, only a tail.
    QTest::newRow("tail_of_seven_bytes") << PNG_SIG + hex("00000000 494441") << "sig:8 tail:7";
    QTest::newRow("header_without_crc") << PNG_SIG + hex("00000000") + "IDAT" << "sig:8 trunc:8";
    // Four data bytes need 16 in all, and 15 are there. The next row adds the missing byte and
    // becomes a chunk, although "CRC!" is no valid checksum: only the size counts.
    QTest::newRow("data_one_byte_short") << PNG_SIG + be32(4) + "IDAT" + "abcd" + "CRC" << "sig:8 trunc:15";
    QTest::newRow("data_exactly_fits") << PNG_SIG + be32(4) + "IDAT" + "abcd" + "CRC!" << "sig:8 chunk:16";
    QTest::newRow("huge_length_no_wraparound") << PNG_SIG + be32(0xFFFFFFFF) + "IDAT" + "abcd" << "sig:8 trunc:12";
    // 0xFFFFFFF4 plus 12 is exactly 2^32, which is zero in 32 bits: a chunk size that would never
    // move the scan on.
    QTest::newRow("length_just_below_wraparound") << PNG_SIG + be32(0xFFFFFFF4) + "IDAT" + "abcd" << "sig:8 trunc:12";
}

void TestScanners::pngLayout()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, layout);
    QCOMPARE(layoutOfPng(input), layout);
}

void TestScanners::pngChunkTypeAndLabel_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("label");

    QTest::newRow("text") << PNG_SIG + chunk("tEXt", "k") << 1 << QByteArray("tEXt") << "tEXt";
    QTest::newRow("zero_byte_ends_type") << PNG_SIG + chunk(lit("tE\0t")) << 1 << QByteArray("tE") << "tE";
    // The type is read up to its first zero byte, so here it is empty and the label needs words of
    // its own.
    QTest::newRow("zero_first_byte") << PNG_SIG + chunk(lit("\0IDA")) << 1 << QByteArray() << "unnamed chunk";
    // chunkType() hands back the raw byte, while the label has it as a hex escape and stays plain
    // ASCII.
    QTest::newRow("latin1_byte_kept_raw_escaped_in_label")
        << PNG_SIG + chunk("\xE9XIf") << 1 << QByteArray("\xE9XIf") << "\\xE9XIf";
    // The backslash is escaped as well, so that a label cannot confuse a type containing one with
    // an escaped byte.
    QTest::newRow("backslash_escaped_in_label") << PNG_SIG + chunk("a\\bc") << 1 << QByteArray("a\\bc") << "a\\x5Cbc";
    QTest::newRow("truncated_chunk") << PNG_SIG + be32(50) + "iCCP" + "abc" << 1 << QByteArray("iCCP") << "iCCP (cut short)";
    QTest::newRow("signature_has_no_type") << PNG_SIG << 0 << QByteArray() << "PNG signature";
    // Four bytes that spell a type are still no chunk, because the length would have to come
    // before them.
    QTest::newRow("tail_has_no_type") << PNG_SIG + "IEND" << 1 << QByteArray() << "leftover bytes";
    QTest::newRow("trailing_has_no_type") << PNG_SIG + IEND + IEND << 2 << QByteArray() << "trailing data";
}

void TestScanners::pngChunkTypeAndLabel()
{
    QFETCH(QByteArray, input);
    QFETCH(int, index);
    QFETCH(QByteArray, type);
    QFETCH(QString, label);
    const auto elements = png::scan(bytesOf(input), std::size_t(input.size()));
    QVERIFY(std::size_t(index) < elements.size());
    const png::Element &e = elements[index];
    // Compared as bytes and not as text, so the 0xE9 from the table is checked unconverted.
    QCOMPARE(QByteArray::fromStdString(png::chunkType(bytesOf(input), std::size_t(input.size()), e)), type);
    QCOMPARE(QString::fromLatin1(png::describe(bytesOf(input), std::size_t(input.size()), e).c_str()), label);
}

void TestScanners::notPng_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("seven_signature_bytes") << PNG_SIG.left(7);
    // The byte 1a is missing, so the signature no longer matches even though a valid IHDR follows.
    QTest::newRow("signature_damaged_by_text_conversion") << hex("89504e470d0a0a") + IHDR;
    QTest::newRow("jpeg") << SOI + EOI;
}

void TestScanners::notPng()
{
    QFETCH(QByteArray, input);
    QVERIFY(!png::isPngStream(bytesOf(input), std::size_t(input.size())));
    QVERIFY(png::scan(bytesOf(input), std::size_t(input.size())).empty());
}

// ---------------------------------------------------------------- corpus

void TestScanners::corpus_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(corpusDir());
    // Skipping in the data function skips the whole corpus test, so the crafted cases can still
    // run on a machine without the folder.
    if (!dir.exists())
        QSKIP("shared corpus folder not found");
    QStringList paths;
    for (const char *sub : {"jpeg", "png", "bad"}) {
        QDirIterator it(dir.filePath(QLatin1String(sub)), QDir::Files, QDirIterator::Subdirectories);
        // The path relative to the corpus folder serves as row name and as key into the manifest,
        // so the manifest has to spell paths the same way.
        while (it.hasNext())
            paths << dir.relativeFilePath(it.next());
    }
    // Directory iteration has no fixed order; sorting gives the same sequence of rows on every
    // run.
    paths.sort();
    for (const QString &p : paths)
        QTest::newRow(qPrintable(p)) << p;
}

// Every corpus file: the scan covers it, cleaning never grows it and is stable,
// and where the manifest describes the file, the scan agrees with it.
void TestScanners::corpus()
{
    QFETCH(QString, path);
    // Static, so the manifest is read once and shared by all rows.
    static const QHash<QString, ManifestRow> manifest = readManifest();

    QFile f(QDir(corpusDir()).filePath(path));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.errorString()));
    const QByteArray in = f.readAll();
    const auto *d = bytesOf(in);
    const std::size_t n = std::size_t(in.size());
    const bool isJpeg = jpeg::isJpegStream(d, n);
    const bool isPng = png::isPngStream(d, n);

    // Both scanners see every file. Each must return nothing exactly when its own signature check
    // says no.
    const auto jpegElements = jpeg::scan(d, n);
    const auto pngElements = png::scan(d, n);
    QCOMPARE(jpegElements.empty(), !isJpeg);
    QCOMPARE(pngElements.empty(), !isPng);
    QString error = isJpeg ? coverageError(jpegElements, n) : isPng ? coverageError(pngElements, n) : QString();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A file that is neither format goes through cleanPng() and comes out empty, so the size check
    // below holds for it as well.
    const QByteArray cleaned = isJpeg ? cleanJpeg(in) : cleanPng(in);
    QVERIFY(cleaned.size() <= in.size());

    const bool wellFormed = !path.startsWith(QLatin1String("bad/"));
    if (wellFormed) {
        QVERIFY2(isJpeg || isPng, "well-formed corpus file is neither JPEG nor PNG");
        // Cleaning the result again must change nothing. This is asked just of files outside bad/.
        QCOMPARE(isJpeg ? cleanJpeg(cleaned) : cleanPng(cleaned), cleaned);
    }

    // Privacy check on raw bytes, independent of how the scan cut the file.
    if (isJpeg) {
        // lit() drops the closing zero of the literal but not the ones written out, so each
        // identifier is searched for with its own zero bytes. Damaged JPEGs are held to this too.
        for (const QByteArray &id : {lit("Exif\0\0"), lit("http://ns.adobe.com/xap/1.0/\0"), lit("ICC_PROFILE\0"),
                                     lit("Photoshop 3.0\0")})
            QVERIFY2(!cleaned.contains(id), id.constData());
    }

    // Files the manifest does not list are done at this point, as is every file when the manifest
    // could not be read.
    if (!manifest.contains(path))
        return;
    const ManifestRow &row = manifest[path];
    if (row.structure.startsWith(QLatin1String("JPEG:")))
        QVERIFY(isJpeg);
    // Some rows carry the PNG prefix although the file has no valid signature; "NOT-PNG" marks
    // them.
    if (row.structure.startsWith(QLatin1String("PNG:")) && !row.structure.contains(QLatin1String("NOT-PNG")))
        QVERIFY(isPng);

    // Data behind the first image goes, unless a whole image starts right at its EOI.
    static const QRegularExpression trail(QStringLiteral(R"(TRAIL (\d+)( \[([^\]]*)\])?)"));
    // For "TRAIL 12 [starts-with-SOI]", group 1 is 12, the number of bytes behind the first image,
    // and group 3 is the text in brackets.
    const QRegularExpressionMatch t = trail.match(row.structure);
    if (t.hasMatch()) {
        // An image directly behind the first must survive, so at least two EOI markers are
        // expected. Otherwise the file has to shrink by the trailing bytes or more, as metadata
        // may go too.
        if (t.captured(3).contains(QLatin1String("starts-with-SOI")))
            QVERIFY2(countEoiMarkers(cleaned) >= 2, "appended image was lost");
        else
            QVERIFY(cleaned.size() <= in.size() - t.captured(1).toInt());
    }
    static const QRegularExpression afterIend(QStringLiteral(R"(<after IEND (\d+) bytes>)"));
    const QRegularExpressionMatch a = afterIend.match(row.structure);
    if (a.hasMatch())
        QVERIFY(cleaned.size() <= in.size() - a.captured(1).toInt());

    // The element sequence matches the manifest's marker/chunk listing.
    if (wellFormed && isJpeg)
        QCOMPARE(firstImageMarkers(in), structureNames(row.structure));
    // A "?" or "..." marks a listing that is not complete enough to compare. Unlike the JPEG
    // comparison, the PNG one also covers files in bad/.
    const bool listed = !row.structure.contains(QLatin1Char('?')) && !row.structure.contains(QLatin1String("..."));
    if (isPng && listed)
        QCOMPARE(chunkTypes(in), structureNames(row.structure));
}

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestScanners)
#include "tst_scanners.moc"
