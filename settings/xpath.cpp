/*
 * Keeps one options record for the process and moves it between memory and a JSON file. load
 * parses the file into a JSON object and passes it to readJson, which assigns the fields; save
 * goes the other way through writeJson and settingsJsonText. Parsing finishes before the first
 * field is touched, so a failed load changes nothing. The two JSON methods must agree on the key
 * names, or a value is lost between runs.
 */
#include "xpath.h"

#include "jsontext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace {

XPath *theInstance = nullptr;

QString stringOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

bool boolOf(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

// A whole number that fits a 32-bit int; anything else counts as 0.
int intOf(const QJsonValue &value)
{
    // Fractions and out-of-range numbers are refused because converting an out-of-range double to
    // int is undefined. So 12 gives 12, while 2.5 and 2147483648 give 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number
        || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return 0;
    return int(number);
}

bool isTrailingFiller(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Creates the record on first use with the defaults from the class; it does not load the file.
XPath *XPath::instance()
{
    if (!theInstance)
        theInstance = new XPath;
    return theInstance;
}

// Pointers got from instance() dangle after this. A later instance() makes a new record with the
// defaults, not the values held before.
void XPath::destroyInstance()
{
    delete theInstance;
    theInstance = nullptr;
}

int XPath::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray bytes = file.readAll();
    file.close();

    // Files written by other editors may start with a UTF-8 byte-order mark.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QJsonObject json;
    // An empty file is an empty object: every key absent.
    if (!bytes.isEmpty()) {
        // White space and NUL bytes may follow the document.
        qsizetype end = bytes.size();
        // JSON allows only space, tab, LF and CR around a document, so a trailing NUL, \v or \f
        // would otherwise make the parse fail. With "{}" followed by two NULs and LF, end goes
        // from 5 to 2.
        while (end > 0 && isTrailingFiller(bytes.at(end - 1)))
            --end;
        bytes.truncate(end);

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            return -1;
        // A valid document whose root is an array leaves json empty, and the load still succeeds
        // with every field cleared.
        if (document.isObject())
            json = document.object();
    }
    readJson(json);
    return 0;
}

int XPath::save(const QString &fileName) const
{
    // A file that may not be written stays as it is. The check matters because
    // the new text is written to a temporary file that replaces the old one,
    // which would otherwise succeed even over a read-only file.
    const QFileInfo info(fileName);
    // A missing file passes, since save may create it; a folder at that name does not.
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return -1;

    QJsonObject json;
    writeJson(json);

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(settingsJsonText(json));
    // The result of write needs no check of its own: QSaveFile remembers a write error, and commit
    // then drops the temporary file and returns false.
    return file.commit() ? 0 : -1;
}

// Assigns every field, so no earlier value survives. An absent key gives false, 0 or an empty
// string rather than the class default: NewFile starts as true but becomes false when its key is
// missing. A new field needs a line here and one in writeJson.
void XPath::readJson(const QJsonObject &json)
{
    TopPath = stringOf(json.value(QLatin1String("TopPath")));
    FilterText = stringOf(json.value(QLatin1String("FilterText")));
    LimitDepth = boolOf(json.value(QLatin1String("LimitDepth")));
    PathDepth = intOf(json.value(QLatin1String("PathDepth")));
    Overwrite = boolOf(json.value(QLatin1String("Overwrite")));
    NewFile = boolOf(json.value(QLatin1String("NewFile")));
    NewPath = stringOf(json.value(QLatin1String("NewPath")));
    ReserveAttribute = boolOf(json.value(QLatin1String("ReserveAttribute")));
    ReserveWriteTime = boolOf(json.value(QLatin1String("ReserveWriteTime")));
    ReserveCreationTime = boolOf(json.value(QLatin1String("ReserveCreationTime")));
    ReserveOrientation = boolOf(json.value(QLatin1String("ReserveOrientation")));
    ReserveColorProfile = boolOf(json.value(QLatin1String("ReserveColorProfile")));
    ReserveHdr = boolOf(json.value(QLatin1String("ReserveHdr")));
    ReserveDate = boolOf(json.value(QLatin1String("ReserveDate")));
    ReserveCredit = boolOf(json.value(QLatin1String("ReserveCredit")));
    ReserveMotion = boolOf(json.value(QLatin1String("ReserveMotion")));
    TopHint = boolOf(json.value(QLatin1String("TopHint")));
}

// The order of the inserts does not matter, because settingsJsonText sorts the keys.
void XPath::writeJson(QJsonObject &json) const
{
    json.insert(QLatin1String("TopPath"), TopPath);
    json.insert(QLatin1String("FilterText"), FilterText);
    json.insert(QLatin1String("LimitDepth"), LimitDepth);
    json.insert(QLatin1String("PathDepth"), PathDepth);
    json.insert(QLatin1String("Overwrite"), Overwrite);
    json.insert(QLatin1String("NewFile"), NewFile);
    json.insert(QLatin1String("NewPath"), NewPath);
    json.insert(QLatin1String("ReserveAttribute"), ReserveAttribute);
    json.insert(QLatin1String("ReserveWriteTime"), ReserveWriteTime);
    json.insert(QLatin1String("ReserveCreationTime"), ReserveCreationTime);
    json.insert(QLatin1String("ReserveOrientation"), ReserveOrientation);
    json.insert(QLatin1String("ReserveColorProfile"), ReserveColorProfile);
    json.insert(QLatin1String("ReserveHdr"), ReserveHdr);
    json.insert(QLatin1String("ReserveDate"), ReserveDate);
    json.insert(QLatin1String("ReserveCredit"), ReserveCredit);
    json.insert(QLatin1String("ReserveMotion"), ReserveMotion);
    json.insert(QLatin1String("TopHint"), TopHint);
}

// Neither load nor save calls this, so the caller decides when the paths change. "D:\a\b" becomes
// "D:/a/b"; FilterText keeps its backslashes.
void XPath::normalizePaths()
{
    TopPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    NewPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
